// What the stages of post-processing know about the frame that was just inferred.
#pragma once

#include "ai/regions.h"
#include "ai/resources.h"
#include "ai/tuning.h"
#include "common/log.h"

#include <span>

namespace ai {

struct Batch {
    const Tuning& tuning;
    const Geometry& geometry;
    const zv::Log& log;
    int frame;
    RegionState state;                  ///< under which the inputs were made
    std::span<const PD_AREA_T> windows; ///< inside the full field; empty for a refused one
    NS3A::AIInferenceResource& full;
    NS3A::AIInferenceResource& detail;

    NS3A::AIModelIOBuf& fullSlot() const { return full.mIOBufs[kFull]; }
    NS3A::AIModelIOBuf& detailSlot() const { return detail.mIOBufs[kDetail]; }

    /// Raw pixels per pixel of a slot's input: the unit of its disparities and uncertainties.
    float pixelFactor(const NS3A::AIModelIOBuf& slot) const
    {
        return slot.mInBuf.userData.mScaleX * static_cast<float>(geometry.binX);
    }
};

} // namespace ai
