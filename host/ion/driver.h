// The stand-in for ION, in both flavours. A buffer is a memfd of exactly the size asked for, so a
// descriptor can be mapped by the other stand-ins as a device would map it.
//
// Every function of platform/ion.h but ion_is_legacy can be failed by its name; kNoSystemHeap hides
// the system heap. A call that lets go of something does so even when it is made to fail, as
// close() does on Linux: what liveIonResources() still counts is what the caller forgot.
#pragma once

#include <cstddef>

namespace host::ion {

inline constexpr const char* kNoSystemHeap = "ion_no_system_heap";

// The system calls, as they behave on ION's descriptors. close and map take any other one too.
int openDriver();
int close(int fd);
int control(int fd, unsigned long request, void* argument);
void* map(int fd, size_t length);
int unmap(void* address, size_t length);

} // namespace host::ion
