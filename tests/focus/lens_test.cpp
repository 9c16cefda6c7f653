/*
 * Checks the way from a measured shift to a lens position: the range of shifts to search, the
 * target and its confidence, and the smoothing of targets over frames. The first tests call free
 * functions with tables of cases. The `LensFilter` fixture plays one frame per `pass`, so its
 * tests depend on the order of the calls and on what earlier passes left in the filter.
 */
#include "focus/lens.h"
#include "focus/lens_filter.h"
#include "focus/regions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using focus::LensRange;
using testing::FieldsAre;

constexpr zv::Log kQuiet{"test"};

TEST(SearchRange, CentresOnWhatTheLensCanReach)
{
    // A lens at 600 with slope 10 reaches 500 to 850 by shifts from -25 to 10. Their middle, -7.5,
    // is cut to -7, and 20 less gives the start, -27. The start stays within -30 and -10, and a
    // lens outside its range or a slope that is not usable keeps the centred shifts.
    const std::tuple<float, int, LensRange, int> cases[] = {
        {0, 600, {500, 850}, -20},      {10, 500, {0, 1023}, -20},  {1, 1000, {990, 1023}, -26},
        {1, 30, {0, 30}, -10},          {1, 500, {500, 530}, -30},  {10, 600, {500, 850}, -27},
        {10, 560, {500, 850}, -30},     {10, 840, {500, 850}, -10}, {10, 675, {500, 850}, -20},
        {10, 730, {500, 850}, -15},     {10, 499, {500, 850}, -20}, {-10, 600, {500, 850}, -20},
        {1e-30F, 600, {500, 850}, -20}, {NAN, 600, {500, 850}, -20}};
    for (const auto& [slope, lens, range, start] : cases) {
        EXPECT_THAT(focus::searchRange(slope, lens, range, true, kQuiet),
                    FieldsAre(start, start + 40))
            << "slope " << slope << ", lens " << lens;
        EXPECT_EQ(focus::searchRange(slope, lens, range, false, kQuiet), focus::kCentredShifts);
    }
}

TEST(LensTarget, MovesAndOffsetsRoundEachInTheirOwnWay)
{
    // The move is slope times shift plus a half, cut toward zero, and is then subtracted: -3.2 +
    // 0.5 becomes -2 and gives 502, while 3.7 + 0.5 becomes 4 and gives 496.
    EXPECT_EQ(focus::lensTarget(500, 10, 2.5F), 475);
    EXPECT_EQ(focus::lensTarget(500, 10, 0.37F), 496);
    EXPECT_EQ(focus::lensTarget(500, 10, -0.32F), 502);
    EXPECT_EQ(focus::lensTarget(500, 10, -0.37F), 503);
    EXPECT_EQ(focus::withOffset(500, focus::offsetSteps(-24, 1)), 498);
    EXPECT_EQ(focus::withOffset(500, focus::offsetSteps(8, 3)), 502);

    EXPECT_EQ(focus::lensTarget(500, NAN, 1), 500);
    // Converting an infinite float to int is undefined, so both steps have to end at a large
    // number without overflowing.
    EXPECT_GT(focus::withOffset(focus::lensTarget(500, INFINITY, -1), INFINITY), 1023);
}

TEST(LensTarget, TheSlopeChangesOnlyForLargeMovesNearAnEnd)
{
    constexpr std::array kPoints{0.2F, 0.4F, 0.6F, 0.8F, 0.6F, 3.0F, 2.0F, 4.0F};
    const std::tuple<int, float, float> cases[] = {{-50, 5, 0.6F}, {300, -5, 0.8F}, {500, 5, 1},
                                                   {650, 5, 1.5F}, {900, 5, 2},     {100, 2, 1},
                                                   {100, 3, 0.8F}};
    // At 650, a quarter of the way from 600 to 800, the factor goes a quarter of the way from 1 to
    // 3, which is 1.5; at 900 the full 3 comes out as 2. A shift of 3, halfway between 2 and 4,
    // applies half the change: 0.8 instead of 0.6.
    for (const auto& [target, pd, factor] : cases) {
        EXPECT_NEAR(focus::slopeFactor(kPoints, target, pd, {0, 1000}), factor, 1e-5)
            << target << ", " << pd;
    }
}

TEST(LensTarget, LosesConfidenceOutsideTheRange)
{
    // Target, confidence, bound, result.
    const std::array<int, 4> cases[] = {{500, 60, 0, 60},  {900, 60, 0, 60},  {950, 60, 0, 30},
                                        {0, 60, 0, 30},    {950, 60, 40, 40}, {950, 30, 40, 15},
                                        {1001, 60, 40, 0}, {-1, 60, 40, 0}};
    // Outside the range the confidence is halved, but one that started above the bound does not
    // fall below it: 60 gives 40, while 30 gives 15. More than 100 steps outside, nothing is left.
    for (const auto& [target, confidence, bound, result] : cases) {
        EXPECT_EQ(focus::confidenceAt(target, confidence, {100, 900}, bound), result) << target;
    }
    EXPECT_EQ(focus::confidenceAt(500, 60, {900, 100}, 0), 0);
}

TEST(LensTarget, TwoDirectionsWithoutConfidenceGiveTheirPlainMean)
{
    EXPECT_EQ(focus::mergeTargets(400, 30, 600, 10), 450);
    EXPECT_EQ(focus::mergeTargets(400, 0, 600, 0), 500);
}

class LensFilter : public testing::Test {
protected:
    static constexpr PD_AREA_T kWindow{100, 100, 100, 100, eAF_ROI_TYPE_NORMAL};

    /// The filtered target.
    int pass(int target, int confidence = 50, const PD_AREA_T& window = kWindow)
    {
        in.sExtract.sPDWin = window;
        AF_ASSIST_OUTPUT_T out{};
        out.i4FocusDac = target;
        out.i4Confidence = confidence;
        filter.age();
        // A window without history gives null, so its first target goes out unsmoothed.
        history = filter.follow(in, out, kQuiet);
        if (history) {
            filter.smooth(*history, tuning, out, kQuiet, focus::sortDescending);
        }
        return out.i4FocusDac;
    }

    bool remembers(const PD_AREA_T& window)
    {
        // Asking is itself a pass, which ages the filter and records a target, so it changes what
        // a second call would find.
        pass(500, 50, window);
        return history != nullptr;
    }

    focus::LensFilter filter;
    focus::TemporalTuning tuning{.TempFilt2En = 1, .TempFilt2Sz = 4};
    AF_ASSIST_INPUT_T in{};
    focus::RGNData_T* history = nullptr;
};

TEST_F(LensFilter, TheMiddleThirdIgnoresAnOutlier)
{
    // The results are those of four slots that the first target fills: after 700 they hold 700,
    // 520, 500, 500, whose middle two average 510.
    EXPECT_EQ(pass(500), 500);
    EXPECT_EQ(pass(520), 500);
    EXPECT_EQ(pass(700), 510);
    EXPECT_EQ(pass(510), 515);
    tuning.TempFilt2Sz = 3;
    EXPECT_EQ(pass(100), 510);
    tuning.TempFilt2Sz = 1;
    EXPECT_EQ(pass(900), 900);
}

TEST_F(LensFilter, TheWeightedMeanKeepsTheTargetWithoutConfidence)
{
    tuning.TempFilt2Typ = focus::TemporalTuning::kConfidenceWeighted;
    pass(300, 0);
    // With no confidence at all the weights add up to 0, so there is no mean to take. Later, (400
    // * 30 + 600 * 10) / 40 = 450.
    EXPECT_EQ(pass(700, 0), 700);
    EXPECT_EQ(pass(400, 30), 400);
    EXPECT_EQ(pass(600, 10), 450);
}

TEST_F(LensFilter, BlendsLensPositionsAsTheFramesWere)
{
    for (const int lens : {100, 110, 120}) {
        in.i4CurLensPos = lens;
        pass(500);
    }
    for (int level = 0; const int expected : {120, 117, 115, 112, 111}) {
        EXPECT_EQ(history->blendedLens(level++), expected);
    }
}

TEST_F(LensFilter, FacesAndBodiesKeepTheirHistoryWhenTheyMove)
{
    // A move of 42 leaves an overlap of 0.408, one of 43 of 0.399.
    const std::tuple<int, int, int, bool> cases[] = {
        {eAF_ROI_TYPE_FACE, eAF_ROI_TYPE_FACE, 42, true},
        {eAF_ROI_TYPE_BODY, eAF_ROI_TYPE_BODY, -42, true},
        {eAF_ROI_TYPE_FACE, eAF_ROI_TYPE_FACE, 43, false},
        {eAF_ROI_TYPE_FACE, eAF_ROI_TYPE_BODY, 1, false},
        {eAF_ROI_TYPE_NORMAL, eAF_ROI_TYPE_NORMAL, 1, false}};
    // The overlap is the shared area over the joint one: 58 / 142 for a move of 42, 57 / 143 for
    // 43.
    for (const auto& [before, after, move, kept] : cases) {
        filter.clear();
        pass(300, 50, {100, 100, 100, 100, before});
        EXPECT_EQ(pass(700, 50, {100 + move, 100, 100, 100, after}), kept ? 300 : 700) << move;
    }
}

TEST_F(LensFilter, ForgetsAWindowAfterSixteenOthersOrAHundredFrames)
{
    constexpr PD_AREA_T kOther{300, 300, 100, 100, eAF_ROI_TYPE_NORMAL};
    const std::tuple<int, uint32_t, bool> cases[] = {
        {14, 0, true}, {15, 0, false}, {1, 100, true}, {1, 101, false}};
    // `remembers` ages the filter once more, so 15 other windows make 16 agings, one too many.
    for (const auto& [others, frames, kept] : cases) {
        filter.clear();
        pass(500);
        in.u4FrameNum += frames;
        for (int i = 0; i < others; ++i) {
            pass(500, 50, kOther);
        }
        EXPECT_EQ(remembers(kWindow), kept) << others << " windows, " << frames << " frames";
    }
}

} // namespace
