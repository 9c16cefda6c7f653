/*
 * Finds how often a PD position table repeats, turns sample planes in place, and spreads a coarse
 * grid of gain ratios over all PD pixels. For the last, MapAxis converts raw pixels to map samples
 * on each axis, and RatioField::at() interpolates the grid at the resulting coordinate. The
 * exported functions in NS3A::PdUtils build on the helpers in focus, which can also be called
 * directly.
 */
#include "focus/pd_utils.h"

#include "common/numeric.h"

#include <algorithm>
#include <cstdio>

namespace focus {
namespace {

/// Where a coordinate lies between two nodes of one axis.
struct Between {
    int low;
    int high;
    float fraction;

    float blend(float atLow, float atHigh) const
    {
        // The test is more than a shortcut: past the last node both indices are equal while the
        // fraction can exceed 1, and must not be used.
        return low == high ? atLow : atLow * (1 - fraction) + fraction * atHigh;
    }
};

Between locate(int64_t coordinate, int cell, int nodes)
{
    // The test on `cell` also keeps a cell size of 0 out of the division below; such an axis reads
    // node 0 everywhere.
    if (coordinate <= 0 || cell <= 0) {
        return {0, 0, 0};
    }
    const int64_t whole = coordinate / cell;
    const int low = static_cast<int>(std::min<int64_t>(whole, nodes - 1));
    // The upper node differs only when the coordinate lies strictly between two nodes. With cells
    // of 10 and 4 nodes, 25 gives nodes 2 and 3 with fraction 0.5, 20 gives node 2 twice, and 47
    // gives node 3 twice.
    const int high = std::min(low + (coordinate != whole * cell), nodes - 1);
    const float cells = static_cast<float>(coordinate) / static_cast<float>(cell);
    return {low, high, cells - static_cast<float>(low)};
}

/// True when each of `parts` runs of `pairs` positions is the first, shifted in y.
template <class T, class Report>
bool areShiftedCopies(const T* positions, int parts, ptrdiff_t pairs, Report report)
{
    for (int part = 1; part < parts && pairs > 0; ++part) {
        const T* copy = positions + 2 * pairs * part;
        for (ptrdiff_t j = 0; j < pairs; ++j) {
            const int x = positions[2 * j];
            const int copyX = copy[2 * j];
            // Each y counts from the first y of its own run, which cancels the shift: 2, 6 and 18,
            // 22 both become 0, 4. The subtraction is done in 64 bits so that it cannot overflow
            // an int.
            const auto y = static_cast<int>(int64_t{positions[2 * j + 1]} - positions[1]);
            const auto copyY = static_cast<int>(int64_t{copy[2 * j + 1]} - copy[1]);
            // Reported before the comparison, so a listing ends with the pair that differs.
            report(x, y, copyX, copyY);
            if (x != copyX || y != copyY) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

int RatioField::cellSize(int64_t samples, int cells)
{
    return static_cast<int>(zv::limit(zv::divideRounded(samples, cells), 0, INT32_MAX));
}

float RatioField::at(int64_t u, int64_t v) const
{
    const Between x = locate(u, cellWidth, nodes.width);
    const Between y = locate(v, cellHeight, nodes.height);
    // Blends along x in the two neighbouring rows, then between those results along y.
    const auto along = [&](int row) { return x.blend(nodes[row][x.low], nodes[row][x.high]); };
    return y.blend(along(y.low), along(y.high));
}

template <class T>
int rowRepeatExponent(const T* positions, int perRow, int rows, bool listed)
{
    int exponent = 0;
    // Tries ever shorter periods: 12 rows are compared as 2 runs of 6, then as 4 runs of 3, and
    // stop there because 3 is odd. A failed comparison leaves the loop before the increment, so
    // only halvings that held are counted.
    for (; rows > 0 && rows % 2 == 0; ++exponent) {
        rows /= 2;
        const auto report = [&](int x, int y, int copyX, int copyY) {
            if (listed) {
                std::printf("%d %04X  %4d,%4d %4d,%4d\n", exponent + 1, rows, x, y, copyX, copyY);
            }
        };
        if (!areShiftedCopies(positions, 2 << exponent, ptrdiff_t{rows} * perRow, report)) {
            break;
        }
    }
    return exponent;
}

template int rowRepeatExponent(const unsigned short*, int, int, bool);
// Serves both int and const int callers, since the parameter adds the const itself.
template int rowRepeatExponent(const int*, int, int, bool);

} // namespace focus

namespace NS3A::PdUtils {
namespace {

/// One axis of a ratio map. Lengths are in raw pixels.
struct MapAxis {
    int pitch;
    int density;
    int blocks;
    int offset;     ///< of the first block
    int fullOffset; ///< of the crop in the full sensor

    int64_t perPitch() const { return zv::divide(pitch, density); }
    int64_t samples() const { return perPitch() * blocks; }

    /// The map coordinate of the pixel that lies at `position` in the first block.
    int64_t sampleOf(int block, int position) const
    {
        // With pitch 64, offset 8 and density 4, position 20 of block 2 is sample (128 - 8 + 20) /
        // 4 = 35.
        return zv::divide(int64_t{block} * pitch - offset + position, density);
    }

    int cellSize(int64_t calibratedLength, int cells) const
    {
        return focus::RatioField::cellSize(zv::divide(calibratedLength, pitch) * perPitch(), cells);
    }

    /// Map coordinate 0, counted from the centre of the first cell.
    int64_t origin(int cell) const { return zv::divide(int64_t{fullOffset}, density) - cell / 2; }
};

} // namespace

template <class T>
int CheckRepeatedPitchPosY(T* positions, int m, int n)
{
    return focus::rowRepeatExponent(positions, m, n, /*listed=*/true);
}

template ZORVANE_API int CheckRepeatedPitchPosY(unsigned short*, int, int);
template ZORVANE_API int CheckRepeatedPitchPosY(int*, int, int);
template ZORVANE_API int CheckRepeatedPitchPosY(const int*, int, int);

void RotateData(char mirror, char flip, unsigned short* data, int width, int height)
{
    const size_t samples = zv::area(width, height);
    if (samples == 0) {
        return;
    }
    const zv::Plane<unsigned short> plane{data, width, height};
    if (mirror && flip) {
        // Rows follow each other without gaps, so reversing the whole buffer turns both axes at
        // once.
        std::reverse(data, data + samples);
    } else if (mirror) {
        for (int y = 0; y < height; ++y) {
            std::ranges::reverse(plane.row(y));
        }
    } else if (flip) {
        // Stops at half the height, as going on would swap the rows back. The middle row of an odd
        // height stays.
        for (int y = 0; y < height / 2; ++y) {
            std::ranges::swap_ranges(plane.row(y), plane.row(height - 1 - y));
        }
    }
}

void GenPDRatioFullMapV2(int gridX, int gridY, float* grid, int pitchX, int pitchY, int offsetX,
                         int offsetY, int caliOffsetX, int caliOffsetY, int densityX, int densityY,
                         int blockNumX, int blockNumY, int fullOffsetX, int fullOffsetY,
                         int fullWidth, int fullHeight, unsigned short* positions,
                         int positionCount, unsigned short* map, int scale)
{
    // Leaves the map untouched when the grid is empty or a pitch is not positive, before either is
    // used as a divisor.
    if (std::min({gridX, gridY, pitchX, pitchY}) < 1) {
        return;
    }
    const MapAxis x{pitchX, densityX, blockNumX, offsetX, fullOffsetX};
    const MapAxis y{pitchY, densityY, blockNumY, offsetY, fullOffsetY};
    const focus::RatioField ratios{{grid, gridX, gridY},
                                   x.cellSize(int64_t{fullWidth} - caliOffsetX, gridX),
                                   y.cellSize(int64_t{fullHeight} - caliOffsetY, gridY)};
    const int64_t width = x.samples();
    const int64_t height = y.samples();
    // The grid's values lie at cell centres, so the origin moves back by half a cell. Samples
    // before the first centre get negative coordinates and read the first node.
    const int64_t originU = x.origin(ratios.cellWidth);
    const int64_t originV = y.origin(ratios.cellHeight);

    for (int blockY = 0; blockY < blockNumY; ++blockY) {
        for (int i = 0; i < positionCount; ++i) {
            const int64_t row = y.sampleOf(blockY, positions[2 * i + 1]);
            // Skips rather than stops, because `offset` can put a position of the first block
            // outside the map while the same position in a later block lies inside.
            if (row < 0 || row >= height) {
                continue;
            }
            for (int blockX = 0; blockX < blockNumX; ++blockX) {
                const int64_t column = x.sampleOf(blockX, positions[2 * i]);
                if (column < 0 || column >= width) {
                    continue;
                }
                const float scaled =
                    ratios.at(originU + column, originV + row) * static_cast<float>(scale);
                // Adding 0.5 before truncating rounds to the nearest integer: 512.6 becomes 513.
                // Entries that no position reaches keep what the caller had in them.
                map[row * width + column] = zv::truncate<uint16_t>(scaled + 0.5);
            }
        }
    }
}

} // namespace NS3A::PdUtils
