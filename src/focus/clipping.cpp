/*
 * Counts the samples that reach a clipping level and marks them, or their surroundings, as bits in
 * flag planes. flagClipped sets the first bits, which markCrosses can widen and markInteriors can
 * thin out under another bit. Marks are only ever added, so one plane can carry several kinds, and
 * it must be cleared before its first use.
 */
#include "focus/clipping.h"

#include "common/numeric.h"

namespace focus {

int levelAtGain(int level8, int bits, int gainQ10)
{
    constexpr int kTenBitMax = 0x3FF;
    // The gain has 10 fractional bits: 1536 raises 100 to 150. The product is 64 bits wide so that
    // a large gain cannot overflow it before the shift.
    const int64_t raised = (int64_t{levelAtDepth(level8 >> 1, bits)} * gainQ10) >> 10;
    return static_cast<int>(std::clamp<int64_t>(raised, 0, levelAtDepth(kTenBitMax, bits) >> 2));
}

int countClipped(zv::Plane<const uint16_t> plane, int level)
{
    return countClippedPairs(plane, plane, level);
}

ZV_VECTORISED int countClippedPairs(zv::Plane<const uint16_t> left, zv::Plane<const uint16_t> right,
                                    int level)
{
    int count = 0;
    for (int y = 0; y < left.height; ++y) {
        const uint16_t* a = left[y];
        const uint16_t* b = right[y];
        for (int x = 0; x < left.width; ++x) {
            // A pair counts once, even when both samples are clipped.
            count += std::max(a[x], b[x]) >= level;
        }
    }
    return count;
}

template <class Flag>
void flagClipped(zv::Plane<const uint16_t> plane, int level, int groupSize, zv::Plane<Flag> flags,
                 Flag bit)
{
    for (int y = 0; y < plane.height; ++y) {
        const uint16_t* samples = plane[y];
        // With groups of 4, rows 0 to 3 share flag row 0, and one clipped sample among them sets
        // the column's bit.
        Flag* row = flags[y / groupSize];
        for (int x = 0; x < plane.width; ++x) {
            row[x] |= samples[x] >= level ? bit : Flag{0};
        }
    }
}

// Seeds and marks may share a plane only if the two bits differ; otherwise fresh marks would act
// as seeds and spread.
template <class Flag>
void markCrosses(zv::Plane<const Flag> seeds, Flag seedBit, int reachX, int reachY,
                 zv::Plane<Flag> marks, Flag bit)
{
    for (int y = 0; y < seeds.height; ++y) {
        for (int x = 0; x < seeds.width; ++x) {
            if (!(seeds[y][x] & seedBit)) {
                continue;
            }
            for (int i = std::max(x - reachX, 0); i <= std::min(x + reachX, seeds.width - 1); ++i) {
                marks[y][i] |= bit;
            }
            for (int j = std::max(y - reachY, 0); j <= std::min(y + reachY, seeds.height - 1);
                 ++j) {
                marks[j][x] |= bit;
            }
        }
    }
}

void markInteriors(zv::Plane<uint16_t> flags, uint16_t seedBit, int reach, uint16_t bit)
{
    for (int y = 0; y < flags.height; ++y) {
        for (int x = 0; x < flags.width; ++x) {
            uint16_t inside = flags[y][x] & seedBit;
            for (int step = -reach; step <= reach && inside; ++step) {
                // Beyond the border the edge sample repeats, so the border itself does not end an
                // interior.
                inside &= flags[y][std::clamp(x + step, 0, flags.width - 1)];
                inside &= flags[std::clamp(y + step, 0, flags.height - 1)][x];
            }
            if (inside) {
                flags[y][x] |= bit;
            }
        }
    }
}

// The template bodies are in this source file, so another flag type needs its own line here to
// link.
template void flagClipped(zv::Plane<const uint16_t>, int, int, zv::Plane<uint16_t>, uint16_t);
template void flagClipped(zv::Plane<const uint16_t>, int, int, zv::Plane<int>, int);
template void markCrosses(zv::Plane<const uint16_t>, uint16_t, int, int, zv::Plane<uint16_t>,
                          uint16_t);
template void markCrosses(zv::Plane<const int>, int, int, int, zv::Plane<int>, int);

} // namespace focus
