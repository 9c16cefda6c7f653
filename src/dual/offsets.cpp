// The slope and the offset at an area of the dual engine, for either direction.
#include "dual/dual_af_assist.h"

#include "common/records.h"
#include "dual/settings.h"
#include "focus/configuration.h"

#include <algorithm>

namespace NS3A {

using dual::kLeftRight;
using dual::kLog;
using dual::kTopBottom;

namespace {

// Four indices cover two directions with two sets each; setOf holds the mapping.
constexpr int kLastOffsetIndex = 4;
constexpr int kOffsetGridError = 690;

/// The top field only says that the bias is negative.
float decodeBias(int sign, int tenths)
{
    // A sign field of 0 turns 25 tenths into 2.5, and any other value turns them into -2.5.
    return static_cast<float>(tenths) / (sign == 0 ? 10.0F : -10.0F);
}

/// The dual engine has three more variants of mode 1.
focus::OffsetMode currentMode()
{
    constexpr auto kBlend = focus::LensModel::Blend;

    // The setting is looked up on each call. The three variants share the blend model and the
    // extended layout and differ in whether they use measured offsets and in the offset mode they
    // force; other values get the common meaning.
    switch (const int setting = dual::gDualPdOffsetCompMode) {
    case 11:
        return {.model = kBlend, .extended = true, .measured = true};
    case 111:
        return {.model = kBlend, .extended = true, .PdOffsetMode = 2};
    case 1111:
        return {.model = kBlend, .extended = true, .measured = true, .PdOffsetMode = 3};
    default:
        return focus::OffsetMode::of(setting);
    }
}

bool isOffsetIndex(int idx)
{
    return focus::within(idx, 1, kLastOffsetIndex);
}

const focus::OffsetSet& setOf(std::span<const focus::OffsetMaps> maps, int idx)
{
    // Odd indices belong to the first direction and even ones to the second: 1 is its first set, 3
    // its second, and 2 and 4 likewise. The index must lie in 1 to 4, which callers make sure of
    // first.
    return maps[(idx - 1) % dual::kMaxDirections].sets[(idx - 1) / dual::kMaxDirections];
}

} // namespace

// This tests the grid without laying it, so configure can refuse a tuning before anything in force
// has been replaced.
bool DualAfAssist::offsetGridFits(const PD_ALGO_TUNING_T& tuning, const focus::SlopeGrid& slopes)
{
    return focus::OffsetGrid::fits(tuning.i4PdOffsetGrid, currentMode(), slopes, kLog,
                                   "initPDOffsetMapLR", kOffsetGridError);
}

int DualAfAssist::initPDOffsetMapLR()
{
    const focus::OffsetMode mode = currentMode();
    // Zero means that the setting forces no mode and the tuning's own stays. The override has to
    // come before the words are taken from the tuning below.
    if (mode.PdOffsetMode != 0) {
        m_tuningData.i4PdOffsetMode = mode.PdOffsetMode;
    }
    const auto words = focus::OffsetWords::leftRight(m_tuningData);
    const focus::SlopeGrid& slopes = m_calibration.slopeGrid;
    focus::OffsetMaps& maps = m_offsetMaps[kLeftRight];

    maps.decodeWeights(words, decodeBias, dual::gDualPdOffset);
    maps.logWeights("[LR]", slopes, m_offsetGrid, kLog);
    // When the grid cannot be laid, build is not reached, so no cells are computed for a grid that
    // does not exist.
    if (!m_offsetGrid.lay(m_tuningData.i4PdOffsetGrid, mode, slopes, kLog, __func__,
                          kOffsetGridError)) {
        return zv::kFailure;
    }
    maps.build(words, mode, m_calibration.offsets[kLeftRight]);
    maps.logCells("[LR]", mode, m_offsetGrid, kLog);
    return zv::kSuccess;
}

// The second direction lays no grid of its own and shares the one laid by initPDOffsetMapLR. It
// also passes an empty override for the bias, so `gDualPdOffset` acts on the first direction
// alone.
int DualAfAssist::initPDOffsetMapTB()
{
    const focus::OffsetMode mode = currentMode();
    const auto words = focus::OffsetWords::topBottom(m_tuningData);
    focus::OffsetMaps& maps = m_offsetMaps[kTopBottom];

    maps.decodeWeights(words, decodeBias, {});
    maps.logWeights("[TB]", m_calibration.slopeGrid, m_offsetGrid, kLog);
    maps.build(words, mode, m_calibration.offsets[kTopBottom]);
    maps.logCells("[TB]", mode, m_offsetGrid, kLog);
    LOGV(kLog, "[PDCAF][Type] %d\n", PD_OFFSET_TYPE.get());
    LOGV(kLog, "[PDCAF][Ver] 20210331\n");
    return zv::kSuccess;
}

float DualAfAssist::interpPDOffset(PD_AREA_T& area, int idx)
{
    // An index outside 1 to 4 falls back to the bias of the last set, with no map value added.
    if (!isOffsetIndex(idx)) {
        return setOf(m_offsetMaps, kLastOffsetIndex).bias();
    }
    const focus::OffsetSet& set = setOf(m_offsetMaps, idx);
    const auto value = [&](size_t cell) { return set.PdOffsetMap[cell]; };
    // The map is read at the centre of the area, placed by the layout in force, and the set's bias
    // is added on top.
    return m_offsetGrid.at(focus::centreOf(area, m_layout), value) + set.bias();
}

float DualAfAssist::compPDOffset(int lensPos, float offset, int idx)
{
    // An unknown index yields no compensation at all, whereas interpPDOffset still answers with a
    // bias.
    if (!isOffsetIndex(idx)) {
        return 0;
    }
    // The ramp over the lens range is taken from the first direction's maps for both directions;
    // the set chosen by the index supplies the rest.
    const focus::LensRamp ramp(m_offsetMaps[kLeftRight], m_lensRange, lensPos);
    return ramp.apply(currentMode().model, setOf(m_offsetMaps, idx), offset);
}

float DualAfAssist::interpSlope(PD_AREA_T& area, int direction)
{
    const focus::SlopeGrid& grid = m_calibration.slopeGrid;
    // The second direction's slopes follow the first's, so on an 8 by 6 grid they begin at entry
    // 48. A zero there means that direction has no table, and the first direction's slopes are
    // used instead.
    const bool ownTable = direction == kTopBottom && grid.slopes[grid.cellCount()] != 0;
    const float slope = grid.at(focus::centreOf(area), ownTable ? kTopBottom : kLeftRight);
    LOGV_AT(2, kLog, "[interpSlope] slope %.3f x %d y %d w %d h %d xs %d ys %d xe %d ye %d\n",
            slope, area.i4X, area.i4Y, area.i4W, area.i4H, grid.slopeCenterX[0],
            grid.slopeCenterY[0], grid.slopeCenterX[std::max(grid.gridX - 1, 0)],
            grid.slopeCenterY[std::max(grid.gridY - 1, 0)]);

    // A pixel of a binned mode is worth several of the calibration's.
    const int calibratedWidth = m_calibration.layout.i4RawWidth / (m_calibration.halfWidth ? 2 : 1);
    // With a calibrated width of 8000 and a current width of 4000, a slope of 0.5 becomes 1.0. If
    // the calibration was itself made at half width, the ratio is 1. The lower bound keeps a wider
    // mode from scaling the slope to zero.
    const int scale = std::max(zv::divide(calibratedWidth, m_layout.i4RawWidth), 1);
    return slope * static_cast<float>(scale);
}

} // namespace NS3A
