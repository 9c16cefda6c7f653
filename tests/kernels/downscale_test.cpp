/*
 * Compares the downscale kernels with a slow model that computes each output pixel on its own, and
 * checks which calls are refused and what is logged then. Call holds the arguments and the source
 * planes of one conversion; run makes the call, returns the output as floats and leaves the offset
 * and scales in the fields. plainInput rebuilds the expected output from the same planes through
 * Call::sum. The last test skips this wrapper and calls DownscalePow2_fp with its exponents.
 */
#include "ai/kernels/downscale.h"

#include "ai/kernels/resampler.h"
#include "tests/kernels/support.h"

namespace {

using namespace AIAFUtils;
using ai::Half;
using testing::ElementsAre;
using testing::EndsWith;

constexpr auto kSource = PLACEMENT_ORDER_1 | PLACEMENT_PLANAR | PLACEMENT_UNPACKED16;
constexpr auto kPairs = PLACEMENT_ORDER_0 | PLACEMENT_INTERLEAVED;

/// One call as the engines make it: channel 0 receives the right plane.
struct Call {
    // The tests fill these fields by position, so their order matters. planes is sized from w, h
    // and droppedBits and therefore has to be declared after them.
    int w, h, dst_w, dst_h;
    BorderType border = BORDER_PADDING;
    int channels = 2;
    unsigned droppedBits = 0;
    std::vector<uint16_t> planes = randomSamples<uint16_t>(2 * w * h, 1024 << droppedBits);
    // Takes both the x and the y offset. The -1 here and in the scales shows whether a refused
    // call got as far as writing them.
    int offset = -1;
    float scaleX = -1;
    float scaleY = -1;

    /// Empty when refused.
    template <class T>
    std::vector<float> run()
    {
        std::vector<T> input(dst_w * dst_h * channels);
        // The right pointer is null because both planes lie in one buffer, the second starting w *
        // h samples after the first.
        const bool done =
            DownscalePow2<T>(w, h, w, kSource, planes.data(), nullptr, dst_w, dst_h,
                             channels == 4 ? kPairs | PLACEMENT_4CH : kPairs, input.data(), nullptr,
                             offset, offset, scaleX, scaleY, border, 10, droppedBits);
        return done ? cast<float>(input) : std::vector<float>{};
    }

    // Adds up one column of a bin. Columns past the edge repeat the last one, the plane index is
    // turned round because channel 0 comes from the second plane, and the low bits are dropped
    // from each sample before adding, not from the total.
    int sum(int channel, int x, int top, int rows) const
    {
        int total = 0;
        for (int y = top; y < top + rows; ++y) {
            total += planes[((1 - channel) * h + y) * w + std::min(x, w - 1)] >> droppedBits;
        }
        return total;
    }
};

/// The input of a call with BORDER_PADDING, pixel by pixel.
template <class T>
std::vector<float> plainInput(const Call& call, int factor, int rows)
{
    // Source rows that do not fill a bin are left out: 11 rows in bins of 2 give 5 output rows.
    const int filled = call.h / rows;
    // Maps the range 0 to 1024 to -1 to 1, after dividing by the rows in a bin and by the
    // interpolation weights, which add up to factor.
    const float scale = 2.0F / static_cast<float>(rows * factor * 1024);
    std::vector<float> input(call.dst_w * call.dst_h * call.channels);
    for (int pixel = 0; pixel < call.dst_w * call.dst_h; ++pixel) {
        const int x = pixel % call.dst_w / factor;
        const int k = pixel % call.dst_w % factor;
        // Rows below the filled ones mirror them, with the edge row repeated: 3 filled rows fill 8
        // as 0, 1, 2, 2, 1, 0, 0, 1.
        const int turn = pixel / call.dst_w % (2 * filled);
        const int top = std::min(turn, 2 * filled - 1 - turn) * rows;
        for (int c = 0; c < 2; ++c) {
            // Blends two neighbouring columns: for factor 4 and k = 1, three parts of column x and
            // one of x + 1.
            const int sum =
                (factor - k) * call.sum(c, x, top, rows) + k * call.sum(c, x + 1, top, rows);
            input[pixel * call.channels + c] = roundedTo<T>(static_cast<float>(sum) * scale - 1);
        }
    }
    return input;
}

template <class T>
class FloatInput : public testing::Test {};
TYPED_TEST_SUITE(FloatInput, FloatTypes);

TYPED_TEST(FloatInput, PowersOfTwoGiveThePlainValues)
{
    for (const int w : kWidths) {
        for (const int factor : {1, 2, 4}) {
            // The bin is the ratio to 8 output rows rounded up to a power of two, so 21 / 8 = 2.6
            // takes bins of 4.
            for (const auto& [h, rows] : {std::pair{3, 1}, {8, 1}, {11, 2}, {21, 4}}) {
                for (const int channels : {2, 4}) {
                    // The output is one pixel wider than the enlarged source, which brings in the
                    // repeated last column.
                    Call call{w + 1,          h,        (w + 1) * factor + 1, 8,
                              BORDER_PADDING, channels, h % 2 == 0 ? 4U : 0U};
                    ASSERT_EQ(call.run<SampleOf<TypeParam>>(),
                              plainInput<SampleOf<TypeParam>>(call, factor, rows))
                        << w << " x " << h << " by " << factor;
                    EXPECT_EQ(call.scaleX * factor, 1);
                    EXPECT_EQ(call.scaleY, rows);
                }
            }
        }
    }
}

TYPED_TEST(FloatInput, ExactHeightSpreadsTheSpareRows)
{
    for (const int dst_w : {16, 32, 41}) {
        // Every row is constant, and row y holds 100 y.
        Call call{32, 10, dst_w, 4, BORDER_RESIZE_LUT, 4};
        for (size_t i = 0; i < call.planes.size(); ++i) {
            call.planes[i] = i / 32 % 10 * 100;
        }
        const auto input = call.run<SampleOf<TypeParam>>();
        ASSERT_FALSE(input.empty());
        // 50 is the mean of rows 0 and 1, 250 of rows 2 and 3, 500 of rows 4 to 6 and 750 of rows
        // 7 and 8. As each row is constant, the horizontal resampling cannot change them.
        const float means[] = {50, 250, 500, 750};
        for (size_t i = 0; i < input.size(); ++i) {
            ASSERT_NEAR(input[i], i % 4 < 2 ? means[i / 4 / dst_w] / 512 - 1 : 0, 1e-6) << i;
        }
        EXPECT_FLOAT_EQ(call.scaleX, 32.0F / dst_w);
        EXPECT_EQ(call.scaleY, 2.5F);
    }
}

TEST(Downscale, Exponents)
{
    // The exponent is the base-2 logarithm rounded up, so 0.3 gives -1 and 2.1 gives 2, but a
    // ratio only just above a power of two, such as 1.00001, still counts as that power.
    const std::pair<float, int> cases[] = {{1.00001F, 0}, {1.5F, 1},  {2, 1},    {2.1F, 2},
                                           {4, 2},        {4.5F, 3},  {0.6F, 0}, {0.5F, -1},
                                           {0.3F, -1},    {0.25F, -2}};
    for (const auto& [ratio, exponent] : cases) {
        EXPECT_EQ(GetPow2Exponent(ratio), exponent) << ratio;
    }
}

TEST(Downscale, ByteInputsTakeOnlyBinnedRows)
{
    Call call{3, 9, 4, 4, static_cast<BorderType>(7), 4};
    const auto input = call.run<uint8_t>();
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(call.scaleY, 4);
    // This is channel 0 of pixel 1 in the second row. Dividing by 16 takes the mean of 4 rows and
    // reduces 10 bits to 8; the added 8 rounds halves up.
    EXPECT_EQ(input[4 * 4 + 4], (call.sum(0, 1, 4, 4) + 8) / 16);

    EXPECT_TRUE((Call{4, 4, 8, 4}.run<uint8_t>().empty()));
    // 65 / 4 is just over 16 and would need bins of 32 rows.
    EXPECT_TRUE((Call{3, 65, 4, 4}.run<uint8_t>().empty()));
    Call resized{32, 8, 64, 4, BORDER_RESIZE_LUT};
    EXPECT_TRUE(resized.run<uint8_t>().empty());
    // The resize is refused only after the offset and scales have been written.
    EXPECT_EQ(std::tuple(resized.offset, resized.scaleX, resized.scaleY),
              std::tuple(0, 0.5F, 2.0F));
}

TEST(Downscale, RefusalsAndTheirLines)
{
    startLogging();
    // Works on its own copy of the call. An offset of -1 means the refusal came before the offsets
    // were written, 0 that it came after.
    const auto offsetAfterRefusal = [](Call call) {
        EXPECT_TRUE(call.run<float>().empty());
        return call.offset;
    };
    EXPECT_EQ(offsetAfterRefusal({4, 4, 8, 4, static_cast<BorderType>(2)}), -1);
    EXPECT_EQ(offsetAfterRefusal({0, 4, 8, 4}), -1);
    EXPECT_EQ(offsetAfterRefusal({4, 3, 8, 1}), 0); // shorter than its bin of 4 rows
    EXPECT_EQ(offsetAfterRefusal({8, 4, 8, 4}), -1);
    EXPECT_EQ(offsetAfterRefusal({9, 4, 8, 4, BORDER_PADDING_X_ONLY}), 0);
    EXPECT_TRUE((Call{3, 4, 4, 4, BORDER_PADDING, 2, 4}.run<uint8_t>().empty()));
    // Exactly three lines are expected, so the first three refusals above log nothing.
    EXPECT_THAT(loggedTexts(),
                ElementsAre(EndsWith("downscale (width:8=>8) in BORDER_PADDING is not support."),
                            EndsWith("(width:9=>8) in BORDER_PADDING_X_ONLY is not support."),
                            EndsWith("Bit truncation (>>4) is not support in integer mode.")));

    EXPECT_EQ(offsetAfterRefusal({240, 4, 20, 4, BORDER_RESIZE_LUT}), 0);
    EXPECT_THAT(loggedTexts().back(), testing::MatchesRegex("\\[DownscalePow2.*, 240 to 20 is .*"));
}

TEST(Downscale, TheKernelCutsWideRowsAndChecksItsExponents)
{
    std::vector<uint16_t> planes{100, 200, 100, 200, 0, 0, 0, 0};
    std::vector<float> input(6);
    const auto run = [&](int kx, DataPlacement source) {
        return DownscalePow2_fp<float>(kx, 1, 2, 2, 2, source, planes.data(), nullptr, 3, 1, kPairs,
                                       input.data(), nullptr, nullptr, 10, 0);
    };
    // Exponent -1 doubles the width to 4 pixels, cut here to 3, and exponent 1 bins both rows.
    // With both order bits set channel 0 takes the first plane: 100, 150 and 200 become v / 512 -
    // 1.
    EXPECT_TRUE(run(-1, kSource | PLACEMENT_ORDER_0));
    EXPECT_THAT(input, ElementsAre(-0.8046875F, -1, -0.70703125F, -1, -0.609375F, -1));
    // Shrinking, enlarging by 8, and an exact size with no table are all refused.
    for (const int kx : {1, -3, kExactSize}) {
        EXPECT_FALSE(run(kx, kSource));
    }
    EXPECT_FALSE(run(0, kSource | PLACEMENT_INTERLEAVED));
}

} // namespace
