// The sums of a window, whole or by sub-window.
//
// The sub-windows are those of the CPU engines, which share the window out evenly. A ROI entry's
// subWidth is rounded down to the vector length of the device's processor, and is not needed here.

#include "common/numeric.h"
#include "host/vpu/stages.h"

#include <numeric>

namespace host::vpu {
namespace {

/// Samples across and rows of the signals down.
struct Cell {
    int x;
    int y;
    int width;
    int height;
};

focus::CorrelationSums correlateCell(const Signals& signals, focus::ShiftRange shifts,
                                     const Cell& cell, int pixels)
{
    const int x = cell.x * signals.density;
    const int columns = std::min(pixels, signals.left.width() - shifts.span() - x);
    const auto part = [&](const Image<uint32_t>& image) {
        return image.view() ? image.view().crop(x, cell.y, columns + shifts.span(), cell.height)
                            : zv::Plane<const uint32_t>{};
    };
    return focus::correlateWindow(part(signals.left), part(signals.right), shifts, columns,
                                  part(signals.excluded));
}

Texture textureOf(const Signals& signals, const Cell& cell)
{
    const zv::Plane<const uint16_t> map = signals.textureMap.view();
    const int end = std::min((cell.y + cell.height) * signals.mapRowsPerRow, map.height);
    Texture texture{0, zv::area(cell.width, cell.height * signals.groupSize)};
    for (int y = end - cell.height * signals.mapRowsPerRow; y < end; ++y) {
        const auto row = map.row(std::max(y, 0)).subspan(cell.x, cell.width);
        texture.sum = std::accumulate(row.begin(), row.end(), texture.sum);
    }
    return texture;
}

} // namespace

std::vector<Measure> measure(const Signals& signals, focus::ShiftRange shifts, int columns,
                             int rows, int gradientDistance)
{
    const int samples = signals.left.width() / signals.density;
    const int height = signals.left.height();
    std::vector<Measure> measures;
    if (columns == 1 && rows == 1 && signals.left.width() > shifts.span()) {
        measures.push_back(
            {correlateCell(signals, shifts, {0, 0, samples, height}, signals.left.width()),
             signals.texture});
        return measures;
    }

    const int cellWidth = (samples - zv::divideUp(shifts.span(), signals.density)) / columns;
    if (cellWidth < 1) {
        return measures;
    }
    // A cell reaches as far into its neighbour as its gradient does.
    const int pixels = (cellWidth + std::max(gradientDistance, 1) - 1) * signals.density;
    for (int j = 0; j < rows; ++j) {
        // With fewer rows than cells, neighbouring cells share a row.
        const int y =
            height >= rows ? j * (height / rows) : static_cast<int>(int64_t{j} * height / rows);
        for (int i = 0; i < columns; ++i) {
            const Cell cell{i * cellWidth, y, cellWidth, std::max(height / rows, 1)};
            const int compared = i + 1 < columns ? pixels : cellWidth * signals.density;
            measures.push_back(
                {correlateCell(signals, shifts, cell, compared), textureOf(signals, cell)});
        }
    }
    return measures;
}

} // namespace host::vpu
