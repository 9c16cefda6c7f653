// The two ways in which sensors pack four 10-bit pixels into five bytes.
//
// RAW10 (dual-pixel channels): four bytes hold the pixels' high bits, the fifth their low bits. A
// pair is an even pixel and the odd one after it, the two phases of one PD sample.
// Packed raw (sparse sensors): one stream of bits, the lowest first.
#pragma once

#include "common/plane.h"

#include <cstdint>

namespace focus {

inline constexpr int kRaw10GroupBytes = 5;
inline constexpr int kRaw10GroupPairs = 2;

/// A length in bytes as pairs, the measure of a channel's rows.
constexpr int raw10Pairs(int bytes)
{
    return static_cast<int>(int64_t{bytes} * kRaw10GroupPairs / kRaw10GroupBytes);
}

/// The pairs that can be unpacked from a row of `bytes`: those of its whole groups.
constexpr int raw10WholePairs(int bytes)
{
    return bytes / kRaw10GroupBytes * kRaw10GroupPairs;
}

/// The bytes that unpacking the first `pairs` of a row reads: whole groups.
constexpr int64_t raw10Bytes(int64_t pairs)
{
    return (pairs + kRaw10GroupPairs - 1) / kRaw10GroupPairs * kRaw10GroupBytes;
}

/// Pixel `index` (0..3) of a RAW10 group.
inline uint16_t raw10Pixel(const uint8_t* group, int index)
{
    return static_cast<uint16_t>(group[index] << 2 | (group[4] >> 2 * index & 3));
}

/// Fills two planes of one size from RAW10 rows `stride` bytes apart, from `firstPair` on.
void unpackRaw10(const uint8_t* rows, int stride, zv::Plane<uint16_t> even, zv::Plane<uint16_t> odd,
                 int firstPair = 0);

inline constexpr int kPackedRawBits = 10;

/// The bytes that hold a packed raw row.
constexpr int64_t packedRawBytes(int64_t pixels)
{
    return (pixels * kPackedRawBits + 7) / 8;
}

/// Pixel `x` of a packed raw row.
inline uint16_t packedRawPixel(const uint8_t* row, size_t x)
{
    const size_t bit = x * kPackedRawBits;
    const uint8_t* bytes = row + bit / 8;
    return static_cast<uint16_t>((bytes[0] | bytes[1] << 8) >> bit % 8 &
                                 ((1 << kPackedRawBits) - 1));
}

} // namespace focus
