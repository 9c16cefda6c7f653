// The formats of the caller's PD buffer. In all of them the right phase comes first.
#include "dual/host_buffer.h"

#include "common/files.h"
#include "common/numeric.h"
#include "common/properties.h"
#include "common/records.h"
#include "dual/settings.h"
#include "focus/raw10.h"
#include "platform/device.h"

#include <algorithm>

namespace dual {
namespace {

using Samples = zv::Plane<uint16_t>;

constexpr size_t kFrameDumpBytes = 3810240;
constexpr mode_t kOpenToAll = 0777;

/// The row length in 16-bit samples.
int samplesPerRow(const HostBuffer& buffer)
{
    return buffer.format.stride / static_cast<int>(sizeof(uint16_t));
}

/// What a buffer is known to hold.
struct Extent {
    int columns = 0; ///< PD samples
    int rows = 0;
    size_t bytes = 0;
};

Extent extentOf(const HostBuffer& buffer)
{
    const int rows = std::min(buffer.height, buffer.format.height);
    const int stride = buffer.format.stride;
    const size_t wideRows = zv::area(samplesPerRow(buffer), rows) * sizeof(uint16_t);
    switch (buffer.format.format) {
    case kInterleaved:
        return {samplesPerRow(buffer) / 2, rows, wideRows};
    case kPlanar:
        return {samplesPerRow(buffer), rows, 2 * wideRows};
    case kRaw10:
    case kRaw10Alt:
        return {focus::raw10WholePairs(stride), rows, zv::area(stride, rows)};
    case kPairPerGroup:
        return {buffer.width, rows, zv::area(buffer.width, rows) * focus::kRaw10GroupBytes};
    default:
        return {};
    }
}

ZV_VECTORISED void deinterleave(zv::Plane<const uint16_t> pairs, Samples first, Samples second)
{
    for (int y = 0; y < first.height; ++y) {
        const uint16_t* __restrict from = pairs[y];
        uint16_t* __restrict even = first[y];
        uint16_t* __restrict odd = second[y];
        for (ptrdiff_t x = 0; x < first.width; ++x) {
            even[x] = from[2 * x];
            odd[x] = from[2 * x + 1];
        }
    }
}

void unpackPairPerGroup(const HostBuffer& buffer, const PD_AREA_T& block, Samples first,
                        Samples second)
{
    for (int y = 0; y < block.i4H; ++y) {
        const uint8_t* group =
            static_cast<const uint8_t*>(buffer.data) +
            (zv::area(buffer.width, block.i4Y + y) + block.i4X) * focus::kRaw10GroupBytes;
        for (int x = 0; x < block.i4W; ++x, group += focus::kRaw10GroupBytes) {
            first[y][x] = focus::raw10Pixel(group, 0);
            second[y][x] = focus::raw10Pixel(group, 1);
        }
    }
}

} // namespace

bool HostBuffer::extract(const PD_AREA_T& block, uint16_t* left, uint16_t* right) const
{
    const Extent extent = extentOf(*this);
    if (format.format < kInterleaved || format.format > kPairPerGroup) {
        LOGE_IN(kLog, "extractPDPixel", "PD buffer format %d is not supported", format.format);
        return false;
    }
    const auto [x, y, w, h, type] = block;
    if (!zv::fitsInside(block, extent.columns, extent.rows)) {
        LOGE_IN(kLog, "extractPDPixel",
                "PD block x:%d, y:%d, w:%d, h:%d is outside the PD buffer (%d, %d)", x, y, w, h,
                extent.columns, extent.rows);
        return false;
    }

    const Samples first{right, w, h};
    const Samples second{left, w, h};
    const zv::Plane<const uint16_t> wide{static_cast<const uint16_t*>(data), samplesPerRow(*this),
                                         extent.rows};
    switch (format.format) {
    case kInterleaved:
        deinterleave(wide.crop(2 * x, y, 2 * w, h), first, second);
        break;
    case kPlanar:
        zv::copyPlane(wide.crop(x, y, w, h), first);
        zv::copyPlane(wide.crop(x, extent.rows + y, w, h), second);
        break;
    case kPairPerGroup:
        unpackPairPerGroup(*this, block, first, second);
        break;
    default:
        focus::unpackRaw10(static_cast<const uint8_t*>(data) + zv::area(format.stride, y),
                           format.stride, first, second, x);
    }
    return true;
}

void HostBuffer::dump(const PD_AREA_T& block, const uint16_t* left, const uint16_t* right) const
{
    const auto dumpBuffer = [this](const std::string& path, size_t bytes) {
        zv::writeDump(path, data, std::min(bytes, extentOf(*this).bytes));
    };
    if (zv::intProperty("vendor.dump.pd.enable", 0) != 0) {
        dumpBuffer("/sdcard/pd_vc.raw", kFrameDumpBytes);
    }
    if (gDualPdCaliDumpEnable == 0) {
        return;
    }

    const int step = gDualPdDumpStep++;
    const auto [x, y, w, h, type] = block;
    const int binX = format.binning_factor_x;
    const int binY = format.binning_factor_y;
    const std::string folder =
        zv::format("/sdcard/ROI_%d_%d_%d_%d/", x * binX, y * binY, w * binX, h * binY);
    const auto path = [&](const char* name, int columns, int rows) {
        return zv::format("%sstep%02d_%s_%d_%d.raw", folder.c_str(), step, name, columns, rows);
    };
    if (const int result = zv::device::makeFolder(folder.c_str(), kOpenToAll); result != 0) {
        LOGV(kLog, "[extractPDPixel] fail to mkdir %s (%d)", folder.c_str(), result);
    } else {
        zv::writeDump(path("imR", w, h), right, zv::area(w, h) * sizeof(uint16_t));
        zv::writeDump(path("imL", w, h), left, zv::area(w, h) * sizeof(uint16_t));
        dumpBuffer(path("im", samplesPerRow(*this), height),
                   zv::area(samplesPerRow(*this), height) * sizeof(uint16_t));
    }
    LOGV(kLog, "[extractPDPixel] dump data");
}

} // namespace dual
