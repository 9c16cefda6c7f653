// The sparse engine's members, grouped by the stage that owns them.
#pragma once

#include "common/numeric.h"
#include "common/plane.h"
#include "focus/bilinear_upsample.h"
#include "focus/grids.h"
#include "focus/staging.h"

#include <zorvane/records.h>

#include <array>
#include <memory>
#include <vector>

namespace sparse {

/// The binning type of sensors that bin by a fraction.
inline constexpr int kFractionalBinning = 4;

struct Calibration {
    focus::RatioGrid ratioGrid;
    focus::SlopeGrid slopeGrid;
    PD_CONFIG_T layout{};  ///< of the calibration's raw image
    int slopeBase = 1024;  ///< what the stream's slopes are divided by
    bool accepted = false; ///< the stream was; in force, one has been

    bool binsByFraction() const { return layout.i4BinningType == kFractionalBinning; }
};

/// How much smaller the sensor mode is than the calibration's image.
struct Binning {
    int BinScaleX = 1;
    int BinScaleY = 1;
    float FracBinScaleX = 1;
    float FracBinScaleY = 1;
    bool unreadable = false; ///< the last layout was binned, and does not tell its PD data
};

/// The whole PD blocks of the crop, in full-raw pixels; ends are exclusive.
struct BlockGrid {
    int PDAreaStartX = 0;
    int PDAreaEndX = 0;
    int PDAreaStartY = 0;
    int PDAreaEndY = 0;
    int PDAreaBlkNumX = 0;
    int PDAreaBlkNumY = 0;
    int PDNumPerPitchX = 0; ///< PD samples per pitch
    int PDNumPerPitchY = 0;
};

using Upsampler = NS3A::PdUtils::BilinearUpsample<unsigned short, unsigned short>;

/// How the PD pairs sit in a pitch, and the tables that follow from it.
struct Pattern {
    int RowRepeatExp = 0;              ///< the PD rows of a pitch repeat 2 to this power times
    int PairBaseDistance = -1;         ///< raw pixels between neighbouring pairs; -1: uneven
    bool isPairAlignWithPitch = false; ///< every pair lies in a sub-block of its own
    std::vector<std::unique_ptr<Upsampler>> UpsampleTbl; ///< one per kind of PD row
    zv::Array<uint16_t> PDRatioFullMap; ///< gain per PD sample, Q14; built on first need
};

/// Shortcuts of the per-window work. Both are off on the legacy path.
struct Flow {
    bool isSkipRotBuf = true;        ///< leave the planes as they lie and correct the result
    bool isEnableFastPDRatio = true; ///< take the gain from PDRatioFullMap
};

/// Guarded by the engine's mutex.
struct Staging {
    focus::SlotPair slots;
    focus::FrameState state;
    /// The temporal blend's unfiltered frames, oldest first; the last one is room for the next.
    std::array<std::vector<uint16_t>, 3> history;
    bool historyIsCurrent = false; ///< it ends with the frame before this one

    /// Frees all memory and forgets the frames in it.
    void release(focus::BufferLabels labels);
    /// Starts afresh, for a new sensor mode.
    void reset();
};

/// What identClipPxl finds out about the window at hand.
struct WindowState {
    int SumRowNum = 0;            ///< rows of the summed planes
    int ItrpFctrX = 0;            ///< their columns per PD column
    bool RjctClpPxlFlag = false;  ///< the correlation must leave clipped samples out
    bool RjctClpGradFlag = false; ///< so must the gradient
};

} // namespace sparse
