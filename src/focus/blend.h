// Blends of whole frames: two exposures against clipping, successive frames against noise.
#pragma once

#include "common/log.h"

#include <zorvane/records.h>

#include <array>
#include <cstdint>
#include <span>

namespace focus {

/// When two exposures are merged.
struct MergeRule {
    int level;       ///< of a saturated sample
    float threshold; ///< saturated share from which the exposures are averaged
    bool judgeKept;  ///< the kept exposure decides and can stand alone; else the incoming one
};

struct Saturation {
    int count = 0;
    float ratio = 0;
};

/// Leaves the mean of both exposures in `kept` when the deciding one is saturated, else the
/// deciding one alone. Returns that one's saturation. Both have the same size.
Saturation mergeExposures(std::span<const uint16_t> incoming, std::span<uint16_t> kept,
                          const MergeRule& rule);

/// An engine's step for one exposure: a short one is only kept, any other is merged and logged.
void takeExposure(eAF_ASSIST_EXPOSURE_T exposure, bool copyOnly, std::span<const uint16_t> incoming,
                  std::span<uint16_t> kept, const MergeRule& rule, const zv::Log& log);

/// Three successive frames of `count` samples.
struct RecentFrames {
    const uint16_t* older;
    const uint16_t* previous;
    const uint16_t* current;
    size_t count;
};

/// Mixes the frames into `out`, which may be the current one; the higher the ISO lies among the
/// three `isoLimits`, the more the past weighs. Returns that strength, 0 (a copy) to 4.
int blendFrames(int iso, const std::array<int, 3>& isoLimits, const RecentFrames& frames,
                uint16_t* out, const zv::Log& log);

} // namespace focus
