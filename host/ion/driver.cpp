/*
 * Emulates an ION driver inside the process. Allocations come from makeMemory(); the Aosp calls
 * then give the descriptor itself to the client through share(), while the Legacy calls keep it
 * behind a counted handle and give out duplicates on request. One Driver, guarded by one mutex,
 * records what is still open, so that calls can be checked against it and leaks counted. The mutex
 * is not recursive: serves(), memoryOf() and share() lock it themselves, so a caller must not hold
 * it when it uses them.
 */
#include "host/ion/driver.h"

#include "common/instances.h"
#include "common/numeric.h"
#include "common/relaxed.h"
#include "host/android/stand_ins.h"
#include "platform/ion.h"

#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace host::ion {
namespace {

using namespace zv::ion;

constexpr size_t kLargestBuffer = size_t{1} << 30;

/// The system heap is not the first, and its id is not its index: callers must look for it.
constexpr std::array<Heap, 2> kHeaps{
    {{"ion_carveout_heap", 2, 0, {}}, {"ion_system_heap", 0, 5, {}}}};
// Has to stay the last entry: ion_query_heap_cnt() hides this heap by reporting one heap fewer.
constexpr const Heap& kSystemHeap = kHeaps.back();

/// What a handle of the legacy flavour stands for.
struct Allocation {
    int memory; ///< the driver's own descriptor
    int references;
};

struct Driver {
    zv::Relaxed<IonFlavour> flavour = IonFlavour::Aosp;
    std::mutex mutex;
    std::set<int> clients;
    std::set<int> shares;
    std::map<int, Allocation> handles;
    std::map<void*, size_t> mappings;
    // Counted up before each use, so handles start at 1 and the number of a freed one does not
    // come back.
    int lastHandle = 0;
};

Driver& state()
{
    static zv::NeverDestroyed<Driver> driver;
    return *driver;
}

// A descriptor that cannot be queried leaves the zeros in place, so its size reads as 0; map() and
// isSound() refuse any length above that.
struct stat statusOf(int fd)
{
    struct stat status{};
    fstat(fd, &status);
    return status;
}

/// The bytes between the end of a mapping and the end of its last page.
size_t slackOf(size_t length)
{
    // With pages of 4096 bytes, a length of 5000 gives 8192 - 5000 = 3192, and 8192 gives 0.
    return zv::alignUp(length, static_cast<size_t>(getpagesize())) - length;
}

int makeMemory(size_t length)
{
    if (length == 0 || length > kLargestBuffer) {
        return failWith(length == 0 ? EINVAL : ENOMEM);
    }
    const int fd = memfd_create("ion", MFD_CLOEXEC);
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(length)) != 0) {
        ::close(fd);
        return failWith(ENOMEM);
    }
    return fd;
}

bool serves(int client, IonFlavour flavour)
{
    const std::lock_guard lock(state().mutex);
    return state().flavour == flavour && state().clients.contains(client);
}

/// False, with errno set, when the call is made to fail or does not suit the driver.
bool admits(const char* call, int client, IonFlavour flavour)
{
    if (shouldFail(call)) {
        errno = ENOMEM;
        return false;
    }
    if (!serves(client, flavour)) {
        errno = ENOTTY;
        return false;
    }
    return true;
}

/// A legacy call that lets go of something.
template <class Release>
int letGo(const char* call, int client, Release release)
{
    // Released first and failed afterwards, the reverse of admits(): a requested failure replaces
    // only the result.
    const int result = serves(client, IonFlavour::Legacy) ? release() : failWith(ENOTTY);
    return shouldFail(call) ? failWith(EIO) : result;
}

/// Hands a new descriptor of a buffer to the client.
int share(int fd, int* result)
{
    if (fd < 0) {
        return -1;
    }
    const std::lock_guard lock(state().mutex);
    state().shares.insert(fd);
    *result = fd;
    return 0;
}

/// The descriptor behind a handle, or -1.
int memoryOf(int handle)
{
    const std::lock_guard lock(state().mutex);
    const auto entry = state().handles.find(handle);
    return entry == state().handles.end() ? failWith(EINVAL) : entry->second.memory;
}

// An allocation followed by one import needs two calls. The last one closes only the driver's own
// descriptor; the memory lives on while a shared duplicate or a mapping still refers to it.
int dropReference(int handle)
{
    const std::lock_guard lock(state().mutex);
    const auto entry = state().handles.find(handle);
    if (entry == state().handles.end()) {
        return failWith(EINVAL);
    }
    if (--entry->second.references == 0) {
        ::close(entry->second.memory);
        state().handles.erase(entry);
    }
    return 0;
}

bool isSound(const DebugInfoRequest& request)
{
    return request.command == DebugInfoRequest::kCommand && memoryOf(request.handle) >= 0;
}

// An unknown handle needs no test of its own: memoryOf() gives -1, statusOf() then a size of 0,
// and a length above 0 exceeds that.
bool isSound(const CacheSyncRequest& request)
{
    return request.command == CacheSyncRequest::kCommand && request.address && request.length > 0 &&
           request.length <= statusOf(memoryOf(request.handle)).st_size;
}

} // namespace

int openDriver()
{
    const int fd = memfd_create("ion-driver", MFD_CLOEXEC);
    if (fd >= 0) {
        const std::lock_guard lock(state().mutex);
        state().clients.insert(fd);
    }
    return fd;
}

// The number leaves the sets before the system gets it back, so that a new descriptor with the
// same number on another thread cannot lose its entry. A descriptor in neither set is simply
// closed.
int close(int fd)
{
    const std::lock_guard lock(state().mutex);
    state().clients.erase(fd);
    state().shares.erase(fd);
    return ::close(fd);
}

int control(int fd, unsigned long request, void* argument)
{
    const std::lock_guard lock(state().mutex);
    if (!state().shares.contains(fd)) {
        return failWith(ENOTTY);
    }
    if (request == kSyncControl) {
        // The end bit is masked out, so the start and the end of an access pass the same test:
        // what remains must be above 0 and at most kSyncReadWrite.
        const uint64_t access = *static_cast<const uint64_t*>(argument) & ~kSyncEnd;
        return access != 0 && access <= kSyncReadWrite ? 0 : failWith(EINVAL);
    }
    if (request == kSetNameControl) {
        // Reads at most kNameCapacity bytes; a name with no terminator among them yields the
        // capacity itself and is refused.
        const size_t length = strnlen(static_cast<const char*>(argument), kNameCapacity);
        return length < kNameCapacity ? 0 : failWith(EINVAL);
    }
    return failWith(ENOTTY);
}

void* map(int fd, size_t length)
{
    if (length > static_cast<size_t>(statusOf(fd).st_size)) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address != MAP_FAILED) {
        // Lets the address sanitizer see an overrun that stays within the last page.
        ASAN_POISON_MEMORY_REGION(static_cast<char*>(address) + length, slackOf(length));
        const std::lock_guard lock(state().mutex);
        state().mappings[address] = length;
    }
    return address;
}

int unmap(void* address, size_t length)
{
    const std::lock_guard lock(state().mutex);
    const auto mapping = state().mappings.find(address);
    if (mapping == state().mappings.end() || mapping->second != length) {
        return failWith(EINVAL);
    }
    state().mappings.erase(mapping);
    // The poison sticks to the addresses, so it is lifted before munmap(); a later mapping in the
    // same place could otherwise be reported for touching its own bytes.
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(address) + length, slackOf(length));
    return munmap(address, length);
}

} // namespace host::ion

// Applies at once to clients that are already open, because serves() compares the flavour on every
// call.
void host::setIonFlavour(IonFlavour flavour)
{
    ion::state().flavour = flavour;
}

// A handle counts once, however many references it has.
int host::liveIonResources()
{
    ion::Driver& driver = ion::state();
    const std::lock_guard lock(driver.mutex);
    return static_cast<int>(driver.clients.size() + driver.shares.size() + driver.handles.size() +
                            driver.mappings.size());
}

using namespace host::ion;
using host::failWith;
using enum host::IonFlavour;

int ion_is_legacy(int driver)
{
    return serves(driver, Legacy);
}

int ion_query_heap_cnt(int driver, int* count)
{
    if (!admits(__func__, driver, Aosp)) {
        return -1;
    }
    *count = static_cast<int>(kHeaps.size()) - (host::shouldFail(kNoSystemHeap) ? 1 : 0);
    return 0;
}

int ion_query_get_heaps(int driver, int count, void* heaps)
{
    if (!admits(__func__, driver, Aosp)) {
        return -1;
    }
    // Clamped to the heaps there are: a count of 5 copies 2, a count of 1 only the carveout heap.
    std::copy_n(kHeaps.begin(), std::min<int>(count, kHeaps.size()), static_cast<Heap*>(heaps));
    return 0;
}

int ion_alloc_fd(int driver, size_t length, size_t /*alignment*/, unsigned heapMask,
                 unsigned /*flags*/, int* fd)
{
    if (!admits(__func__, driver, Aosp)) {
        return -1;
    }
    return heapMask & (1U << kSystemHeap.id) ? share(makeMemory(length), fd) : failWith(ENODEV);
}

int qv_ion_open(const char* /*client*/)
{
    return host::shouldFail(__func__) ? failWith(EACCES) : openDriver();
}

int ion_close(int driver)
{
    return letGo(__func__, driver, [&] { return host::ion::close(driver); });
}

int ion_alloc_mm(int driver, size_t length, size_t /*alignment*/, unsigned /*flags*/, int* handle)
{
    const int memory = admits(__func__, driver, Legacy) ? makeMemory(length) : -1;
    if (memory < 0) {
        return -1;
    }
    // A real handle takes no descriptor, so this one keeps clear of the standard streams' numbers.
    const int kept = fcntl(memory, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(memory);
    if (kept < 0) {
        return -1;
    }
    const std::lock_guard lock(state().mutex);
    *handle = ++state().lastHandle;
    state().handles[*handle] = {kept, 1};
    return 0;
}

int ion_import(int driver, int fd, int* handle)
{
    if (!admits(__func__, driver, Legacy)) {
        return -1;
    }
    // Duplicates differ in number but share an inode, so the inode finds the buffer. The existing
    // handle is returned with one more reference; once the last is dropped, the buffer cannot be
    // imported again, even through a descriptor that is still open.
    const ino_t wanted = statusOf(fd).st_ino;
    const std::lock_guard lock(state().mutex);
    for (auto& [candidate, allocation] : state().handles) {
        if (statusOf(allocation.memory).st_ino == wanted) {
            ++allocation.references;
            *handle = candidate;
            return 0;
        }
    }
    return failWith(EINVAL);
}

int ion_free(int driver, int handle)
{
    return letGo(__func__, driver, [&] { return dropReference(handle); });
}

// memoryOf() has let go of the mutex by the time share() locks it. For an unknown handle fcntl()
// gets -1 and fails, which share() passes on.
int ion_share(int driver, int handle, int* fd)
{
    return admits(__func__, driver, Legacy) ? share(fcntl(memoryOf(handle), F_DUPFD_CLOEXEC, 0), fd)
                                            : -1;
}

int ion_share_close(int driver, int fd)
{
    return letGo(__func__, driver, [&] { return host::ion::close(fd); });
}

// Hint, protection, flags and offset are ignored: the mapping is shared, readable and writable,
// and begins at the first byte. Failure is MAP_FAILED, not null.
void* ion_mmap(int driver, void* /*hint*/, size_t length, int /*protection*/, int /*flags*/, int fd,
               off_t /*offset*/)
{
    return admits(__func__, driver, Legacy) ? map(fd, length) : MAP_FAILED;
}

int ion_munmap(int driver, void* address, size_t length)
{
    return letGo(__func__, driver, [&] { return unmap(address, length); });
}

// The command settles which structure the request is read as: anything but kSystemCommand is taken
// for a DebugInfoRequest, whose own command field is checked next. The call only validates; it
// synchronises no memory.
int ion_custom_ioctl(int driver, unsigned command, void* request)
{
    if (!admits(__func__, driver, Legacy)) {
        return -1;
    }
    const bool sound = command == kSystemCommand
                           ? isSound(*static_cast<const CacheSyncRequest*>(request))
                           : isSound(*static_cast<const DebugInfoRequest*>(request));
    return sound ? 0 : failWith(EINVAL);
}
