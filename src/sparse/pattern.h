// The PD pixel pattern that a PD_CONFIG_T describes: whether it can be served, and how it lies in a
// mirrored or cropped image.
//
// A block is one pitch of the pattern. It is divided into sub-blocks of the density's size, and its
// pairs are listed one per sub-block, row by row. The checks log every fault that they find.
#pragma once

#include "common/numeric.h"
#include "sparse/axis.h"

#include <zorvane/records.h>

#include <span>

namespace sparse {

using Position = int32_t[2]; ///< x, y

/// The first of the boundaries origin, origin + pitch, ... that does not lie before `position`.
int64_t boundaryFrom(int64_t origin, int pitch, int position);

/// The pairs that the lists hold, whatever the layout claims.
int pairCount(const PD_CONFIG_T& layout);

/// Lists the block grid and the positions. `image` names the raw image in the first two lines.
void logPattern(const PD_CONFIG_T& layout, const char* prefix, const char* image = "raw");

/// Whole sub-blocks fill the pitch, with one pair each.
bool hasPairPerSubBlock(const PD_CONFIG_T& layout);

/// The same, with an error line where they do not. With `surplusAllowed`, sub-blocks may have
/// several pairs; the last one listed counts.
bool fillsPitch(const PD_CONFIG_T& layout, bool surplusAllowed);

/// The same pairs, pitch and density.
bool matchesCalibration(const PD_CONFIG_T& layout, const PD_CONFIG_T& calibration);

/// The sensor has room for the blocks, and the crop holds at least one. The image's sizes and the
/// pitch have been checked.
bool blocksFit(const PD_CONFIG_T& layout);

/// Every position lies inside the first block.
bool positionsFit(const PD_CONFIG_T& layout);

/// Where the first block of the calibration's grid lies along one axis once its image is
/// `reversed`, moved on to the first whole block of a crop that starts at `cropStart`; full-raw
/// pixels.
int adoptedOffset(const Axis& calibration, bool reversed, int cropStart);

/// Replaces the layout's offset and positions by the calibration's, as they lie in `orientation`
/// and from the first whole block of the crop on. The calibration fills its pitch.
void adoptPositions(const PD_CONFIG_T& calibration, ePDWIN_ORIENTATION_T orientation,
                    PD_CONFIG_T& layout);

/// Every pair lies in its own sub-block. The layout has one pair per sub-block.
bool pairsAreAligned(const PD_CONFIG_T& layout);

/// The list follows the samples of the PD planes, and each row's left pixels run from left to
/// right; for the same layouts.
bool pairsAreInOrder(const PD_CONFIG_T& layout);

/// The one distance between all neighbouring pairs of a row, else -1; for the same layouts.
int pairDistance(const PD_CONFIG_T& layout);

} // namespace sparse
