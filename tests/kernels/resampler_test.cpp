/*
 * Holds the resampling tables and kernels against a second, plain computation of each pixel, and
 * pins a few tables entry by entry. plainPixel works from a pixel's position alone; expectPlainRow
 * builds a table, runs the matching kernel on two rows and compares the result. The last tests
 * cover refused sizes and calls that do not fit the table.
 */
#include "ai/kernels/resampler.h"

#include "tests/kernels/support.h"

#include <cmath>

namespace {

using ai::Half;
using ai::Resampler;
using testing::ElementsAre;
using testing::EndsWith;

template <class T>
std::vector<int> head(const zv::Array<T>& array, int count)
{
    return {array.get(), array.get() + count};
}

/// A pixel in Q8, straight from its place in the row.
int plainPixel(const std::vector<uint16_t>& row, int dst_w, int pixel)
{
    const auto src_w = static_cast<int>(row.size());
    if (dst_w > src_w) {
        // The last pixel lands exactly on sample src_w - 2. From 10 to 19, pixel 3 is at 8 * 3 *
        // 256 / 18 = 341, which is sample 1 and 85/256. The product needs 64 bits: 3000 to 4099
        // passes 2^31.
        const auto at = int64_t{std::max(src_w - 2, 0)} * pixel * 256 / (dst_w - 1);
        const int fraction = at % 256;
        // With no fraction the next sample is not read, as a row of one sample has none.
        return row[at / 256] * (256 - fraction) + (fraction ? row[at / 256 + 1] * fraction : 0);
    }
    const float ratio = static_cast<float>(src_w) / static_cast<float>(dst_w);
    const float start = ratio * static_cast<float>(pixel);
    int sum = 0;
    // From 25 to 10 the ratio is 2.5, so pixel 1 covers 2.5 to 5: half of sample 2 and all of 3
    // and 4, weighted 51, 102 and 102. Weights are cut to whole numbers and may add up to less
    // than 256.
    for (auto x = static_cast<int>(start); x < src_w && x < start + ratio; ++x) {
        const float share = std::min(start + ratio, x + 1.0F) - std::max<float>(start, x);
        sum += row[x] * static_cast<int>(share / ratio * 256);
    }
    return sum;
}

void expectPlainRow(int src_w, int dst_w)
{
    Resampler table;
    ASSERT_TRUE(table.init(src_w, 1, dst_w, 1)) << src_w << " to " << dst_w;
    auto a = randomSamples<uint16_t>(src_w, 65536, 1);
    auto b = randomSamples<uint16_t>(src_w, 65536, 2);
    std::vector<float> expected;
    for (int pixel = 0; pixel < dst_w; ++pixel) {
        expected.push_back(plainPixel(a, dst_w, pixel));
        expected.push_back(plainPixel(b, dst_w, pixel));
    }

    std::vector<float> row(expected.size(), -1);
    uint16_t* srcA = a.data();
    uint16_t* srcB = b.data();
    float* dst = row.data();
    int group = 0;
    ASSERT_TRUE(dst_w > src_w
                    ? table.UpsampleXOnlyFP32Ch2(src_w, dst_w, 2, 1, 0, srcA, srcB, dst, group)
                    : table.DownsampleXOnly(src_w, dst_w, 2, 1, 0, srcA, srcB, dst, group));
    // Exact equality works because the largest value, 65535 * 256, is below 2^24 and so fits a
    // float.
    ASSERT_EQ(row, expected) << src_w << " to " << dst_w;
    EXPECT_EQ(dst, row.data() + row.size());
    EXPECT_EQ(group, dst_w > src_w ? table.mGroupNum : table.mGroupNum - 1);
}

TEST(Resampler, EveryAcceptedSizeGivesThePlainValues)
{
    for (int src_w = 1; src_w <= 140; ++src_w) {
        // Rows under 16 samples are only enlarged here; from 16 on the least width is src_w / 11,
        // rounded up.
        const int least = src_w < 16 ? src_w + 1 : (src_w + 10) / 11;
        for (int dst_w = least; dst_w <= 150 && !HasFailure(); ++dst_w) {
            expectPlainRow(src_w, dst_w);
        }
    }
    for (const auto& [src_w, dst_w] :
         {std::pair{2, 1020}, {200, 257}, {1008, 512}, {5631, 513}, {3000, 4099}}) {
        expectPlainRow(src_w, dst_w);
    }
}

TEST(Resampler, EnlargingTable)
{
    Resampler table;
    ASSERT_TRUE(table.init(10, 1, 19, 1));
    EXPECT_THAT(head(table.mXFrac, 5), ElementsAre(0, 113, 227, 85, 199));
    // Two entries per pixel, 2 * s and 2 * s + 1 for its sample s: pixel 3 starts at sample 1,
    // hence 2, 3.
    EXPECT_THAT(head(table.mXIdx, 8), ElementsAre(0, 1, 0, 1, 0, 1, 2, 3));
    EXPECT_EQ(table.mXIdx[2 * 18], 16);
    EXPECT_THAT(head(table.mGroups, table.mGroupNum), ElementsAre(5));
    EXPECT_EQ(table.mYFrac[0], 256);

    ASSERT_TRUE(table.initUp(10, 5, 19, 3, 4));
    // Rows are spaced as columns are: (5 - 2) / (3 - 1) = 1.5 a step, so 0, 1.5 and 3.
    EXPECT_THAT(head(table.mYIdx, 3), ElementsAre(0, 1, 3));
    EXPECT_THAT(head(table.mYFrac, 3), ElementsAre(0, 128, 0));
}

TEST(Resampler, ShrinkingTable)
{
    Resampler table;
    ASSERT_TRUE(table.init(25, 1, 10, 1));
    EXPECT_EQ(table.mTaps, 4);
    // Weights lie in pairs that alternate between the group's two pixels: pixel 0 has 102, 102,
    // then 51, 0, and pixel 1 has 51, 102, then 102, 0.
    EXPECT_THAT(head(table.mXFrac, 8), ElementsAre(102, 102, 51, 102, 51, 0, 102, 0));
    EXPECT_THAT(head(table.mXIdx, 16),
                ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 4, 5, 8, 9, 10, 11));
    EXPECT_THAT(head(table.mGroups, table.mGroupNum), ElementsAre(2, 2, 1, 2, 1, 2));

    ASSERT_TRUE(table.init(22, 1, 2, 1));
    EXPECT_EQ(table.mTaps, 14);
}

TEST(Resampler, RefusesWhatTheTablesCannotHold)
{
    startLogging();
    Resampler table;
    EXPECT_FALSE(table.init(23, 1, 2, 1));
    EXPECT_THAT(loggedTexts(),
                ElementsAre(EndsWith("Downscale ratio 11.500000 > 12 (23=>2) is not supported."),
                            EndsWith("Resize from 23 to 2 is not supported by LookUpTable4SIMD")));
    EXPECT_FALSE(table.init(2, 1, 1021, 1));
    EXPECT_FALSE(table.init(32, 2, 16, 2));
    EXPECT_FALSE(table.init(0, 1, 0, 1));
    EXPECT_EQ(table.mMode, 0);
    EXPECT_FALSE(table.mXFrac);
}

TEST(Resampler, KernelsCheckTheirTableAndKeepOtherChannels)
{
    startLogging();
    std::vector<uint16_t> row(16, 1);
    uint16_t* a = row.data();
    uint16_t* b = row.data();
    std::vector<Half> pixels(8, Half{7});
    Half* dst = pixels.data();
    int group = 0;

    Resampler table;
    ASSERT_TRUE(table.init(16, 1, 32, 1));
    EXPECT_FALSE(table.UpsampleXOnlyFP16Ch4(16, 32, 2, 1, 0, a, b, dst, group));
    EXPECT_FALSE(table.DownsampleXOnly(16, 2, 4, 1, 0, a, b, dst, group));
    ASSERT_TRUE(table.init(16, 1, 2, 1));
    EXPECT_FALSE(table.UpsampleXOnlyFP16Ch4(16, 2, 4, 1, 0, a, b, dst, group));
    EXPECT_FALSE(table.DownsampleXOnly(15, 2, 4, 1, 0, a, b, dst, group));
    EXPECT_THAT(loggedTexts(), ElementsAre(EndsWith("should >= 16. (current width: 15)")));

    // Each pixel takes 8 samples of weight 32, so ones give 256, and 256 * 0.5 - 1 = 127.
    EXPECT_TRUE(table.DownsampleXOnly(16, 2, 4, 0.5F, -1, a, b, dst, group));
    EXPECT_THAT(cast<float>(pixels), ElementsAre(127, 127, 7, 7, 127, 127, 7, 7));
    // One row's advance in total: the refused calls did not move the pointer.
    EXPECT_EQ(a, row.data() + 16);
}

} // namespace
