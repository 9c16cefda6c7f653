// The seam to the device, on Linux: paths lie under the root, /dev/ion is the stand-in for ION, and
// libraries are looked for beside this one.
#include "platform/device.h"

#include "host/android/stand_ins.h"
#include "host/ion/driver.h"
#include "platform/ion.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::device {
namespace {

/// Counts the call under its own name and under its path.
bool refused(const char* call, const char* path)
{
    const bool byCall = host::shouldFail(call);
    const bool byPath = host::shouldFail(path);
    if (byCall || byPath) {
        errno = EACCES;
    }
    return byCall || byPath;
}

/// A descriptor that reads as a kernel counter's file does.
int openCounter(int value)
{
    const std::string text = std::to_string(value) + '\n';
    const int fd = memfd_create("counter", MFD_CLOEXEC);
    if (fd >= 0 && pwrite(fd, text.data(), text.size(), 0) < 0) {
        ::close(fd);
        return host::failWith(EIO);
    }
    return fd;
}

std::filesystem::path libraryFolder()
{
    static const char marker = 0;
    Dl_info self{};
    return dladdr(&marker, &self) ? std::filesystem::path(self.dli_fname).parent_path() : "";
}

} // namespace

int open(const char* path, int flags)
{
    if (refused("open", path)) {
        return -1;
    }
    if (std::string_view(path) == ion::kDevicePath) {
        return host::ion::openDriver();
    }
    if (const auto value = host::counterValue(path)) {
        return openCounter(*value);
    }
    return ::open(host::hostPath(path).c_str(), flags | O_CLOEXEC, DEFFILEMODE);
}

int close(int fd)
{
    const int result = host::ion::close(fd);
    return host::shouldFail("close") ? host::failWith(EIO) : result;
}

int control(int fd, unsigned long request, void* argument)
{
    return host::shouldFail("ioctl") ? host::failWith(EIO)
                                     : host::ion::control(fd, request, argument);
}

void* map(int fd, size_t length)
{
    if (host::shouldFail("mmap")) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return host::ion::map(fd, length);
}

int unmap(void* address, size_t length)
{
    const int result = host::ion::unmap(address, length);
    return host::shouldFail("munmap") ? host::failWith(EINVAL) : result;
}

FILE* openFile(const char* path, const char* mode)
{
    return refused("fopen", path) ? nullptr : std::fopen(host::hostPath(path).c_str(), mode);
}

int makeFolder(const char* path, mode_t mode)
{
    return refused("mkdir", path) ? -1 : ::mkdir(host::hostPath(path).c_str(), mode);
}

void* openLibrary(const char* name, int flags)
{
    // By full path: a sanitizer's dlopen does not search the run path of its caller.
    const std::filesystem::path beside = libraryFolder() / name;
    if (host::shouldFail(name)) {
        // A load that really fails leaves a reason for dlerror().
        return dlopen((beside / "refused").c_str(), flags);
    }
    return dlopen(access(beside.c_str(), F_OK) == 0 ? beside.c_str() : name, flags);
}

} // namespace zv::device
