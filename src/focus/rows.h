// Conditioning of a window's rows before the correlation: summing groups of rows against noise,
// stretching them to one value per raw pixel, smoothing, transposing.
#pragma once

#include "common/plane.h"

#include <zorvane/export.h>

#include <cstdint>
#include <span>

/// Transposes one tile of 8 x 8 samples. Strides are in samples.
ZORVANE_API void transpose_8x8(unsigned short* src, int srcStride, unsigned short* dst,
                               int dstStride);

namespace focus {

/// Sums every `groupSize` rows, column by column, into a new plane of ceil(height / groupSize)
/// rows. The last group overlaps the one before it, so that all hold the same number of rows.
template <class Total>
zv::Array<Total> sumRowGroups(zv::Plane<const uint16_t> plane, int groupSize);

/// Stretches every row `factor` times, linearly; the last sample of a row is repeated. The factors
/// 2, 4 and 8 round a falling signal down, the others toward its start.
void upsampleRows(zv::Plane<const uint32_t> in, int factor, zv::Plane<uint32_t> out);

/// Stretches a profile by out.size() / in.size(), linearly, and fills the rest with its last value.
void stretchProfile(std::span<const uint32_t> in, std::span<uint32_t> out);

/// A 15-tap Gaussian along every row, in place.
void smoothRows(zv::Plane<uint32_t> plane);

/// `out` has `in.width` rows of `in.height` samples.
void transpose(zv::Plane<const uint16_t> in, zv::Plane<uint16_t> out);

} // namespace focus
