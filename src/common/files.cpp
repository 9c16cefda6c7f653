#include "common/files.h"

#include "common/properties.h"
#include "platform/device.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace zv {

void FileCloser::operator()(FILE* file) const
{
    std::fclose(file);
}

File openFile(const std::string& devicePath, const char* mode)
{
    return File(device::openFile(devicePath.c_str(), mode));
}

bool writeDump(const std::string& devicePath, const void* data, size_t bytes)
{
    const File file = openFile(devicePath, "wb");
    if (!file) {
        return false;
    }
    return bytes == 0 ||
           (data && std::fwrite(data, bytes, 1, file.get()) == 1 && std::fflush(file.get()) == 0);
}

std::optional<int> readCounter(const char* devicePath)
{
    constexpr size_t kLongestCounter = 32;

    const int fd = device::open(devicePath, O_RDONLY);
    if (fd < 0) {
        return std::nullopt;
    }
    char text[kLongestCounter + 1] = {};
    const ssize_t length = read(fd, text, kLongestCounter);
    device::close(fd);
    if (length <= 0) {
        return std::nullopt;
    }
    return leadingInteger(text);
}

SharedLibrary::SharedLibrary(const char* name, int dlopenFlags)
    : m_handle(device::openLibrary(name, dlopenFlags))
{}

const char* SharedLibrary::lastError()
{
    const char* reason = dlerror();
    return reason ? reason : "unknown";
}

void SharedLibrary::Closer::operator()(void* handle) const
{
    dlclose(handle);
}

void* SharedLibrary::symbol(const char* name) const
{
    // To dlsym a null handle means every library of the process.
    return m_handle ? dlsym(m_handle.get(), name) : nullptr;
}

} // namespace zv
