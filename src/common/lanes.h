// Four-lane vectors for the kernels that interpolate by table, and the byte-table look-up with
// which they fetch samples from a window of a row: NEON's on the device, the shuffle that GCC turns
// into SSSE3's or AVX2's on x86-64, and one sample at a time where neither is at hand.
//
// A table names a 16-bit sample of the window by the positions of its two bytes, so that the
// index of a lane is the look-up's own operand.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __aarch64__
#include <arm_neon.h>
#endif

namespace zv {

using Lanes = uint32_t __attribute__((vector_size(16)));
using LaneBytes = uint8_t __attribute__((vector_size(16)));
using LaneWords = uint16_t __attribute__((vector_size(8)));

/// The byte positions of the sample after the one that an index names.
inline constexpr uint32_t kNextSample = 0x0202;

template <class Vector>
Vector load(const void* from)
{
    Vector vector;
    std::memcpy(&vector, from, sizeof vector);
    return vector;
}

/// Four 16-bit table entries, one per lane.
inline Lanes loadLanes(const void* from)
{
    return __builtin_convertvector(load<LaneWords>(from), Lanes);
}

/// The sample of a window of `Width` samples that the byte pair `index` names.
template <int Width>
uint32_t pickOne(const uint16_t* window, uint32_t index)
{
    return window[index / 2 % Width];
}

/// pickOne for every lane. The window is 8 or 16 samples wide.
template <int Width>
[[gnu::always_inline]] inline Lanes pick(const uint16_t* window, Lanes index)
{
    static_assert(Width == 8 || Width == 16);
#if defined(__aarch64__)
    const auto bytes = std::bit_cast<uint8x16_t>(index);
    if constexpr (Width == 8) {
        return std::bit_cast<Lanes>(vqtbl1q_u8(load<uint8x16_t>(window), bytes)) & UINT16_MAX;
    } else {
        return std::bit_cast<Lanes>(vqtbl2q_u8(load<uint8x16x2_t>(window), bytes)) & UINT16_MAX;
    }
#elif __has_builtin(__builtin_shuffle)
    const auto bytes = std::bit_cast<LaneBytes>(index);
    const auto low = load<LaneBytes>(window);
    if constexpr (Width == 8) {
        return std::bit_cast<Lanes>(__builtin_shuffle(low, bytes)) & UINT16_MAX;
    } else {
        const auto high = load<LaneBytes>(window + Width / 2);
        return std::bit_cast<Lanes>(__builtin_shuffle(low, high, bytes)) & UINT16_MAX;
    }
#else
    return Lanes{pickOne<Width>(window, index[0]), pickOne<Width>(window, index[1]),
                 pickOne<Width>(window, index[2]), pickOne<Width>(window, index[3])};
#endif
}

} // namespace zv
