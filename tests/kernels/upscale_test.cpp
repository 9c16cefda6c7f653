/*
 * Compares cropping, doubling and tiling with a plain computation per sample, for bytes, floats
 * and halves. expectPlainTiles takes means across and then down, and repeats the crop's edge where
 * a neighbour would lie past it. Further tests cover the change from bytes to floats and the
 * limits of the byte doubling functions.
 */
#include "ai/kernels/upscale.h"

#include "tests/kernels/support.h"

namespace {

using namespace AIAFUtils;
using testing::ElementsAre;

template <class T>
float plainMean(float a, float b)
{
    // Bytes round half up, so 1 and 2 give 2; the other types round the sum to themselves before
    // halving it.
    return std::is_integral_v<T> ? roundedTo<T>((a + b + 1) / 2)
                                 : roundedTo<T>(roundedTo<T>(a + b) / 2);
}

/// Enlarges a rectangle of 3 rows at (1, 1) that touches the source's right and bottom borders.
template <class T>
void expectPlainTiles(int w, int channels, int fx, int fy)
{
    const int stride = (w + 1) * channels;
    // Whole numbers below 2048 are exact in a Half.
    auto source = randomSamples<T>(stride * 4, std::is_integral_v<T> ? 256 : 2048);
    const auto across = [&](int x, int y, int c) {
        const auto at = [&](int i) {
            return static_cast<float>(
                source[(std::min(y, 2) + 1) * stride + (std::min(i, w - 1) + 1) * channels + c]);
        };
        return x % fx == 0 ? at(x / fx) : plainMean<T>(at(x / 2), at(x / 2 + 1));
    };
    // For w = 8 the doubled output is 41 wide, two tiles of 16 and 9 pixels of a third. A fivefold
    // width thus still has to give a scale of 2.
    const int dst_w = fx == 2 ? 5 * w + 1 : 2 * w - 1;
    const int dst_h = fy == 2 ? 14 : 5;
    std::vector<float> expected;
    for (int i = 0; i < dst_w * dst_h * channels; ++i) {
        const int x = i / channels % dst_w % (fx * w);
        const int y = i / channels / dst_w % (fy * 3);
        // The order matters for bytes, which round at each step: 0, 1 over 0, 0 gives 1 and 0,
        // then 1, where one mean of all four would give 0.
        const float above = across(x, y / fy, i % channels);
        expected.push_back(y % fy == 0 ? above
                                       : plainMean<T>(above, across(x, y / 2 + 1, i % channels)));
    }

    std::vector<T> out(expected.size());
    std::pair scales{0.0F, 0.0F};
    const bool done =
        CropAndUpscalePow2(1, 1, w, 3, w + 1, 4, channels, stride, source.data(), dst_w, dst_h,
                           channels, dst_w * channels, out.data(), scales.first, scales.second);
    EXPECT_EQ(scales, (std::pair<float, float>(fx, fy)));
    // The scales are set even when byte doubling refuses a width under 8 with 2 or 4 channels.
    ASSERT_EQ(done, !(std::is_integral_v<T> && fx == 2 && w < 8 && channels % 2 == 0));
    if (done) {
        EXPECT_EQ(cast<float>(out), expected) << w << " x " << channels;
    }
}

TEST(Upscale, TilesGiveThePlainValues)
{
    for (const int w : {1, 7, 8, 9, 34}) {
        for (const int channels : {1, 2, 3, 4}) {
            for (const auto& [fx, fy] : {std::pair{1, 1}, {1, 2}, {2, 1}, {2, 2}}) {
                expectPlainTiles<uint8_t>(w, channels, fx, fy);
                expectPlainTiles<float>(w, channels, fx, fy);
                expectPlainTiles<ai::Half>(w, channels, fx, fy);
            }
        }
    }
}

TEST(Upscale, BytesBecomeFloats)
{
    std::vector<uint8_t> source{0, 1, 255, 255};
    std::vector<float> out(8);
    float scaleX = -1;
    float scaleY = -1;
    const auto run = [&](int x, int dst_w) {
        return CropAndUpscalePow2(x, 0, 4, 1, 4, 1, 1, 4, source.data(), dst_w, 1, 1, 8, out.data(),
                                  scaleX, scaleY);
    };
    EXPECT_FALSE(run(1, 8));
    // A crop past the source's border is refused before the scales are written, too small a target
    // after.
    EXPECT_EQ(scaleX, -1);
    EXPECT_FALSE(run(0, 3));
    EXPECT_EQ(scaleX, 0);
    EXPECT_TRUE(run(0, 8));
    // Bytes 0 to 255 map onto -1 to 1, and the mean keeps its half: 0 and 1 give 0.5 / 127.5 - 1.
    EXPECT_THAT(out, ElementsAre(-1, -0.99607843F, -0.99215686F, testing::_, 1, 1.0000001F, 1, 1));
}

TEST(Upscale, DoublingNeedsEightPixelsAndTheExactSize)
{
    auto source = randomSamples<uint8_t>(32, 256);
    std::vector<uint8_t> out(64);
    EXPECT_FALSE(UpscalePow2_2x1_ch2(7, 1, 32, source.data(), 14, 1, 64, out.data()));
    EXPECT_FALSE(UpscalePow2_2x1_ch4(8, 1, 32, source.data(), 15, 1, 64, out.data()));
    EXPECT_TRUE(UpscalePow2_2x1_ch4(8, 1, 32, source.data(), 16, 1, 64, out.data()));
    EXPECT_EQ(out[5], (source[1] + source[5] + 1) / 2);
    EXPECT_TRUE(UpscalePow2_2x1_ch2(8, 2, 16, source.data(), 16, 2, 32, out.data()));
    EXPECT_EQ(out[35], (source[17] + source[19] + 1) / 2);
    // At the right edge the last pixel has no neighbour and is repeated.
    EXPECT_EQ(out[63], source[31]);
}

} // namespace
