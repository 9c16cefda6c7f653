// What the stand-ins for Android share among themselves.
//
// Calls that can be failed: "open", "close", "ioctl", "mmap", "munmap", "fopen" and "mkdir".
// Opening or making one path alone is named by that path ("/dev/ion"), loading a library by its
// name.
#pragma once

#include "host/control.h"

#include <cerrno>
#include <optional>

namespace host {

// The parts of reset().
void resetCalls();
void resetFiles();
void resetLog();
void resetProperties();
void resetTrace();

/// What a kernel counter reads; nothing for another path, or when a file under the root stands in.
std::optional<int> counterValue(std::string_view devicePath);

/// Fails as a system call does.
inline int failWith(int error)
{
    errno = error;
    return -1;
}

} // namespace host
