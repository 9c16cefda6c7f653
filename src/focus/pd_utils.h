// The PD pixel layout of a sparse sensor: how its rows repeat, how a plane is turned, and the
// left/right gain ratio at every PD pixel. The CPU and the vision processor's road share them.
#pragma once

#include "common/plane.h"

#include <zorvane/export.h>

#include <cstdint>

namespace focus {

/// The calibration's coarse gain ratios, read at any PD sample.
struct RatioField {
    zv::Plane<const float> nodes; ///< not empty
    int cellWidth;                ///< PD samples from one node to the next
    int cellHeight;

    /// The size of each of `cells` that share `samples`, rounded.
    static int cellSize(int64_t samples, int cells);

    /// Bilinear, in PD samples from the first node. Constant beyond the outer nodes.
    float at(int64_t u, int64_t v) const;
};

/// NS3A::PdUtils::CheckRepeatedPitchPosY with a choice about the listing; for the same types.
template <class T>
int rowRepeatExponent(const T* positions, int perRow, int rows, bool listed);

} // namespace focus

namespace NS3A::PdUtils {

/// The k for which `n` rows of `m` (x, y) pairs are 2^k copies of the first rows, shifted only in
/// y. Lists the comparisons on standard output. Built for unsigned short, int and const int.
template <class T>
ZORVANE_API int CheckRepeatedPitchPosY(T* positions, int m, int n);

/// Mirrors and flips a plane in place.
ZORVANE_API void RotateData(char mirror, char flip, unsigned short* data, int width, int height);

/// Writes ratio * scale for every PD pixel of the block area into `map`, which has
/// pitchX / densityX * blockNumX columns and pitchY / densityY * blockNumY rows. `positions` holds
/// the (x, y) pairs of the first block; one that falls outside the map is skipped. The grid's
/// values lie at the centres of cells that cover the full sensor from the calibration's offset on.
ZORVANE_API void GenPDRatioFullMapV2(int gridX, int gridY, float* grid, int pitchX, int pitchY,
                                     int offsetX, int offsetY, int caliOffsetX, int caliOffsetY,
                                     int densityX, int densityY, int blockNumX, int blockNumY,
                                     int fullOffsetX, int fullOffsetY, int fullWidth,
                                     int fullHeight, unsigned short* positions, int positionCount,
                                     unsigned short* map, int scale);

} // namespace NS3A::PdUtils
