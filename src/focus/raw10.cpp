// RAW10 unpacking. Compilers do not vectorise groups of five bytes, so the inner step is written
// with generic vectors, which become table look-ups on NEON and byte shuffles on x86-64.
#include "focus/raw10.h"

#include "common/numeric.h"

#include <bit>
#include <cstring>

namespace focus {
namespace {

using Bytes = uint8_t __attribute__((vector_size(16)));
using Samples = uint16_t __attribute__((vector_size(16)));
using Groups = uint32_t __attribute__((vector_size(16)));

static_assert(std::endian::native == std::endian::little);

constexpr int kStepPairs = sizeof(Samples) / sizeof(uint16_t);
constexpr int kStepBytes = raw10Bytes(kStepPairs);

/// Unpacks four groups.
[[gnu::always_inline]] inline void unpackStep(const uint8_t* groups, uint16_t* even, uint16_t* odd)
{
    Bytes head;
    Bytes tail; // overlaps the head, so that nothing past the groups is read
    std::memcpy(&head, groups, sizeof head);
    std::memcpy(&tail, groups + kStepBytes - sizeof tail, sizeof tail);

    // A lane per pair: the even pixel's high bits in its low byte, the odd pixel's above them.
    const auto high = std::bit_cast<Samples>(__builtin_shufflevector(
        head, tail, 0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 27, 28, 29, 30));
    // A lane per pair again, with the pair's four low bits at the bottom.
    const auto fifths = std::bit_cast<Groups>(__builtin_shufflevector(
        tail, tail, 0, 0, 0, 0, 5, 5, 5, 5, 10, 10, 10, 10, 15, 15, 15, 15));
    const auto low = std::bit_cast<Samples>(fifths) * Samples{16, 1, 16, 1, 16, 1, 16, 1} >> 4;

    const Samples evenPixels = (high & 0xFF) << 2 | (low & 3);
    const Samples oddPixels = high >> 8 << 2 | (low >> 2 & 3);
    std::memcpy(even, &evenPixels, sizeof evenPixels);
    std::memcpy(odd, &oddPixels, sizeof oddPixels);
}

ZV_VECTORISED void unpackRow(const uint8_t* row, int firstPair, int pairs, uint16_t* even,
                             uint16_t* odd)
{
    const auto groupOf = [=](int i) {
        return row + static_cast<size_t>(firstPair + i) / kRaw10GroupPairs * kRaw10GroupBytes;
    };
    const auto unpackPair = [=](int i) {
        const int pixel = (firstPair + i) % kRaw10GroupPairs * 2;
        even[i] = raw10Pixel(groupOf(i), pixel);
        odd[i] = raw10Pixel(groupOf(i), pixel + 1);
    };

    int i = 0;
    if (firstPair % kRaw10GroupPairs != 0 && pairs > 0) {
        unpackPair(i++);
    }
    for (const uint8_t* groups = groupOf(i); i <= pairs - kStepPairs; i += kStepPairs) {
        unpackStep(groups, even + i, odd + i);
        groups += kStepBytes;
    }
    for (; i < pairs; ++i) {
        unpackPair(i);
    }
}

} // namespace

void unpackRaw10(const uint8_t* rows, int stride, zv::Plane<uint16_t> even, zv::Plane<uint16_t> odd,
                 int firstPair)
{
    for (int y = 0; y < even.height; ++y) {
        unpackRow(rows + static_cast<ptrdiff_t>(y) * stride, firstPair, even.width, even[y],
                  odd[y]);
    }
}

} // namespace focus
