// Scripts for the two CPU engines.
#include "fuzz/script.h"

// Each input is played whole as a script on the CPU road, and the mutator changes it by steps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::play(fuzz::Road::Cpu, {data, size});
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t capacity,
                                          unsigned seed)
{
    return fuzz::mutateScript({data, capacity}, size, seed);
}
