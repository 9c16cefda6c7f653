// For the fuzzers whose input is a stream of bytes. They need no seed files: each makes valid
// inputs itself.
#pragma once

#include "host/camera/calibration.h"

#include <algorithm>
#include <random>
#include <span>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t capacity);

namespace fuzz {

/// Now and then begins anew with `makeValid(variant)`; else mutates as libFuzzer does.
template <class MakeValid>
size_t mutateBytes(std::span<uint8_t> buffer, size_t size, unsigned seed, MakeValid makeValid)
{
    constexpr unsigned kRestartOdds = 64;
    constexpr size_t kLeastUsefulSize = 8;

    std::mt19937 random(seed);
    if (size < kLeastUsefulSize || random() % kRestartOdds == 0) {
        const host::Bytes valid = makeValid(static_cast<uint8_t>(random()));
        size = std::min(valid.size(), buffer.size());
        std::copy_n(valid.begin(), size, buffer.begin());
        return size;
    }
    // Half of the time the length stays, so that the fields keep their places.
    const size_t offset = random() % size;
    if (random() % 2 == 0) {
        const size_t length = std::min<size_t>(size - offset, 1 + random() % 8);
        LLVMFuzzerMutate(&buffer[offset], length, length);
        return size;
    }
    return LLVMFuzzerMutate(buffer.data(), size, buffer.size());
}

inline bool bit(uint8_t variant, int index)
{
    return (variant >> index & 1) != 0;
}

/// An input: the byte that chooses its circumstances, then `content`.
inline host::Bytes withVariant(uint8_t variant, host::Bytes content)
{
    content.insert(content.begin(), variant);
    return content;
}

} // namespace fuzz
