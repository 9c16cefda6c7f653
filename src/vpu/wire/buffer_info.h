// How the PD data of one sensor configuration lies in the buffers that the processor is handed.
//
// Each direction, left/right (LR) and top/bottom (TB), has a raw buffer and an unpacked 16-bit
// plane size; the gain map holds one entry per unpacked sample.
#pragma once

#include <zorvane/export.h>

#include <cstddef>
#include <cstdint>

/// Values without a name have no layout.
enum PD_RAW_PIXEL_FORMAT : int32_t {
    PD_RAW_FMT_SPARSE = 0,          ///< 16-bit; the left plane, then the right
    PD_RAW_FMT_RAW10 = 1,           ///< packed pairs, one direction
    PD_RAW_FMT_RAW10_SHARED = 3,    ///< packed pairs, two directions in one buffer
    PD_RAW_FMT_RAW10_TWO_DIR = 5,   ///< packed pairs, a buffer per direction
    PD_RAW_FMT_PLANES_TWO_DIR = 16, ///< 16-bit planes, a buffer per direction
    PD_RAW_FMT_PLANES = 17,         ///< 16-bit planes, one direction
};

namespace wire {

/// The directions of a dual-pixel format, also of those without a layout; 0 for any other format.
constexpr int directionCount(int format)
{
    if (format == PD_RAW_FMT_RAW10 || format == PD_RAW_FMT_PLANES) {
        return 1;
    }
    const bool packed = format > PD_RAW_FMT_RAW10 && format <= PD_RAW_FMT_RAW10_TWO_DIR;
    return packed || format == PD_RAW_FMT_PLANES_TWO_DIR ? 2 : 0;
}

} // namespace wire

/// All zero: no valid layout.
struct PD_BUFFER_INFO {
    struct Direction {
        uint32_t rawWidth;  ///< raw elements
        uint32_t rawStride; ///< raw elements
        uint32_t rawHeight; ///< rows
        uint32_t binning;   ///< at least 1
        uint32_t width;     ///< of an unpacked plane, samples
        uint32_t height;
    };

    uint32_t rawBytes;      ///< per raw element: 1 for packed data, 2 for 16-bit data
    uint32_t unpackedBytes; ///< per unpacked sample and per gain entry
    uint32_t rawBuffers;    ///< 1 or 2
    uint32_t planes;        ///< unpacked planes, 1 or 2
    Direction lr;
    Direction tb;
    PD_RAW_PIXEL_FORMAT format;
};

static_assert(sizeof(PD_BUFFER_INFO) == 17 * 4 && offsetof(PD_BUFFER_INFO, lr) == 4 * 4);
static_assert(offsetof(PD_BUFFER_INFO, tb) == 10 * 4 && offsetof(PD_BUFFER_INFO, format) == 16 * 4);

/// Sizes are those of the planes before binning; a minimum stride of -1 sets none. A layout that is
/// refused leaves the record all zero.
ZORVANE_API bool CalPDBuferInfo(int lrWidth, int lrHeight, int tbWidth, int tbHeight, int lrBin,
                                int tbBin, PD_RAW_PIXEL_FORMAT fmt, PD_BUFFER_INFO* info,
                                int lrMinStride, int tbMinStride);

ZORVANE_API bool CheckPDBuferInfo(PD_BUFFER_INFO* info);
