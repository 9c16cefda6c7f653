#include "vpu/wire/buffer_info.h"

#include "common/numeric.h"
#include "focus/raw10.h"

#include <algorithm>

namespace {

using Direction = PD_BUFFER_INFO::Direction;

constexpr uint32_t kPackedBytes = 1;
constexpr uint32_t kSampleBytes = 2;
constexpr Direction kUnused{0, 0, 0, 1, 0, 0};

int binned(int length, int binning)
{
    return binning > 1 ? static_cast<int>(zv::divideUp<int64_t>(length, binning)) : length;
}

/// Two 16-bit planes, one above the other.
Direction stackedPlanes(uint32_t width, uint32_t height, int binning)
{
    return {width, width, 2 * height, static_cast<uint32_t>(std::max(binning, 1)), width, height};
}

/// RAW10 rows of whole groups.
Direction packedPairs(int width, uint32_t height, uint32_t rowsPerRow)
{
    const auto bytes = static_cast<uint32_t>(focus::raw10Bytes(width));
    return {bytes, bytes, rowsPerRow * height, 1, static_cast<uint32_t>(width), height};
}

void raiseStride(Direction& direction, int minimum)
{
    direction.rawStride = std::max(static_cast<int>(direction.rawStride), minimum);
}

} // namespace

bool CalPDBuferInfo(int lrWidth, int lrHeight, int tbWidth, int tbHeight, int lrBin, int tbBin,
                    PD_RAW_PIXEL_FORMAT fmt, PD_BUFFER_INFO* info, int lrMinStride, int tbMinStride)
{
    const Direction lrPlanes = stackedPlanes(lrWidth, binned(lrHeight, lrBin), lrBin);
    const auto packed = [&](uint32_t buffers, uint32_t planes, uint32_t rowsPerRow) {
        if (lrWidth % 2 != 0 || tbWidth % 2 != 0) {
            return PD_BUFFER_INFO{};
        }
        const Direction lr = packedPairs(lrWidth, lrHeight, rowsPerRow);
        const Direction tb = planes == 2 ? packedPairs(tbWidth, tbHeight, rowsPerRow) : kUnused;
        return PD_BUFFER_INFO{kPackedBytes, kSampleBytes, buffers, planes, lr, tb, fmt};
    };

    *info = {};
    switch (fmt) {
    case PD_RAW_FMT_SPARSE:
    case PD_RAW_FMT_PLANES:
        *info = {kSampleBytes, kSampleBytes, 1, 1, lrPlanes, kUnused, fmt};
        break;
    case PD_RAW_FMT_PLANES_TWO_DIR:
        *info = {kSampleBytes, kSampleBytes, 2, 2, lrPlanes, kUnused, fmt};
        info->tb = stackedPlanes(binned(tbWidth, tbBin), tbHeight, tbBin);
        tbMinStride = binned(tbMinStride, tbBin);
        break;
    case PD_RAW_FMT_RAW10:
        *info = packed(1, 1, 1);
        break;
    case PD_RAW_FMT_RAW10_SHARED:
        *info = packed(1, 2, 2);
        break;
    case PD_RAW_FMT_RAW10_TWO_DIR:
        *info = packed(2, 2, 1);
        break;
    }
    if (!CheckPDBuferInfo(info)) {
        return false;
    }
    raiseStride(info->lr, lrMinStride);
    raiseStride(info->tb, tbMinStride);
    return true;
}

bool CheckPDBuferInfo(PD_BUFFER_INFO* info)
{
    return info && info->rawBytes != 0 && info->unpackedBytes != 0;
}
