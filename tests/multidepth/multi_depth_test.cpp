/*
 * Tests the split of a grid of disparities into a near and a far layer, on synthetic scenes whose
 * cells are known. The fixture hands the same output and history to each run, so the order of
 * frames within a test matters: boxes are averaged, held or dropped according to what came before.
 * Printed text is gathered in a shared string, from which several tests read inner values. The
 * last tests call single helpers and feed random extremes.
 */
#include "multidepth/multi_depth.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <limits>
#include <random>
#include <span>
#include <string>

namespace {

using pd::MultiDepth;
using testing::ElementsAre;
using testing::HasSubstr;
using Box = MultiDepth::BoundingBox;

constexpr MultiDepth::InitParam kTuning{30, 3, 70, 5, 10, 5, 0, 100, 300, 2, 10};

std::string printed;

[[gnu::format(printf, 1, 2)]] int capture(const char* format, ...)
{
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    printed += line;
    return length;
}

/// A background near disparity 6, with a subject near -8.
MultiDepth::Input scene(Box subject, int numX = 8, int numY = 6)
{
    MultiDepth::Input input{
        .count = numX * numY, .numX = numX, .numY = numY, .pdMin = -20, .pdMax = 20};
    for (int i = 0; i < input.count; ++i) {
        const int x = i % numX;
        const int y = i / numX;
        const bool near =
            x >= subject.left && x <= subject.right && y >= subject.top && y <= subject.bottom;
        // Offsets of 0 to 0.10 keep a layer's samples from being all equal. A box outside the
        // grid, such as {9, 9, 9, 9}, makes a scene with no subject.
        input.pd[i] = (near ? -8 : 6) + 0.01 * (i * 7 % 11);
        input.conf[i] = 80;
    }
    return input;
}

constexpr Box kSubject{1, 1, 4, 4};

class MultiDepthTest : public testing::Test {
protected:
    MultiDepthTest()
    {
        analysis.setPara(kTuning);
        analysis.setPrintFunc(capture);
        printed.clear();
    }

    bool run(const MultiDepth::Input& input)
    {
        printed.clear();
        analysis.run(input, output, history);
        return output.isMultiDepth;
    }

    MultiDepth analysis;
    MultiDepth::Output output;
    MultiDepth::HistoryInfo history;
};

TEST_F(MultiDepthTest, LimitsTheTuning)
{
    const std::pair<MultiDepth::InitParam, const char*> cases[] = {
        {{}, ": 0,3,30,3, 0,0,0, 1,300,1, 10\n[MDAF]Version 7479\n"},
        {{.distThrLowPct = 5, .distThrHighPct = 4}, ": 0,3,30,5, 5,"},
        {{.distThrHighPct = -1}, ": 0,3,30,3, 3,"},
        {{200, 200, 200, 60, 200, 200, 7, 8, 9, 200, 11}, ": 100,50,100,60, 50,8,7, 30,9,10, 11"}};
    // A high percentage below the low one is raised to it: 4 under 5 prints 5, 5. Its own upper
    // limit may still put it lower, as the last case prints 60, 50 in the same places.
    for (const auto& [param, line] : cases) {
        printed.clear();
        analysis.setPara(param);
        EXPECT_THAT(printed, HasSubstr(line));
    }
    analysis.setPrintFunc(nullptr);
    printed.clear();
    analysis.init();
    EXPECT_EQ(printed, "");
}

TEST_F(MultiDepthTest, FindsTheNearSubjectThroughNoise)
{
    auto input = scene(kSubject);
    input.conf[2 * 8 + 2] = 0; // a hole in the subject
    input.pd[3 * 8 + 3] = 6;   // another, which stays far
    input.conf[7] = 29;
    input.pd[47] = -8; // a speck

    EXPECT_TRUE(run(input));
    EXPECT_EQ(output.box, kSubject);
    EXPECT_EQ(output.label[2 * 8 + 2], pd::kLabelNear);
    EXPECT_EQ(output.label[7], pd::kLabelInvalid);
    EXPECT_EQ(output.label[47], pd::kLabelFar);
    // One bit per cell of the box, row by row from the lowest: the cell at (3, 3) is (2, 2) within
    // the box, so bit 2 * 4 + 2 = 10 is clear.
    EXPECT_EQ(output.map[0], 0b1111'1011'1111'1111U);
    EXPECT_EQ(output.frontPercent, 15 * 100 / 48);
    EXPECT_EQ(output.corr, 0);
}

TEST_F(MultiDepthTest, NeedsADistantBackgroundAndAPlausibleSize)
{
    auto shallow = scene(kSubject);
    for (double& pd : shallow.pd) {
        pd /= 10;
    }
    // The shallow layers are about 1.4 apart where 3 is needed, the second scene has no subject,
    // and the third has one of 42 cells out of 48. Clearing the history makes each count as a
    // first frame.
    for (const auto& input : {shallow, scene({9, 9, 9, 9}), scene({0, 0, 6, 5})}) {
        analysis.initHistory(history);
        EXPECT_FALSE(run(input)) << printed;
    }
}

TEST_F(MultiDepthTest, TheNearMapHoldsThisFrameOnly)
{
    run(scene(kSubject));
    run(scene({0, 0, 3, 2}));
    // The output is reused, so bits left from the larger first subject would show here.
    EXPECT_EQ(output.map[0], 0xFFFU);
    run(scene({9, 9, 9, 9}));
    EXPECT_EQ(output.map[0], 0U);
}

TEST_F(MultiDepthTest, AveragesTheBoxThenHoldsItUntilTheSceneChanges)
{
    run(scene(kSubject));
    EXPECT_TRUE(run(scene({0, 1, 4, 4})));
    // Each edge is the mean with the previous box, cut to a whole number: left is (1 + 0) / 2 = 0.
    EXPECT_EQ(output.box, (Box{0, 1, 4, 4}));
    EXPECT_TRUE(run(scene({0, 0, 4, 4})));
    EXPECT_THAT(printed, HasSubstr("OutWin(0,1,4,4), mdStbCnt =2"));

    // The jump lowers the correlation, so this frame reports no multi-depth while the box is
    // averaged again: (0, 1, 4, 4) with (4, 0, 7, 3) gives (2, 0, 5, 3).
    EXPECT_FALSE(run(scene({4, 0, 7, 3})));
    EXPECT_LT(output.corr, 300);
    EXPECT_EQ(output.box, (Box{2, 0, 5, 3}));
    EXPECT_TRUE(run(scene({4, 0, 7, 3})));
}

TEST_F(MultiDepthTest, AnAbnormalSceneKeepsTheLastResultAndTightensTheTest)
{
    const auto withOutliers = [](int count) {
        auto input = scene(kSubject);
        std::fill_n(input.pd.begin(), count, 24);
        return input;
    };
    EXPECT_TRUE(run(withOutliers(4)));
    const MultiDepth::Output before = output;

    EXPECT_FALSE(run(withOutliers(5)));
    EXPECT_EQ(output.label, before.label);
    EXPECT_EQ(output.map, before.map);
    // The abnormal frame lowered the limit to 3, so the 4 outliers that passed at first are now
    // too many.
    EXPECT_FALSE(run(withOutliers(4)));
    EXPECT_EQ(printed, "[MDAF] abnormalCnt:4(3)");
    EXPECT_TRUE(run(withOutliers(3)));
}

TEST_F(MultiDepthTest, TheGapFollowsTheLensAndRelaxesOnceMultiDepth)
{
    run(scene({9, 9, 9, 9}));
    EXPECT_THAT(printed, HasSubstr("distThr = 30/10 (-20,0,20) : (20,40)"));
    EXPECT_DOUBLE_EQ(analysis.calDisThr(), 3.0);
    run(scene(kSubject));
    ASSERT_TRUE(run(scene(kSubject)));
    EXPECT_DOUBLE_EQ(analysis.calDisThr(), 1.8);
    // An empty frame has both disparity limits at 0, yet the gap stays above 0.
    run({});
    EXPECT_DOUBLE_EQ(analysis.calDisThr(), 0.6);

    EXPECT_EQ(analysis.get1DInterpolation(1, 0, 4, 10, 12), 11);
    // A half rounds away from the first value: 10.5 to 11, and 9.5 to 9. Equal ends, as in the
    // next line, give the first value, with no division by zero.
    EXPECT_EQ(analysis.get1DInterpolation(1, 0, 4, 10, 8), 9);
    EXPECT_EQ(analysis.get1DInterpolation(1, 4, 4, 10, 8), 10);
}

TEST_F(MultiDepthTest, EqualSamplesSettleAtOnceAndTooFewChangeNothing)
{
    MultiDepth::Input input{3, 3, 1, {3, 3, 3}, {30, 30, 30}, -20, 20};
    run(input);
    EXPECT_THAT(printed, HasSubstr("clusterCen : 3.000, 0.000, 3.000, CalCnt=0"));
    EXPECT_THAT(printed, HasSubstr("near/backDepth = 3.00,3.00"));
    EXPECT_THAT(std::span(history.mbsPercent).first(9),
                ElementsAre(100, 100, 100, 0, 0, 0, 100, 100, 100));

    // Two samples are too few. Had this frame been used, a confidence of 0 would have made the
    // label invalid.
    input.conf[0] = 0;
    run(input);
    EXPECT_EQ(output.label[0], pd::kLabelFar);
}

TEST_F(MultiDepthTest, LowersTheThresholdForASmallNearLayer)
{
    run(scene(kSubject));
    for (const auto& [sixth, threshold] : {std::pair{0.6, 0.5}, {0.42, 0.42}, {0.2, 0.3}}) {
        // Five cells are full members, so the value that decides is the sixth largest, held
        // between 0.3 and 0.5.
        std::array<double, 48> memberships{0.1, sixth, 1, 1, 1, 1, 1};
        EXPECT_EQ(analysis.getMBSFuncThdBySize(memberships.data()), threshold);
    }
}

TEST_F(MultiDepthTest, RecordsTheStages)
{
    MultiDepth::Intermediate stages;
    analysis.setIntermediate(&stages, history);
    auto input = scene(kSubject);
    // A confidence equal to the threshold keeps the cell out of the k-means labels, but not out of
    // the soft ones.
    input.conf[0] = kTuning.confThr;
    input.pd[47] = -8;
    run(input);

    EXPECT_EQ(stages.kMeans[0], pd::kLabelInvalid);
    EXPECT_EQ(stages.kMeans[1], pd::kLabelFar);
    EXPECT_EQ(stages.kMeans[47], pd::kLabelNear);
    EXPECT_EQ(stages.kMeansCleaned[47], pd::kLabelFar);
    EXPECT_EQ(stages.softMeans[0], pd::kLabelFar);
    EXPECT_EQ(stages.softMeans[47], pd::kLabelNear);
    EXPECT_EQ(stages.softMeansCleaned, output.label);
    // The near map is packed to the box: its 4 by 4 cells fill entries 0 to 15.
    EXPECT_THAT(std::span(stages.nearMap).subspan(15, 2), ElementsAre(1, 0));
}

TEST_F(MultiDepthTest, MorphologyAtTheEdgesOfAMap)
{
    using Filter = void (MultiDepth::*)(int, int, bool*, int);
    const auto apply = [&](Filter filter, std::string cells, int k) {
        bool map[12];
        std::ranges::transform(cells, map, [](char cell) { return cell == '#'; });
        (analysis.*filter)(3, 4, map, k);
        std::ranges::transform(map, cells.begin(), [](bool set) { return set ? '#' : '.'; });
        return cells;
    };
    EXPECT_EQ(apply(&MultiDepth::doRemoveSinglePoint, "##.##..#....", 3), "##..#.......");
    EXPECT_EQ(apply(&MultiDepth::doDailation, "#...........", 3), "##..##......");
    // An even size reaches right and down from the cell, not left or up.
    EXPECT_EQ(apply(&MultiDepth::doDailation, ".....#......", 2), ".....##..##.");
    // Cells outside the map do not erode, so the corner stays.
    EXPECT_EQ(apply(&MultiDepth::doErosion, "###.###.....", 3), "##..........");
    EXPECT_EQ(apply(&MultiDepth::doErosion, "............", 0), "############");

    EXPECT_EQ(analysis.doMorphology(14, 14), 0);
    EXPECT_EQ(analysis.doMorphology(15, 14), 1);
}

TEST_F(MultiDepthTest, StaysInBoundsOnWildInput)
{
    constexpr int kInts[] = {INT32_MIN, -1, 0, 1, 3, 8, 14, 16, 80, 256, 300, INT32_MAX};
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kReals[] = {-kInfinity, -1e300,    -8,
                                 0,          6,         50,
                                 1e300,      kInfinity, std::numeric_limits<double>::quiet_NaN()};
    std::mt19937 random(1);
    const auto any = [&](const auto& values) { return values[random() % std::size(values)]; };

    MultiDepth::Intermediate stages;
    analysis.setPrintFunc(nullptr);
    // Output and history carry over between frames, so odd state meets odd input; the fixed seed
    // repeats the same sequence.
    for (int frame = 0; frame < 2000; ++frame) {
        std::array<int32_t, 11> words;
        std::ranges::generate(words, [&] { return any(kInts); });
        analysis.setPara(std::bit_cast<MultiDepth::InitParam>(words));
        analysis.setIntermediate(frame % 2 ? &stages : nullptr, history);

        MultiDepth::Input input{any(kInts), any(kInts),  any(kInts), {},
                                {},         any(kReals), any(kReals)};
        std::ranges::generate(input.pd, [&] { return any(kReals); });
        std::ranges::generate(input.conf, [&] { return any(kReals); });
        run(input);
        ASSERT_THAT(output.frontPercent, testing::AllOf(testing::Ge(0), testing::Le(100)));
    }
}

} // namespace
