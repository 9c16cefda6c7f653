// The calibration stream of sparse sensors: PD01 holds the gain ratios, PD02 the slopes and PD03
// the layout of the calibration's raw image.
#include "sparse/af_assist.h"

#include "common/records.h"
#include "focus/calibration_blocks.h"
#include "focus/configuration.h"
#include "sparse/pattern.h"
#include "sparse/settings.h"

#include <algorithm>

namespace NS3A {

using sparse::kLog;

namespace {

constexpr int32_t kFirstVersion = 14090110;
constexpr int32_t kSecondVersion = 15031311;
// The slope base that goes with each version of PD01; a trailer in PD03 can replace it.
constexpr int kFirstSlopeBase = 1024;
constexpr int kSecondSlopeBase = 512;

constexpr int kDecimals = 6;
// Shared because the PD02 header is read twice, in parseBlocks and in parseSlope, and both
// readings report the same code.
constexpr int kSlopeGridError = 2890;

bool knowsVersion(int32_t version)
{
    return version == kFirstVersion || version == kSecondVersion;
}

constexpr focus::BlockFormat kRatioBlock{
    "PD01", "PD01", knowsVersion, {3262, 3268, 3274, 3279, 3286, 3299}};
constexpr focus::BlockFormat kSlopeBlock{
    "PD02", "PD02", knowsVersion, {3308, 3314, 3321, 3326, 3333, 3338}};
constexpr focus::BlockFormat kLayoutBlock{
    "PD03", "PD03", knowsVersion, {3348, 3354, 3361, 3366, 3373, 3378}};

void logSlopes(const focus::SlopeGrid& grid, int inFocus)
{
    const focus::GridValues slopes = focus::valuesOf(grid);
    const focus::GridValues::Landmarks at = slopes.landmarks(kDecimals);
    LOGD(kLog, "[parseStep2] grid x = %d, grid y = %d, cap. num = %d, focus pos. = %d\n",
         grid.gridX, grid.gridY, grid.captureCount, inFocus);
    LOGD(kLog, "[parseStep2] %s, %s\n", at.centre.c_str(), at.topLeft.c_str());
    LOGD(kLog, "[parseStep2] %s, %s\n", at.topRight.c_str(), at.bottomLeft.c_str());
    LOGD(kLog, "[parseStep2] %s\n", at.bottomRight.c_str());
    focus::logSlopeRows(slopes, "", kDecimals, kLog);
}

// Reads in stream order: three 16-bit values, then eight single bytes, which leaves the reader at
// the pair positions. A block count from here is at most 255; readTrailer can replace it with a
// 16-bit one.
PD_CONFIG_T readGeometry(zv::ByteReader& payload)
{
    PD_CONFIG_T layout{};
    layout.i4RawWidth = payload.u16();
    layout.i4RawHeight = payload.u16();
    layout.i4PairNum = payload.u16();
    for (int32_t* field :
         {&layout.i4OffsetX, &layout.i4OffsetY, &layout.i4PitchX, &layout.i4PitchY,
          &layout.i4DensityX, &layout.i4DensityY, &layout.i4BlockNumX, &layout.i4BlockNumY}) {
        *field = payload.u8();
    }
    return layout;
}

// One list holds x and y, a byte each, for every pair; parseFocus reads the whole left list and
// then the whole right one.
void readPositions(zv::ByteReader& payload, std::span<sparse::Position> positions)
{
    for (auto& [x, y] : positions) {
        x = payload.u8();
        y = payload.u8();
    }
}

/// False when the payload ends inside the trailer; it need not have one.
bool readTrailer(zv::ByteReader& payload, PD_CONFIG_T& layout, int& slopeBase)
{
    constexpr int kSecondListMark = 1;
    constexpr int kBytesPerPair = 4;

    layout.i4BinningType = focus::kUnknownBinningType;
    // A leading 1 marks a further list of four bytes a pair, which is passed over unread: with 8
    // pairs, 1 + 4 * 8 = 33 bytes.
    if (payload.peek() == kSecondListMark) {
        payload.skip(1 + kBytesPerPair * layout.i4PairNum);
    }
    const std::optional<int> version = focus::readTrailerVersion(payload);
    // No version means no trailer, which is valid: the single-byte block counts and the base
    // chosen by PD01's version stay in force.
    if (!version) {
        return true;
    }
    if (*version >= focus::kFirstScaledTrailer) {
        layout.i4BlockNumX = payload.u16();
        layout.i4BlockNumY = payload.u16();
    }
    focus::readScaleFields(payload, *version, slopeBase, layout.i4BinningType);
    LOGD(kLog, "[parseStep3] ver = P%d, slope base = %d, sensor type = %d\n", *version, slopeBase,
         layout.i4BinningType);
    return focus::isComplete(payload, "parseFocus", kLog);
}

/// Logs every fault, not only the first.
bool isPlausible(const PD_CONFIG_T& layout, int inFocus)
{
    bool good = focus::focusInRange(inFocus, "parseFocus", "[parseStep3]", 3118, kLog);
    const auto require = [&](bool holds, int code, const char* name, int x, int y) {
        if (!holds) {
            LOGE_AT(kLog, "parseFocus", code, "[parseStep3] %s (%d, %d) is incorrect\n", name, x,
                    y);
            good = false;
        }
    };
    const auto requireSize = [&](int code, const char* name, int x, int y) {
        require(x > 0 && y > 0, code, name, x, y);
    };

    requireSize(3124, "raw size", layout.i4RawWidth, layout.i4RawHeight);
    // The offsets are read as unsigned bytes, so only the upper bound needs a test.
    require(layout.i4OffsetX < layout.i4RawWidth && layout.i4OffsetY < layout.i4RawHeight, 3132,
            "offset", layout.i4OffsetX, layout.i4OffsetY);
    requireSize(3140, "pitch size", layout.i4PitchX, layout.i4PitchY);
    requireSize(3148, "block num", layout.i4BlockNumX, layout.i4BlockNumY);
    requireSize(3156, "sub block size", layout.i4DensityX, layout.i4DensityY);
    return good;
}

/// The cells divide the image evenly, with each edge moved to the nearest block boundary.
void placeSlopeCells(const sparse::Axis& axis, int cells, std::span<int> centres)
{
    // For raw 4000, 8 cells, offset 24, pitch 64 and 61 blocks, the step is 500. Edge 0 becomes 24
    // and edge 1 becomes 24 + (500 - 24 + 32) / 64 * 64 = 472, so the first centre is (24 + 472 +
    // 1) / 2 = 248.
    const int step = zv::divide(axis.raw, cells);
    const auto edge = [&](int cell) {
        // The last edge stops at the end of the blocks when the image runs on past them: in that
        // example at 3928, not 4000.
        const int at = cell < cells ? cell * step : std::min(cell * step, axis.end());
        return axis.offset + (at - axis.offset + axis.pitch / 2) / axis.pitch * axis.pitch;
    };
    for (int cell = 0; cell < cells; ++cell) {
        centres[cell] = (edge(cell) + edge(cell + 1) + 1) / 2;
    }
}

} // namespace

/// Reads into a calibration of its own, which the engine takes only whole.
int AfAssist::parseCaliData(unsigned char* data, int len)
{
    // Starts from an empty reading, so nothing of an earlier stream, or of one that failed
    // halfway, mixes with this one.
    m_reading = {};
    m_reading.accepted = parseBlocks(data, len);
    return zv::resultOf(m_reading.accepted);
}

bool AfAssist::parseBlocks(unsigned char* data, int len)
{
    focus::BlockStream stream(data, len, kLog);
    if (!stream.fitsRecord() || !stream.startsWith(kRatioBlock)) {
        return false;
    }
    const std::optional<focus::Block> ratios = stream.next(kRatioBlock);
    if (!ratios) {
        return false;
    }
    m_reading.slopeBase = ratios->version == kFirstVersion ? kFirstSlopeBase : kSecondSlopeBase;
    if (parseLRDiff(ratios->payload, ratios->size) != zv::kSuccess) {
        return false;
    }

    // The layout needs the slopes' header, and the slopes need the base in the layout's trailer.
    const std::optional<focus::Block> slopes = stream.next(kSlopeBlock);
    if (!slopes) {
        return false;
    }
    // Only the header is taken now, for the capture count and grid that parseFocus uses;
    // parseSlope later reads the block again from its start.
    zv::ByteReader header(slopes->payload, slopes->size);
    if (!focus::readSlopeHeader(header, kSlopeGridError, kLog, m_reading.slopeGrid)) {
        return false;
    }
    const std::optional<focus::Block> layout = stream.next(kLayoutBlock);
    // The order of the operands matters: parseFocus settles the slope base before parseSlope
    // scales with it, and a failure stops the chain.
    return layout && parseFocus(layout->payload, layout->size) == zv::kSuccess &&
           parseSlope(slopes->payload, slopes->size) == zv::kSuccess;
}

int AfAssist::parseLRDiff(unsigned char* payload, int size)
{
    constexpr int kMaxRatios = 80;

    zv::ByteReader reader(payload, size);
    auto& grid = m_reading.ratioGrid;
    return zv::resultOf(focus::readRatios(reader, 1, kMaxRatios, kDecimals, 2770, kLog, grid) &&
                        focus::ratiosInRange(focus::valuesOf(grid), "L/R", kDecimals, 2778, kLog));
}

int AfAssist::parseSlope(unsigned char* payload, int size)
{
    constexpr int kMaxCaptures = 100;

    zv::ByteReader reader(payload, size);
    focus::SlopeGrid& grid = m_reading.slopeGrid;
    const int base = m_reading.slopeBase;
    if (!focus::readSlopeHeader(reader, kSlopeGridError, kLog, grid)) {
        return zv::kFailure;
    }
    focus::readSlopes(reader, 1, base, grid);
    // Checked and logged only; the reading does not keep it.
    const int inFocus = reader.u16();
    if (!focus::isComplete(reader, __func__, kLog)) {
        return zv::kFailure;
    }
    // Logged before the range checks, so the values of a refused block can still be seen in the
    // log.
    logSlopes(grid, inFocus);
    return zv::resultOf(
        focus::captureCountInRange(grid.captureCount, kMaxCaptures, 2895, kLog) &&
        focus::focusInRange(inFocus, __func__, "[parseStep2]", 2901, kLog) &&
        focus::slopesInRange(focus::valuesOf(grid), base, "[parseStep2]", 2910, kLog));
}

int AfAssist::parseFocus(unsigned char* payload, int size)
{
    zv::ByteReader reader(payload, size);
    focus::SlopeGrid& grid = m_reading.slopeGrid;

    const int inFocus = reader.u16();
    LOGD(kLog, "[parseStep3] focus pos. = %d\n", inFocus);
    // Steps over one byte for each capture, by the count from the PD02 header; a wrong count would
    // shift every field after it.
    reader.skip(grid.captureCount);
    PD_CONFIG_T layout = readGeometry(reader);
    // Bounds the spans below, which are laid over the layout's position arrays with this length.
    if (!focus::within(layout.i4PairNum, 1, PD_MAX_PAIR_NUM)) {
        LOGE_AT(kLog, __func__, 3163, "[parseStep3] pd pair num %d is incorrect\n",
                layout.i4PairNum);
        return zv::kFailure;
    }
    readPositions(reader, std::span(layout.i4PosL, layout.i4PairNum));
    readPositions(reader, std::span(layout.i4PosR, layout.i4PairNum));
    // A payload cut short in the positions must fail before the trailer is tried, because a
    // missing trailer is accepted.
    if (!focus::isComplete(reader, __func__, kLog) ||
        !readTrailer(reader, layout, m_reading.slopeBase)) {
        return zv::kFailure;
    }

    // Stored before the plausibility check; a refused layout stays in m_reading, whose accepted
    // flag is then false.
    m_reading.layout = layout;
    LOGD(kLog, "[parseStep3] cali raw size = (%d, %d)\n", layout.i4RawWidth, layout.i4RawHeight);
    sparse::logPattern(layout, "[parseStep3]", "cali raw");
    if (!isPlausible(layout, inFocus)) {
        return zv::kFailure;
    }
    // Follows the plausibility check, which guarantees the positive pitch that the cells are
    // divided by, and needs the cell counts that the PD02 header put into the same grid.
    placeSlopeCells(sparse::Axis::x(layout), grid.gridX, grid.slopeCenterX);
    placeSlopeCells(sparse::Axis::y(layout), grid.gridY, grid.slopeCenterY);
    return zv::kSuccess;
}

} // namespace NS3A
