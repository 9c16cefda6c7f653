// What the sparse and the dual-pixel calibration streams have in common.
//
// A stream is a series of blocks, each a tag of four letters, a version, a size and a payload; any
// bytes may lie between two blocks. The payloads begin with a grid of ratios or slopes, and the
// last one may end in a trailer. Every check here logs why it fails, with the code that it is
// given.
#pragma once

#include "common/byte_reader.h"
#include "common/log.h"
#include "focus/grids.h"

#include <optional>
#include <span>
#include <string>

namespace focus {

/// How to find one block, and the codes of its errors.
struct BlockFormat {
    const char* tag;
    const char* name; ///< in the log
    bool (*knowsVersion)(int32_t version);

    struct Codes {
        int noRoom;   ///< the stream ends before the search can begin
        int notFound; ///< or during the search
        int noVersion;
        int noSize;
        int badVersion;
        int noPayload;
    } codes;

    int searchMargin = 4; ///< bytes that must remain for the search to go on
};

struct Block {
    int32_t version;
    uint8_t* payload;
    int size;
};

class BlockStream {
public:
    BlockStream(uint8_t* data, int size, const zv::Log& log);

    /// False for a stream longer than the caller's records can hold.
    bool fitsRecord() const;

    /// True when `format`'s block comes next, with nothing before it.
    bool startsWith(const BlockFormat& format) const;

    /// Moves past the next block of that format.
    std::optional<Block> next(const BlockFormat& format);

private:
    bool require(int64_t bytes, int code) const;
    bool seek(const BlockFormat& format);

    uint8_t* m_data;
    int m_size;
    zv::ByteReader m_reader;
    zv::Log m_log;
};

/// False when `operation` has read beyond its payload.
bool isComplete(const zv::ByteReader& payload, const char* operation, const zv::Log& log);

/// One direction's values of a grid, row by row.
struct GridValues {
    int gridX;
    int gridY;
    const float* values;

    /// "center (x,y) = v" and "corner (x,y) = v", with so many decimals.
    struct Landmarks {
        std::string centre, topLeft, topRight, bottomLeft, bottomRight;
    };
    Landmarks landmarks(int decimals) const;
};

GridValues valuesOf(const RatioGrid& grid, int direction = 0);
GridValues valuesOf(const SlopeGrid& grid, int direction = 0);

/// Reads the grids of `directions`, of at most `capacity` values together, and logs the first.
bool readRatios(zv::ByteReader& payload, int directions, int capacity, int decimals, int code,
                const zv::Log& log, RatioGrid& grid);

/// `sides` is "L/R" or "T/B".
bool ratiosInRange(GridValues ratios, const char* sides, int decimals, int code,
                   const zv::Log& log);

/// Reads the size of the slope grid and the number of captures.
bool readSlopeHeader(zv::ByteReader& payload, int code, const zv::Log& log, SlopeGrid& grid);

/// Replaces all slopes by the grids of `directions`, which are in 1/base.
void readSlopes(zv::ByteReader& payload, int directions, int base, SlopeGrid& grid);

/// A line per row, while the log is on. `direction` is the dual engine's label, or empty.
void logSlopeRows(GridValues slopes, const char* direction, int decimals, const zv::Log& log);

bool captureCountInRange(int count, int most, int code, const zv::Log& log);
bool slopesInRange(GridValues slopes, int base, const char* prefix, int code, const zv::Log& log);
bool focusInRange(int lens, const char* operation, const char* prefix, int code,
                  const zv::Log& log);

inline constexpr int kUnknownBinningType = 99;

/// The version of the trailer that comes next; nothing, and no byte read, without one.
std::optional<int> readTrailerVersion(zv::ByteReader& payload);

/// The first trailer with a slope base; all later ones have a binning type too.
inline constexpr int kFirstScaledTrailer = 342;

/// Reads the slope base and the binning type, as far as the trailer's version has them.
void readScaleFields(zv::ByteReader& payload, int trailerVersion, int& slopeBase, int& binningType);

} // namespace focus
