#include "vpu/window_result.h"

#include "common/numeric.h"

#include <algorithm>
#include <utility>

namespace vpu {
namespace {

template <class Fit>
std::optional<Fit> turned(std::optional<Fit> fit, bool mirrored)
{
    if (fit && mirrored) {
        fit->pd = -fit->pd;
    }
    return fit;
}

} // namespace

std::span<MEM_INFO_ROI> WindowResult::blocks(int group) const
{
    if (!hasSums() || group >= std::ssize(frame.nccBlocks[index])) {
        return {};
    }
    return frame.nccBlocks[index][group];
}

std::optional<wire::NccFit> WindowResult::fit(MEM_INFO_ROI& block) const
{
    return turned(wire::fitSums(block, shifts().count(), roi.searchMin, halfWindow), mirrored);
}

std::optional<wire::CurveFit> WindowResult::fitCurve(int group, const zv::Log& log) const
{
    const std::span<const uint32_t> curve(frame.curves[index][group], shifts().count());
    const uint32_t highest = std::ranges::max(curve);
    LOGD_IF(highest > wire::kCurveLimit, log, "Error correlation %u count %d/%d roi %d\n", highest,
            0, shifts().count(), index);
    return turned(wire::fitCurve(curve, roi.searchMin, halfWindow), mirrored);
}

int WindowResult::gradient(int group) const
{
    return zv::saturate(frame.main.gradients[group * windowCount() + index]);
}

int WindowResult::saturated(int group) const
{
    return zv::saturate(frame.main.saturations[group * windowCount() + index]);
}

focus::RegionLayout WindowResult::subWindows(bool transposed, int density, int groupSize) const
{
    const auto [columns, rows] = transposed ? std::pair{roi.h, roi.w} : std::pair{roi.w, roi.h};
    const auto [numX, numY] = transposed ? std::pair{roi.gridRows, roi.gridColumns}
                                         : std::pair{roi.gridColumns, roi.gridRows};
    const int group = std::clamp(groupSize, 1, std::max(rows, 1));
    const focus::CellGrid grid =
        focus::evenGrid(columns, zv::divideUp(rows, group), numX, numY, density);
    const int across = grid.cellW;
    const int down = grid.cellH * group;
    return transposed ? focus::RegionLayout{0, 0, down, across}
                      : focus::RegionLayout{0, 0, across, down};
}

focus::CurveShape shapeOf(const wire::CurveFit& fit)
{
    return {fit.peak, fit.strength, zv::limit(fit.range, 0, 1), fit.maxima};
}

int excludedSamples(const MEM_INFO_ROI& block, int at)
{
    const int64_t counted = int64_t{*block.commonCount} + block.extraCount[at];
    return zv::saturate(std::max<int64_t>(*block.totalCount - counted, 0));
}

} // namespace vpu
