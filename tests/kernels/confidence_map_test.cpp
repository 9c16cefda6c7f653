/*
 * Runs the confidence kernels on small images and compares the maps with values worked out from a
 * gradient over five neighbouring samples. The tests of these maps go through rate, which derives
 * the height from the image size, calls the kernel and returns the map with the mean. The last
 * test calls WeightAvg directly, with sums small enough to follow by hand.
 */
#include "ai/kernels/confidence_map.h"

#include "tests/kernels/support.h"

#include <cmath>

namespace {

using namespace AIAFUtils;
using testing::Each;
using testing::ElementsAre;

// A mean still at -1 shows that the kernel returned without writing one.
struct Rated {
    std::vector<uint8_t> map;
    int mean = -1;
};

template <class T, class Kernel>
Rated rate(Kernel kernel, std::vector<T> image, int w, int channels = 1, float gate = 5,
           int step = 1)
{
    const int h = static_cast<int>(image.size()) / w / channels;
    // Confidence ends at 100, so a byte left at 0xEE shows a pixel that the kernel did not write.
    Rated rated{std::vector<uint8_t>(w * h, 0xEE)};
    kernel(image.data(), rated.map.data(), h, w, channels, w, rated.mean, gate, step, step);
    return rated;
}

TEST(ConfidenceMap, ByteGradientsGiveThePlainValues)
{
    for (const int w : kWidths) {
        for (const int channels : {1, 3, 4}) {
            auto image = randomSamples<uint8_t>(w * 2 * channels, 20);
            std::ranges::for_each(image, [](uint8_t& sample) { sample += 120; });
            const auto [map, mean] = rate(GetConfMapU8toU8, image, w, channels);
            ASSERT_NEAR(mean, 130, 10);
            for (int i = 0; i < 2 * w; ++i) {
                const int x = i % w;
                const auto at = [&](int dx) { return image[(i + dx) * channels]; };
                // The gradient reaches two samples to each side, so the two outer columns on both
                // edges are 0.
                const int g =
                    x < 2 || x > w - 3 ? 0 : std::abs(at(2) + 2 * (at(1) - at(-1)) - at(-2));
                // Blocks of 8 pixels start at column 2: a width of 16 has one, columns 2 to 9, and
                // a width of 24 has two. They multiply by a rounded reciprocal scaled by 128
                // instead of dividing, which can differ by one: for mean 132 and g 11 the block
                // gives 11 * 372 >> 7 = 31, the division 32. Images of three channels take the
                // division throughout.
                const bool inBlock = w >= 16 && channels != 3 && x < ((w - 16) & ~7) + 10;
                const int value = inBlock ? g * ((mean / 2 + 49152) / mean) >> 7 : g * 384 / mean;
                ASSERT_EQ(map[i], std::min(value, 100)) << w << " x " << channels << " at " << i;
            }
        }
    }
}

TEST(ConfidenceMap, GateDarknessAndThinning)
{
    const auto image = randomSamples<uint8_t>(10 * 8, 256);
    const Rated gated = rate(GetConfMapU8toU8, image, 10, 1, 4.9F);
    EXPECT_THAT(gated.map, Each(0));
    EXPECT_EQ(gated.mean, -1);
    // A black image has mean 0, which must not become a divisor.
    EXPECT_THAT(rate(GetConfMapU8toU8, std::vector<uint8_t>(40), 20).map, Each(0));
    EXPECT_THAT(rate(GetConfMapU8toU8, image, 10, 1, 5, 0).map, Each(0));

    const Rated whole = rate(GetConfMapU8toU8, image, 10);
    const Rated thin = rate(GetConfMapU8toU8, image, 10, 1, 5, 2);
    for (int i = 0; i < 80; ++i) {
        // Steps of 2 pack 5 x 4 results at the front of the map and leave zeros behind them.
        // Result 7 is row 1, column 2, taken from index 24, which is row 2, column 4.
        EXPECT_EQ(thin.map[i], i < 20 ? whole.map[i / 5 * 20 + i % 5 * 2] : 0) << i;
    }
}

template <class T>
class FloatConfidence : public testing::Test {};
TYPED_TEST_SUITE(FloatConfidence, FloatTypes);

TYPED_TEST(FloatConfidence, GradientAgainstTheMean)
{
    const auto of = [](const std::vector<float>& row) {
        return rate(GetConfMapFPtoU8<SampleOf<TypeParam>>, cast<SampleOf<TypeParam>>(row), 5);
    };
    const Rated ramp = of({-2 / 64.0F, -1 / 64.0F, 0, 1 / 64.0F, 2 / 64.0F});
    // Only the middle sample has two neighbours on each side. Its gradient is 4/64 + 2 * 2/64 =
    // 0.125, and 0.125 * 384 = 48 against a mean brightness of 0 + 1.
    EXPECT_THAT(ramp.map, ElementsAre(0, 0, 48, 0, 0));
    EXPECT_EQ(ramp.mean, 127);
    EXPECT_THAT(of({-1, -1, 0, 1, 1}).map, ElementsAre(0, 0, 100, 0, 0));
    EXPECT_THAT(of({-1, -1, -1, -1, -1}).map, Each(0));
    EXPECT_EQ(of({1, 1, 1, 1, 1}).mean, 255);
}

TYPED_TEST(FloatConfidence, NoiseLowersItInRowsOfAnyWidth)
{
    const auto of = [](const std::vector<float>& image, int w) {
        return rate(GetConfSNRMapFPtoU8<SampleOf<TypeParam>>, cast<SampleOf<TypeParam>>(image), w,
                    1, 0)
            .map;
    };
    // A flat row scores here although it has no gradient; the two outer columns on each side stay
    // 0. In a row of 4 samples that leaves no column at all.
    EXPECT_THAT(of(std::vector(16, 0.5F), 16),
                ElementsAre(0, 0, 86, 86, 97, 97, 99, 99, 99, 99, 99, 99, 99, 99, 0, 0));
    EXPECT_THAT(of(std::vector(8, 0.5F), 4), Each(0));

    // Row 0 is a slow wave, row 2 alternates; row 1 is never read.
    constexpr int kWidth = 1500;
    std::vector<float> image(3 * kWidth);
    for (int x = 0; x < kWidth; ++x) {
        // The wave peaks at column 1400 with a period of about 31 samples, so neighbours there are
        // nearly equal.
        image[x] = std::cos(static_cast<float>(x - 1400) / 5) / 2;
        image[2 * kWidth + x] = x % 2 == 0 ? 0.5F : -0.5F;
    }
    const auto map = of(image, kWidth);
    EXPECT_GT(map[1400], 95);
    // Rows are rated in pairs: row 1 repeats the result of row 0.
    EXPECT_EQ(map[kWidth + 1400], map[1400]);
    EXPECT_EQ(map[2 * kWidth + 700], 0);
}

TEST(ConfidenceMap, WeightedSumsOfBytes)
{
    std::vector<uint8_t> image{0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 2};
    std::vector<uint8_t> weights{0, 0, 0, 0, 3, 5};
    const auto sums = [&](uint8_t* weightMap) {
        std::pair result{0, 0};
        WeightAvg(1, 1, 2, 1, 6, 2, image.data(), 4, weightMap, 3, result.first, result.second,
                  false);
        return result;
    };
    // The pixels hold 10 and 2, less the offset 6 and -2, which add up to 4. With weights 3 and 5
    // the sum is 18 - 10 = 8; negative terms are kept.
    EXPECT_EQ(sums(nullptr), std::pair(4, 2));
    EXPECT_EQ(sums(weights.data()), std::pair(8, 8));
}

} // namespace
