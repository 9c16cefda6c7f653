// The last values of the nine most recent windows, exported for a debugger or an EXIF writer. The
// library never reads them. All engines of a family share one record, from any thread.
#pragma once

#include "common/relaxed.h"

#include <zorvane/records.h>

#include <cstdint>

struct PdDbgExifSlot {
    zv::Relaxed<float> pd, corr;
    zv::Relaxed<int32_t> x, y, w, h; ///< the block
    zv::Relaxed<int32_t> curLens, target;
    zv::Relaxed<int32_t> gradVariation, gradMean;
    zv::Relaxed<float> curvature; ///< the legacy path's score drop
    zv::Relaxed<int32_t> satCount, confidence;
    zv::Relaxed<float> slope;

    void setMatch(float disparity, float score, float sharpness)
    {
        pd = disparity;
        corr = score;
        curvature = sharpness;
    }

    void setBlock(const PD_AREA_T& block, int variation, int mean, int saturated)
    {
        x = block.i4X;
        y = block.i4Y;
        w = block.i4W;
        h = block.i4H;
        gradVariation = variation;
        gradMean = mean;
        satCount = saturated;
    }

    void setLens(int current, int focus, float usedSlope)
    {
        curLens = current;
        target = focus;
        slope = usedSlope;
    }
};
static_assert(sizeof(PdDbgExifSlot) == 14 * sizeof(int32_t));

namespace focus {

inline constexpr int kExifSlots = 9;

/// The slot of the window that `counter` has reached.
inline PdDbgExifSlot& currentSlot(PdDbgExifSlot (&slots)[kExifSlots], int32_t counter)
{
    return slots[static_cast<uint32_t>(counter) % kExifSlots];
}

inline void clearSlots(PdDbgExifSlot (&slots)[kExifSlots], zv::Relaxed<int32_t>& counter)
{
    for (PdDbgExifSlot& slot : slots) {
        slot = {};
    }
    counter = 0;
}

} // namespace focus
