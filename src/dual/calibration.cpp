// The calibration stream of dual-pixel sensors: one block of gain ratios and one of slopes, each
// for one or two directions. The calibration mode names their tags.
#include "dual/dual_af_assist.h"

#include "common/files.h"
#include "common/records.h"
#include "dual/settings.h"
#include "focus/calibration_blocks.h"
#include "focus/configuration.h"
#include "platform/device.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace NS3A {

using dual::kLeftRight;
using dual::kLog;
using dual::kTopBottom;

namespace {

constexpr int kDecimals = 3;
constexpr int kDefaultSlopeBase = 512;

struct CalibrationMode {
    const char* ratioTag;
    const char* slopeTag;
    bool twoDirections;
};

/// Modes 1 to 4.
constexpr CalibrationMode kModes[]{{"DP01", "DP02", false},
                                   {"D501", "D502", true},
                                   {"D601", "D602", false},
                                   {"D701", "D702", true}};

bool knowsVersion(int32_t version)
{
    constexpr int32_t kOldestVersion = 16033001;
    return version >= kOldestVersion;
}

focus::BlockFormat ratioBlock(const CalibrationMode& mode)
{
    constexpr int kTagAndVersion = 8;
    return {
        mode.ratioTag, "DP01", knowsVersion, {3824, 3830, 3840, 3845, 3852, 3857}, kTagAndVersion};
}

focus::BlockFormat slopeBlock(const CalibrationMode& mode)
{
    return {mode.slopeTag, "DP02", knowsVersion, {3866, 3872, 3879, 3884, 3891, 3896}};
}

/// What a step's lines about a direction begin with.
std::string prefixOf(int step, int direction)
{
    return zv::format("[parseStep%d]%s", step, direction == kTopBottom ? "[v]" : "");
}

void logLandmarks(focus::GridValues grid, const std::string& prefix)
{
    const focus::GridValues::Landmarks at = grid.landmarks(kDecimals);
    LOGD(kLog, "%s %s, %s, %s\n", prefix.c_str(), at.centre.c_str(), at.topLeft.c_str(),
         at.topRight.c_str());
    LOGD(kLog, "%s %s, %s\n", prefix.c_str(), at.bottomLeft.c_str(), at.bottomRight.c_str());
}

/// The fields between the slopes and the raw size, which serve only checks, logs and the dump.
struct Captures {
    std::vector<int> inFocus; ///< lens position, by direction
    std::vector<int> lens;
    zv::ByteReader disparities; ///< a byte per cell and capture
};

std::vector<int> readWords(zv::ByteReader& payload, int count)
{
    std::vector<int> words(count);
    std::ranges::generate(words, [&] { return payload.u16(); });
    return words;
}

Captures readCaptures(zv::ByteReader& payload, const focus::SlopeGrid& grid, int directions)
{
    Captures captures{readWords(payload, directions), readWords(payload, grid.captureCount),
                      payload};
    payload.skip(grid.cellCount() * directions * grid.captureCount);
    return captures;
}

/// Nothing when one of the offsets is at the end of its range or beyond: they were not measured.
std::optional<focus::MeasuredOffsets> readOffsets(zv::ByteReader& payload, int direction)
{
    constexpr float kStep = 1.0F / 32;
    constexpr float kLimit = 2;

    focus::MeasuredOffsets offsets;
    std::ranges::generate(offsets,
                          [&] { return static_cast<float>(payload.u8()) * kStep - kLimit; });

    const std::string prefix = prefixOf(3, direction);
    const auto at = [&](int cell) { return zv::format("(%d) = %.3f", cell, offsets[cell]); };
    LOGD(kLog, "%s center %s, corner %s, corner %s\n", prefix.c_str(), at(5).c_str(), at(0).c_str(),
         at(3).c_str());
    LOGD(kLog, "%s corner %s, corner %s\n", prefix.c_str(), at(12).c_str(), at(15).c_str());

    if (std::ranges::any_of(offsets, [](float offset) { return std::abs(offset) >= kLimit; })) {
        return std::nullopt;
    }
    return offsets;
}

/// False when the payload ends inside the trailer; it need not have one.
bool readTrailer(zv::ByteReader& payload, int directions, int& slopeBase,
                 dual::Calibration& calibration)
{
    constexpr int kFirstWithOffsets = 360;
    constexpr int kGapBeforeOneGrid = 16;
    constexpr int kGapBeforeTwoGrids = 2;

    int& binningType = calibration.layout.i4BinningType;
    binningType = focus::kUnknownBinningType;
    calibration.offsets = {};
    const std::optional<int> version = focus::readTrailerVersion(payload);
    if (!version) {
        return true;
    }
    focus::readScaleFields(payload, *version, slopeBase, binningType);
    LOGD(kLog, "[parseStep2] ver = P%d, slope base = %d, sensor type = %d\n", *version, slopeBase,
         binningType);
    if (*version >= kFirstWithOffsets) {
        payload.skip(directions == 1 ? kGapBeforeOneGrid : kGapBeforeTwoGrids);
        for (int direction = 0; direction < directions; ++direction) {
            calibration.offsets[direction] = readOffsets(payload, direction);
        }
    }
    return focus::isComplete(payload, "parseSlope", kLog);
}

/// The calibration's raw image, and the trailer after it.
bool readImage(zv::ByteReader& payload, int directions, int& slopeBase,
               dual::Calibration& calibration)
{
    constexpr int kReservedBytes = 3;

    PD_CONFIG_T& layout = calibration.layout;
    layout.i4RawWidth = payload.u16();
    layout.i4RawHeight = payload.u16();
    calibration.halfWidth = payload.u8() == 1;
    if (!focus::isComplete(payload, "parseSlope", kLog)) {
        return false;
    }
    payload.skip(kReservedBytes);
    if (!readTrailer(payload, directions, slopeBase, calibration)) {
        return false;
    }
    LOGD(kLog, "[parseStep2] raw size = (%d, %d)\n", layout.i4RawWidth, layout.i4RawHeight);
    return true;
}

void logSlopes(const focus::SlopeGrid& grid, std::span<const int> inFocus)
{
    LOGD(kLog, "[parseStep2] grid x = %d, grid y = %d, cap. num = %d, focus pos. = %d\n",
         grid.gridX, grid.gridY, grid.captureCount, inFocus[kLeftRight]);
    for (int direction = 0; direction < std::ssize(inFocus); ++direction) {
        LOGD_IF(direction == kTopBottom, kLog, "[parseStep2][v] focus pos. = %d\n",
                inFocus[direction]);
        const focus::GridValues slopes = focus::valuesOf(grid, direction);
        logLandmarks(slopes, prefixOf(2, direction));
        focus::logSlopeRows(slopes, direction == kTopBottom ? "[TB]" : "[LR]", kDecimals, kLog);
    }
}

/// `folderWord` completes the line about a folder that cannot be made.
zv::File openDump(const char* name, const char* folderWord)
{
    constexpr const char* kFolder = "/sdcard/pd_cali_data";
    constexpr mode_t kForEveryone = 0777;

    if (zv::device::makeFolder(kFolder, kForEveryone) != 0) {
        LOGD(kLog, "create %s %sfail.", kFolder, folderWord);
    }
    const std::string path = zv::format("%s/%s", kFolder, name);
    zv::File file = zv::openFile(path, "wt");
    LOGD_IF(!file, kLog, "open %s fail.", path.c_str());
    return file;
}

/// `next` returns one item after the other, with its comma.
template <class Next>
void writeRows(FILE* file, int columns, int rows, Next next)
{
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            std::fputs(next().c_str(), file);
        }
        std::fputc('\n', file);
    }
}

void writeValues(FILE* file, int columns, int rows, const float* values)
{
    writeRows(file, columns, rows, [&] { return zv::format("%f,", *values++); });
}

/// `payload` stands after the ratios, where two more grids per direction may follow.
void dumpRatios(focus::GridValues ratios, zv::ByteReader payload, int directions)
{
    const zv::File file = openDump("output1.txt", "directory ");
    if (!file) {
        return;
    }
    const auto [columns, rows, values] = ratios;
    std::fprintf(file.get(), "gridx=%d,gridy=%d\n", columns, rows);
    writeValues(file.get(), columns, rows, values);
    std::fputc('\n', file.get());
    for (int grid = 0; grid < 2 * directions && payload.has(2 * columns * rows); ++grid) {
        writeRows(file.get(), columns, rows, [&] { return zv::format("%d,", payload.u16()); });
        std::fputc('\n', file.get());
    }
}

void dumpSlopes(const focus::SlopeGrid& grid, Captures captures, int directions)
{
    constexpr float kDisparityStep = 0.25F;
    constexpr float kLeastDisparity = -30;

    const zv::File file = openDump("output2.txt", "");
    if (!file) {
        return;
    }
    std::fprintf(file.get(), "gridx=%d,gridy=%d,num=%d,infocus=%d\n", grid.gridX, grid.gridY,
                 grid.captureCount, captures.inFocus.back());
    writeValues(file.get(), grid.gridX, grid.gridY * directions, grid.slopes.data());
    std::fprintf(file.get(), "%s\n", zv::join("%d,", captures.lens).c_str());
    writeRows(file.get(), grid.captureCount, grid.cellCount() * directions, [&] {
        const auto steps = static_cast<float>(captures.disparities.u8());
        return zv::format("%f,", steps * kDisparityStep + kLeastDisparity);
    });
}

} // namespace

/// Reads into a calibration of its own, which the engine takes only whole.
int DualAfAssist::parseCaliData(unsigned char* data, int len, int mode)
{
    m_reading = {};
    m_reading.accepted = parseBlocks(data, len, mode);
    return zv::resultOf(m_reading.accepted);
}

bool DualAfAssist::parseBlocks(unsigned char* data, int len, int mode)
{
    if (!focus::within(mode, 1, std::ssize(kModes))) {
        LOGE_AT(kLog, "parseCaliData", 3817, "CalibMode of %d is not supported.\n", mode);
        return false;
    }
    const CalibrationMode& variant = kModes[mode - 1];
    focus::BlockStream stream(data, len, kLog);
    if (!stream.fitsRecord()) {
        return false;
    }
    const std::optional<focus::Block> ratios = stream.next(ratioBlock(variant));
    if (!ratios ||
        parseLRDiff(ratios->payload, ratios->size, variant.twoDirections) != zv::kSuccess) {
        return false;
    }
    const std::optional<focus::Block> slopes = stream.next(slopeBlock(variant));
    return slopes &&
           parseSlope(slopes->payload, slopes->size, variant.twoDirections) == zv::kSuccess;
}

int DualAfAssist::parseLRDiff(unsigned char* payload, int size, bool twoDirections)
{
    const int directions = twoDirections ? 2 : 1;
    zv::ByteReader reader(payload, size);
    auto& grid = m_reading.ratioGrid;
    if (!focus::readRatios(reader, directions, std::ssize(grid.ratios), kDecimals, 3367, kLog,
                           grid)) {
        return zv::kFailure;
    }
    const focus::GridValues leftRight = focus::valuesOf(grid, kLeftRight);
    const focus::GridValues topBottom = focus::valuesOf(grid, kTopBottom);
    if (twoDirections) {
        logLandmarks(topBottom, prefixOf(1, kTopBottom));
    }
    if (!focus::ratiosInRange(leftRight, "L/R", kDecimals, 3375, kLog) ||
        (twoDirections && !focus::ratiosInRange(topBottom, "T/B", kDecimals, 3386, kLog))) {
        return zv::kFailure;
    }
    if (dual::gDualPdCaliDumpEnable) {
        dumpRatios(leftRight, reader, directions);
    }
    return zv::kSuccess;
}

int DualAfAssist::parseSlope(unsigned char* payload, int size, bool twoDirections)
{
    constexpr int kMaxCaptures = 20;

    const int directions = twoDirections ? 2 : 1;
    zv::ByteReader reader(payload, size);
    dual::Calibration read = m_reading;
    focus::SlopeGrid& grid = read.slopeGrid;
    if (!focus::readSlopeHeader(reader, 3724, kLog, grid) ||
        !focus::captureCountInRange(grid.captureCount, kMaxCaptures, 3729, kLog)) {
        return zv::kFailure;
    }

    // The slopes come first, but their base is in the trailer.
    zv::ByteReader slopes = reader;
    reader.skip(sizeof(uint16_t) * grid.cellCount() * directions);
    const Captures captures = readCaptures(reader, grid, directions);
    int base = kDefaultSlopeBase;
    if (!readImage(reader, directions, base, read)) {
        return zv::kFailure;
    }
    focus::readSlopes(slopes, directions, base, grid);
    m_reading = read;

    if (dual::gDualPdCaliDumpEnable) {
        dumpSlopes(grid, captures, directions);
    }
    logSlopes(grid, captures.inFocus);
    const auto inRange = [&](int direction, int code) {
        return focus::slopesInRange(focus::valuesOf(grid, direction), base,
                                    prefixOf(2, direction).c_str(), code, kLog);
    };
    return zv::resultOf(
        focus::focusInRange(captures.inFocus.back(), __func__, "[parseStep2]", 3735, kLog) &&
        inRange(kLeftRight, 3744) && (!twoDirections || inRange(kTopBottom, 3755)));
}

} // namespace NS3A
