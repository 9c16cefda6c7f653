// The device's ION allocator, as far as the library uses it: the AOSP calls, the vendor's legacy
// calls, and the controls of a shared buffer. A call returns 0 for success unless it says
// otherwise.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zv::ion {

inline constexpr const char* kDevicePath = "/dev/ion";
inline constexpr const char* kSystemHeapName = "ion_system_heap";

/// Allocation flags: cacheable, and the client synchronises the cache.
inline constexpr unsigned kCached = 3;

struct Heap {
    char name[32];
    uint32_t type;
    uint32_t id;
    uint32_t reserved[3];
};

/// The families of ion_custom_ioctl.
inline constexpr unsigned kSystemCommand = 0;
inline constexpr unsigned kMultimediaCommand = 1;

/// A request of kMultimediaCommand: labels a buffer in the driver's listings.
struct DebugInfoRequest {
    static constexpr uint32_t kCommand = 1;

    uint32_t command = kCommand;
    alignas(8) int32_t handle = 0;
    alignas(8) char name[48] = {};
    uint32_t values[4] = {};
    uint8_t reserved[176] = {}; ///< the driver copies its largest request, whatever the command
};

/// A request of kSystemCommand.
struct CacheSyncRequest {
    static constexpr uint32_t kCommand = 0;
    enum Operation : uint32_t { Invalidate = 1, Flush = 2 };

    uint32_t command = kCommand;
    alignas(8) int32_t handle = 0;
    void* address = nullptr;
    uint32_t length = 0; ///< bytes
    Operation operation = Flush;
    uint8_t reserved[224] = {}; ///< as in DebugInfoRequest
};

static_assert(sizeof(Heap) == 52);
static_assert(offsetof(DebugInfoRequest, handle) == 8 && offsetof(DebugInfoRequest, name) == 16);
static_assert(offsetof(DebugInfoRequest, values) == 64);

/// The control that brackets the CPU's use of a shared buffer; its argument is a word of flags.
inline constexpr unsigned long kSyncControl = _IOW('b', 0, uint64_t);
inline constexpr uint64_t kSyncRead = 1;
inline constexpr uint64_t kSyncReadWrite = 3;
inline constexpr uint64_t kSyncEnd = 4;

/// The control that names a shared buffer; its argument is the name.
inline constexpr unsigned long kSetNameControl = _IOW('b', 1, const char*);
inline constexpr size_t kNameCapacity = 32; ///< with the terminator

} // namespace zv::ion

#pragma GCC visibility push(default)
extern "C" {

/// Non-zero for a driver of the legacy flavour.
int ion_is_legacy(int driver);

// AOSP
int ion_query_heap_cnt(int driver, int* count);
int ion_query_get_heaps(int driver, int count, void* heaps);
int ion_alloc_fd(int driver, size_t length, size_t alignment, unsigned heapMask, unsigned flags,
                 int* fd);

// Legacy. A handle is counted: ion_alloc_mm and ion_import each take a reference, ion_free drops
// one.

/// Returns the driver's descriptor, negative on failure.
int qv_ion_open(const char* client);
int ion_close(int driver);
int ion_alloc_mm(int driver, size_t length, size_t alignment, unsigned flags, int* handle);
int ion_import(int driver, int fd, int* handle);
int ion_free(int driver, int handle);
int ion_share(int driver, int handle, int* fd);
int ion_share_close(int driver, int fd);

/// Returns the address, MAP_FAILED on failure.
void* ion_mmap(int driver, void* hint, size_t length, int protection, int flags, int fd,
               off_t offset);
int ion_munmap(int driver, void* address, size_t length);
int ion_custom_ioctl(int driver, unsigned command, void* request);
}
#pragma GCC visibility pop
