// Which parts of a frame the models look at.
//
// Windows and regions are in raw pixels; the PD source is two planes of PD samples. The windows of
// one purpose form a region, and each region goes through the narrowest model that holds it. The
// full field is a region too, but a costly one: it runs only while the centre is in doubt.
#pragma once

#include "ai/tuning.h"
#include "common/relaxed.h"

#include <zorvane/records.h>

#include <array>
#include <optional>
#include <span>

namespace NS3A {

/// Frames in a row in which a model was below, or not below, its confidence threshold. The
/// inference counts while the extraction reads.
struct _CONFIDENCE_LEVEL_COUNTER {
    zv::Relaxed<uint16_t> weak;
    zv::Relaxed<uint16_t> strong;

    void count(bool isWeak);
};

} // namespace NS3A

namespace ai {

/// Also the index of a region's buffers in a resource, whose last slot belongs to no region.
enum Region : int { kFull, kDetail, kFace, kTouch, kRegionCount };
inline constexpr int kSlotCount = kRegionCount + 1;
inline constexpr std::array kRegions{kFull, kDetail, kFace, kTouch};
inline constexpr std::array kRegionNames{"full", "detail", "face", "touch"};

/// The region that the windows of an ROI type form, if any.
std::optional<Region> regionOf(int roiType);

/// The box around a region's windows; nothing when it is empty.
std::optional<PD_AREA_T> boundingBox(std::span<const PD_AREA_T> windows, Region region);

/// How the PD source lies in the raw image.
struct Geometry {
    ePDWIN_ORIENTATION_T orientation = ePDWIN_ORIENTATION_NONE;
    int bayerW = 0;
    int bayerH = 0;
    int pdSrcW = 0;
    int pdSrcH = 0; ///< rows of both planes together
    int offX = 0;   ///< the first PD sample, raw pixels
    int offY = 0;
    int binX = 0; ///< raw pixels per PD sample
    int binY = 0;
    bool is_pdp = false; ///< a PD stream, whose rows the sensor bins once more
    int mbinX = 1;       ///< that further binning
    int mbinY = 1;
    float factorX = 0; ///< PD samples per pixel of the full-field model, 1 or more
    float factorY = 0;

    int planeHeight() const { return pdSrcH / 2; }
    int rawRowsPerRow() const { return binY * mbinY; }

    /// The orientation that takes effect: an unknown one turns nothing.
    ePDWIN_ORIENTATION_T readout() const
    {
        const bool known = orientation >= 0 && orientation <= ePDWIN_ORIENTATION_BOTH;
        return known ? orientation : ePDWIN_ORIENTATION_NONE;
    }

    /// True when nothing is empty, and everything small enough for 32-bit coordinates.
    bool isSound() const;

    /// What the PD source covers.
    PD_AREA_T fullField() const;

    /// True when the window covers at least one pixel of the full field.
    bool holdsPixel(const PD_AREA_T& window) const;

    /// The window, moved into the full field and cut down to its size.
    PD_AREA_T fitted(PD_AREA_T window) const;

    /// The least input width of a model for a region of this width.
    unsigned modelWidthFor(int rawWidth) const;
};

struct ConfidenceCounters {
    NS3A::_CONFIDENCE_LEVEL_COUNTER detail;
    NS3A::_CONFIDENCE_LEVEL_COUNTER full;
};

/// What the last frames asked for. The numbers appear in the log.
enum class RegionState : int {
    DetailOnly = 0,
    Face = 1,
    Touch = 2,
    TouchAndFace = 3,
    Full = 4,          ///< the full field runs on every frame
    FullAlternate = 5, ///< it is weak as well, and runs on every other frame
};

constexpr bool watchesFullField(RegionState state)
{
    return state == RegionState::Full || state == RegionState::FullAlternate;
}

RegionState nextRegionState(RegionState state, bool touch, bool face,
                            const ConfidenceCounters& counters, const Tuning& tuning);

bool runsFullField(RegionState state, const ConfidenceCounters& counters);

} // namespace ai
