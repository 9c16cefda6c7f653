// A window cut into a grid of regions, each with correlation sums of its own. Touch windows pool
// their most textured regions, multi-depth windows those of the near layer.
#pragma once

#include "focus/correlation.h"
#include "focus/gradient.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace focus {

/// The PD columns of a block that remain for regions once the search span is taken off.
constexpr int regionColumns(int blockWidth, int factor)
{
    return factor > 0 ? blockWidth - (factor + kSearchSpan - 1) / factor : 0;
}

/// A window's planes, ready for the correlation, and their grid.
struct RegionPlanes {
    zv::Plane<uint32_t> left;
    zv::Plane<uint32_t> right;
    zv::Plane<uint32_t> mask; ///< empty when nothing is excluded
    ShiftRange shifts;
    CellGrid grid; ///< in PD columns and plane rows
    int factor;    ///< plane columns per PD column
    int overlap;   ///< PD columns by which a region reaches into its right neighbour
};

/// Correlates one region, row by row, through the engine's own perfMatching.
template <class Engine>
CorrelationSums matchRegion(Engine& engine, const RegionPlanes& planes, int region)
{
    const CellGrid& grid = planes.grid;
    const ShiftRange shifts = planes.shifts;
    const int column = region % grid.numX;
    const int top = region / grid.numX * grid.cellH;
    const int x = column * grid.cellW * planes.factor;
    const int reach = (grid.cellW + (column < grid.numX - 1 ? planes.overlap : 0)) * planes.factor;
    // A wide overlap must not carry a narrow region's last shift past the end of the row.
    const int columns = std::min(reach, planes.left.width - shifts.span() - x);

    CorrelationSums total(shifts);
    if (grid.cellW < 1 || columns < 1 || !shifts.usable()) {
        return total;
    }
    CorrelationSums row(shifts);
    row.offered = columns;
    for (int y = top; y < top + grid.cellH; ++y) {
        uint32_t* mask = planes.mask ? planes.mask[y] + x - shifts.start : nullptr;
        engine.perfMatching(planes.left[y] + x, planes.right[y] + x, mask != nullptr, mask, columns,
                            shifts.start, shifts.end, row.count, row.right, row.rightSquares,
                            row.left.data(), row.leftSquares.data(), row.products.data());
        total += row;
    }
    return total;
}

/// The value of rank `rank` in a list, 0 being the largest; 0 when there is no such rank.
inline uint32_t valueOfRank(const uint32_t* list, int size, int rank)
{
    if (rank < 0 || rank >= size) {
        return 0;
    }
    std::vector<uint32_t> copy(list, list + size);
    std::ranges::nth_element(copy, copy.begin() + rank, std::greater{});
    return copy[rank];
}

inline void sortDescending(int* list, int size)
{
    std::sort(list, list + std::max(size, 0), std::greater{});
}

} // namespace focus
