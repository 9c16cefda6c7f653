// Scoped access to the device's files and libraries: dumps and dlopen.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace zv {

struct FileCloser {
    void operator()(FILE* file) const;
};
using File = std::unique_ptr<FILE, FileCloser>;

/// Empty when the file cannot be opened.
File openFile(const std::string& devicePath, const char* mode);

/// Writes a binary dump. Dumps are best effort: most callers ignore a failure.
bool writeDump(const std::string& devicePath, const void* data, size_t bytes);

/// A library loaded at run time.
class SharedLibrary {
public:
    SharedLibrary() = default;
    SharedLibrary(const char* name, int dlopenFlags);

    explicit operator bool() const { return m_handle != nullptr; }
    void* handle() const { return m_handle.get(); }

    /// Null when the library lacks the function.
    template <class Function>
    Function* find(const char* name) const
    {
        return reinterpret_cast<Function*>(symbol(name));
    }

    /// Why the last load or look-up failed; never null.
    static const char* lastError();

private:
    struct Closer {
        void operator()(void* handle) const;
    };

    void* symbol(const char* name) const;

    std::unique_ptr<void, Closer> m_handle;
};

} // namespace zv
