/*
 * Groups ROIs into areas in two ways and reads ROI lists from text. MergeNeighborRect joins ROIs
 * side by side when they share the same rows, while MergeRect cuts the plane into horizontal bands
 * and enters a ROI in each band it crosses. Both start areas with bandOf and grow them with join,
 * which keeps the bounding width and the sum of widths in step. Areas name their ROIs by index, so
 * the ROI list must keep its order while they are in use. The file reader parses a line at a time
 * by hand and drops what the descriptor could not hold.
 */
#include "vpu/wire/roi.h"

#include "common/files.h"
#include "vpu/wire/descriptor.h"
#include "vpu/wire/log.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

using Area = PD_MERGED_AREA_T_;

/// The area of one ROI between the rows `top` and `bottom`.
Area bandOf(int id, const PD_ROI_INFO_T_& roi, int top, int bottom)
{
    // The id is stored in a single byte, so ids must stay within 0 to 255.
    return {{static_cast<uint8_t>(id)},
            roi.x,
            top,
            roi.w,
            bottom - top,
            roi.type,
            roi.w,
            roi.rowsTaken,
            roi.rowsSkipped};
}

/// The width that an area would have with the ROI in it.
int spanWith(const Area& area, const PD_ROI_INFO_T_& roi)
{
    // An area at x 10 of width 20 and a ROI at x 40 of width 10 span max(30, 50) - min(10, 40) =
    // 40, the gap between them included.
    return std::max(area.x + area.w, roi.x + roi.w) - std::min(area.x, roi.x);
}

void join(Area& area, int id, const PD_ROI_INFO_T_& roi)
{
    area.rois.push_back(static_cast<uint8_t>(id));
    // The width must come before x: spanWith works from the old left edge and the old width
    // together.
    area.w = spanWith(area, roi);
    area.x = std::min(area.x, roi.x);
    area.widthSum += roi.w;
}

/// Makes two bands of one, the second beginning at `row`.
void split(std::vector<Area>& bands, size_t index, int row)
{
    // A band at y 0 of height 100, split at row 30, becomes 0 to 30 and 30 to 100, both with the
    // same ROIs. The row must lie strictly inside the band, or one part is empty. The insertion
    // may move the vector's storage, so callers must address bands by index.
    Area lower = bands[index];
    bands[index].h = row - lower.y;
    lower.h -= bands[index].h;
    lower.y = row;
    bands.insert(bands.begin() + static_cast<ptrdiff_t>(index) + 1, std::move(lower));
}

/// The values of a line of a ROI file.
struct RoiLine {
    static constexpr int kMaxValues = 8;

    std::array<int, kMaxValues> values{};
    int count = 0;          ///< read before the first that does not match
    bool overflows = false; ///< a number does not fit an int, and the line means nothing
};

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

/// Reads a decimal number as %d does, and tells whether it fits an int.
bool readNumber(const char*& at, int& value, bool& inRange)
{
    while (isSpace(*at)) {
        ++at;
    }
    const bool negative = *at == '-';
    const char* digits = at + (negative || *at == '+' ? 1 : 0);
    const char* end = digits;
    while (isDigit(*end)) {
        ++end;
    }
    // Without a digit, as at a lone sign or the end of the text, nothing is stored and the scan
    // ends.
    if (end == digits) {
        return false;
    }
    at = end;
    int64_t magnitude = 0;
    // The magnitude is read in 64 bits and the sign applied afterwards, so -2147483648 still fits.
    // A number too long even for 64 bits makes from_chars report an error, and so counts as out of
    // range.
    const auto [stop, error] = std::from_chars(digits, end, magnitude);
    const int64_t number = negative ? -magnitude : magnitude;
    inRange = error == std::errc{} && stop == end && number >= std::numeric_limits<int>::min() &&
              number <= std::numeric_limits<int>::max();
    value = inRange ? static_cast<int>(number) : 0;
    return true;
}

/// Scans `text` as std::sscanf with "index. (x,y,w,h)rowStep columns rows" would, except that a
/// number beyond an int, for which sscanf's result is undefined, spoils the line.
RoiLine scanRoiLine(const char* text)
{
    // The eight conversions match kMaxValues, so `count` cannot run past the array. A new
    // conversion needs a larger array.
    constexpr std::string_view kFormat = "%d. (%d,%d,%d,%d)%d %d %d";
    RoiLine line;
    const char* at = text;
    for (size_t i = 0; i < kFormat.size(); ++i) {
        if (kFormat[i] == '%') {
            ++i; // the conversion's letter
            bool inRange = true;
            // Values read so far are kept: "3. (10,20,30,40)2" ends here with a count of 6.
            if (!readNumber(at, line.values[line.count], inRange)) {
                break;
            }
            // The flag sticks, and the scan goes on past the number, which is counted with a value
            // of 0.
            line.overflows = line.overflows || !inRange;
            ++line.count;
        } else if (isSpace(kFormat[i])) {
            while (isSpace(*at)) {
                ++at;
            }
        } else if (*at == kFormat[i]) {
            ++at;
        } else {
            break;
        }
    }
    return line;
}

template <class Field>
constexpr bool fits(int value)
{
    return value >= 0 && value <= std::numeric_limits<Field>::max();
}

/// A size that means something, and a sub-grid and a row pattern that the descriptor can hold.
bool isDescribable(const PD_ROI_INFO_T_& roi)
{
    using Counts = decltype(wire::RoiEntry::gridColumns);
    using Rows = decltype(wire::AreaEntry::rowsSkipped);
    // The limits come from the descriptor's own field types, so they follow if those fields
    // change. Negative counts are refused as well.
    return roi.w >= 0 && roi.h >= 0 && fits<Counts>(roi.gridColumns) &&
           fits<Counts>(roi.gridRows) && fits<Rows>(roi.rowsSkipped);
}

} // namespace

void AddRect(std::vector<Area>& areas, int id, PD_ROI_INFO_T_& roi)
{
    areas.push_back(bandOf(id, roi, roi.y, roi.y + roi.h));
}

PD_AREA_T AddRect(PD_AREA_T a, PD_AREA_T b)
{
    const int x = std::min(a.i4X, b.i4X);
    const int y = std::min(a.i4Y, b.i4Y);
    return {x, y, std::max(a.i4X + a.i4W, b.i4X + b.i4W) - x,
            std::max(a.i4Y + a.i4H, b.i4Y + b.i4H) - y, a.i4Type};
}

void MergeNeighborRect(std::vector<Area>& areas, int id, PD_ROI_INFO_T_& roi, int maxWidth,
                       int maxCount, int maxGap)
{
    const auto takesRoi = [&](const Area& area) {
        const bool sameRows = area.y == roi.y && area.h == roi.h &&
                              area.rowsTaken == roi.rowsTaken &&
                              area.rowsSkipped == roi.rowsSkipped;
        // The limit on width applies to the area as it would be with the ROI in it, so joining
        // cannot push it past maxWidth.
        const bool hasRoom = area.widthSum <= maxWidth && std::ssize(area.rois) < maxCount &&
                             spanWith(area, roi) <= maxWidth;
        // Positive on the side where the ROI lies clear of the area, negative on overlap: for an
        // area from 0 to 100 and a ROI from 110 to 130 it is max(-130, 10) = 10.
        const int gap = std::max(area.x - (roi.x + roi.w), roi.x - (area.x + area.w));
        return sameRows && hasRoom && gap <= maxGap;
    };
    if (const auto area = std::ranges::find_if(areas, takesRoi); area != areas.end()) {
        join(*area, id, roi);
    } else {
        AddRect(areas, id, roi);
    }
}

// Expects bands sorted by y without overlap, and keeps them so. A ROI from 50 to 150 on a band
// from 0 to 100 gives three bands: 0 to 50 without it, 50 to 100 shared, and 100 to 150 of its
// own. A ROI without height adds nothing.
void MergeRect(std::vector<Area>& areas, int id, PD_ROI_INFO_T_& roi)
{
    const int bottom = roi.y + roi.h;
    int row = roi.y; // the first that has no band yet
    for (size_t i = 0; i < areas.size() && row < bottom; ++i) {
        const int bandTop = areas[i].y;
        const int bandBottom = bandTop + areas[i].h;
        if (row < bandTop) {
            const int end = std::min(bottom, bandTop);
            // The new band takes slot i and pushes the old one to i + 1, where the next pass meets
            // it with `row` at its top.
            areas.insert(areas.begin() + static_cast<ptrdiff_t>(i), bandOf(id, roi, row, end));
            row = end;
        } else if (row == bandTop) {
            // The ROI ends inside this band, so the rows below it are cut off first. The upper
            // part stays at index i and takes the ROI.
            if (bottom < bandBottom) {
                split(areas, i, bottom);
            }
            join(areas[i], id, roi);
            row = bandBottom;
        } else if (row < bandBottom) {
            // The ROI begins inside this band. The lower part lands at i + 1 and starts at `row`,
            // so the next pass joins the ROI to it.
            split(areas, i, row);
        }
    }
    if (row < bottom) {
        areas.push_back(bandOf(id, roi, row, bottom));
    }
}

void PrintMRect(Area& area)
{
    LOGD(wire::kLog, "pos: %4d %4d size: %4d %4d list %d : [", area.x, area.y, area.w, area.h,
         static_cast<int>(area.rois.size()));
    for (const int id : area.rois) {
        LOGD(wire::kLog, "%2d ", id);
    }
    LOGD(wire::kLog, "]\n");
}

bool ReadROIFile(const char* path, PD_ROI_INFO_T_ defaults, std::vector<PD_ROI_INFO_T_>& list)
{
    constexpr int kLineBytes = 1024;
    constexpr int kRequiredValues = 5;

    const zv::File file(path ? std::fopen(path, "r") : nullptr);
    if (!file) {
        return false;
    }
    int number = 0;
    bool startsLine = true; // a line longer than the buffer is read in pieces
    for (char text[kLineBytes]; std::fgets(text, sizeof text, file.get());) {
        number += startsLine ? 1 : 0;
        // Without a newline the next piece continues the same line, and must not advance the line
        // number used in the log.
        startsLine = std::strchr(text, '\n') != nullptr;
        const RoiLine line = scanRoiLine(text);
        if (line.overflows) {
            LOGE(wire::kLog, "line %d of %s holds a number beyond 32 bits, and is left out", number,
                 path);
            continue;
        }
        // Blank lines, headings and lines without a full rectangle are passed over without a
        // message.
        if (line.count < kRequiredValues) {
            continue;
        }
        const auto& [index, x, y, w, h, rowStep, columns, rows] = line.values; // index: a label
        // What a line cannot express, such as the search range, comes from the defaults. The
        // sub-grid and the row pattern are set below even when the line leaves them out.
        PD_ROI_INFO_T_ roi = defaults;
        roi.x = x;
        roi.y = y;
        roi.w = w;
        roi.h = h;
        roi.gridColumns = line.count > 6 ? columns : 1;
        roi.gridRows = line.count > 7 ? rows : 1;
        const int step = line.count > 5 ? rowStep : 0;
        // A step of 3 uses one row and skips two. A step below 2 means all rows, written as 0 and
        // 0.
        roi.rowsTaken = step >= 2 ? 1 : 0;
        roi.rowsSkipped = step >= 2 ? step - 1 : 0;
        if (!isDescribable(roi)) {
            LOGE(wire::kLog,
                 "line %d of %s is left out: (%d,%d,%d,%d) row step %d, sub-grid %d x %d", number,
                 path, x, y, w, h, step, roi.gridColumns, roi.gridRows);
            continue;
        }
        list.push_back(roi);
    }
    return true;
}
