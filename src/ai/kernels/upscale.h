// Enlarges images of interleaved channels by two: every other pixel is the mean of its neighbours,
// and the last one is repeated. Strides count samples of the image's own type.
#pragma once

#include <zorvane/export.h>

#include <cstdint>

namespace AIAFUtils {

/// Cuts a rectangle out, doubles it along each axis on which it then still fits, and tiles the
/// destination with it. `scale_x` and `scale_y` receive the factors: 2, 1, or 0 for no fit.
///
/// S and D are both uint8_t, float or _Float16; or uint8_t and float, which maps 0..255 to -1..1.
template <class S, class D>
ZORVANE_API bool CropAndUpscalePow2(int x, int y, int w, int h, int src_w, int src_h, int channels,
                                    int src_stride, S* src, int dst_w, int dst_h, int dst_channels,
                                    int dst_stride, D* dst, float& scale_x, float& scale_y);

/// Double the width of an image at least 8 pixels wide; the destination must be 2w x h.
ZORVANE_API bool UpscalePow2_2x1_ch4(int w, int h, int src_stride, uint8_t* src, int dst_w,
                                     int dst_h, int dst_stride, uint8_t* dst);
ZORVANE_API bool UpscalePow2_2x1_ch2(int w, int h, int src_stride, uint8_t* src, int dst_w,
                                     int dst_h, int dst_stride, uint8_t* dst);

} // namespace AIAFUtils
