// The dual engine's members, grouped by the stage that owns them.
#pragma once

#include "common/numeric.h"
#include "common/plane.h"
#include "focus/grids.h"
#include "focus/offset_map.h"
#include "focus/raw10.h"
#include "focus/staging.h"

#include <zorvane/records.h>

#include <array>
#include <optional>
#include <vector>

namespace dual {

inline constexpr int kLeftRight = 0;
inline constexpr int kTopBottom = 1;
inline constexpr int kMaxDirections = 2;
inline constexpr int kMaxExposures = 2;
inline constexpr int kMaxFormats = 6;

/// True for a data type whose channel delivers two 16-bit planes, not packed RAW10.
constexpr bool hasSeparatePlanes(int dataType)
{
    return (dataType & 0xF00) == 0x100;
}

/// The PD samples of one phase that a channel's row of `bytes` holds: 16-bit samples, or the pairs
/// of its whole RAW10 groups.
constexpr int samplesPerRow(int dataType, int bytes)
{
    return hasSeparatePlanes(dataType) ? bytes / static_cast<int>(sizeof(uint16_t))
                                       : focus::raw10WholePairs(bytes);
}

struct Calibration {
    focus::RatioGrid ratioGrid;
    focus::SlopeGrid slopeGrid;
    PD_CONFIG_T layout{};   ///< only the raw size
    bool halfWidth = false; ///< that raw width counts half
    bool accepted = false;  ///< the stream was; in force, one has been

    /// By direction, where the stream holds valid ones.
    std::array<std::optional<focus::MeasuredOffsets>, kMaxDirections> offsets;
};

/// The PD plane of the sensor mode.
struct Geometry {
    int pdWidth = 0; ///< PD samples
    int pdHeight = 0;
    int rawScaleX = 1; ///< full raw size over raw size
    int rawScaleY = 1;
};

/// The sensor's virtual channels, sorted into directions and exposures.
struct Channels {
    std::array<DUAL_PD_FORMAT_T, kMaxFormats> pdFormats{};
    int DirNum = 0;                                  ///< directions in use
    int nQPDExp = 0;                                 ///< exposures in use
    std::array<int, kMaxDirections> dirTransposed{}; ///< 1: top/bottom data
    std::array<std::array<int, kMaxExposures>, kMaxDirections> dirFmtIdx{};
    std::array<std::array<int, kMaxExposures>, kMaxDirections> dirDataType{};
    std::array<int, kMaxDirections>
        dirBinRatio{}; ///< PD plane samples per sample, across the phase

    const DUAL_PD_FORMAT_T& format(int direction, int exposure = 0) const
    {
        return pdFormats[dirFmtIdx[direction][exposure]];
    }

    bool separatePlanes() const { return hasSeparatePlanes(dirDataType[0][0]); }

    /// A block of the PD plane in the samples of one direction. Extraction and handling both lay a
    /// window's planes out by it: direction 0's block, then direction 1's.
    PD_AREA_T directionBlock(PD_AREA_T block, int direction) const
    {
        if (!separatePlanes()) {
            return block;
        }
        const int ratio = dirBinRatio[direction];
        int& origin = dirTransposed[direction] ? block.i4X : block.i4Y;
        int& size = dirTransposed[direction] ? block.i4W : block.i4H;
        origin = zv::divide(origin, ratio);
        size = zv::divide(size, ratio);
        return block;
    }
};

/// Guarded by the engine's mutex.
struct Staging {
    std::array<focus::SlotPair, kMaxDirections> slots;
    focus::FrameState state;
    std::vector<uint16_t> secondExposure; ///< one direction's planes on their way into the merge
    int dumpCount = 0;

    /// Frees all memory and forgets the frames in it.
    void release();
    /// Starts afresh, for a new sensor mode.
    void reset();
};

/// What is known about the direction at hand.
struct WindowState {
    int SumRowNum = 0;         ///< rows of the summed planes
    int ItrpFctrX = 0;         ///< their columns per PD column
    bool strangePairs = false; ///< the correlation must leave flagged samples out
};

} // namespace dual
