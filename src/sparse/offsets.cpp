// The slope and the offset at a block of the sparse engine.
#include "sparse/af_assist.h"

#include "common/records.h"
#include "sparse/settings.h"

namespace NS3A {

using sparse::kLog;

namespace {

/// The top field is a negated factor: without it there is no bias.
float decodeBias(int sign, int tenths)
{
    // A sign of 1 with 25 tenths gives -2.5, and a sign of 0 gives 0. The cast precedes the
    // division, which would otherwise drop the tenths.
    return static_cast<float>(-sign * tenths) / 10;
}

constexpr int kOffsetGridError = 790;

} // namespace

// Tests a candidate tuning and slope grid without storing anything, so configure can refuse them
// before it replaces the current ones.
bool AfAssist::offsetGridFits(const PD_ALGO_TUNING_T& tuning, const focus::SlopeGrid& slopes)
{
    const auto mode = focus::OffsetMode::of(sparse::gPdOffsetCompMode);
    return focus::OffsetGrid::fits(tuning.i4PdOffsetGrid, mode, slopes, kLog, "initPDOffsetMap",
                                   kOffsetGridError);
}

int AfAssist::initPDOffsetMap()
{
    const auto mode = focus::OffsetMode::of(sparse::gPdOffsetCompMode);
    // A mode other than 0 from the setting overrides the tuning's. It is written back before
    // leftRight reads the tuning below.
    if (mode.PdOffsetMode != 0) {
        m_tuningData.i4PdOffsetMode = mode.PdOffsetMode;
    }
    const auto words = focus::OffsetWords::leftRight(m_tuningData);
    const focus::SlopeGrid& slopes = m_calibration.slopeGrid;

    m_offsetMaps.decodeWeights(words, decodeBias, sparse::gPdOffset);
    m_offsetMaps.logWeights("", slopes, m_offsetGrid, kLog);
    if (!m_offsetGrid.lay(m_tuningData.i4PdOffsetGrid, mode, slopes, kLog, __func__,
                          kOffsetGridError)) {
        return zv::kFailure;
    }
    m_offsetMaps.build(words, mode);
    m_offsetMaps.logCells("", mode, m_offsetGrid, kLog);
    LOGV(kLog, "[PDCAF][Ver] 20200917\n");
    return zv::kSuccess;
}

float AfAssist::interpPDOffset(PD_AREA_T& block, int lensPos, int set)
{
    // Set 1 uses the first entry and every other value the second. A set that is neither 1 nor 2
    // gets just that second entry's bias, without grid or lens.
    const focus::OffsetSet& offsets = m_offsetMaps.sets[set == 1 ? 0 : 1];
    if (set != 1 && set != 2) {
        return offsets.bias();
    }
    const focus::LensModel model = focus::OffsetMode::of(sparse::gPdOffsetCompMode).model;
    const focus::LensRamp ramp(m_offsetMaps, m_lensRange, lensPos);
    // The lens ramp is applied to each cell that the grid asks for, before the cells are combined;
    // the bias is added once, to the result.
    const auto atLens = [&](size_t cell) {
        return ramp.apply(model, offsets, offsets.PdOffsetMap[cell]);
    };
    return m_offsetGrid.at(focus::centreOf(block, m_layout), atLens) + offsets.bias();
}

float AfAssist::interpSlope(PD_AREA_T& block)
{
    // Uses the same centre as interpPDOffset, so slope and offset belong to the same point of the
    // block.
    return m_calibration.slopeGrid.at(focus::centreOf(block, m_layout));
}

} // namespace NS3A
