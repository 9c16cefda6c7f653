// Blends of whole frames.
#include "focus/blend.h"

#include "common/numeric.h"
#include "common/trace.h"
#include "focus/clipping.h"

#include <algorithm>

namespace focus {
namespace {

/// Eighths of each frame.
struct BlendWeights {
    // The three eighths of a row add up to 8; mix relies on that to stay within 16 bits.
    uint16_t older;
    uint16_t previous;
    uint16_t current;
    const char* label;
};

constexpr int kWeightBits = 3;
// Entry 0 belongs to level 1, because level 0 is a plain copy and needs no weights.
constexpr std::array<BlendWeights, 4> kWeightsFromLevel1{{
    {0, 2, 6, "weight: 1, 3"},
    {0, 4, 4, "weight: 1, 1"},
    {2, 2, 4, "weight: 1, 1, 2"},
    {2, 3, 3, "wieght: 2, 3, 3"},
}};

void copyUnlessSame(std::span<const uint16_t> from, uint16_t* to)
{
    if (from.data() != to) {
        std::ranges::copy(from, to);
    }
}

// The sum is formed in int, so two samples of 65535 do not overflow, and the mean rounds down: 3
// and 4 give 3.
ZV_VECTORISED void average(const uint16_t* other, uint16_t* inOut, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        inOut[i] = static_cast<uint16_t>((inOut[i] + other[i]) >> 1);
    }
}

// The result is the exact weighted sum, rounded down. With weights 0, 2, 6 and samples b = 10, c =
// 21, whole is 2 * 1 + 6 * 2 = 14 and rest is 2 * 2 + 6 * 5 = 34, which adds 4: 18, as 146 / 8
// gives. The largest whole is 8 * 8191 = 65528 and the largest carry 7, so the sum ends at 65535.
ZV_VECTORISED void mix(const uint16_t* older, const uint16_t* previous, const uint16_t* current,
                       BlendWeights weights, uint16_t* out, size_t count)
{
    // The whole eighths and the remainders are weighed apart, so that 16-bit lanes suffice.
    const auto weigh = [weights](uint16_t a, uint16_t b, uint16_t c) {
        return static_cast<uint16_t>(a * weights.older + b * weights.previous +
                                     c * weights.current);
    };
    constexpr int kRest = (1 << kWeightBits) - 1;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t a = older[i];
        const uint16_t b = previous[i];
        const uint16_t c = current[i];
        const uint16_t whole = weigh(a >> kWeightBits, b >> kWeightBits, c >> kWeightBits);
        const uint16_t rest = weigh(a & kRest, b & kRest, c & kRest);
        out[i] = static_cast<uint16_t>(whole + (rest >> kWeightBits));
    }
}

bool reachesUpperHalf(int64_t iso, int64_t low, int64_t high)
{
    return zv::divide(iso - low, (high - low) / 2) >= 1;
}

// A value equal to a limit belongs to the interval below it, and nothing bounds level 4 from
// above. With limits 100, 400 and 1600, ISO 100 gives 0, 249 gives 1, 250 gives 2, 999 gives 3 and
// 1000 gives 4.
int blendLevel(int iso, const std::array<int, 3>& limits)
{
    if (iso <= limits[0]) {
        return 0;
    }
    if (iso <= limits[1]) {
        return reachesUpperHalf(iso, limits[0], limits[1]) ? 2 : 1;
    }
    return reachesUpperHalf(iso, limits[1], limits[2]) ? 4 : 3;
}

} // namespace

Saturation mergeExposures(std::span<const uint16_t> incoming, std::span<uint16_t> kept,
                          const MergeRule& rule)
{
    // Without samples the ratio below would be 0 / 0.
    if (kept.empty()) {
        return {};
    }
    const uint16_t* deciding = rule.judgeKept ? kept.data() : incoming.data();
    const int count = countClipped({deciding, static_cast<int>(kept.size()), 1}, rule.level);
    const float ratio = static_cast<float>(count) / static_cast<float>(kept.size());
    if (ratio >= rule.threshold) {
        average(incoming.data(), kept.data(), kept.size());
    } else {
        // When the kept exposure decides, source and target are the same and nothing moves;
        // otherwise the incoming one replaces it.
        copyUnlessSame({deciding, kept.size()}, kept.data());
    }
    return {count, ratio};
}

void takeExposure(eAF_ASSIST_EXPOSURE_T exposure, bool copyOnly, std::span<const uint16_t> incoming,
                  std::span<uint16_t> kept, const MergeRule& rule, const zv::Log& log)
{
    const zv::TraceSection trace("blendingPDRawNESE");
    if (exposure == eAF_ASSIST_EXPOSURE_SHORT || copyOnly) {
        copyUnlessSame(incoming, kept.data());
        return;
    }
    // The merge takes whatever `kept` holds by now, so the exposure to merge with has to be stored
    // first.
    const Saturation found = mergeExposures(incoming, kept, rule);
    LOGV(log, "[NE] ratio:%.3f (%d), level: %d, thd: %f", found.ratio, found.count, rule.level,
         rule.threshold);
}

int blendFrames(int iso, const std::array<int, 3>& isoLimits, const RecentFrames& frames,
                uint16_t* out, const zv::Log& log)
{
    const zv::TraceSection trace("blendingPDRaw");
    const int level = blendLevel(iso, isoLimits);
    // Level 0 must leave here, since the table is indexed by level - 1.
    if (level == 0) {
        copyUnlessSame({frames.current, frames.count}, out);
        return level;
    }
    const BlendWeights& weights = kWeightsFromLevel1[level - 1];
    const uint16_t* older = weights.older != 0 ? frames.older : frames.previous; // spares a stream
    mix(older, frames.previous, frames.current, weights, out, frames.count);
    LOGV(log, "[Blend] %s", weights.label);
    return level;
}

} // namespace focus
