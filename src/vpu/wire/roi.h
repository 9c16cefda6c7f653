// The windows of a request (ROIs), and their grouping into the areas that the processor works
// through one at a time. Coordinates are samples and rows of the PD plane.
#pragma once

#include <zorvane/export.h>
#include <zorvane/records.h>

#include <algorithm>
#include <cstdint>
#include <vector>

struct PD_ROI_INFO_T_ {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    int32_t type = eAF_ROI_TYPE_DETAIL;
    int32_t searchMin = -20; ///< disparities, raw pixels; both ends are searched
    int32_t searchMax = 20;
    int32_t coring = 0;       ///< noise threshold of the gradient
    int32_t downscaleLR = 16; ///< rows merged per correlation row
    int32_t downscaleTB = 0;  ///< columns merged per correlation column
    int32_t gridColumns = 1;  ///< sub-windows of a multi-depth window
    int32_t gridRows = 1;
    int32_t rowsTaken = 0;   ///< rows used in each period; 0: all rows
    int32_t rowsSkipped = 0; ///< rows left out after them
    int32_t flag = 0;        ///< wire::RoiFlag
};

static_assert(sizeof(PD_ROI_INFO_T_) == 15 * 4);

struct PD_MERGED_AREA_T_ {
    std::vector<uint8_t> rois; ///< indexes into the ROI list
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    int32_t type = 0;
    int32_t widthSum = 0; ///< of its ROIs
    int32_t rowsTaken = 0;
    int32_t rowsSkipped = 0;
};

namespace wire {

enum RoiFlag : uint16_t {
    kRoiStartsQueue = 0x1, ///< set by the descriptor's writer
    kRoiLeftRight = 0x100, ///< dual-pixel sensors: the directions to correlate
    kRoiTopBottom = 0x200,
};

/// The entry of a window that is not offloaded: all zero.
inline constexpr PD_ROI_INFO_T_ kEmptyRoi{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr int64_t disparityCount(const PD_ROI_INFO_T_& roi)
{
    return int64_t{roi.searchMax} - roi.searchMin + 1;
}

/// Sub-windows, and so result slots, of a ROI.
constexpr int64_t subWindowCount(const PD_ROI_INFO_T_& roi)
{
    return std::max<int64_t>(int64_t{roi.gridColumns} * roi.gridRows, 1);
}

} // namespace wire

/// Appends an area that holds only this ROI.
ZORVANE_API void AddRect(std::vector<PD_MERGED_AREA_T_>& areas, int id, PD_ROI_INFO_T_& roi);

/// The box around both, with the type of `a`.
ZORVANE_API PD_AREA_T AddRect(PD_AREA_T a, PD_AREA_T b);

/// Adds the ROI to the first area on the same rows that is near and has room, or else as AddRect.
ZORVANE_API void MergeNeighborRect(std::vector<PD_MERGED_AREA_T_>& areas, int id,
                                   PD_ROI_INFO_T_& roi, int maxWidth, int maxCount, int maxGap);

/// Keeps the areas as horizontal bands in the order of y, split wherever a ROI begins or ends.
ZORVANE_API void MergeRect(std::vector<PD_MERGED_AREA_T_>& areas, int id, PD_ROI_INFO_T_& roi);

ZORVANE_API void PrintMRect(PD_MERGED_AREA_T_& area);

/// Appends a ROI for each line "index. (x,y,w,h)rowStep columns rows" of a text file; the last
/// three values are optional. A line with a negative size, a sub-grid or row step that the
/// descriptor cannot hold, or a number beyond 32 bits is logged and left out. False when the file
/// cannot be opened.
ZORVANE_API bool ReadROIFile(const char* path, PD_ROI_INFO_T_ defaults,
                             std::vector<PD_ROI_INFO_T_>& list);
