#include "ai/regions.h"

#include "common/numeric.h"

#include <algorithm>
#include <climits>
#include <cmath>

void NS3A::_CONFIDENCE_LEVEL_COUNTER::count(bool isWeak)
{
    (isWeak ? strong : weak) = 0;
    (isWeak ? weak : strong)++;
}

namespace ai {
namespace {

/// Far beyond any sensor; keeps sums and products of coordinates within 32 bits.
constexpr int64_t kMaxExtent = 1 << 15;

void fit(int32_t& start, int32_t& length, int fieldStart, int fieldLength)
{
    if (length < 0 || length > fieldLength) {
        length = fieldLength;
    }
    start = std::clamp(start, fieldStart, fieldStart + fieldLength - length);
}

} // namespace

std::optional<Region> regionOf(int roiType)
{
    switch (roiType) {
    case eAF_ROI_TYPE_DETAIL:
        return kDetail;
    case eAF_ROI_TYPE_FACE:
        return kFace;
    case eAF_ROI_TYPE_TOUCH:
        return kTouch;
    default:
        return {};
    }
}

std::optional<PD_AREA_T> boundingBox(std::span<const PD_AREA_T> windows, Region region)
{
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
    for (const PD_AREA_T& window : windows) {
        if (regionOf(window.i4Type) == region) {
            left = std::min(left, window.i4X);
            top = std::min(top, window.i4Y);
            right = std::max(right, window.i4X + window.i4W);
            bottom = std::max(bottom, window.i4Y + window.i4H);
        }
    }
    if (right <= left || bottom <= top) {
        return {};
    }
    return PD_AREA_T{left, top, right - left, bottom - top, eAF_ROI_TYPE_NORMAL};
}

bool Geometry::isSound() const
{
    const auto isLength = [](int64_t length) { return length >= 1 && length <= kMaxExtent; };
    const auto isOffset = [](int64_t offset) { return std::abs(offset) <= kMaxExtent; };
    return std::ranges::all_of(std::array{bayerW, bayerH, pdSrcW, planeHeight(), binX, binY, mbinY},
                               isLength) &&
           isLength(int64_t{binX} * pdSrcW) && isLength(int64_t{binY} * mbinY * planeHeight()) &&
           isOffset(offX) && isOffset(offY);
}

PD_AREA_T Geometry::fullField() const
{
    return {offX, offY, binX * pdSrcW, rawRowsPerRow() * planeHeight(), eAF_ROI_TYPE_NORMAL};
}

bool Geometry::holdsPixel(const PD_AREA_T& window) const
{
    const PD_AREA_T field = fullField();
    const auto overlaps = [](int64_t start, int64_t length, int64_t fieldStart,
                             int64_t fieldLength) {
        return length >= 1 && start < fieldStart + fieldLength && start + length > fieldStart;
    };
    return overlaps(window.i4X, window.i4W, field.i4X, field.i4W) &&
           overlaps(window.i4Y, window.i4H, field.i4Y, field.i4H);
}

PD_AREA_T Geometry::fitted(PD_AREA_T window) const
{
    const PD_AREA_T field = fullField();
    fit(window.i4X, window.i4W, field.i4X, field.i4W);
    fit(window.i4Y, window.i4H, field.i4Y, field.i4H);
    return window;
}

unsigned Geometry::modelWidthFor(int rawWidth) const
{
    const auto samples = rawWidth / binX;
    return zv::truncate<unsigned>(std::ceil(static_cast<float>(samples) / factorX));
}

RegionState nextRegionState(RegionState state, bool touch, bool face,
                            const ConfidenceCounters& counters, const Tuning& tuning)
{
    if (touch) {
        return face ? RegionState::TouchAndFace : RegionState::Touch;
    }
    if (face) {
        return RegionState::Face;
    }
    if (!watchesFullField(state)) {
        return counters.detail.weak != 0 ? RegionState::Full : RegionState::DetailOnly;
    }
    if (static_cast<int16_t>(counters.detail.strong) > tuning.detailWeakStrongCntThd) {
        return RegionState::DetailOnly;
    }
    const bool fullIsWeak = state == RegionState::Full
                                ? static_cast<int16_t>(counters.full.weak) > tuning.fullWeakCntThd
                                : counters.full.strong == 0;
    return fullIsWeak ? RegionState::FullAlternate : RegionState::Full;
}

bool runsFullField(RegionState state, const ConfidenceCounters& counters)
{
    return state == RegionState::Full ||
           (state == RegionState::FullAlternate && counters.detail.weak % 2 == 0);
}

} // namespace ai
