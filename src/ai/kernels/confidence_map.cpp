/*
 * Turns an image into a byte map of 0 to 100 and, separately, sums weighted bytes over a
 * rectangle. The gradient kernels first pass over the whole image for its mean, because the
 * gradients of its rows are then scaled by that mean. The noise kernel clears the map, filters
 * every second row into two frequency bands and compares their amplitudes. Each kernel ends in the
 * same thinning, unless its gate has already cleared the map. Source and map must not overlap,
 * since the map is written while source rows are still to be read.
 */
#include "ai/kernels/confidence_map.h"

#include "ai/kernels/half.h"
#include "common/numeric.h"
#include "common/plane.h"
#include "common/records.h"

#include <array>
#include <cmath>
#include <vector>

namespace AIAFUtils {
namespace {

using Map = zv::Plane<uint8_t>;
using zv::kMaxConfidence;

/// Columns on each side that lack a neighbour.
constexpr int kMargin = 2;

constexpr float kLeastGate = 5;

/// The confidence of a gradient as large as the image's mean, before it is limited.
constexpr int kGradientGain = 384;

/// From samples shifted to 0..2, to the scale of bytes.
constexpr float kByteScale = 127.5F;

/// Channel 0 of one row.
template <class T>
struct Row {
    const T* samples;
    ptrdiff_t channels;

    const T& operator[](int x) const { return samples[x * channels]; }
};

template <class T>
struct Image {
    const T* samples;
    int width;
    int height;
    int channels;
    int stride;

    Row<T> operator[](int y) const
    {
        // The row is widened before the multiplication, so the offset of a large image does not
        // overflow an int. The stride is in pixels, hence the factor for the channels.
        return {samples + ptrdiff_t{y} * stride * channels, channels};
    }
};

// Works on whole strides, so the bytes between the width and the stride are cleared too. Limiting
// the start keeps the fill from running past the end of the map.
void clearFrom(Map map, size_t start)
{
    const size_t size = zv::area(map.stride, map.height);
    std::fill(map.data + std::min(start, size), map.data + size, 0);
}

void clearMargins(uint8_t* row, int width)
{
    // Limiting the count to the width keeps both indices inside a narrow row: a width of 1 clears
    // row[0] alone, and a width of 3 clears the middle column twice.
    for (int i = 0; i < std::min(kMargin, width); ++i) {
        row[i] = row[width - 1 - i] = 0;
    }
}

// Works in place from the top left. With a stride no less than the width, a pixel's new position
// is never behind its old one, so no write destroys a pixel that is still to be read. With dx and
// dy of 2 and a stride of 8, the pixel at row 1, column 1 of the result goes to byte 5 and comes
// from byte 18.
void thinOut(Map map, int dx, int dy)
{
    if (dx == 1 && dy == 1) {
        return;
    }
    // Must come before the divisions below, which a step of 0 would break.
    if (dx < 1 || dy < 1) {
        clearFrom(map, 0);
        return;
    }
    // The divisions drop an incomplete last step: a width of 7 with a dx of 2 keeps columns 0, 2
    // and 4.
    const Map thin{map.data, map.width / dx, map.height / dy, map.stride / dx};
    for (int y = 0; y < thin.height; ++y) {
        for (int x = 0; x < thin.width; ++x) {
            thin[y][x] = map[y * dy][x * dx];
        }
    }
    clearFrom(map, zv::area(thin.stride, thin.height));
}

// The gradient of bytes

ZV_VECTORISED int meanOf(const Image<uint8_t>& image)
{
    uint64_t sum = 0;
    for (int y = 0; y < image.height; ++y) {
        const Row<uint8_t> row = image[y];
        // A 32-bit sum holds a row of more than 16 million bytes and is cheaper to vectorise than
        // a 64-bit one; the total over the rows needs the wider type.
        uint32_t rowSum = 0;
        for (int x = 0; x < image.width; ++x) {
            rowSum += row[x];
        }
        sum += rowSum;
    }
    return static_cast<int>(zv::divide(sum, zv::area(image.width, image.height)));
}

/// Up to this column a rounded reciprocal stands in for the division, in blocks of eight columns.
/// The two can differ by one.
int reciprocalEnd(int width, int channels)
{
    constexpr int kBlock = 8;
    const bool inBlocks = width >= 2 * kBlock && (channels == 1 || channels == 2 || channels == 4);
    // A width of 100 gives 2 + 11 * 8 = 90, and the plain division takes columns 90 to 97. One
    // block is always held back, so the end stays left of the right margin.
    return kMargin + (inBlocks ? (width / kBlock - 1) * kBlock : 0);
}

ZV_VECTORISED void rateGradient(Row<uint8_t> row, int width, int mean, uint8_t* __restrict out)
{
    constexpr int kReciprocalBits = 7;
    const auto gradient = [row](int x) {
        return std::abs(row[x + 2] + 2 * row[x + 1] - 2 * row[x - 1] - row[x - 2]);
    };
    // The gain divided by the mean, with 7 fractional bits. A mean of 100 gives 49152 / 100,
    // rounded to 492; a gradient of 19 then rates 19 * 492 >> 7 = 73.
    const int reciprocal = zv::divideRounded(kGradientGain << kReciprocalBits, mean);
    const int split = reciprocalEnd(width, static_cast<int>(row.channels));
    for (int x = kMargin; x < split; ++x) {
        // The limit has to come before the value is stored in a byte, where 300 would turn into
        // 44.
        out[x] = std::min((gradient(x) * reciprocal) >> kReciprocalBits, kMaxConfidence);
    }
    for (int x = split; x < width - kMargin; ++x) {
        out[x] = std::min(zv::divide(gradient(x) * kGradientGain, mean), kMaxConfidence);
    }
}

// The gradient of floating-point samples

/// The mean once the samples are shifted from -1..1 to 0..2.
template <class T>
float shiftedMeanOf(const Image<T>& image)
{
    float sum = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            sum += ai::toFloat(image[y][x]);
        }
    }
    const size_t count = zv::area(image.width, image.height);
    // An empty image counts as one of zeros, whose shifted mean is 1, so there is no division by
    // zero.
    return count == 0 ? 1 : sum / static_cast<float>(count) + 1;
}

template <class T>
ZV_VECTORISED void rateShiftedGradient(Row<T> row, int width, float gain, uint8_t* __restrict out)
{
    // The shift is rounded to the samples' own precision.
    const auto shifted = [row](int x) {
        // The weights of the gradient add up to 0, so an exact shift would cancel out. The
        // rounding does not: a _Float16 of 0.0001 becomes exactly 1 here, and detail that fine
        // vanishes from the gradient.
        return ai::toFloat(ai::fromFloat<T>(ai::toFloat(row[x]) + 1));
    };
    for (int x = kMargin; x < width - kMargin; ++x) {
        const float gradient =
            shifted(x + 2) + 2 * shifted(x + 1) - 2 * shifted(x - 1) - shifted(x - 2);
        // Limited first, because converting a float outside a byte's range is undefined. With a
        // shifted mean of 1 the gain is 384, and a gradient of 0.25 rates 96.
        out[x] = static_cast<uint8_t>(zv::limit(gain * std::abs(gradient), 0, kMaxConfidence));
    }
}

// The share of noise

/// A second-order Butterworth high-pass filter, fed with second differences.
struct HighPass {
    float b, a1, a2;

    float step(float difference, float previous, float beforeThat) const
    {
        // The feedback terms are added, so a1 and a2 already carry their signs. Samples
        // alternating between 1 and -1 have differences of 4 in size, and the upper band passes
        // them unchanged: 4 * 0.29289 / (1 + 0.17157) = 1.
        return b * difference + a1 * previous + a2 * beforeThat;
    }
};

constexpr HighPass kUpperBand{0.29289323F, 2.7755576e-16F, -0.17157288F}; ///< from Nyquist / 2
constexpr HighPass kBroadBand{0.9780305F, 1.9555782F, -0.9565437F};       ///< from Nyquist / 100

float secondDifference(const float* three)
{
    return (three[0] + three[2]) - (three[1] + three[1]);
}

/// Filters forwards and then backwards, so that nothing is delayed. The margins of `out` are state.
void filterBothWays(const HighPass& filter, std::span<const float> samples,
                    std::span<float> forward, std::span<float> out)
{
    // The last column with two neighbours on its right. The row needs at least five samples for
    // the passes to have a column to work on, which the caller checks.
    const auto last = static_cast<int>(samples.size()) - 1 - kMargin;
    forward[0] = forward[1] = samples[kMargin];
    for (int x = kMargin; x <= last; ++x) {
        forward[x] = filter.step(secondDifference(&samples[x - 2]), forward[x - 1], forward[x - 2]);
    }
    // The backward pass starts from the end of the forward one: two repeated values complete its
    // first differences, and two more serve as its earlier results.
    forward[last + 1] = forward[last + 2] = out[last + 1] = out[last + 2] = forward[last];
    for (int x = last; x >= kMargin; --x) {
        out[x] = filter.step(secondDifference(&forward[x]), out[x + 1], out[x + 2]);
    }
}

/// 100 without any of the upper band, and 0 once it has half the broad band's amplitude.
uint8_t rateNoise(float upper, float broad, float gain)
{
    constexpr float kLeastAmplitude = 1e-6F;
    constexpr float kDoubtful = 20;
    constexpr float kStrongSignal = 20;
    // The small addend avoids 0 / 0; where both bands are 0 the share is 0 and the pixel rates
    // 100. A share of 0.25 rates 50.
    const float share = std::abs(upper) / (std::abs(broad) + kLeastAmplitude);
    const float confidence =
        zv::limit((1 - share) * (2 * kMaxConfidence) - kMaxConfidence, 0, kMaxConfidence);
    // A low rating is halved if the signal is strong after the gain. With a gain of 64, a broad
    // band above 0.3125 counts as strong, and a share of 0.45 drops from 10 to 5.
    const bool halved = confidence < kDoubtful && gain * std::abs(broad) > kStrongSignal;
    return static_cast<uint8_t>(halved ? confidence / 2 : confidence);
}

template <class T>
void rateNoise(const Image<T>& image, float gain, Map map)
{
    std::vector<float> storage(zv::area(image.width, 4));
    const zv::Plane<float> work{storage.data(), image.width, 4};
    const auto [samples, forward, upper, broad] =
        std::array{work.row(0), work.row(1), work.row(2), work.row(3)};
    for (int y = 0; y < image.height; y += 2) {
        for (int x = 0; x < image.width; ++x) {
            samples[x] = ai::toFloat(image[y][x]);
        }
        // Both calls use `forward` as scratch space, so its content does not outlive either of
        // them.
        filterBothWays(kUpperBand, samples, forward, upper);
        filterBothWays(kBroadBand, samples, forward, broad);
        for (int x = kMargin; x < image.width - kMargin; ++x) {
            map[y][x] = rateNoise(upper[x], broad[x], gain);
        }
        // The last row of an odd height has no row below to receive the copy.
        if (y + 1 < image.height) {
            std::copy_n(map[y], map.width, map[y + 1]);
        }
    }
}

} // namespace

void GetConfMapU8toU8(uint8_t* src, uint8_t* dst, int h, int w, int channels, int stride, int& mean,
                      float gate, int dx, int dy)
{
    const Map map{dst, w, h, stride};
    if (gate < kLeastGate) {
        clearFrom(map, 0);
        return;
    }
    const Image<uint8_t> image{src, w, h, channels, stride};
    mean = meanOf(image);
    for (int y = 0; y < h; ++y) {
        clearMargins(map[y], w);
        rateGradient(image[y], w, mean, map[y]);
    }
    thinOut(map, dx, dy);
}

template <class T>
void GetConfMapFPtoU8(T* src, uint8_t* dst, int h, int w, int channels, int stride, int& mean,
                      float gate, int dx, int dy)
{
    constexpr float kLeastMean = 1.0F / 256;
    const Map map{dst, w, h, stride};
    if (gate < kLeastGate) {
        clearFrom(map, 0);
        return;
    }
    const Image<T> image{src, w, h, channels, stride};
    const float shiftedMean = shiftedMeanOf(image);
    // The reported mean is truncated, so samples averaging 0 give 127, while the gain below uses
    // the exact value. Its lower bound keeps an image of -1 throughout from dividing by zero.
    mean = zv::truncate(shiftedMean * kByteScale);
    for (int y = 0; y < h; ++y) {
        clearMargins(map[y], w);
        rateShiftedGradient(image[y], w, kGradientGain / std::max(shiftedMean, kLeastMean), map[y]);
    }
    thinOut(map, dx, dy);
}

template <class T>
void GetConfSNRMapFPtoU8(T* src, uint8_t* dst, int h, int w, int channels, int stride, int& mean,
                         float /*gate*/, int dx, int dy)
{
    constexpr float kAmplitudeGain = 256;
    const Map map{dst, w, h, stride};
    // Needed before the filters run, because they leave the side columns unwritten and a row of
    // four columns or fewer is not rated at all.
    clearFrom(map, 0);
    const Image<T> image{src, w, h, channels, stride};
    const float byteMean = shiftedMeanOf(image) * kByteScale;
    mean = zv::truncate(byteMean);
    if (w > 2 * kMargin) {
        rateNoise(image, kAmplitudeGain / std::max(byteMean, 1.0F), map);
    }
    thinOut(map, dx, dy);
}

#define INSTANTIATE(kernel, T)                                                                     \
    template void kernel(T*, uint8_t*, int, int, int, int, int&, float, int, int);
INSTANTIATE(GetConfMapFPtoU8, float)
INSTANTIATE(GetConfMapFPtoU8, ai::Half)
INSTANTIATE(GetConfSNRMapFPtoU8, float)
INSTANTIATE(GetConfSNRMapFPtoU8, ai::Half)

bool WeightAvg(int x, int y, int w, int h, int stride, int pixel, uint8_t* image, int offset,
               uint8_t* weights, int weightStride, int& sum, int& weightSum, bool /*unused*/)
{
    // Unsigned, since the sums of a large rectangle wrap.
    uint32_t samples = 0;
    uint32_t total = 0;
    for (ptrdiff_t row = y; row < ptrdiff_t{y} + h; ++row) {
        for (ptrdiff_t column = x; column < ptrdiff_t{x} + w; ++column) {
            const uint32_t weight = weights ? weights[row * weightStride + column] : 1;
            samples += image[row * stride + column * pixel] * weight;
            total += weight;
        }
    }
    // Taking the offset off once for the total weight equals taking it off each sample. Samples 12
    // and 14 with weights 3 and 1 and an offset of 10 give 50 - 10 * 4 = 10. Wrapping does no harm
    // as long as the final result fits an int.
    sum = static_cast<int>(samples - static_cast<uint32_t>(offset) * total);
    weightSum = static_cast<int>(total);
    return true;
}

} // namespace AIAFUtils
