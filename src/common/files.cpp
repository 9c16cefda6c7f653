/*
 * Wraps stdio files and dlopen handles in unique_ptrs, so that each is closed when its owner goes
 * out of scope.
 */
#include "common/files.h"

#include "platform/device.h"

#include <dlfcn.h>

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
    // An empty dump only has to create the file. Otherwise the data counts as one item, so a
    // partial write returns 0, and the flush brings out errors that the ignored result of fclose
    // would hide.
    return bytes == 0 ||
           (data && std::fwrite(data, bytes, 1, file.get()) == 1 && std::fflush(file.get()) == 0);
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
