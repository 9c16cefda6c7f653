// Clipped samples carry no phase. These functions find them and mark the area that they spoil.
#pragma once

#include "common/plane.h"

#include <algorithm>
#include <cstdint>

namespace focus {

/// A level in 8-bit units as a sample of `bits` bits.
constexpr int levelAtDepth(int level8, int bits)
{
    const int shift = std::clamp(bits, 0, 24) - 8;
    return shift >= 0 ? level8 << shift : level8 >> -shift;
}

/// Half of `level8`, raised by the sensor's gain (Q10) up to the top of the sample range: at a low
/// gain a dual pixel's halves overflow into each other long before they reach full scale.
int levelAtGain(int level8, int bits, int gainQ10);

/// The samples at or above `level`.
int countClipped(zv::Plane<const uint16_t> plane, int level);

/// The positions where either sample is at or above `level`.
int countClippedPairs(zv::Plane<const uint16_t> left, zv::Plane<const uint16_t> right, int level);

/// Sets `bit` in `flags` for every sample at or above `level`; `groupSize` rows share a flag row.
template <class Flag>
void flagClipped(zv::Plane<const uint16_t> plane, int level, int groupSize, zv::Plane<Flag> flags,
                 Flag bit);

/// Sets `bit` in `marks` along a cross around every entry of `seeds` that has `seedBit`. The two
/// planes may be the same when the bits differ.
template <class Flag>
void markCrosses(zv::Plane<const Flag> seeds, Flag seedBit, int reachX, int reachY,
                 zv::Plane<Flag> marks, Flag bit);

/// Sets `bit` where the whole cross of `reach` has `seedBit`: the inside of a clipped area.
void markInteriors(zv::Plane<uint16_t> flags, uint16_t seedBit, int reach, uint16_t bit);

/// The bits of the sparse engine's clip maps.
enum ClipBit : uint16_t {
    kClipped = 1,
    kSpoilsGradient = 2,
    kSpoilsCorrelation = 4,
};

} // namespace focus
