// The seam on a device: the system calls themselves.
#include "platform/device.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::device {

int open(const char* path, int flags)
{
    // The mode counts only when `flags` creates a file: 0666 less the umask. O_CLOEXEC keeps the
    // descriptor out of executed programs.
    return ::open(path, flags | O_CLOEXEC, DEFFILEMODE);
}

int close(int fd)
{
    return ::close(fd);
}

int control(int fd, unsigned long request, void* argument)
{
    return ::ioctl(fd, request, argument);
}

void* map(int fd, size_t length)
{
    // Shared, so that writes reach the buffer itself and not a private copy. The mapping outlives
    // `fd` and lasts until unmap.
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}

int unmap(void* address, size_t length)
{
    return ::munmap(address, length);
}

FILE* openFile(const char* path, const char* mode)
{
    return std::fopen(path, mode);
}

int makeFolder(const char* path, mode_t mode)
{
    // An existing folder yields -1 with EEXIST.
    return ::mkdir(path, mode);
}

void* openLibrary(const char* name, int flags)
{
    return ::dlopen(name, flags);
}

} // namespace zv::device
