// Linked into the fuzzers' libvisdra.so, between the driver and host::vpu::runProgram.
#include "fuzz/driver/hook.h"

#include "host/vpu/program.h"
#include "vpu/wire/descriptor.h"

bool runUnspoilt(const host::vpu::Ports& ports) asm("__real_" RUN_PROGRAM);
bool runAndSpoil(const host::vpu::Ports& ports) asm("__wrap_" RUN_PROGRAM);

bool runAndSpoil(const host::vpu::Ports& ports)
{
    const bool ran = runUnspoilt(ports);
    fuzz::spoilResult(ports[wire::kPortResult].bytes);
    return ran;
}
