// Resamples a row of each PD phase to an exact width, and writes normalised model-input pixels.
// It enlarges by linear interpolation and shrinks by averaging areas, both with weights in Q8.
//
// All index arithmetic is done once, in a table. A short window slides along the row in steps of
// four samples, and vector byte look-ups pick a *block* of four samples out of it at a time:
//
//   enlarging   window of 8    a block is the left neighbours of four pixels
//   shrinking   window of 16   a block is two taps of an even pixel and two of the next pixel
//
// The blocks served from one place of the window are a *group*. A sample's index r inside its
// window is stored as the offsets of its two bytes, 2r and 2r + 1.
#pragma once

#include "common/plane.h"

#include <zorvane/export.h>

#include <cstdint>

namespace ai {

inline constexpr int kResampleBlock = 4; ///< also the window's step
inline constexpr int kResampleBits = 8;
inline constexpr int kEnlargingWindow = 8;
inline constexpr int kShrinkingWindow = 16;

} // namespace ai

/// Sample is unsigned short.
template <class Sample>
class ZORVANE_API BilinearLookUpTable4SIMD {
public:
    enum Mode : int32_t { kShrinking = -1, kEmpty = 0, kEnlarging = 1 };

    /// Builds the table that the widths call for; a failure is logged and leaves it empty.
    bool init(int src_w, int src_h, int dst_w, int dst_h);

    /// The pixels are spread from sample 0 to sample src_w - 2. False for a factor so large (about
    /// 255) that a group's count overflows. The kernels expect blocks of 4.
    bool initUp(int src_w, int src_h, int dst_w, int dst_h, int blockSize);

    /// For single rows, and ratios up to 5 less than the window's width.
    bool initDown(int src_w, int src_h, int dst_w, int dst_h, int windowWidth);

    /// Fills the X tables for enlarging; false when the groups do not fit.
    bool gen_index_tbl_x_axis(uint8_t* indexBytes, uint16_t* fractions, uint8_t* groups,
                              int groupCap, int& groupNum, int src_w, int dst_w, int fractionBits,
                              int blockSize);

    void release();

    // The kernels take one whole row per call, with `group` 0, and advance the four positions.
    // Channels 0 and 1 of a pixel become A and B, as (value in Q8) x scale + offset. False, with
    // nothing written, for a table of the other direction or an unsuitable channel count. They
    // read the table and the rows, and write only `dst`; inside the library, upsampleXOnly and
    // downsampleXOnly below take both as const.

    bool UpsampleXOnlyFP16Ch4(int src_w, int dst_w, int channels, float scale, float offset,
                              Sample*& srcA, Sample*& srcB, _Float16*& dst, int& group);
    bool UpsampleXOnlyFP32Ch2(int src_w, int dst_w, int channels, float scale, float offset,
                              Sample*& srcA, Sample*& srcB, float*& dst, int& group);

    /// T is float or _Float16. Needs a row of at least 16 samples; leaves other channels alone.
    template <class T>
    bool DownsampleXOnly(int src_w, int dst_w, int channels, float scale, float offset,
                         Sample*& srcA, Sample*& srcB, T*& dst, int& group);

    zv::Array<uint16_t> mXFrac; ///< Q8: a fraction per pixel, or a weight per tap
    zv::Array<uint16_t> mYFrac; ///< Q8, per row; enlarging only
    zv::Array<uint8_t> mXIdx;   ///< two bytes per pixel or tap
    zv::Array<uint16_t> mYIdx;  ///< source row, per row; enlarging only
    int32_t mGroupCap = 0;
    zv::Array<uint8_t> mGroups; ///< blocks per group
    int32_t mGroupNum = 0;
    int32_t mSrcW = 0, mDstW = 0, mSrcH = 0, mDstH = 0; ///< enlarging only
    int32_t mTaps = 0;                                  ///< per pixel, even; shrinking only
    int32_t mDstWEven = 0;                              ///< shrinking only
    Mode mMode = kEmpty;
};

namespace ai {

using Resampler = BilinearLookUpTable4SIMD<unsigned short>;

/// What the table's two enlarging kernels do, for float or _Float16 and any number of channels.
template <class T>
bool upsampleXOnly(const Resampler& table, int src_w, int dst_w, int channels, float scale,
                   float offset, const uint16_t*& srcA, const uint16_t*& srcB, T*& dst, int& group);

/// What the table's shrinking kernel does.
template <class T>
bool downsampleXOnly(const Resampler& table, int src_w, int dst_w, int channels, float scale,
                     float offset, const uint16_t*& srcA, const uint16_t*& srcB, T*& dst,
                     int& group);

} // namespace ai
