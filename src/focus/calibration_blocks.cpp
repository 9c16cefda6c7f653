/*
 * Finds tagged blocks in a calibration stream, then decodes and checks their payloads. BlockStream
 * only moves forward, so blocks have to be requested in the order in which they are stored, and
 * each one returned points into the caller's buffer, which must outlive it. The free functions
 * read a payload through a ByteReader of its own: first a grid's size, which tells how many values
 * follow, then the values, then a trailer if there is one. Range checks work on the decoded grids
 * and report the first bad cell with the caller's error code.
 */
#include "focus/calibration_blocks.h"

#include "common/records.h"
#include "focus/configuration.h"

#include <algorithm>
#include <cinttypes>

namespace focus {
namespace {

constexpr const char* kStreamOperation = "parseCaliData";
constexpr int kFieldSize = 4; ///< of a block's tag, version and size

/// Values are stored as 16-bit multiples of 1/base.
void readFixedPoint(zv::ByteReader& payload, int base, std::span<float> values)
{
    // With base 1024 a stored 1536 becomes 1.5. The loop does not look for the payload's end;
    // isComplete has to be asked afterwards.
    for (float& value : values) {
        value = static_cast<float>(payload.u16()) / static_cast<float>(base);
    }
}

struct Cell {
    int x;
    int y;
    float value;
};

std::optional<Cell> firstOutside(GridValues grid, float least, float most)
{
    // Cells are scanned row by row, so in a grid 5 wide index 7 is reported as x = 2, y = 1.
    // Values equal to a bound pass.
    for (int i = 0; i < grid.gridX * grid.gridY; ++i) {
        if (grid.values[i] < least || grid.values[i] > most) {
            return Cell{i % grid.gridX, i / grid.gridX, grid.values[i]};
        }
    }
    return std::nullopt;
}

void logRatios(GridValues ratios, int decimals, const zv::Log& log)
{
    const GridValues::Landmarks at = ratios.landmarks(decimals);
    LOGD(log, "[parseStep1] grid x = %d, grid y = %d, %s\n", ratios.gridX, ratios.gridY,
         at.centre.c_str());
    LOGD(log, "[parseStep1] %s, %s\n", at.topLeft.c_str(), at.topRight.c_str());
    LOGD(log, "[parseStep1] %s, %s\n", at.bottomLeft.c_str(), at.bottomRight.c_str());
}

} // namespace

// The reader covers the same bytes as m_data, so m_data plus the reader's position is the address
// of the next unread byte.
BlockStream::BlockStream(uint8_t* data, int size, const zv::Log& log)
    : m_data(data), m_size(size), m_reader(data, size), m_log(log)
{}

bool BlockStream::fitsRecord() const
{
    if (m_size > PD_CALI_DATA_SIZE) {
        LOGE_IN(m_log, kStreamOperation, "ParseCaliData error size %d is more than %d\n", m_size,
                PD_CALI_DATA_SIZE);
        return false;
    }
    return true;
}

bool BlockStream::startsWith(const BlockFormat& format) const
{
    // The error message below prints four bytes of the stream, so they must be there even when the
    // tag does not match.
    if (!require(kFieldSize, format.codes.noRoom)) {
        return false;
    }
    if (!m_reader.startsWith(format.tag)) {
        const uint8_t* found = m_data + m_reader.position();
        LOGE_AT(m_log, kStreamOperation, format.codes.notFound,
                "ParseCaliData error No %s: %c%c%c%c\n", format.name, found[0], found[1], found[2],
                found[3]);
        return false;
    }
    return true;
}

std::optional<Block> BlockStream::next(const BlockFormat& format)
{
    const BlockFormat::Codes& codes = format.codes;
    // After seek the reader stands on the tag and stays there during these checks. The lengths are
    // therefore counted from the tag: 8 bytes reach to the end of the version, 12 to the end of
    // the size.
    if (!seek(format) || !require(2 * kFieldSize, codes.noVersion) ||
        !require(3 * kFieldSize, codes.noSize)) {
        return std::nullopt;
    }
    m_reader.skip(kFieldSize);
    const int32_t version = m_reader.i32();
    const int32_t size = m_reader.i32();
    LOGD(m_log, "[parseCaliData] %s version = %d, size = %d\n", format.name, version, size);
    if (!format.knowsVersion(version)) {
        LOGE_AT(m_log, kStreamOperation, codes.badVersion, "ParseCaliData error ver. in %s: %d\n",
                format.name, version);
        return std::nullopt;
    }
    // The size comes from the stream; require also turns down a negative one, so the block cannot
    // reach outside the buffer.
    if (!require(size, codes.noPayload)) {
        return std::nullopt;
    }
    // The address must be taken before the skip, which puts the reader behind the payload, ready
    // for the next block.
    const Block block{version, m_data + m_reader.position(), size};
    m_reader.skip(size);
    return block;
}

bool BlockStream::require(int64_t bytes, int code) const
{
    if (bytes >= 0 && m_reader.has(bytes)) {
        return true;
    }
    // The second number is the position that the read would have reached: 8 bytes wanted at
    // position 96 of a 100-byte stream are logged as (100, 104).
    LOGE_AT(m_log, kStreamOperation, code,
            "ParseCaliData error size (nvram, read)=(%d, %" PRId64 ")\n", m_size,
            m_reader.position() + bytes);
    return false;
}

bool BlockStream::seek(const BlockFormat& format)
{
    if (!require(kFieldSize, format.codes.noRoom)) {
        return false;
    }
    // The tag may begin at any offset, hence steps of one byte. The margin is tested only after a
    // step, so a block right at the start is found even when fewer bytes than the margin remain.
    while (!m_reader.startsWith(format.tag)) {
        m_reader.skip(1);
        if (!require(format.searchMargin, format.codes.notFound)) {
            return false;
        }
    }
    return true;
}

bool isComplete(const zv::ByteReader& payload, const char* operation, const zv::Log& log)
{
    // One test after a series of reads stands in for a test before each.
    if (payload.overran()) {
        LOGE_IN(log, operation, "ParseCaliData error size (payload, read)=(%d, %" PRId64 ")\n",
                payload.size(), payload.position());
    }
    return !payload.overran();
}

GridValues::Landmarks GridValues::landmarks(int decimals) const
{
    const auto corner = [&](int x, int y) {
        return zv::format("corner (%d,%d) = %.*f", x, y, decimals, values[y * gridX + x]);
    };
    const int cells = gridX * gridY;
    const float middle = values[std::min(gridX / 2 + cells / 2, cells - 1)];
    return {zv::format("center (%d,%d) = %.*f", gridX / 2, gridY / 2, decimals, middle),
            corner(0, 0), corner(gridX - 1, 0), corner(0, gridY - 1), corner(gridX - 1, gridY - 1)};
}

// Directions lie one after another, packed by the grid's actual size rather than its capacity: in
// an 8 by 6 grid direction 1 starts at value 48. The result is a view, valid only as long as the
// grid.
GridValues valuesOf(const RatioGrid& grid, int direction)
{
    return {grid.gridX, grid.gridY, grid.ratios.data() + direction * grid.gridX * grid.gridY};
}

GridValues valuesOf(const SlopeGrid& grid, int direction)
{
    return {grid.gridX, grid.gridY, grid.slopes.data() + direction * grid.cellCount()};
}

bool readRatios(zv::ByteReader& payload, int directions, int capacity, int decimals, int code,
                const zv::Log& log, RatioGrid& grid)
{
    constexpr int kMaxSide = 40;
    constexpr int kRatioBase = 1024;

    // Filled apart from `grid`, so that a failure leaves the caller's grid as it was.
    RatioGrid read;
    read.gridY = payload.u16();
    read.gridX = payload.u16();
    // The sides are tested before the product, which two unchecked 16-bit sides could overflow.
    // The capacity test keeps the span below within the array.
    if (!within(read.gridX, 1, kMaxSide) || !within(read.gridY, 1, kMaxSide) ||
        read.gridX * read.gridY * directions > capacity) {
        LOGE_AT(log, "parseLRDiff", code, "[parseStep1] grid size (%d, %d) is out of range\n",
                read.gridX, read.gridY);
        return false;
    }
    readFixedPoint(payload, kRatioBase,
                   std::span(read.ratios).first(read.gridX * read.gridY * directions));
    if (!isComplete(payload, "parseLRDiff", log)) {
        return false;
    }
    grid = read;
    logRatios(valuesOf(grid), decimals, log);
    return true;
}

bool ratiosInRange(GridValues ratios, const char* sides, int decimals, int code, const zv::Log& log)
{
    constexpr float kLeastRatio = 0.25F;
    constexpr float kGreatestRatio = 3;

    const std::optional<Cell> wrong = firstOutside(ratios, kLeastRatio, kGreatestRatio);
    if (wrong) {
        LOGE_AT(log, "parseLRDiff", code,
                "[parseStep1] %s ratio at (%d, %d) is %.*f, which is out of range\n", sides,
                wrong->x, wrong->y, decimals, wrong->value);
    }
    return !wrong;
}

// The header is four bytes, rows before columns, the last one ignored. The size is stored before
// completeness is known, so `grid` may have changed even when the result is false. The number of
// captures is left to captureCountInRange.
bool readSlopeHeader(zv::ByteReader& payload, int code, const zv::Log& log, SlopeGrid& grid)
{
    const int rows = payload.u8();
    const int columns = payload.u8();
    const int captures = payload.u8();
    payload.skip(1);
    if (!within(columns, 1, kMaxSlopeCells) || !within(rows, 1, kMaxSlopeCells)) {
        LOGE_AT(log, "parseSlope", code, "[parseStep2] grid size (%d, %d) is out of range\n",
                columns, rows);
        return false;
    }
    grid.gridX = columns;
    grid.gridY = rows;
    grid.captureCount = captures;
    return isComplete(payload, "parseSlope", log);
}

void readSlopes(zv::ByteReader& payload, int directions, int base, SlopeGrid& grid)
{
    // Clears the values that a smaller grid or fewer directions would otherwise leave from an
    // earlier read. The grid's size must already be set, as readSlopeHeader does, and overrunning
    // the payload is not reported here.
    grid.slopes = {};
    readFixedPoint(payload, base, std::span(grid.slopes).first(grid.cellCount() * directions));
}

void logSlopeRows(GridValues slopes, const char* direction, int decimals, const zv::Log& log)
{
    // Asking the log in the condition saves building the lines when nobody reads them.
    for (int row = 0; log.on() && row < slopes.gridY; ++row) {
        std::string line;
        for (const float slope : std::span(slopes.values + row * slopes.gridX, kMaxSlopeCells)) {
            line += zv::format(" %.*f", decimals, slope);
        }
        LOGD(log, "[PDCAF][Slope]%s(%d)%s\n", direction, row, line.c_str());
    }
}

bool captureCountInRange(int count, int most, int code, const zv::Log& log)
{
    if (!within(count, 1, most)) {
        LOGE_AT(log, "parseSlope", code, "[parseStep2] capture num %d is out of range\n", count);
        return false;
    }
    return true;
}

bool slopesInRange(GridValues slopes, int base, const char* prefix, int code, const zv::Log& log)
{
    constexpr float kLeastSlope = 5;

    // The upper bound is the largest value that 16 bits can store in this base, so slopes read
    // with the same base can only fail the lower one.
    const std::optional<Cell> wrong =
        firstOutside(slopes, kLeastSlope, UINT16_MAX / static_cast<float>(base));
    if (wrong) {
        LOGE_AT(log, "parseSlope", code, "%s slope at (%d, %d) is %f, which is out of range\n",
                prefix, wrong->x, wrong->y, wrong->value);
    }
    return !wrong;
}

bool focusInRange(int lens, const char* operation, const char* prefix, int code, const zv::Log& log)
{
    // Both ends of the lens range, 0 and zv::kMaxDac, are refused.
    if (!within(lens, 1, zv::kMaxDac - 1)) {
        LOGE_AT(log, operation, code, "%s focus lens pos. %d is out of range\n", prefix, lens);
        return false;
    }
    return true;
}

std::optional<int> readTrailerVersion(zv::ByteReader& payload)
{
    constexpr int kDigits = 3;

    // Without the letter the reader stays put, so the caller can go on as if no trailer had been
    // looked for.
    if (!payload.startsWith("P")) {
        return std::nullopt;
    }
    payload.skip(1);
    int version = 0;
    for (int i = 0; i < kDigits; ++i) {
        const int digit = payload.u8() - '0';
        // "P342" gives 342. A byte that is no digit is consumed and counts as 0, so "P3x2" gives
        // 302.
        version = 10 * version + (within(digit, 0, 9) ? digit : 0);
    }
    return version;
}

void readScaleFields(zv::ByteReader& payload, int trailerVersion, int& slopeBase, int& binningType)
{
    if (trailerVersion >= kFirstScaledTrailer) {
        // The byte is an exponent: 7 gives 128. The remainder keeps the shift below the width of
        // the type, and the lower bound of 1 catches exponent 31, which turns negative as a signed
        // number. The base can thus always serve as a divisor.
        slopeBase = std::max(static_cast<int32_t>(1U << payload.u8() % 32), 1);
    }
    // Strictly later, since version 342 ends after the slope base. Fields that a trailer lacks
    // keep the values that the caller put in.
    if (trailerVersion > kFirstScaledTrailer) {
        binningType = payload.u8();
    }
}

} // namespace focus
