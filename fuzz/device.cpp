// Where the fuzzers reach into the stand-ins for the device, and into the sanitizer.
#include "fuzz/driver/hook.h"
#include "fuzz/rig.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

void fuzz::spoilResult(std::span<uint8_t> result)
{
    resultPatch().applyTo(std::as_writable_bytes(result));
}

// Exported, so that the sanitizer and the stand-ins' libraries find them.
#pragma GCC visibility push(default)
extern "C" {

/// Fresh pages cost more than an input's own work, so freed memory is kept and soon used again.
const char* __asan_default_options()
{
    return "quarantine_size_mb=24:allocator_release_to_os_interval_ms=-1:"
           "detect_stack_use_after_return=0:malloc_context_size=8";
}

// Shared buffers are mappings, around which the address sanitizer keeps no guard. These two replace
// the C library's functions, and put one behind every mapping.

constexpr size_t kGuardBytes = 64 << 10;

void* mmap(void* hint, size_t length, int protection, int flags, int fd, off_t offset) noexcept
{
    auto* address = reinterpret_cast<char*>( // NOLINT(performance-no-int-to-ptr)
        syscall(SYS_mmap, hint, length + kGuardBytes, protection, flags, fd, offset));
    if (address != MAP_FAILED) {
        ASAN_POISON_MEMORY_REGION(address + length, kGuardBytes);
    }
    return address;
}

int munmap(void* address, size_t length) noexcept
{
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(address) + length, kGuardBytes);
    return static_cast<int>(syscall(SYS_munmap, address, length + kGuardBytes));
}

} // extern "C"
#pragma GCC visibility pop
