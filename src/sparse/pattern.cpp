/*
 * Checks the pixel pattern of a layout and carries the calibration's pattern over to a mirrored,
 * flipped or cropped image. The functions keep no state between calls, and adoptPositions alone
 * writes to a layout. Order matters: fillsPitch or hasPairPerSubBlock has to accept a layout
 * before its pairs are placed, because placing divides by the sample counts and densities. Axis
 * lets one routine serve x and y, and positions are handled relative to the corner of the first
 * block.
 */
#include "sparse/pattern.h"

#include "common/records.h"
#include "focus/configuration.h"
#include "sparse/settings.h"

#include <algorithm>
#include <cinttypes>

namespace sparse {
namespace {

constexpr const char* kOperation = "setPDBlockInfo";

/// A calibration holds the pitch in one byte.
constexpr int kMaxPitch = UINT8_MAX;

/// A position from the corner of the first block; wide, because the caller's values are arbitrary.
struct Relative {
    int64_t x;
    int64_t y;
};

Relative relative(const Position& position, const PD_CONFIG_T& layout)
{
    // Widening comes before the subtraction: 2147483647 minus -1 gives 2147483648 here, where 32
    // bits would overflow.
    return {int64_t{position[0]} - layout.i4OffsetX, int64_t{position[1]} - layout.i4OffsetY};
}

void logPositions(std::span<const Position> positions, const char* prefix, const char* side)
{
    constexpr size_t kPerLine = 8;

    LOGD(kLog, "%s %s pd pos. = ", prefix, side);
    std::string line;
    for (size_t i = 0; i < positions.size(); ++i) {
        line += zv::format("(%d, %d),", positions[i][0], positions[i][1]);
        // Flushes after every eighth position and after the last, so 20 positions take lines of 8,
        // 8 and 4. An empty list prints just the heading.
        if ((i + 1) % kPerLine == 0 || i + 1 == positions.size()) {
            LOGD(kLog, "%s\n", line.c_str());
            line.clear();
        }
    }
}

bool positionFits(const PD_CONFIG_T& layout, const Position& position, char side, int pair)
{
    const auto [x, y] = relative(position, layout);
    // The limits are inclusive: with an offset of 16 and a pitch of 32, coordinates 16 to 47 pass
    // and 48 fails.
    const int64_t lastX = int64_t{layout.i4PitchX} - 1;
    const int64_t lastY = int64_t{layout.i4PitchY} - 1;
    if (focus::within(x, 0, lastX) && focus::within(y, 0, lastY)) {
        return true;
    }
    LOGE_IN(kLog, kOperation,
            "[setPDBlockInfo] Invalid %c pos.[%d]: (%d,%d) - (%d,%d) = (%" PRId64 ",%" PRId64
            ");Valid range is (0,0)--(%" PRId64 ",%" PRId64 ").",
            side, pair, position[0], position[1], layout.i4OffsetX, layout.i4OffsetY, x, y, lastX,
            lastY);
    return false;
}

/// 0 unless whole sub-blocks fill the pitch.
int subBlockCount(const PD_CONFIG_T& layout)
{
    // The density is tested before the remainder, which would otherwise divide by zero. An axis
    // that fails gives 0 and so makes the product 0, which both callers reject; the pitch limit
    // keeps the product small.
    const auto along = [](const Axis& axis) {
        const bool whole = focus::within(axis.pitch, 1, kMaxPitch) && axis.density > 0 &&
                           axis.pitch % axis.density == 0;
        return whole ? axis.samples() : 0;
    };
    return along(Axis::x(layout)) * along(Axis::y(layout));
}

bool fitsAxis(const Axis& axis)
{
    if (axis.offset < 0 || axis.blocks < 1) {
        return false;
    }
    // A crop may move the offset on by whole blocks and still report the whole sensor's count.
    const int64_t length = int64_t{axis.blocks} * axis.pitch;
    // Takes back such a shift: an offset of 80 with a crop from 64 and a pitch of 32 gives an
    // origin of 16, and 10 blocks then need 336 pixels of the full sensor. The result is held at 0
    // when the aligned crop start lies beyond the offset.
    const int origin = std::max(axis.offset - zv::alignUp(axis.cropStart, axis.pitch), 0);
    // The end of the first whole block inside the crop, which must lie within both the grid and
    // the crop. Offset 80, pitch 32 and a crop from 100 put that block at 112 to 144.
    const int64_t firstEnd = boundaryFrom(axis.offset, axis.pitch, axis.cropStart) + axis.pitch;
    return origin + length <= axis.fullRaw &&
           firstEnd <= std::min<int64_t>(axis.offset + length, axis.cropStart + axis.raw);
}

/// Where the calibration's blocks begin once its image is reversed along the axis.
int orientedOffset(const Axis& calibration, bool reversed)
{
    // Reversal turns the end of the grid into its start: an image of 4000 pixels whose blocks end
    // at 3984 gets an offset of 16.
    return reversed ? calibration.raw - calibration.end() : calibration.offset;
}

/// A PD pixel, and the sub-block that it lies in.
struct Placement {
    Relative at;
    int64_t column;
    int64_t row;

    bool isAt(int expectedColumn, int expectedRow) const
    {
        return column == expectedColumn && row == expectedRow;
    }

    std::string describe(int expectedColumn, int expectedRow) const
    {
        // The leading number is 1 where the pixel lies in the expected sub-block and 0 where it
        // does not.
        return zv::format("[%d] %3" PRId64 ", %3" PRId64 " => %3" PRId64 ", %3" PRId64,
                          isAt(expectedColumn, expectedRow), at.x, at.y, column, row);
    }
};

/// The pixel of `positions` that belongs to a sub-block; that may be one of the next block.
Placement place(const PD_CONFIG_T& layout, const Position* positions, int column, int row)
{
    const int columns = Axis::x(layout).samples();
    const int rows = Axis::y(layout).samples();
    // An index equal to the count wraps to the first pixel, and the pitch added below moves that
    // into the next block. With 2 columns and 4 rows, column 2 of row 1 reads entry 2 and shifts
    // its x by one pitch.
    Relative at = relative(positions[row % rows * columns + column % columns], layout);
    at.x += column == columns ? layout.i4PitchX : 0;
    at.y += row == rows ? layout.i4PitchY : 0;
    // Division rounds towards zero, so -3 / 8 would count as column 0; the positions should have
    // passed positionsFit.
    return {at, at.x / layout.i4DensityX, at.y / layout.i4DensityY};
}

} // namespace

int64_t boundaryFrom(int64_t origin, int pitch, int position)
{
    // With origin 16 and pitch 32, position 50 gives 16 + 64 = 80, while position 10 gives the
    // origin itself.
    return position > origin ? origin + zv::alignUp(position - origin, pitch) : origin;
}

int pairCount(const PD_CONFIG_T& layout)
{
    // Keeps loops and spans inside the fixed lists; a negative count becomes 0 and gives an empty
    // list.
    return std::clamp(layout.i4PairNum, 0, PD_MAX_PAIR_NUM);
}

void logPattern(const PD_CONFIG_T& layout, const char* prefix, const char* image)
{
    // Prints the pair count as the layout claims it, whereas the position lists below stop at
    // pairCount.
    LOGD(kLog, "%s %s pd pair num = %d, block num = (%d, %d)\n", prefix, image, layout.i4PairNum,
         layout.i4BlockNumX, layout.i4BlockNumY);
    LOGD(kLog, "%s %s offset = (%d, %d), pitch = (%d, %d), density = (%d, %d)\n", prefix, image,
         layout.i4OffsetX, layout.i4OffsetY, layout.i4PitchX, layout.i4PitchY, layout.i4DensityX,
         layout.i4DensityY);
    logPositions(std::span(layout.i4PosL, pairCount(layout)), prefix, "left");
    logPositions(std::span(layout.i4PosR, pairCount(layout)), prefix, "right");
}

bool hasPairPerSubBlock(const PD_CONFIG_T& layout)
{
    // The lower limit of 1 matters: without it, 0 pairs would equal the 0 that subBlockCount
    // returns for an unusable pitch.
    return focus::within(layout.i4PairNum, 1, PD_MAX_PAIR_NUM) &&
           layout.i4PairNum == subBlockCount(layout);
}

bool fillsPitch(const PD_CONFIG_T& layout, bool surplusAllowed)
{
    // For 8 sub-blocks, 16 pairs are enough when a surplus is allowed, but without it only exactly
    // 8 pass.
    const bool enough = focus::within(subBlockCount(layout), 1, layout.i4PairNum) &&
                        layout.i4PairNum <= PD_MAX_PAIR_NUM;
    if (surplusAllowed ? enough : hasPairPerSubBlock(layout)) {
        return true;
    }
    LOGE_IN(kLog, kOperation,
            "[setPDBlockInfo] pd pair num %d with pitch (%d,%d) and subblk (%d,%d) is not "
            "supported\n",
            layout.i4PairNum, layout.i4PitchX, layout.i4PitchY, layout.i4DensityX,
            layout.i4DensityY);
    return false;
}

bool matchesCalibration(const PD_CONFIG_T& layout, const PD_CONFIG_T& calibration)
{
    bool good = layout.i4PairNum == calibration.i4PairNum;
    if (!good) {
        LOGE_IN(kLog, kOperation,
                "[setPDBlockInfo] PD info mismatch: normal/calibration pd pair num %d!=%d\n",
                layout.i4PairNum, calibration.i4PairNum);
    }
    // Member pointers let one lambda compare both coordinates of a property. It clears `good`
    // without returning, so each mismatch gets its own line.
    const auto compare = [&](const char* name, int32_t PD_CONFIG_T::* x, int32_t PD_CONFIG_T::* y) {
        if (layout.*x != calibration.*x || layout.*y != calibration.*y) {
            LOGE_IN(
                kLog, kOperation,
                "[setPDBlockInfo] PD info mismatch: normal/calibration pd %s (%d,%d)!=(%d,%d)\n",
                name, layout.*x, layout.*y, calibration.*x, calibration.*y);
            good = false;
        }
    };
    compare("pitch", &PD_CONFIG_T::i4PitchX, &PD_CONFIG_T::i4PitchY);
    compare("subblk", &PD_CONFIG_T::i4DensityX, &PD_CONFIG_T::i4DensityY);
    return good;
}

bool blocksFit(const PD_CONFIG_T& layout)
{
    if (fitsAxis(Axis::x(layout)) && fitsAxis(Axis::y(layout))) {
        return true;
    }
    LOGE_IN(kLog, kOperation,
            "[setPDBlockInfo] block num (%d, %d) from offset (%d, %d) does not fit the raw image\n",
            layout.i4BlockNumX, layout.i4BlockNumY, layout.i4OffsetX, layout.i4OffsetY);
    return false;
}

bool positionsFit(const PD_CONFIG_T& layout)
{
    bool good = true;
    for (int pair = 0; pair < pairCount(layout); ++pair) {
        // The &= evaluates its right side even after a failure, so every bad position is logged.
        good &= positionFits(layout, layout.i4PosL[pair], 'L', pair);
        good &= positionFits(layout, layout.i4PosR[pair], 'R', pair);
    }
    return good;
}

int adoptedOffset(const Axis& calibration, bool reversed, int cropStart)
{
    const int origin = orientedOffset(calibration, reversed);
    // Without a crop the origin stays as it is, even if negative: -16 is kept, and blocksFit
    // refuses it, where boundaryFrom with a pitch of 32 would move it to 16.
    return cropStart != 0 ? static_cast<int>(boundaryFrom(origin, calibration.pitch, cropStart))
                          : origin;
}

void adoptPositions(const PD_CONFIG_T& calibration, ePDWIN_ORIENTATION_T orientation,
                    PD_CONFIG_T& layout)
{
    const bool mirror = zv::mirrors(orientation);
    const bool flip = zv::flips(orientation);
    const Axis x = Axis::x(calibration);
    const Axis y = Axis::y(calibration);
    // The crop start is read from the layout itself. Both offsets must be set before `adopt` runs,
    // since it builds the new positions on them.
    layout.i4OffsetX = adoptedOffset(x, mirror, layout.i4FullRawOffsetX);
    layout.i4OffsetY = adoptedOffset(y, flip, layout.i4FullRawOffsetY);
    LOGD(kLog, "[setPDBlockInfo] offset %d %d => %d %d => %d %d  M:%d F:%d", x.offset, y.offset,
         orientedOffset(x, mirror), orientedOffset(y, flip), layout.i4OffsetX, layout.i4OffsetY,
         mirror, flip);

    const auto turned = [](int index, int count, bool reversed) {
        // Reverses an index within its range: 5 of 32 becomes 26.
        return reversed ? count - 1 - index : index;
    };
    const auto adopt = [&](const Position& from, Position& to) {
        // Goes through the place within the block: position 21 at an old offset of 16 is 5,
        // mirrored 26, and lies at 74 under a new offset of 48.
        to[0] = layout.i4OffsetX + turned(from[0] - x.offset, x.pitch, mirror);
        to[1] = layout.i4OffsetY + turned(from[1] - y.offset, y.pitch, flip);
    };
    const int columns = x.samples();
    for (int pair = 0; pair < calibration.i4PairNum; ++pair) {
        // The sub-blocks change places too, so that the list stays row by row. With 2 columns and
        // 4 rows, pair 1 goes to slot 0 when mirrored, and to slot 6 when also flipped. Slots are
        // not written in the order they are read, so calibration and layout must be separate
        // objects.
        const int slot = turned(pair / columns, y.samples(), flip) * columns +
                         turned(pair % columns, columns, mirror);
        adopt(calibration.i4PosL[pair], layout.i4PosL[slot]);
        adopt(calibration.i4PosR[pair], layout.i4PosR[slot]);
    }
}

bool pairsAreAligned(const PD_CONFIG_T& layout)
{
    bool aligned = true;
    // Both loops run one step past the last sub-block, to take in the neighbouring pixels of the
    // next blocks.
    for (int row = 0; row <= Axis::y(layout).samples(); ++row) {
        for (int column = 0; column <= Axis::x(layout).samples(); ++column) {
            const Placement left = place(layout, layout.i4PosL, column, row);
            const Placement right = place(layout, layout.i4PosR, column, row);
            // Stays false after the first misplaced pair, and the loop goes on, so the log lists
            // that pair and all later ones, well placed or not.
            aligned = aligned && left.isAt(column, row) && right.isAt(column, row);
            LOGD_IF(!aligned && kLog.on(), kLog, "%d,%d : L%s  R%s\n", column, row,
                    left.describe(column, row).c_str(), right.describe(column, row).c_str());
        }
    }
    return aligned;
}

bool pairsAreInOrder(const PD_CONFIG_T& layout)
{
    const int columns = Axis::x(layout).samples();
    for (int pair = 0; pair < layout.i4PairNum; ++pair) {
        const int column = pair % columns;
        const int row = pair / columns;
        // Right pixels must lie in their own sub-block; left ones need only a rising x within the
        // row. The test for column 0 keeps the comparison from reaching into the previous row, or
        // before the list.
        if (!place(layout, layout.i4PosR, column, row).isAt(column, row) ||
            (column > 0 && layout.i4PosL[pair][0] <= layout.i4PosL[pair - 1][0])) {
            return false;
        }
    }
    return true;
}

int pairDistance(const PD_CONFIG_T& layout)
{
    // Equal distances add up to the pitch, so only the density is possible.
    const int columns = Axis::x(layout).samples();
    const int distance = layout.i4DensityX;
    const auto isEven = [&](const Position* positions) {
        for (int pair = 0; pair < layout.i4PairNum; ++pair) {
            // The first pair of a row has no left neighbour and is skipped. At a density of 8, x
            // values of 2, 10, 18 and 26 give 8, while a single step of 9 in either list gives -1.
            if (pair % columns != 0 &&
                int64_t{positions[pair][0]} - positions[pair - 1][0] != distance) {
                return false;
            }
        }
        return true;
    };
    return isEven(layout.i4PosL) && isEven(layout.i4PosR) ? distance : -1;
}

} // namespace sparse
