// One direction of a dual-pixel sensor's window: clipped pixels, row groups, gradient, upsampling.

#include "common/numeric.h"
#include "focus/clipping.h"
#include "focus/gradient.h"
#include "focus/rows.h"
#include "host/vpu/stages.h"

namespace host::vpu {
namespace {

// Upper bound for the shift that prepareDual takes from the ROI geometry's option; a larger option
// still shifts by 8.
constexpr int kMaxDroppedBits = 8;

/// Non-zero around every group of rows that holds a clipped sample.
void flagSurroundings(const Image<uint16_t>& samples, const VPU_PROC_INFO& info, int level,
                      int groupSize, Image<int>& flags)
{
    // The clipped groups get an image of their own, because both steps mark with 1: in a shared
    // image a cross could not be told from the clipped group it came from.
    Image<int> clipped(flags.width(), flags.height());
    focus::flagClipped(samples.view(), level, groupSize, clipped.plane(), 1);
    focus::markCrosses(clipped.view(), 1, info.RjctClpPxlH, info.RjctClpPxlV, flags.plane(), 1);
}

Image<uint32_t> upsampled(const int* sums, const Image<int>& shape, int density)
{
    Image<uint32_t> pixels(shape.width() * density, shape.height());
    focus::upsampleRows({reinterpret_cast<const uint32_t*>(sums), shape.width(), shape.height()},
                        density, pixels.plane());
    return pixels;
}

} // namespace

Signals prepareDual(const Window& window, const VPU_PROC_INFO& info, const wire::RoiEntry& roi,
                    Direction direction)
{
    const bool across = direction == Direction::LeftRight;
    const int width = window.left.width();
    const int height = window.left.height();

    // The level and the gradient are in units without the dropped bits. The correlation does not
    // depend on the unit, and keeps them.
    const int droppedBits =
        std::min<int>(across ? info.geometry.optionLR : info.geometry.optionTB, kMaxDroppedBits);
    // With a saturation level of 1023 and 2 dropped bits, samples count as clipped against 4092.
    const int level = info.saturationLevel << droppedBits;

    Signals signals;
    signals.density = across ? info.densityLR : info.densityTB;
    // A downscale of 0 becomes 1 and one beyond the window becomes its height, so the divisions by
    // groupSize below are defined.
    signals.groupSize = zv::limit<int>(across ? roi.downscaleLR : roi.downscaleTB, 1, height);
    signals.saturated = focus::countClippedPairs(window.left.view(), window.right.view(), level);
    const int rows = zv::divideUp(height, signals.groupSize);

    // Declared outside the branch because the gradient calls further down read it too. The right
    // side's flags matter just for `excluded`.
    Image<int> leftFlags(width, rows);
    if (signals.saturated != 0 && (info.iPDFlags & wire::kFlagRejectClip) != 0) {
        Image<int> rightFlags(width, rows);
        flagSurroundings(window.left, info, level, signals.groupSize, leftFlags);
        flagSurroundings(window.right, info, level, signals.groupSize, rightFlags);
        signals.excluded = {width * signals.density, rows};
        focus::markExcluded(leftFlags.view(), rightFlags.view(), signals.density, shiftsOf(roi),
                            signals.excluded.plane());
    }

    const auto left = focus::sumRowGroups<int>(window.left.view(), signals.groupSize);
    const auto right = focus::sumRowGroups<int>(window.right.view(), signals.groupSize);
    // leftFlags merely lends its size here, which both sides share.
    signals.left = upsampled(left.get(), leftFlags, signals.density);
    signals.right = upsampled(right.get(), leftFlags, signals.density);

    signals.textureMap = {width, rows};
    // Without two samples GradDst apart in a row there is no gradient, and `gradient` and
    // `texture` stay as constructed.
    if (info.GradDst < width) {
        const zv::Plane<const int> sums{left.get(), width, rows};
        const focus::Deviations whole = focus::sumDeviations(sums, leftFlags.view(), info.GradDst);
        // The sum loses the dropped bits, and the count grows to raw rows: a sum of 4000 over 100
        // differences, with 2 dropped bits and groups of 4, gives 1000 over 400, and a gradient of
        // 250.
        signals.texture = {static_cast<uint64_t>(whole.sum) >> droppedBits,
                           zv::area(whole.count, signals.groupSize)};
        signals.gradient = signals.texture.sum / signals.groupSize;
        // An undivided window takes its texture from signals.texture, so the map is filled just
        // for a grid.
        if (roi.gridColumns > 1 || roi.gridRows > 1) {
            focus::mapDeviations(sums, leftFlags.view(), info.GradDst, droppedBits,
                                 signals.textureMap.plane());
        }
    }
    return signals;
}

} // namespace host::vpu
