/*
 * Allocates, maps, synchronises and frees ION buffers through one driver handle shared by the
 * whole process. create_buf opens the driver on demand, allocates along the AOSP or the legacy
 * path and counts the buffer; release_buf undoes this and closes the driver with the last one.
 * Type, handle, heap and count are static and change only under mMutex, which the private helpers
 * expect their caller to hold, apart from clear and nameBuffer. A failed creation ends in clear,
 * so a buffer is either complete or empty.
 */
#include "common/img_buf.h"

#include "common/log.h"
#include "common/properties.h"
#include "platform/device.h"
#include "platform/ion.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <utility>

namespace NS3A {
namespace {

namespace device = zv::device;
namespace ion = zv::ion;

constexpr zv::Log kLog{"AfAssistUtils"};
constexpr const char* kCreate = "create_buf";
constexpr const char* kRelease = "release_buf";
constexpr const char* kDestructorLabel = "AfAssistUtils83";

enum IonType : int32_t { kUndecided = 0, kAosp = 1, kLegacy = 2 };

constexpr size_t kAlignment = 64;
constexpr int kDefaultLoggedSize = 10 * 1024 * 1024;

/// The product; 0, which no driver allocates, when it overflows.
size_t byteCount(std::initializer_list<size_t> factors)
{
    size_t product = 1;
    for (const size_t factor : factors) {
        if (__builtin_mul_overflow(product, factor, &product)) {
            return 0;
        }
    }
    return product;
}

/// The common ending of the lines about a buffer.
std::string describe(const ImgBuf& buffer, const std::string& user)
{
    return zv::format("va(%p) size(%7zu) w(%4zu) h(%4zu) chPerPixel(%2zu) user(%s)", buffer.va,
                      buffer.size, buffer.w, buffer.h, buffer.chPerPixel, user.c_str());
}

bool sizeIsLogged(const ImgBuf& buffer)
{
    // The comparison is by value although the signs of the types differ, so a negative threshold
    // lets every size through. A buffer of exactly the default 10485760 bytes is not logged; one
    // byte more is.
    return buffer.logEnable &&
           std::cmp_greater(buffer.size,
                            zv::intProperty("vendor.camera.ion.alloc.free.log.size.threshold",
                                            kDefaultLoggedSize));
}

void logFreedSize(const ImgBuf& buffer)
{
    if (sizeIsLogged(buffer)) {
        LOGI(kLog, "ion free size = %d, caller = AfAssistAlgo \n", static_cast<int>(buffer.size));
    }
}

/// Logs `complaint` unless a call's result is 0, and tells whether it was.
bool succeeded(int result, const char* operation, const char* complaint)
{
    if (result != 0) {
        LOGE_IN(kLog, operation, "%s", complaint);
    }
    return result == 0;
}

/// Legacy ION: the last two steps of giving a buffer back. Both are always taken.
bool closeAndFree(int driver, int fd, int handle, const char* operation)
{
    // Each result goes into its own variable first, because a direct && would skip ion_free after
    // a failed close and leak the memory.
    const bool closed = succeeded(ion_share_close(driver, fd), operation, "fail to close share fd");
    const bool freed = succeeded(ion_free(driver, handle), operation,
                                 "fail to free ion buffer (free ion_alloc_mm ref cnt)");
    return closed && freed;
}

void attachDebugInfo(int driver, const ImgBuf& buffer)
{
    ion::DebugInfoRequest request{
        .handle = buffer.hd, .name = "AfAssistAlgo", .values = {'C', 'a', 'm', 0}};
    // A failure here is only logged; the label is not needed for using the buffer.
    if (const int result = ion_custom_ioctl(driver, ion::kMultimediaCommand, &request)) {
        LOGE_IN(kLog, kCreate, "ion_custom_ioctl(ION_MM_SET_DEBUG_INFO) returns %d, BufFD:%d",
                result, buffer.fd);
    }
}

/// One way of keeping the CPU's cache and a device in step.
struct Synchronisation {
    const char* operation;
    const char* controlName;
    uint64_t access;
    ion::CacheSyncRequest::Operation legacyOperation;
};

constexpr Synchronisation kFlush{"flush", "sync_rw", ion::kSyncReadWrite,
                                 ion::CacheSyncRequest::Flush};
constexpr Synchronisation kInvalidate{"invalid", "sync_read", ion::kSyncRead,
                                      ion::CacheSyncRequest::Invalidate};

// This control takes flags but no range, so the whole buffer is synchronised whatever length the
// caller of flush or invalid gave. The end phase is sent only after a start that succeeded.
bool synchroniseAosp(const ImgBuf& buffer, const Synchronisation& sync)
{
    const auto control = [&](uint64_t flags, const char* phase) {
        const int result = device::control(buffer.fd, ion::kSyncControl, &flags);
        if (result != 0) {
            LOGE_IN(kLog, sync.operation, "ion ioctl %s_%s failed: %d (%s)", sync.controlName,
                    phase, result, std::strerror(errno));
        }
        return result == 0;
    };
    return control(sync.access, "start") && control(sync.access | ion::kSyncEnd, "end");
}

bool synchroniseLegacy(int driver, const ImgBuf& buffer, size_t len, const Synchronisation& sync)
{
    // With a buffer of 4096 bytes, a len of 0 gives 4096, 1000 gives 1000, and 8192 is cut to
    // 4096, so the request never reaches past the mapping.
    const size_t length = len == 0 ? buffer.size : std::min(len, buffer.size);
    ion::CacheSyncRequest request{.handle = buffer.hd,
                                  .address = buffer.va,
                                  .length = static_cast<uint32_t>(length),
                                  .operation = sync.legacyOperation};
    const int result = ion_custom_ioctl(driver, ion::kSystemCommand, &request);
    if (result != 0) {
        LOGE_IN(kLog, sync.operation, "ion cache sync failed: %d (%s)", result,
                std::strerror(errno));
    }
    return result == 0;
}

} // namespace

// The type and the handle do not change while a buffer lives, so its owner reads them unlocked.
int32_t ImgBuf::mIONType = kUndecided;
int32_t ImgBuf::mIONDrvHandle = -1;
int32_t ImgBuf::mHeapId = 0;
// Counts the live buffers of the process. The driver is closed when it returns to 0, so each
// successful creation must be matched by one release.
int32_t ImgBuf::mNumberBuffers = 0;

// Buffers are still released while the process exits, and Android aborts on a destroyed mutex.
#if __has_cpp_attribute(clang::no_destroy)
[[clang::no_destroy]]
#endif
std::mutex ImgBuf::mMutex;

ImgBuf::~ImgBuf()
{
    if (is_valid()) {
        release_buf(kDestructorLabel);
    }
}

size_t ImgBuf::create_buf(std::string user, size_t width, size_t height, size_t channels,
                          size_t bytesPerCh, bool cached)
{
    // Read anew for each creation and kept in the object, so the later release logs by the same
    // setting.
    logEnable = zv::intProperty("vendor.camera.ion.alloc.free.log.enable", 0);
    // This must come before the lock: release_buf takes mMutex itself, and locking a std::mutex
    // twice in one thread is undefined.
    if (is_valid()) {
        release_buf(user);
        LOGD_IF(logEnable, kLog, "existing buffer is released. ready for creating new buffer.");
    }

    std::unique_lock lock(mMutex);
    // The allocators read size, and is_valid checks the dimensions, so all of them are set before
    // allocation. For example, 640 x 480 with 1 channel of 2 bytes makes 614400 bytes.
    size = byteCount({width, height, channels, bytesPerCh});
    w = width;
    h = height;
    chPerPixel = channels;
    const unsigned flags = cached ? ion::kCached : 0;
    const bool allocated =
        openDriver(kCreate) && (mIONType == kAosp ? allocateAosp(flags) : allocateLegacy(flags));
    // is_valid alone would not do: after a failed mmap, va holds MAP_FAILED, which is not null,
    // and the AOSP path leaves the closed descriptor's number in fd. The clear below removes both.
    if (!allocated || !is_valid()) {
        if (allocated) { // on descriptor 0, which the devices take for none
            freeMemory();
        }
        // Without a live buffer no later release would close the driver that this attempt has
        // opened.
        if (mNumberBuffers == 0 && mIONDrvHandle >= 0) {
            closeDriver();
        }
        clear();
        LOGE(kLog, "buffer is not created : fd(%d) %s", fd, describe(*this, user).c_str());
        return 0;
    }
    ++mNumberBuffers;
    // Naming touches only this buffer's own descriptor, so other threads need not wait for it.
    lock.unlock();

    nameBuffer(user);
    LOGD_IF(logEnable, kLog, "buffer is created : fd(%d) hd(%d) %s", fd, hd,
            describe(*this, user).c_str());
    return size;
}

bool ImgBuf::release_buf(std::string user)
{
    if (!is_valid()) {
        LOGD_IF(logEnable, kLog, "buffer is not valid for releasing. user(%s)", user.c_str());
        return true;
    }

    const std::lock_guard lock(mMutex);
    if (mIONType == kUndecided) {
        LOGE(kLog, "Please call create_buf before calling release_buf");
        return false;
    }
    if (mIONType != kAosp && mIONType != kLegacy) {
        LOGE(kLog, "unexpected ion type %d", mIONType);
        return false;
    }

    // While a buffer lives the driver is normally open already, and openDriver returns at once. A
    // failure is logged, but the fields are cleared all the same, so the release is not tried
    // again.
    if (openDriver(kRelease) && freeMemory()) {
        LOGD_IF(logEnable, kLog, "buffer is released : fd(%d) %s", fd,
                describe(*this, user).c_str());
    } else {
        LOGE(kLog, "buffer is not released : fd(%d) %s", fd, describe(*this, user).c_str());
    }
    clear();

    // The buffer is gone either way; were it still counted, the driver would never be closed.
    mNumberBuffers = std::max(mNumberBuffers - 1, 0);
    if (mNumberBuffers == 0) {
        closeDriver();
        LOGD(kLog, "all buffer resource are released");
    }
    return true;
}

bool ImgBuf::is_valid()
{
    // Descriptor 0 counts as none, although the system may hand it out; create_buf gives such a
    // buffer back and fails.
    return va && fd >= 1 && w != 0 && h != 0 && chPerPixel != 0;
}

bool ImgBuf::flush(size_t len)
{
    return is_valid() && (mIONType == kLegacy ? synchroniseLegacy(mIONDrvHandle, *this, len, kFlush)
                                              : synchroniseAosp(*this, kFlush));
}

bool ImgBuf::invalid(size_t len)
{
    return is_valid() &&
           (mIONType == kLegacy ? synchroniseLegacy(mIONDrvHandle, *this, len, kInvalidate)
                                : synchroniseAosp(*this, kInvalidate));
}

// Asks for the number of heaps first, then for that many descriptions, and searches them by name.
int ImgBuf::getHeapId(int ionFd)
{
    if (ionFd < 0) {
        return -1;
    }
    int count = 0;
    if (ion_query_heap_cnt(ionFd, &count) != 0) {
        LOGE(kLog, "ion_query_heap_cnt failed: %s", std::strerror(errno));
        return -1;
    }
    // A negative count would be an invalid array size; with 0 the loop finds nothing and the
    // result is -1.
    count = std::max(count, 0);
    const std::unique_ptr<ion::Heap[]> heaps(new (std::nothrow) ion::Heap[count]());
    if (!heaps) {
        LOGE(kLog, "std::malloc failed");
        return -1;
    }
    if (ion_query_get_heaps(ionFd, count, heaps.get()) != 0) {
        LOGE(kLog, "ion_query_get_heaps failed: %s", std::strerror(errno));
        return -1;
    }
    for (const ion::Heap& heap : std::span(heaps.get(), count)) {
        // The id becomes a shift in allocateAosp, so it must be below the width of unsigned. With
        // 32 bits, 31 is the last usable id; shifting by 32 would be undefined.
        const bool fitsMask = heap.id < std::numeric_limits<unsigned>::digits;
        // The comparison is bounded by the array, so a name that fills it without a terminator is
        // not read beyond its end.
        if (fitsMask && std::strncmp(heap.name, ion::kSystemHeapName, sizeof heap.name) == 0) {
            return static_cast<int>(heap.id);
        }
    }
    LOGE(kLog, "get_ion_heap_id failed: %s heap_cnt %d", ion::kSystemHeapName, count);
    return -1;
}

// Does nothing when the handle is open. Otherwise an undecided type is tried as AOSP first, and
// openAospDriver may change it to legacy, which is why the second test reads mIONType again and is
// no else branch. If the device cannot be opened while the type is undecided, it stays undecided
// and the next call tries again.
bool ImgBuf::openDriver(const char* operation)
{
    if (mIONDrvHandle >= 0) {
        return true;
    }
    // Remembered so that the line below is logged only by the call that settles the type.
    const int32_t knownType = mIONType;
    if (mIONType != kLegacy) {
        openAospDriver(operation);
    }
    if (mIONType == kLegacy) {
        mIONDrvHandle = qv_ion_open(kLog.tag);
    }

    LOGD_IF(mIONType != knownType, kLog, "ION fd %d  IONType %d(1:AOSP,2:Legacy)  HeapId %d",
            mIONDrvHandle, mIONType, mHeapId);
    // A closed driver with buffers still counted means that creations and releases did not pair
    // up. This is reported, but the handle can still be used.
    if (mNumberBuffers != 0) {
        LOGE_IN(kLog, operation, "Construct/Deconstruct ImgBuf flow is not correct");
    }
    if (mIONDrvHandle < 0) {
        LOGE_IN(kLog, operation, "fail to get ion driver handle : %d ", mIONDrvHandle);
    }
    return mIONDrvHandle >= 0;
}

/// Also decides on the type, and leaves the driver closed when it turns out to be the legacy one.
void ImgBuf::openAospDriver(const char* operation)
{
    const int driver = device::open(ion::kDevicePath, O_RDWR);
    if (driver < 0) {
        return;
    }
    // Decided once for the process; later openings keep the answer, even after the driver has been
    // closed.
    if (mIONType == kUndecided) {
        mIONType = ion_is_legacy(driver) ? kLegacy : kAosp;
    }
    if (mIONType == kAosp) {
        mHeapId = getHeapId(driver);
        if (mHeapId >= 0) {
            // The static handle takes over the descriptor here, and the early return keeps it from
            // being closed below.
            mIONDrvHandle = driver;
            return;
        }
        LOGE_IN(kLog, operation, "fail to get heap id : %d ", driver);
        mHeapId = 0;
    }
    device::close(driver);
}

void ImgBuf::closeDriver()
{
    // The handle is reset before the result is known, so even after a failed close the next
    // openDriver opens a fresh one.
    const int driver = std::exchange(mIONDrvHandle, -1);
    if (driver < 0 || (mIONType == kAosp ? device::close(driver) : ion_close(driver)) != 0) {
        LOGE_IN(kLog, kRelease, "release buffer maintainer resource fail");
    }
}

bool ImgBuf::allocateAosp(unsigned flags)
{
    // The driver takes a mask of heaps, not an id: heap 4 becomes 1U << 4 = 16.
    if (ion_alloc_fd(mIONDrvHandle, size, kAlignment, 1U << mHeapId, flags, &fd) != 0) {
        // Saved at once, because logging may change errno before it is printed.
        const int error = errno;
        LOGE_IN(kLog, kCreate, "fail to ion_alloc_fd: %s (%d)", std::strerror(error), error);
        return false;
    }
    va = device::map(fd, size);
    if (va == MAP_FAILED) {
        const int error = errno;
        LOGE_IN(kLog, kCreate,
                "fail to mmap (IONDrvHandle:0x%x, fd:%d, BufSizeInByte:%zu, Error:%s (%d))",
                mIONDrvHandle, fd, size, std::strerror(error), error);
        // The caller does not free after a failed allocation, so each allocator gives back what it
        // has obtained so far.
        device::close(fd);
        return false;
    }
    return true;
}

bool ImgBuf::allocateLegacy(unsigned flags)
{
    const auto start = std::chrono::steady_clock::now();
    if (ion_alloc_mm(mIONDrvHandle, size, kAlignment, flags, &hd) != 0) {
        LOGE_IN(kLog, kCreate,
                "fail to get ion buffer handle (IONDrvHandle0x:0x%x, BufSizeInByte:%zu)",
                mIONDrvHandle, size);
        return false;
    }
    if (sizeIsLogged(*this)) {
        const std::chrono::nanoseconds cost = std::chrono::steady_clock::now() - start;
        LOGI(kLog, "ion alloc size = %d, caller = AfAssistAlgo, costTime = %lu ns \n",
             static_cast<int>(size), static_cast<unsigned long>(cost.count()));
    }
    attachDebugInfo(mIONDrvHandle, *this);

    // Without a share descriptor the buffer is of no use, so the handle is freed again; that
    // result is only logged, as the creation has failed anyway.
    if (!succeeded(ion_share(mIONDrvHandle, hd, &fd), kCreate,
                   "fail to get ion buffer shared fd")) {
        succeeded(ion_free(mIONDrvHandle, hd), kCreate, "ion free fail");
        logFreedSize(*this);
        return false;
    }
    va = ion_mmap(mIONDrvHandle, nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (!va || va == MAP_FAILED) {
        closeAndFree(mIONDrvHandle, std::exchange(fd, -1), hd, kCreate);
        logFreedSize(*this);
        LOGE_IN(kLog, kCreate, "fail to mmap (IONDrvHandle:0x%x, fd:%d, BufSizeInByte:%zu)",
                mIONDrvHandle, fd, size);
        return false;
    }
    return true;
}

/// A step that fails does not stop the later ones: nobody could take them afterwards.
bool ImgBuf::freeMemory()
{
    return mIONType == kAosp ? freeAosp() : freeLegacy();
}

bool ImgBuf::freeAosp()
{
    const auto check = [](int result, const char* complaint) {
        if (result != 0) {
            const int error = errno;
            LOGE_IN(kLog, kRelease, "%s: %s (%d)", complaint, std::strerror(error), error);
        }
        return result == 0;
    };
    // Both steps run before their results are combined, so a failed unmap does not keep the
    // descriptor open.
    const bool unmapped = check(device::unmap(va, size), "ion unmap failed");
    const bool closed = check(device::close(fd), "Unable to close shared fd");
    return unmapped && closed;
}

// Importing the descriptor adds a reference to the one from ion_alloc_mm. The first ion_free drops
// the imported reference, and closeAndFree drops the original through the same handle. If the
// import fails, there is only the original, reached through hd.
bool ImgBuf::freeLegacy()
{
    int handle = -1;
    bool sound = ion_import(mIONDrvHandle, fd, &handle) == 0;
    if (sound) {
        sound = succeeded(ion_free(mIONDrvHandle, handle), kRelease,
                          "fail to free ion buffer(free ion_import ref cnt)");
    } else {
        LOGE_IN(kLog, kRelease, "fail to get import share buffer fd:%d", fd);
        handle = hd;
    }
    // Unlike &&, the &= evaluates its right side even when sound is already false, so neither the
    // unmapping nor the final free is skipped.
    sound &= succeeded(ion_munmap(mIONDrvHandle, va, size), kRelease, "fail to mem unmap");
    sound &= closeAndFree(mIONDrvHandle, fd, handle, kRelease);
    logFreedSize(*this);
    return sound;
}

// Frees nothing, so the memory must be gone already. logEnable and userData keep their values.
void ImgBuf::clear()
{
    va = nullptr;
    fd = hd = -1;
    size = w = h = chPerPixel = 0;
}

void ImgBuf::nameBuffer(const std::string& user)
{
    std::string name = zv::format("%zux%zu_%s", w, h, user.c_str());
    // One byte of the capacity stays free for the terminator that follows name.data(). A 640 x 480
    // buffer of user "pd" is named "640x480_pd"; a longer name loses its end.
    name.resize(std::min(name.size(), ion::kNameCapacity - 1));
    if (device::control(fd, ion::kSetNameControl, name.data()) != 0) {
        const int error = errno;
        LOGE_IN(kLog, kCreate,
                "fail to set dma buf name [%s] (IONDrvHandle:0x%x, fd:%d, BufSizeInByte:%zu, "
                "Error:%s (%d))",
                name.c_str(), mIONDrvHandle, fd, size, std::strerror(error), error);
    }
}

// No buffer is created or released here, so the shared count stays right and no lock is taken. The
// caller must make sure that no other thread is using either object.
void swap(ImgBuf& a, ImgBuf& b) noexcept
{
    std::swap(a.va, b.va);
    std::swap(a.fd, b.fd);
    std::swap(a.hd, b.hd);
    std::swap(a.size, b.size);
    std::swap(a.w, b.w);
    std::swap(a.h, b.h);
    std::swap(a.chPerPixel, b.chPerPixel);
    std::swap(a.userData, b.userData);
}

} // namespace NS3A
