// The calibration's coarse grids over the sensor, and interpolation in them.
#pragma once

#include <zorvane/records.h>

#include <array>
#include <cstdint>
#include <span>

namespace focus {

/// How much brighter the left samples are than the right ones, row by row.
struct RatioGrid {
    int gridX = 0;
    int gridY = 0;
    std::array<float, 160> ratios{}; ///< dual: the left/right grid, then the top/bottom grid
};

inline constexpr int kMaxSlopeCells = 8;

/// In the coordinates of a grid's cell centres.
struct GridPoint {
    int64_t x;
    int64_t y;
};

constexpr GridPoint centreOf(const PD_AREA_T& area)
{
    return {area.i4X + (int64_t{area.i4W} + 1) / 2, area.i4Y + (int64_t{area.i4H} + 1) / 2};
}

/// The centre of an area of the layout's crop, in the full raw image.
constexpr GridPoint centreOf(const PD_AREA_T& area, const PD_CONFIG_T& layout)
{
    const GridPoint centre = centreOf(area);
    return {centre.x + layout.i4FullRawOffsetX, centre.y + layout.i4FullRawOffsetY};
}

/// The two cells of an axis whose straight line gives the value at a position. Beyond the outer
/// centres the line is extended; an axis with one cell is constant.
class CellPair {
public:
    /// `centres` is not empty.
    CellPair(std::span<const int> centres, int64_t position);

    int first() const { return m_first; }
    int second() const { return m_second; }

    float blend(float atFirst, float atSecond) const;

private:
    int m_first;
    int m_second;
    int64_t m_distance; ///< between the two centres
    int64_t m_along;    ///< from the first centre to the position
    bool m_between;
};

/// The value at `point` of the grid whose cell k, row by row, holds cell(k); 0 for an empty grid.
template <class Cell>
float interpolate(std::span<const int> columns, std::span<const int> rows, GridPoint point,
                  Cell cell)
{
    if (columns.empty() || rows.empty()) {
        return 0;
    }
    const CellPair x(columns, point.x);
    const CellPair y(rows, point.y);
    const auto inRow = [&](int row) {
        const size_t start = row * columns.size();
        return x.blend(cell(start + x.first()), cell(start + x.second()));
    };
    return y.blend(inRow(y.first()), inRow(y.second()));
}

/// DAC steps per pixel of disparity, row by row.
struct SlopeGrid {
    int gridX = 0;
    int gridY = 0;
    int captureCount = 0;
    std::array<float, 2 * kMaxSlopeCells * kMaxSlopeCells> slopes{}; ///< dual: as the ratios
    std::array<int, kMaxSlopeCells> slopeCenterX{}; ///< centres of the columns, full-raw
    std::array<int, kMaxSlopeCells> slopeCenterY{};

    int cellCount() const { return gridX * gridY; }
    std::span<const int> columns() const { return std::span(slopeCenterX).first(gridX); }
    std::span<const int> rows() const { return std::span(slopeCenterY).first(gridY); }

    /// Table 0 is the left/right one, table 1 the top/bottom one.
    float at(GridPoint point, int table = 0) const;
};

} // namespace focus
