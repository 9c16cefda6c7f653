// The sensor mode's layout: the door behind which the frame road trusts every size and position.
#include "sparse/af_assist.h"

#include "common/records.h"
#include "common/trace.h"
#include "focus/configuration.h"
#include "focus/pd_utils.h"
#include "sparse/pattern.h"
#include "sparse/settings.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace NS3A {

using sparse::Axis;
using sparse::kLog;

namespace {

bool cropFits(const PD_CONFIG_T& layout)
{
    const PD_AREA_T crop{layout.i4FullRawOffsetX, layout.i4FullRawOffsetY, layout.i4RawWidth,
                         layout.i4RawHeight, 0};
    return zv::liesInside(crop, layout.i4FullRawWidth, layout.i4FullRawHeight);
}

// Only logs. The refusal itself comes from applyLayout, which asks cropFits again.
void reportCrop(const PD_CONFIG_T& layout)
{
    if (!cropFits(layout)) {
        LOGE_IN(kLog, "setPDBlockInfo",
                "[setPDBlockInfo] Error! Cropped width/height: %d/%d, Full raw "
                "width/height/XOffset/YOffset: %d/%d/%d/%d\n",
                layout.i4RawWidth, layout.i4RawHeight, layout.i4FullRawWidth,
                layout.i4FullRawHeight, layout.i4FullRawOffsetX, layout.i4FullRawOffsetY);
    }
}

void logLayout(const PD_CONFIG_T& layout)
{
    LOGD(kLog,
         "[setPDBlockInfo] raw size = (%d, %d), full raw size = (%d, %d),full raw offset = (%d, "
         "%d)\n",
         layout.i4RawWidth, layout.i4RawHeight, layout.i4FullRawWidth, layout.i4FullRawHeight,
         layout.i4FullRawOffsetX, layout.i4FullRawOffsetY);
    reportCrop(layout);
    sparse::logPattern(layout, "[setPDBlockInfo]");
    LOGD(kLog, "[setPDBlockInfo] Block Info: %s (%d)\n", layout.i4BlockInfoSrc ? "DRV" : "CAL",
         layout.i4BlockInfoSrc);
}

// A difference in block counts is logged but does not by itself refuse the layout.
void compareBlockCounts(const PD_CONFIG_T& layout, const PD_CONFIG_T& calibration)
{
    const auto compare = [](char axis, int count, int calibrated) {
        LOGD_IF(count != calibrated, kLog,
                "[setPDBlockInfo] config/calibration BlockNum%c mismatch: %d!=%d\n", axis, count,
                calibrated);
    };
    compare('X', layout.i4BlockNumX, calibration.i4BlockNumX);
    compare('Y', layout.i4BlockNumY, calibration.i4BlockNumY);
}

// Compares the whole arrays, including entries beyond the pair count. A difference there merely
// makes applyLayout check the pairs once more.
bool samePositions(const PD_CONFIG_T& a, const PD_CONFIG_T& b)
{
    return a.i4OffsetX == b.i4OffsetX && a.i4OffsetY == b.i4OffsetY &&
           std::memcmp(a.i4PosL, b.i4PosL, sizeof a.i4PosL) == 0 &&
           std::memcmp(a.i4PosR, b.i4PosR, sizeof a.i4PosR) == 0;
}

/// The whole blocks along one axis of the crop.
struct BlockRange {
    // Both ends are in full-raw pixels, and `end` is exclusive.
    int start;
    int end;
    int count;
};

BlockRange blockRange(const Axis& axis)
{
    // A block cut by the crop's edge does not count, so the range starts at a pitch boundary, not
    // at the crop. With offset 8, pitch 16, 10 blocks and a crop of 90 pixels from 20, the start
    // is 24, the grid ends at 168 and the crop at 110. That leaves 86 / 16 = 5 blocks, ending at
    // 104.
    const int64_t start = sparse::boundaryFrom(axis.offset, axis.pitch, axis.cropStart);
    const int64_t gridEnd = axis.offset + int64_t{axis.blocks} * axis.pitch;
    const int64_t cropEnd = int64_t{axis.cropStart} + axis.raw;
    const int64_t count = zv::divide(std::min(gridEnd, cropEnd) - start, axis.pitch);
    // The end follows from the count, so it is a block boundary even where the crop ends in the
    // middle of a block.
    return {static_cast<int>(start), static_cast<int>(start + count * axis.pitch),
            static_cast<int>(count)};
}

/// A position list as x, y, x, y, ...
using Coordinates = std::array<int, 2 * PD_MAX_PAIR_NUM>;

Coordinates flat(const sparse::Position (&positions)[PD_MAX_PAIR_NUM])
{
    // The result is a copy, so it can be passed on as a plain int pointer without exposing the
    // layout itself. bit_cast compiles only while both types have the same size.
    return std::bit_cast<Coordinates>(positions);
}

/// A table per PD row of a block, or one for all of an `even` pattern. None when a position lies
/// outside the block, or when the list does not describe the rows of the PD planes.
std::vector<std::unique_ptr<sparse::Upsampler>> rowTables(const PD_CONFIG_T& layout, bool even)
{
    constexpr int kOutputsPerGroup = 4;

    const auto inBlock = [&](const sparse::Position& position) {
        return focus::within(int64_t{position[0]} - layout.i4OffsetX, 0, layout.i4PitchX - 1);
    };
    // The rows are cut out of the list by index below, so the order has to be right before any
    // table is built.
    if (!std::ranges::all_of(std::span(layout.i4PosL, layout.i4PairNum), inBlock) ||
        !sparse::pairsAreInOrder(layout)) {
        return {};
    }
    const int columns = Axis::x(layout).samples();
    Coordinates positions = flat(layout.i4PosL);
    std::vector<std::unique_ptr<sparse::Upsampler>> tables(even ? 1 : Axis::y(layout).samples());
    for (size_t row = 0; row < tables.size(); ++row) {
        tables[row] = std::make_unique<sparse::Upsampler>();
        // Each pair takes two ints, so a row starts at twice its pair index: with 4 columns, row 1
        // starts at int 8, the x of pair 4.
        if (!tables[row]->initRepeatedPattern(layout.i4PitchX, columns, 2,
                                              &positions[2 * row * columns], kOutputsPerGroup)) {
            // One failed row discards them all. The list is thus either complete or empty, and
            // interpPD takes an empty one as the sign to stretch by positions instead.
            return {};
        }
    }
    return tables;
}

} // namespace

int AfAssist::setPDBlockInfo(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity)
{
    const zv::TraceSection trace("setPDBlockInfo");
    m_released = false;
    // These two calls get the caller's own `config`, and m_layout is copied from it only
    // afterwards, so that the layout includes whatever they set there.
    ComputeBinningScale(config);
    SetNonBinningRawSizeAndBlockNum(config);
    m_layout = config;
    // Everything derived from the previous layout is dropped first, including the gain map and the
    // upsampling tables, so that a refused layout cannot be served with old values.
    m_grid = {};
    m_pattern = {};
    m_planes.reconfigure();
    {
        // The lock covers only the staging's reset and is released before the longer work below.
        const std::lock_guard lock(m_mutex);
        m_staging.reset();
    }

    logLayout(m_layout);
    // A refused layout keeps what was worked out of it, for the log and the layers above; the
    // frame road refuses to serve it.
    m_layoutAccepted = applyLayout();
    m_layoutUsable = m_layoutAccepted;
    focus::reportCpu(m_capacity, m_calibration.accepted, m_layoutUsable);
    // The capacity is optional, and it is handed out even when the layout is refused.
    if (capacity) {
        *capacity = m_capacity;
    }
    return zv::resultOf(m_layoutUsable);
}

/// Goes on after a fault as far as it safely can, so that one log shows all that is wrong.
bool AfAssist::applyLayout()
{
    // A copy, because adoptPositions may replace the positions in m_layout; the comparison near
    // the end needs them as they came.
    const PD_CONFIG_T received = m_layout;
    const PD_CONFIG_T& calibration = m_calibration.layout;
    // The tables are of use only while buffers are not rotated, as interpPD uses them under that
    // condition alone.
    const bool usesTables = m_flow.isSkipRotBuf && m_flow.isEnableFastPDRatio;
    if (usesTables) {
        CheckPDPairsAlignedWithPitch();
    }
    LOGV(kLog, "[setPDBlockInfo] isSkipRotBuf %d  isEnableFastPDRatio %d\n", m_flow.isSkipRotBuf,
         m_flow.isEnableFastPDRatio);
    reportCrop(m_layout);

    compareBlockCounts(m_layout, calibration);
    // The driver's positions are kept only if the layout names it as their source and the
    // calibration does not bin by a fraction. In all other cases they come from the calibration.
    const bool fromDriver = m_layout.i4BlockInfoSrc != 0 && !m_calibration.binsByFraction();
    // The calibration's list can only be turned as a grid, with one pair per sub-block.
    const bool patternGood = sparse::matchesCalibration(m_layout, calibration) &&
                             sparse::fillsPitch(m_layout, /*surplusAllowed=*/fromDriver);
    const bool imageGood = cropFits(m_layout) && focus::describesImage(m_layout, kLog);
    LOGD(kLog, "[setPDBlockInfo] Rotate Type: %d\n", m_orientation);

    if (fromDriver) {
        // This is for the log only; a mismatch with the calibration changes neither the positions
        // nor the verdict.
        compareWithCalibratedPositions();
    } else if (patternGood && imageGood) {
        // Adopting waits until both the pattern and the image have passed. The positions are
        // turned by the orientation in force now; a later setPDOrientation does not turn them
        // again, so the orientation has to be set before the layout.
        sparse::adoptPositions(calibration, m_orientation, m_layout);
        sparse::logPattern(m_layout, "[setPDBlockInfo][BlockInfo]");
    }
    // Checked after the choice above, so that adopted positions are tested as well as the
    // driver's.
    const bool positionsGood = sparse::positionsFit(m_layout);
    if (m_binning.unreadable || !patternGood || !imageGood || !positionsGood ||
        !sparse::blocksFit(m_layout) || !focus::isBitDepth(m_layout.i4RawBits, kLog)) {
        // Leaving before ComputePrerequisite keeps the PD area at the zeros that setPDBlockInfo
        // gave it.
        return false;
    }

    ComputePrerequisite();
    // The first check ran on the received positions. If others were adopted since, its tables and
    // pair distance describe the wrong columns and must be worked out again.
    if (usesTables && !samePositions(m_layout, received)) {
        CheckPDPairsAlignedWithPitch();
    }
    // Needs the counts per pitch that ComputePrerequisite has just filled in. interpPD shifts the
    // rows of a pitch by this exponent to get the kinds of row.
    m_pattern.RowRepeatExp = PdUtils::CheckRepeatedPitchPosY(
        flat(m_layout.i4PosR).data(), m_grid.PDNumPerPitchX, m_grid.PDNumPerPitchY);
    return true;
}

void AfAssist::compareWithCalibratedPositions()
{
    // Nothing here has an effect beyond the log, so the lists are not even built while it is off.
    if (!kLog.on()) {
        return;
    }
    // The smaller count keeps the comparison to pairs that both lists have.
    const int pairs = std::min(sparse::pairCount(m_layout), m_calibration.layout.i4PairNum);
    Coordinates left{};
    Coordinates right{};
    getRotatePosBuff(left.data(), right.data(), pairs);

    const auto compare = [](char side, int pair, const sparse::Position& driver,
                            const Coordinates& list) {
        const int x = list[2 * pair];
        const int y = list[2 * pair + 1];
        LOGD_IF(driver[0] != x || driver[1] != y, kLog,
                "[AfAssist][setPDBlockInfo] Warning! rotate PD mismatch [%d] - Drv%c:(%d, %d), "
                "Rot%c:(%d, %d)\n",
                pair, side, driver[0], driver[1], side, x, y);
    };
    for (int pair = 0; pair < pairs; ++pair) {
        compare('L', pair, m_layout.i4PosL[pair], left);
        compare('R', pair, m_layout.i4PosR[pair], right);
    }
}

// Writes the calibration's positions, turned to the current orientation, as x, y, x, y. Both
// buffers must hold two ints per pair, and a count above PD_MAX_PAIR_NUM is cut to it.
void AfAssist::getRotatePosBuff(int* left, int* right, int count)
{
    const PD_CONFIG_T& calibration = m_calibration.layout;
    const int pairs = std::min(count, PD_MAX_PAIR_NUM);
    const auto fill = [&](int coordinate, bool reversed, int length, const Axis& axis) {
        // The last block of the calibration becomes the first.
        const int64_t last = int64_t{length} - 1 - (axis.blocks - 1) * axis.pitch;
        // With length 64 and 4 blocks of 16 from 0, `last` is 63 - 48 = 15. Position 3 turns to
        // 12: mirrored in the image it is 60, which lies 12 into the last block.
        const auto turned = [&](int at) { return reversed ? static_cast<int>(last - at) : at; };
        for (int pair = 0; pair < pairs; ++pair) {
            // Reversing the slots keeps the list in ascending order: of 8 pairs, pair 0 goes to
            // slot 7. Each axis is reordered by itself, so with just one of them reversed a slot's
            // x and y come from different pairs; this holds for a list that forms a grid.
            const int slot = 2 * (reversed ? pairs - 1 - pair : pair) + coordinate;
            left[slot] = turned(calibration.i4PosL[pair][coordinate]);
            right[slot] = turned(calibration.i4PosR[pair][coordinate]);
        }
    };
    fill(0, zv::mirrors(m_orientation), m_layout.i4RawWidth, Axis::x(calibration));
    fill(1, zv::flips(m_orientation), m_layout.i4RawHeight, Axis::y(calibration));
}

int AfAssist::CheckPDPairsAlignedWithPitch()
{
    // Reset first, so that the early return below leaves no tables or distance from an earlier
    // call.
    m_pattern.isPairAlignWithPitch = false;
    m_pattern.PairBaseDistance = -1;
    m_pattern.UpsampleTbl.clear();
    if (!sparse::hasPairPerSubBlock(m_layout)) {
        return 1;
    }
    m_pattern.isPairAlignWithPitch = sparse::pairsAreAligned(m_layout);
    m_pattern.PairBaseDistance = sparse::pairDistance(m_layout);
    LOGV(kLog, "[setPDBlockInfo] isPairAlignWithPitch %d  PairBaseDistance %d\n",
         m_pattern.isPairAlignWithPitch, m_pattern.PairBaseDistance);
    // A distance of -1 means the pattern is not even, and then each row of the pitch gets its own
    // table; otherwise one is shared by all.
    m_pattern.UpsampleTbl = rowTables(m_layout, m_pattern.PairBaseDistance != -1);
    return 1;
}

// Derives the PD area from the crop and the block grid. Its bounds are in full-raw pixels, which
// is why snapToPitches and liesInPdArea add the crop start before comparing.
void AfAssist::ComputePrerequisite()
{
    const Axis x = Axis::x(m_layout);
    const Axis y = Axis::y(m_layout);
    const BlockRange columns = blockRange(x);
    const BlockRange rows = blockRange(y);
    m_grid = {.PDAreaStartX = columns.start,
              .PDAreaEndX = columns.end,
              .PDAreaStartY = rows.start,
              .PDAreaEndY = rows.end,
              .PDAreaBlkNumX = columns.count,
              .PDAreaBlkNumY = rows.count,
              .PDNumPerPitchX = x.samples(),
              .PDNumPerPitchY = y.samples()};
}

int AfAssist::setPDOrientation(ePDWIN_ORIENTATION_T orientation)
{
    // A refused orientation returns before anything is changed.
    if (!focus::acceptsOrientation(orientation, kLog)) {
        return zv::kFailure;
    }
    if (orientation != m_orientation) {
        m_orientation = orientation;
        // The gain map is stored already turned, and CheckAndGenPDRatioFullMap keeps one that
        // exists. Dropping it here is what gets it built again for the new orientation.
        m_pattern.PDRatioFullMap.reset();
    }
    // Done even when the orientation is the same as before.
    m_planes.reconfigure();
    return zv::kSuccess;
}

} // namespace NS3A
