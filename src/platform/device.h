// The one seam to the device's files, controls and libraries. Paths are the device's own.
//
// On a device each function is the system call of the same meaning, with its result and errno.
#pragma once

#include <zorvane/export.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

namespace zv::device {

ZORVANE_API int open(const char* path, int flags);
ZORVANE_API int close(int fd);
ZORVANE_API int control(int fd, unsigned long request, void* argument);

/// Maps a shared buffer for reading and writing; MAP_FAILED on failure.
ZORVANE_API void* map(int fd, size_t length);
ZORVANE_API int unmap(void* address, size_t length);

ZORVANE_API FILE* openFile(const char* path, const char* mode);
ZORVANE_API int makeFolder(const char* path, mode_t mode);

/// A dlopen handle, or null.
ZORVANE_API void* openLibrary(const char* name, int flags);

} // namespace zv::device
