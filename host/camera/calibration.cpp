/*
 * Turns a calibration into a little-endian stream of tagged blocks, and a stream into the record
 * that an engine takes. Each block's payload is built in a Writer of its own, because the block's
 * header states the payload's length. A sparse stream has three blocks (ratios, slopes, layout); a
 * dual one has two, each holding one or two directions. The trailer's version decides which late
 * fields are written and in which unit slopes are stored. Values are narrowed to their field
 * without a check; what does throw is a dual mode outside 1 to 4 or a stream too long for its
 * record.
 */
#include "host/camera/calibration.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>

namespace host {
namespace {

constexpr int kRatioBase = 1024;
constexpr int kFirstWithSlopeBase = 342;
constexpr int kFirstWithOffsets = 360;

/// Appends little-endian fields.
struct Writer {
    // Keeps the low eight bits: 300 is stored as 44 and -1 as 255. The wider fields are built from
    // this and wrap in the same way.
    void u8(long value) { bytes.push_back(static_cast<uint8_t>(value)); }

    // Low byte first: 500, which is 0x01F4, becomes F4 01.
    void u16(long value)
    {
        u8(value);
        u8(value >> 8);
    }

    void u32(long value)
    {
        u16(value);
        u16(value >> 16);
    }

    // The bytes skipped are zero.
    void skip(size_t count) { bytes.resize(bytes.size() + count); }

    // Every element becomes one byte, whatever its type, so an int above 255 loses its upper bits
    // here.
    void append(const auto& range)
    {
        for (const auto byte : range) {
            u8(byte);
        }
    }

    // A slope of 20 in units of 1/512 is stored as 10240. The field has 16 bits, so with a base of
    // 1024 values from 64 upwards wrap.
    void fixedPoint(const Grid& grid, int base)
    {
        for (const float value : grid.values) {
            u16(std::lround(value * static_cast<float>(base)));
        }
    }

    // The length counts the payload alone, without the tag, the version and the length field
    // itself.
    void block(const std::string& tag, int version, const Writer& payload)
    {
        append(tag);
        u32(version);
        u32(std::ssize(payload.bytes));
        append(payload.bytes);
    }

    Bytes bytes;
};

// A slopeShift of 9 gives a base of 512. Without a trailer, or with one older than 342, the
// caller's base applies.
int slopeBase(const std::optional<Trailer>& trailer, int otherwise)
{
    return trailer && trailer->version >= kFirstWithSlopeBase ? 1 << trailer->slopeShift
                                                              : otherwise;
}

// Rows come before columns, the reverse of the order in Grid.
Writer ratioHeader(const Grid& ratios)
{
    Writer out;
    out.u16(ratios.rows);
    out.u16(ratios.columns);
    return out;
}

Writer slopeHeader(const Grid& slopes, int captures)
{
    Writer out;
    out.u8(slopes.rows);
    out.u8(slopes.columns);
    out.u8(captures);
    // Fills the header up to four bytes.
    out.skip(1);
    return out;
}

// Version 360 is written as the four characters P360; only the last three digits of a version are
// kept.
void writeTrailerMark(Writer& out, const Trailer& trailer)
{
    out.u8('P');
    for (const int place : {100, 10, 1}) {
        out.u8('0' + trailer.version / place % 10);
    }
}

void writeTrailerSettings(Writer& out, const Trailer& trailer)
{
    out.u8(trailer.slopeShift);
    // Strictly later than 342: a trailer of exactly that version has the shift but no binning
    // type.
    if (trailer.version > kFirstWithSlopeBase) {
        out.u8(trailer.binningType);
    }
}

void writePositions(Writer& out, const PD_CONFIG_T& layout)
{
    // All left positions come first, then all right ones. The remainder keeps the index inside the
    // arrays when i4PairNum is larger than they are; the positions then repeat from the start.
    for (const auto* positions : {layout.i4PosL, layout.i4PosR}) {
        for (int pair = 0; pair < layout.i4PairNum; ++pair) {
            out.append(positions[pair % PD_MAX_PAIR_NUM]);
        }
    }
}

Writer layoutPayload(const SparseCalibration& calibration)
{
    const PD_CONFIG_T& layout = calibration.layout;
    Writer out;
    out.u16(calibration.focusDac);
    // One zero byte per capture, so the offset of every later field depends on the number of
    // captures.
    out.skip(static_cast<size_t>(calibration.captures));
    out.u16(layout.i4RawWidth);
    out.u16(layout.i4RawHeight);
    out.u16(layout.i4PairNum);
    // One byte each, so a block count of 300 is stored here as 44.
    out.append(std::array{layout.i4OffsetX, layout.i4OffsetY, layout.i4PitchX, layout.i4PitchY,
                          layout.i4DensityX, layout.i4DensityY, layout.i4BlockNumX,
                          layout.i4BlockNumY});
    writePositions(out, layout);
    if (calibration.secondPositionList) {
        out.u8(1);
        writePositions(out, layout);
    }
    if (const auto& trailer = calibration.trailer) {
        writeTrailerMark(out, *trailer);
        if (trailer->version >= kFirstWithSlopeBase) {
            // The block counts again, now in 16 bits, which is how more than 255 blocks on an axis
            // can be expressed.
            out.u16(layout.i4BlockNumX);
            out.u16(layout.i4BlockNumY);
            writeTrailerSettings(out, *trailer);
        }
    }
    return out;
}

using Directions = std::span<const DualCalibration::Direction>;

Writer ratioPayload(Directions directions)
{
    constexpr int kChartLevel = 512;

    // One header serves all directions, so their ratio grids must have the same size.
    Writer out = ratioHeader(directions[0].ratios);
    for (const auto& direction : directions) {
        out.fixedPoint(direction.ratios, kRatioBase);
    }
    // The levels that the two halves measured on the chart.
    for (const auto& direction : directions) {
        // The first half's level is the ratio times 512 and the second's is 512 throughout, so
        // dividing them gives the ratio back: 1.5 is stored as 768 and 512.
        out.fixedPoint(direction.ratios, kChartLevel);
        out.fixedPoint(uniformGrid(direction.ratios.columns, direction.ratios.rows, 1),
                       kChartLevel);
    }
    return out;
}

/// The sweep from which the slopes were fitted: its lens positions, then each cell's disparities.
void writeSweep(Writer& out, Directions directions, int captures)
{
    constexpr int kStepDac = 20;
    constexpr float kStepsPerPixel = 4;
    constexpr float kLowestDisparity = -30;

    // Lens offsets around the middle capture: ten captures run from -100 to 80, with 0 at index 5.
    const auto defocus = [&](int capture) { return (capture - captures / 2) * kStepDac; };
    for (int capture = 0; capture < captures; ++capture) {
        out.u16(directions[0].focusDac + defocus(capture));
    }
    for (const auto& direction : directions) {
        for (const float slope : direction.slopes.values) {
            for (int capture = 0; capture < captures; ++capture) {
                // Disparity is lens travel divided by slope. The lower bound of 1 keeps a slope of
                // zero from dividing by zero.
                const float disparity =
                    static_cast<float>(defocus(capture)) / std::max(slope, 1.0F);
                // For a slope of 20, an offset of -100 is a disparity of -5, stored as (-5 + 30) *
                // 4 = 100. A byte spans -30 to 33.75.
                out.u8(std::lround((disparity - kLowestDisparity) * kStepsPerPixel));
            }
        }
    }
}

void writeDualTrailer(Writer& out, const Trailer& trailer, Directions directions)
{
    constexpr float kStepsPerPixel = 32;
    constexpr float kLowestOffset = -2;

    writeTrailerMark(out, trailer);
    if (trailer.version >= kFirstWithSlopeBase) {
        writeTrailerSettings(out, trailer);
    }
    if (trailer.version < kFirstWithOffsets) {
        return;
    }
    // The gap before the offsets depends on the number of directions, so it has to change along
    // with them.
    out.skip(directions.size() == 2 ? 2 : 16);
    for (const auto& direction : directions) {
        for (const float offset : direction.offsets) {
            // An offset of 0 is stored as 64, and the limits of -2 and 2 as 0 and 128.
            out.u8(std::lround((offset - kLowestOffset) * kStepsPerPixel));
        }
    }
}

Writer slopePayload(const DualCalibration& calibration, Directions directions)
{
    Writer out = slopeHeader(directions[0].slopes, calibration.captures);
    for (const auto& direction : directions) {
        // The fallback is 512 whatever the stream's version, unlike in the sparse stream.
        out.fixedPoint(direction.slopes, slopeBase(calibration.trailer, 512));
    }
    for (const auto& direction : directions) {
        out.u16(direction.focusDac);
    }
    writeSweep(out, directions, calibration.captures);
    out.u16(calibration.rawWidth);
    out.u16(calibration.rawHeight);
    out.u8(calibration.halfWidth ? 1 : 0);
    out.skip(3);
    if (calibration.trailer) {
        writeDualTrailer(out, *calibration.trailer, directions);
    }
    return out;
}

PD_INIT_T initRecord(const Bytes& stream, int mode, const PD_ALGO_TUNING_T& tuning)
{
    // Checked before the copy, which would otherwise run past the end of CaliData.
    if (stream.size() > PD_CALI_DATA_SIZE) {
        throw std::length_error("the calibration stream does not fit its record");
    }
    PD_INIT_T init{{}, static_cast<int32_t>(stream.size()), mode, tuning};
    std::ranges::copy(stream, init.CaliData);
    return init;
}

} // namespace

Grid uniformGrid(int columns, int rows, float value)
{
    return {columns, rows, std::vector(static_cast<size_t>(columns * rows), value)};
}

Bytes writeStream(const SparseCalibration& calibration)
{
    Writer ratios = ratioHeader(calibration.ratios);
    ratios.fixedPoint(calibration.ratios, kRatioBase);

    // Only matters when slopeBase() finds no trailer of version 342 or later; any version but
    // kVersionBase1024 means 512.
    const int versionBase = calibration.version == SparseCalibration::kVersionBase1024 ? 1024 : 512;
    Writer slopes = slopeHeader(calibration.slopes, calibration.captures);
    slopes.fixedPoint(calibration.slopes, slopeBase(calibration.trailer, versionBase));
    slopes.u16(calibration.focusDac);

    Writer out;
    out.block("PD01", calibration.version, ratios);
    out.block("PD02", calibration.version, slopes);
    out.block("PD03", calibration.version, layoutPayload(calibration));
    return out.bytes;
}

Bytes writeStream(const DualCalibration& calibration)
{
    constexpr std::array kTagStems{"DP0", "D50", "D60", "D70"};

    // Mode 3 takes "D60", which makes the tags D601 and D602. Mode 0 turns into a huge index, so
    // at() throws for it as it does for 5.
    const std::string stem = kTagStems.at(static_cast<size_t>(calibration.mode - 1));
    const std::array both{calibration.leftRight, calibration.topBottom};
    // A view into `both`, which must therefore outlive it. Odd modes see leftRight alone.
    const Directions directions(both.data(), calibration.mode % 2 == 0 ? 2 : 1);

    Writer out;
    out.block(stem + '1', calibration.version, ratioPayload(directions));
    out.block(stem + '2', calibration.version, slopePayload(calibration, directions));
    return out.bytes;
}

PD_INIT_T initRecord(const SparseCalibration& calibration, const PD_ALGO_TUNING_T& tuning)
{
    // Mode 0 marks a sparse record; dual ones carry their modes 1 to 4.
    return initRecord(writeStream(calibration), 0, tuning);
}

PD_INIT_T initRecord(const DualCalibration& calibration, const PD_ALGO_TUNING_T& tuning)
{
    return initRecord(writeStream(calibration), calibration.mode, tuning);
}

PD_NVRAM_T nvramRecord(const PD_INIT_T& init)
{
    // Compiles only while both records have the same size and are trivially copyable, so a change
    // to one of them alone is noticed here.
    return std::bit_cast<PD_NVRAM_T>(init);
}

} // namespace host
