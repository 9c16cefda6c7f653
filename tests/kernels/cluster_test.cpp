/*
 * Paints a small map of disparities and checks what PdClusterFP reports for regions of it, with
 * and without a split into two depths, and what WeightAvgFP sums over a rectangle. A test first
 * paints the map, then sets the scale, offset or mirror fields it needs, and then calls measure,
 * which sizes the outputs and hands over to measureInto. Results come back in the fixture's
 * fields. These last between the calls of a test, which matters for twoDepth, as the kernel also
 * reads its earlier value.
 */
#include "ai/kernels/cluster.h"

#include "tests/kernels/support.h"

#include <climits>
#include <cmath>

namespace {

using namespace AIAFUtils;

// The tests reach the members through this->, because the base class depends on the type
// parameter.
template <class Type>
class Cluster : public testing::Test {
protected:
    using T = SampleOf<Type>;

    /// The readable part of the map is 20 x 10.
    static constexpr int kWidth = 21;
    static constexpr int kHeight = 11;
    static constexpr int kChannels = 3;

    /// Disparity -3 in the first columns and +3 in the others, uncertainty 0.5.
    void paint(int nearColumns)
    {
        map.clear();
        for (int i = 0; i < kWidth * kHeight; ++i) {
            // Channel 0 is the disparity and channel 2 the uncertainty. The 99 in channel 1 would
            // show in any sum that took the wrong channel.
            for (const float sample : {i % kWidth < nearColumns ? -3.0F : 3.0F, 99.0F, 0.5F}) {
                map.push_back(static_cast<T>(sample));
            }
        }
    }

    bool measure(const std::vector<ClusterRoiInput_T>& rois, bool cluster)
    {
        outs.assign(rois.size(), {});
        return measureInto(rois, cluster);
    }

    // Leaves outs as it is, so a test can pass a number of outputs that differs from the number of
    // regions.
    bool measureInto(const std::vector<ClusterRoiInput_T>& rois, bool cluster)
    {
        float sum = 0;
        float weight = 0;
        return PdClusterFP(outs, twoDepth, unionVal, sum, weight, roiPixels, rois, map.data(),
                           kChannels, kHeight, kWidth, nullptr, scale, offset, pixelFactor, mirror,
                           cluster, true, 20, 0.3F, 0.15F, 3, 0.95F);
    }

    // Spans all 11 rows, of which 10 are counted, so each readable column adds 10 pixels.
    static ClusterRoiInput_T columns(int x, int w) { return {x, 0, w, kHeight, 0, 0, true}; }

    std::vector<T> map;
    std::vector<ClusterRoiOutput_T> outs;
    float scale = 1;
    float offset = 0;
    float pixelFactor = 1;
    bool mirror = false;
    bool twoDepth = false;
    float unionVal = 0;
    int roiPixels = 0;
};

TYPED_TEST_SUITE(Cluster, FloatTypes);

TYPED_TEST(Cluster, RegionsAloneAreScaledAndClipped)
{
    this->paint(0);
    this->scale = 0.5F;
    this->offset = 1;
    this->pixelFactor = 4;
    // The first region is cut to columns 0 to 19 and rows 2 to 9. Its y + h exceeds the int range,
    // so the clipping must not form that sum in an int.
    ASSERT_TRUE(
        this->measure({{-5, 2, INT_MAX, INT_MAX, 0, 0, true}, {1, 1, 4, 4, 0, 1, false}}, false));
    EXPECT_EQ(this->outs[0].pixel, 20 * 8);
    // The offset is subtracted before scaling: (3 - 1) * 0.5 * 4 = 4. The uncertainty takes only
    // the pixel factor, 0.5 * 4 = 2, and the confidence is 100 - 20 * 2 = 60.
    EXPECT_EQ(this->outs[0].val, 4);
    EXPECT_EQ(this->outs[0].unc, 2);
    EXPECT_EQ(this->outs[0].conf, 60);
    EXPECT_EQ(this->outs[1].pixel, 0);

    this->outs.resize(1);
    // Two regions for one output are refused, and the earlier result stays in place.
    EXPECT_FALSE(this->measureInto({this->columns(0, 1), this->columns(1, 1)}, false));
    EXPECT_EQ(this->outs[0].val, 4);
}

TYPED_TEST(Cluster, ARegionWithoutPixelsHasNoConfidence)
{
    this->paint(0);
    for (const bool cluster : {false, true}) {
        // Column 20 is the one that is never counted, 30 lies beyond the map, and -30 + 5 ends
        // left of it.
        for (const int x : {20, 30, -30}) {
            ASSERT_TRUE(this->measure({this->columns(x, 5)}, cluster));
            EXPECT_TRUE(std::isnan(this->outs[0].val));
            EXPECT_EQ(this->outs[0].conf, 0) << x;
        }
    }
}

TYPED_TEST(Cluster, EachRegionTakesOneOfTwoDepths)
{
    this->paint(8);
    const std::vector rois{this->columns(0, 10), this->columns(6, 14)};
    ASSERT_TRUE(this->measure(rois, true));
    EXPECT_TRUE(this->twoDepth);
    // The regions overlap in columns 6 to 9, which count once: 20 columns of 10 pixels. The mean
    // over them is (8 * -3 + 12 * 3) / 20 = 0.6.
    EXPECT_EQ(this->roiPixels, 200);
    EXPECT_FLOAT_EQ(this->unionVal, 0.6F);
    const auto result = [&](int i) {
        return std::tuple(this->outs[i].isFore, this->outs[i].val, this->outs[i].pixel);
    };
    EXPECT_EQ(result(0), std::tuple(true, -3.0F, 80));
    EXPECT_EQ(result(1), std::tuple(false, 3.0F, 120));
    EXPECT_EQ(this->outs[1].conf, 90);

    this->mirror = true;
    ASSERT_TRUE(this->measure(rois, true));
    // Mirroring swaps which depth is the foreground, but neither the sign of the value nor the
    // pixel count.
    EXPECT_EQ(result(0), std::tuple(false, -3.0F, 80));
    EXPECT_EQ(result(1), std::tuple(true, 3.0F, 120));
}

TYPED_TEST(Cluster, ASmallForegroundOnlyKeepsTwoDepths)
{
    // The near part is 4 of 20 columns, a share of 0.2 between the limits 0.15 and 0.3, so the
    // earlier state decides. With two depths the region reports -3; with one it reports the mean,
    // (4 * -3 + 16 * 3) / 20 = 1.8.
    this->paint(4);
    for (const bool before : {false, true}) {
        this->twoDepth = before;
        ASSERT_TRUE(this->measure({this->columns(0, 20)}, true));
        EXPECT_EQ(this->twoDepth, before);
        EXPECT_FLOAT_EQ(this->outs[0].val, before ? -3 : 1.8F);
    }
}

TYPED_TEST(Cluster, WeightedSumsOfARectangle)
{
    this->paint(2);
    std::vector<uint8_t> weights{0, 0, 0, 0, 5, 1};
    const auto sums = [&](uint8_t* weightMap, bool byUncertainty) {
        std::pair result{0.0F, 0.0F};
        WeightAvgFP(1, 1, 2, 1, this->kWidth * 3, 3, this->map.data(), 1, weightMap, 3,
                    result.first, result.second, byUncertainty);
        return result;
    };
    // The pixels hold -3 and 3, less the offset -4 and 2. The map weights them 5 and 1, giving -20
    // + 2 = -18. By uncertainty each weighs 1 / 0.5 = 2 instead, giving -8 + 4 = -4.
    EXPECT_EQ(sums(nullptr, false), std::pair(-2.0F, 2.0F));
    EXPECT_EQ(sums(weights.data(), false), std::pair(-18.0F, 6.0F));
    EXPECT_EQ(sums(weights.data(), true), std::pair(-4.0F, 4.0F));
}

} // namespace
