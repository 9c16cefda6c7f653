/*
 * Enlarges images row by row first and fills the gaps between the rows afterwards.
 * CropAndUpscalePow2 checks the rectangle, picks a factor for each axis, writes the source rows
 * through enlargeRow into a block at the top left, lets fillOddRows average the rows left out, and
 * has tile repeat the block over the destination. The two UpscalePow2_2x1 functions use only the
 * row step, through doubleWidth. Samples change type in the row step, so the later steps work on
 * the destination's type alone.
 */
#include "ai/kernels/upscale.h"

#include "ai/kernels/half.h"
#include "ai/kernels/phases.h"
#include "common/numeric.h"
#include "common/plane.h"

namespace AIAFUtils {
namespace {

using ai::Half;

/// The least width that the 8-bit kernels for two and four channels accept.
constexpr int kLeastDoubledWidth = 8;

/// 2 / 255: bytes map to -1..1.
constexpr float kByteStep = 0.007843138F;

template <class D, class S>
D converted(const S& sample)
{
    if constexpr (std::is_same_v<S, D>) {
        return sample;
    } else {
        return static_cast<float>(sample) * kByteStep - 1;
    }
}

// Mixed types are averaged before the mapping, so bytes 1 and 2 keep their 1.5. A sum of halves is
// rounded to half precision before it is halved, and the result again. Byte means are taken in int
// and round up: 1 and 2 give (1 + 2 + 1) >> 1 = 2.
template <class D, class S>
D mean(const S& a, const S& b)
{
    if constexpr (!std::is_same_v<S, D>) {
        return static_cast<float>((a + b) * 0.5 * kByteStep - 1);
    } else if constexpr (std::is_same_v<D, Half>) {
        return ai::toHalf(ai::toFloat(ai::toHalf(ai::toFloat(a) + ai::toFloat(b))) * 0.5F);
    } else if constexpr (std::is_same_v<D, float>) {
        return (a + b) * 0.5F;
    } else {
        return static_cast<D>((a + b + 1) >> 1);
    }
}

/// Count is int or, so that the loop vectorises, a std::integral_constant.
template <class S, class D, class Count>
ZV_VECTORISED void doubleRow(const S* source, int width, Count channelCount, D* __restrict row)
{
    // The width must be at least 1, or the closing loop would index before the row. Pixels A B C
    // become A, AB, B, BC, C, C, where AB is the mean of A and B.
    const ptrdiff_t channels = channelCount;
    const ptrdiff_t last = width - 1;
    for (ptrdiff_t x = 0; x < last; ++x) {
        for (ptrdiff_t c = 0; c < channels; ++c) {
            const ptrdiff_t i = x * channels + c;
            row[2 * x * channels + c] = converted<D>(source[i]);
            row[(2 * x + 1) * channels + c] = mean<D>(source[i], source[i + channels]);
        }
    }
    for (ptrdiff_t c = 0; c < channels; ++c) {
        row[2 * last * channels + c] = row[(2 * last + 1) * channels + c] =
            converted<D>(source[last * channels + c]);
    }
}

template <class S, class D>
void enlargeRow(const S* source, int width, int channels, int factor, D* row)
{
    if (factor == 1) {
        std::transform(source, source + ptrdiff_t{width} * channels, row,
                       [](const S& sample) { return converted<D>(sample); });
        return;
    }
    switch (channels) {
    case 1:
        return doubleRow(source, width, std::integral_constant<int, 1>{}, row);
    case 2:
        return doubleRow(source, width, std::integral_constant<int, 2>{}, row);
    case 4:
        return doubleRow(source, width, std::integral_constant<int, 4>{}, row);
    default:
        return doubleRow(source, width, channels, row);
    }
}

template <class D>
ZV_VECTORISED void meanRow(const D* above, const D* below, int count, D* __restrict row)
{
    for (int i = 0; i < count; ++i) {
        row[i] = mean<D>(above[i], below[i]);
    }
}

// Needs the even rows filled and an even height of at least 2. Of four rows, row 1 becomes the
// mean of rows 0 and 2, while row 3 has nothing below it and copies row 2.
template <class D>
void fillOddRows(zv::Plane<D> block)
{
    for (int y = 1; y < block.height - 1; y += 2) {
        meanRow(block[y - 1], block[y + 1], block.width, block[y]);
    }
    std::copy_n(block[block.height - 2], block.width, block[block.height - 1]);
}

/// Repeats the `width` x `height` samples at the top left over the whole image.
template <class D>
void tile(zv::Plane<D> image, int width, int height)
{
    for (int y = 0; y < image.height; ++y) {
        if (y < height) {
            ai::repeat(image[y], width, image.width);
        } else {
            // The row `height` above already spans the full width, so copying it repeats the block
            // downwards, cut off wherever the image ends.
            std::copy_n(image[y - height], image.width, image[y]);
        }
    }
}

// `size` must not be 0. A size of 100 gives 0 in a room of 99, 1 in 150, 2 in 250 and still 2 in
// 350.
int factorToFit(int size, int room)
{
    return std::clamp(room / size, 0, 2);
}

// The width of these planes counts pixels, and the channels are applied in the row step;
// CropAndUpscalePow2 builds planes whose width counts samples.
bool doubleWidth(zv::Plane<const uint8_t> source, zv::Plane<uint8_t> destination, int channels)
{
    if (source.width < kLeastDoubledWidth || destination.width != int64_t{2} * source.width ||
        destination.height != source.height) {
        return false;
    }
    for (int y = 0; y < source.height; ++y) {
        enlargeRow(source[y], source.width, channels, 2, destination[y]);
    }
    return true;
}

} // namespace

template <class S, class D>
bool CropAndUpscalePow2(int x, int y, int w, int h, int src_w, int src_h, int channels,
                        int src_stride, S* src, int dst_w, int dst_h, int dst_channels,
                        int dst_stride, D* dst, float& scale_x, float& scale_y)
{
    // A rectangle outside the source returns before the scales are written, whereas the refusals
    // further down leave the factors in them. The 64-bit sums keep x + w and y + h from
    // overflowing.
    if (x < 0 || y < 0 || w < 1 || h < 1 || int64_t{x} + w > src_w || int64_t{y} + h > src_h) {
        return false;
    }
    const int fx = factorToFit(w, dst_w);
    const int fy = factorToFit(h, dst_h);
    scale_x = static_cast<float>(fx);
    scale_y = static_cast<float>(fy);
    const bool tooNarrow = std::is_same_v<D, uint8_t> && (channels == 2 || channels == 4) &&
                           fx == 2 && w < kLeastDoubledWidth;
    if (channels != dst_channels || channels < 1 || fx == 0 || fy == 0 || tooNarrow) {
        return false;
    }

    const zv::Plane<const S> source{src, src_w * channels, src_h, src_stride};
    const zv::Plane<D> image{dst, dst_w * channels, dst_h, dst_stride};
    const zv::Plane<D> block = image.crop(0, 0, fx * w * channels, fy * h);
    for (int row = 0; row < h; ++row) {
        // With fy at 2 this fills rows 0, 2, 4 and so on, which fillOddRows relies on.
        enlargeRow(source[y + row] + x * channels, w, channels, fx, block[row * fy]);
    }
    if (fy == 2) {
        fillOddRows(block);
    }
    tile(image, block.width, block.height);
    return true;
}

// The template's body is visible only in this source file, so callers can link just to the type
// pairs instantiated below.
#define INSTANTIATE(S, D)                                                                          \
    template bool CropAndUpscalePow2(int, int, int, int, int, int, int, int, S*, int, int, int,    \
                                     int, D*, float&, float&);
INSTANTIATE(uint8_t, uint8_t)
INSTANTIATE(uint8_t, float)
INSTANTIATE(float, float)
INSTANTIATE(Half, Half)

bool UpscalePow2_2x1_ch4(int w, int h, int src_stride, uint8_t* src, int dst_w, int dst_h,
                         int dst_stride, uint8_t* dst)
{
    return doubleWidth({src, w, h, src_stride}, {dst, dst_w, dst_h, dst_stride}, 4);
}

bool UpscalePow2_2x1_ch2(int w, int h, int src_stride, uint8_t* src, int dst_w, int dst_h,
                         int dst_stride, uint8_t* dst)
{
    return doubleWidth({src, w, h, src_stride}, {dst, dst_w, dst_h, dst_stride}, 2);
}

} // namespace AIAFUtils
