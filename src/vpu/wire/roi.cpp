#include "vpu/wire/roi.h"

#include "common/files.h"
#include "vpu/wire/log.h"

#include <cstdio>

namespace {

using Area = PD_MERGED_AREA_T_;

/// The area of one ROI between the rows `top` and `bottom`.
Area bandOf(int id, const PD_ROI_INFO_T_& roi, int top, int bottom)
{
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
    return std::max(area.x + area.w, roi.x + roi.w) - std::min(area.x, roi.x);
}

void join(Area& area, int id, const PD_ROI_INFO_T_& roi)
{
    area.rois.push_back(static_cast<uint8_t>(id));
    area.w = spanWith(area, roi);
    area.x = std::min(area.x, roi.x);
    area.widthSum += roi.w;
}

/// Makes two bands of one, the second beginning at `row`.
void split(std::vector<Area>& bands, size_t index, int row)
{
    Area lower = bands[index];
    bands[index].h = row - lower.y;
    lower.h -= bands[index].h;
    lower.y = row;
    bands.insert(bands.begin() + static_cast<ptrdiff_t>(index) + 1, std::move(lower));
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
        const bool hasRoom = area.widthSum <= maxWidth && std::ssize(area.rois) < maxCount &&
                             spanWith(area, roi) <= maxWidth;
        const int gap = std::max(area.x - (roi.x + roi.w), roi.x - (area.x + area.w));
        return sameRows && hasRoom && gap <= maxGap;
    };
    if (const auto area = std::ranges::find_if(areas, takesRoi); area != areas.end()) {
        join(*area, id, roi);
    } else {
        AddRect(areas, id, roi);
    }
}

void MergeRect(std::vector<Area>& areas, int id, PD_ROI_INFO_T_& roi)
{
    const int bottom = roi.y + roi.h;
    int row = roi.y; // the first that has no band yet
    for (size_t i = 0; i < areas.size() && row < bottom; ++i) {
        const int bandTop = areas[i].y;
        const int bandBottom = bandTop + areas[i].h;
        if (row < bandTop) {
            const int end = std::min(bottom, bandTop);
            areas.insert(areas.begin() + static_cast<ptrdiff_t>(i), bandOf(id, roi, row, end));
            row = end;
        } else if (row == bandTop) {
            if (bottom < bandBottom) {
                split(areas, i, bottom);
            }
            join(areas[i], id, roi);
            row = bandBottom;
        } else if (row < bandBottom) {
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
    for (char line[kLineBytes]; std::fgets(line, sizeof line, file.get());) {
        PD_ROI_INFO_T_ roi = defaults;
        roi.gridColumns = roi.gridRows = 1;
        int index = 0;
        int rowStep = 0;
        if (std::sscanf(line, "%d. (%d,%d,%d,%d)%d %d %d", &index, &roi.x, &roi.y, &roi.w, &roi.h,
                        &rowStep, &roi.gridColumns, &roi.gridRows) < kRequiredValues) {
            continue;
        }
        roi.rowsTaken = rowStep >= 2 ? 1 : 0;
        roi.rowsSkipped = rowStep >= 2 ? rowStep - 1 : 0;
        list.push_back(roi);
    }
    return true;
}
