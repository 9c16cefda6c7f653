// How much texture a window has. Every measure is a mean over horizontal differences, in 1/16 of a
// sample value, and can keep what each position contributed in a map, for the region paths.
#pragma once

#include "common/plane.h"
#include "focus/tuning.h"

#include <cstdint>

namespace focus {

inline constexpr int64_t kGradientScale = 16;

/// The gradient measure of `count` map values that add up to `sum`, truncated.
constexpr int meanOfGradients(int64_t sum, int64_t count)
{
    return static_cast<int>(sum * kGradientScale / (count > 1 ? count : 1));
}

/// Sparse, for noisy frames: differences of three rows, weighted 1 2 1, less the noise floor
/// `coring`. `clipMap` is empty unless clipped samples are to be left out. `map` must be zeroed.
int coredGradient(zv::Plane<const uint16_t> plane, zv::Plane<const uint16_t> clipMap, int distance,
                  int coring, zv::Plane<uint16_t> map);

/// Sparse: how far the differences of the smoothed rows lie from their row's mean, so that a plain
/// ramp counts for nothing. Arguments as above.
int deviationGradient(zv::Plane<const uint16_t> plane, zv::Plane<const uint16_t> clipMap,
                      int distance, zv::Plane<uint16_t> map);

/// The deviations of a summed plane's differences from their row's mean.
struct Deviations {
    int64_t sum = 0;
    int count = 0; ///< differences between two unflagged samples

    /// The gradient measure, for a plane whose rows each sum `groupSize` rows.
    int gradient(int groupSize) const;
};

/// Dual: over the differences between unflagged samples.
Deviations sumDeviations(zv::Plane<const int> sums, zv::Plane<const int> flags, int distance);

/// Dual, for the region path: over all positions, a flagged one counting as a difference of 0, each
/// deviation shifted down by `shift` and kept in `map`, which must be zeroed.
Deviations mapDeviations(zv::Plane<const int> sums, zv::Plane<const int> flags, int distance,
                         int shift, zv::Plane<uint16_t> map);

/// The noise floor of coredGradient at `iso`, from the tuning's values for the type of window at 1,
/// 2, 4, 8 and 16 times `baseIso`.
int coringThreshold(const PD_ALGO_TUNING_T& record, const Tuning& tuning, int roiType, int iso,
                    int baseIso);

/// A grid of equal cells from a plane's top left corner.
struct CellGrid {
    int numX = 0;
    int numY = 0;
    int cellW = 0;
    int cellH = 0;

    int count() const { return static_cast<int>(zv::area(numX, numY)); }
};

/// Adds each cell's values to its entry of `sums`. A last row of cells that would overhang the map
/// is moved up.
void sumCells(zv::Plane<const uint16_t> map, const CellGrid& grid, uint32_t* sums);

} // namespace focus
