/*
 * Rates a fixed table of scores under changing curves and conditions and compares the result with
 * fixed expectations. The fixture holds the record, tuning, shape and conditions; a test alters
 * some of them and calls rate(), which reads what they hold at that moment. Changes last until the
 * test ends, and some tests build on their earlier steps. The table is linear in row and column,
 * so an expected score shows which place was read. The last test passes its own measurements to
 * the legacy rating.
 */
#include "focus/confidence.h"

#include <gtest/gtest.h>

namespace {

constexpr zv::Log kQuiet{"test"};

/// Entry [row][column] of the table is 10 * row + 4 * column + 20. The curve and the conditions
/// start at the last entry, 90, and at no loss.
class Confidence : public testing::Test {
protected:
    Confidence()
    {
        for (int row = 0; row < 6; ++row) {
            for (int column = 0; column < 6; ++column) {
                record.i4ConfTbl[row][column] = 10 * row + 4 * column + 20;
            }
        }
        record.i4SaturateThr = 256;
        tuning.GradThd = {10, 20, 40, 80, 160, 320};
        // Binary fractions, which a float holds exactly, so that no rounding decides on which side
        // of a threshold a value falls.
        tuning.CurvThd = {0.0625F, 0.125F, 0.25F, 0.5F, 0.625F, 0.75F};
        tuning.R2F = {{0, 0.25F, 0.5F, 0.75F, 1}, {0, 0.5F, 1, 1, 2}};
        tuning.ISO2F = {{800, 1600, 3200}, {100, 50, 25}};
    }

    int rate(focus::NoPeak noPeak = focus::NoPeak::LikeOne,
             focus::Levels levels = focus::Levels::Reached) const
    {
        return focus::rateConfidence(record, tuning, shape, conditions, noPeak, levels, kQuiet);
    }

    PD_ALGO_TUNING_T record{};
    focus::ConfidenceTuning tuning;
    focus::CurveShape shape{.peak = 1, .curvature = 0.75F, .range = 1, .peakCount = 1};
    focus::Conditions conditions{320, 0, eAF_ROI_TYPE_NORMAL, 100};
};

TEST_F(Confidence, TheTableIsBilinearInsideAndConstantBeyond)
{
    // The range factor scales the curvature before the row is looked up: 0.5 at a range of 0.25
    // counts as 0.25, row 2, and gives 40. Curvature 0.375 and gradient 60 lie halfway between
    // rows 2 and 3 and columns 2 and 3: 20 + 25 + 10 = 55. Fractions are cut off: 48.9 gives 48.
    const std::tuple<float, float, int, int> cases[] = {
        {0, 1, 0, 20},       {1, 1, 9999, 90},     {0, 1, 30, 26},       {0.375F, 1, 0, 45},
        {0.375F, 1, 60, 55}, {0.25F, 1, 40, 48},   {0.375F, 1, 320, 65}, {0.5F, 0.25F, 0, 40},
        {0.25F, 1, 49, 48},  {0.5F, 0.125F, 0, 30}};
    for (const auto& [curvature, range, gradient, expected] : cases) {
        shape.curvature = curvature;
        shape.range = range;
        conditions.gradient = gradient;
        EXPECT_EQ(rate(), expected) << curvature << ", " << range << ", " << gradient;
    }
}

TEST_F(Confidence, ThresholdsOutOfOrderGiveTheLowerEntryWhereTheyAreCounted)
{
    // 17 has reached 10 and 15 but not the 20 between them; 0.2 has reached 0.0625 and 0.125.
    const std::array<int, 6> unorderedGradients{10, 20, 15, 40, 50, 60};
    const std::array<float, 6> unorderedSharpness{0.0625F, 0.25F, 0.125F, 0.5F, 0.625F, 0.75F};
    // Reached counts the thresholds the value has reached, wherever they stand; Leading stops at
    // the first it has not. In row 5, 17 thus falls between columns 1 and 2, whose length is 15 -
    // 20 = -5, and the lower entry, 74, is taken; or at column 0.7, where 72.8 is cut to 72. With
    // two negative lengths the area is positive and interpolation goes on: row 1.4 and column 1.6
    // give 40.4.
    const struct {
        bool gradients, sharpness;
        float curvature;
        int gradient, reached, leading;
    } cases[] = {
        {true, false, 0.75F, 17, 74, 72},   // in row 5 alone: the lower column, 1
        {true, false, 0.375F, 17, 44, 47},  // between rows 2 and 3: row 2, column 1
        {false, true, 0.2F, 320, 50, 47},   // in column 5 alone: the lower row, 1
        {true, true, 0.2F, 17, 40, 30},     // both lengths negative: their product is not
        {false, false, 0.375F, 17, 47, 47}, // in order, both rules agree
    };
    const focus::ConfidenceTuning ordered = tuning;
    for (const auto& c : cases) {
        tuning.GradThd = c.gradients ? unorderedGradients : ordered.GradThd;
        tuning.CurvThd = c.sharpness ? unorderedSharpness : ordered.CurvThd;
        shape.curvature = c.curvature;
        conditions.gradient = c.gradient;
        EXPECT_EQ(rate(focus::NoPeak::LikeOne, focus::Levels::Reached), c.reached)
            << c.curvature << ", " << c.gradient;
        EXPECT_EQ(rate(focus::NoPeak::LikeOne, focus::Levels::Leading), c.leading)
            << c.curvature << ", " << c.gradient;
    }
}

TEST_F(Confidence, ACurvePastItsLastPointTakesTheLastValueWhateverItsOrder)
{
    // The last point lies below the middle ones: from it on, the last value holds.
    const focus::ConfidenceTuning ordered = tuning;
    // By their neighbours alone 0.4 would fall between the points 0.25 and 0.5, and ISO 2000
    // between 800 and 3200; being past the last point decides first.
    const struct {
        bool range, iso;
        float share;
        int isoValue, expected;
    } cases[] = {
        {true, false, 0.4F, 100, 90},   // at the last range factor, 2, limited to 1
        {true, false, 0.125F, 100, 55}, // between the first two points: a factor of 0.25
        {false, true, 1, 2000, 22},     // at the last percentage, 25
        {false, true, 1, 1000, 86},     // between the first two points: 95.8 percent
    };
    for (const auto& c : cases) {
        // Both curves are restored first, so that a case changes one alone.
        tuning.R2F = ordered.R2F;
        tuning.ISO2F = ordered.ISO2F;
        if (c.range) {
            tuning.R2F.X = {0, 0.25F, 0.5F, 0.75F, 0.3F};
        }
        if (c.iso) {
            tuning.ISO2F.X = {800, 3200, 1600};
        }
        shape.range = c.share;
        conditions.iso = c.isoValue;
        EXPECT_EQ(rate(focus::NoPeak::LikeOne, focus::Levels::Reached), c.expected)
            << c.share << ", ISO " << c.isoValue;
        EXPECT_EQ(rate(focus::NoPeak::LikeOne, focus::Levels::Leading), c.expected)
            << c.share << ", ISO " << c.isoValue;
    }
}

TEST_F(Confidence, TheTypeOfWindowChoosesTheAxes)
{
    // Each gradient axis puts 320 on a column of its own.
    tuning.FaceGradThd = {320, 400, 500, 600, 700, 800};
    tuning.SpotGradThd = {1, 320, 500, 600, 700, 800};
    tuning.CorGradThd = {1, 2, 320, 600, 700, 800};
    tuning.TouchGradThd = {1, 2, 3, 320, 700, 800};
    tuning.FaceCurvThd = tuning.SpotCurvThd = tuning.CorCurvThd = tuning.TouchCurvThd =
        tuning.CurvThd;
    // Both limits belong to the range. Within it a touch window ignores the range factor, so
    // curvature 0.75 stays in row 5: 20 + 50 + 12 = 82. At ISO 201 the normal axes apply, with row
    // 0 and column 5: 40.
    tuning.touchIsoLow = 100;
    tuning.touchIsoHigh = 200;
    shape.range = 0; // which leaves row 0, except to touch windows

    const std::array<int, 3> cases[] = {
        {eAF_ROI_TYPE_FACE, 100, 20},      {eAF_ROI_TYPE_SPOT, 100, 24},
        {eAF_ROI_TYPE_COR, 100, 28},       {eAF_ROI_TYPE_TOUCH, 100, 82},
        {eAF_ROI_TYPE_TOUCH_ALT, 200, 82}, {eAF_ROI_TYPE_TOUCH, 201, 40},
        {eAF_ROI_TYPE_BODY, 100, 40}};
    for (const auto& [type, iso, expected] : cases) {
        conditions = {320, 0, type, iso};
        EXPECT_EQ(rate(), expected) << "type " << type << ", ISO " << iso;
    }
}

TEST_F(Confidence, IsoAndScoreStopAtTheBoundButPeaksDoNot)
{
    tuning.CorrConfX = 80;
    tuning.CorrConfY = 50;
    // At 0.8 the score is kept. Below that a factor falls towards the 50 percent of CorrConfY:
    // 0.75 gives 67.5, cut to 67, and 0.1 gives 45.
    for (const auto& [peak, expected] : {std::pair(0.8F, 90), {0.75F, 67}, {0.1F, 45}}) {
        shape.peak = peak;
        EXPECT_EQ(rate(), expected) << peak;
    }
    // From here the steps build on each other, with the peak left at 0.1: 75 percent of 45 is 33.
    // A bound of 91 lies above the 90 of the table and has no effect, one of 60 lifts the score to
    // 60, and the factor for two peaks then halves it below that bound.
    conditions.iso = 1200;
    EXPECT_EQ(rate(), 33);
    tuning.ISOConfBound = 91;
    EXPECT_EQ(rate(), 33);
    tuning.ISOConfBound = 60;
    EXPECT_EQ(rate(), 60);
    tuning.TwoPeaksFctr = 50;
    shape.peakCount = 2;
    EXPECT_EQ(rate(), 30);

    tuning.ISO2F.Y.fill(INT32_MAX);
    EXPECT_EQ(rate(), 100);
}

TEST_F(Confidence, TheEnginesDifferOnlyOnACurveWithoutAPeak)
{
    tuning.TwoPeaksFctr = 50;
    tuning.FourPeaksFctr = 25;
    // LikeMany rates a curve without a peak by the factor that seven peaks get, 25 percent of 90,
    // cut to 22. Three peaks cost nothing.
    const std::array<int, 3> cases[] = {
        {0, 90, 22}, {1, 90, 90}, {2, 45, 45}, {3, 90, 90}, {7, 22, 22}};
    for (const auto& [peaks, sparse, dual] : cases) {
        shape.peakCount = peaks;
        EXPECT_EQ(rate(focus::NoPeak::LikeOne), sparse) << peaks;
        EXPECT_EQ(rate(focus::NoPeak::LikeMany), dual) << peaks;
    }
}

TEST_F(Confidence, SaturationCutsOrFadesAndThenClears)
{
    tuning.SaturThr = 64;
    tuning.SaturFact = 10;
    tuning.SaturConfBound = 15;
    tuning.CorSaturX0 = 64;
    tuning.CorSaturX1 = 192;
    tuning.CorSaturY1 = 20;
    tuning.CorSaturConfBound = 25;
    // Shares are compared in 512ths. 0.125 is 64, not yet over SaturThr; 0.25 cuts 90 to 9, raised
    // to the bound of 15. In a multi-depth window 128 lies midway from 64 to 192, so 60 percent
    // remain, 54. Above i4SaturateThr, 256, the score is 0 despite the bounds.
    const std::tuple<float, int, int> cases[] = {
        {0.125F, 90, 90}, {0.25F, 15, 54}, {0.5F, 15, 25}, {0.501F, 0, 0}};
    for (const auto& [share, cut, faded] : cases) {
        conditions = {320, share, eAF_ROI_TYPE_NORMAL, 100};
        EXPECT_EQ(rate(), cut) << share;
        conditions.roiType = eAF_ROI_TYPE_MULTI_DEPTH;
        EXPECT_EQ(rate(), faded) << share;
    }
}

TEST_F(Confidence, TheLegacyTableLiesBehindTwoGates)
{
    const auto level = [&](float corr, float drop, int gradVar, int satCount = 0,
                           focus::Levels levels = focus::Levels::Reached) {
        return focus::rateLegacyConfidence(record, {corr, drop, gradVar, satCount, 100}, levels,
                                           kQuiet);
    };
    std::ranges::copy(std::array{30, 100, 200, 300, 400}, record.i4ConfIdx1);
    std::ranges::copy(std::array{384, 410, 435, 461, 486}, record.i4ConfIdx2);
    record.i4ConfThr = 100;
    EXPECT_EQ(level(0.7F, 1, 0), 20);
    // Five breakpoints make six bands on either axis, without interpolation: 0.75 is 384 in 512ths
    // and reaches one, a gradient of 100 reaches two, so the entry is 20 + 10 + 8.
    EXPECT_EQ(level(0.75F, 1, 100), 38);
    EXPECT_EQ(level(1, 0.0011F, 400, 50), 90);
    // Failing a gate gives 0 even where the table holds 90: here the drop is below 0.001, next
    // more than half of the 100 samples are clipped.
    EXPECT_EQ(level(1, 0.0009F, 400), 0);
    EXPECT_EQ(level(1, 1, 400, 51), 0);

    // The upper digits make the least drop a curve: 0.001 at a gradient of 500, 0.005 at 900.
    for (int k = 0; k < 5; ++k) {
        record.i4ConfIdx1[k] += 1000 * (500 + 100 * k);
        record.i4ConfIdx2[k] += 1000 * (100 + 100 * k);
    }
    for (const auto& [gradVar, least] : {std::pair(400, 0.001F), {650, 0.0025F}, {5000, 0.005F}}) {
        // Slightly to either side of the limit, since a drop exactly on it would depend on
        // rounding.
        EXPECT_EQ(level(1, least * 1.002F, gradVar), 90) << gradVar;
        EXPECT_EQ(level(1, least * 0.998F, gradVar), 0) << gradVar;
    }
    // A last gradient position below the others: from it on, the last drop holds.
    record.i4ConfIdx1[4] = record.i4ConfIdx1[4] % 1000 + 1000 * 550;
    for (const auto& [gradVar, least] : {std::pair(520, 0.0012F), {600, 0.005F}}) {
        EXPECT_EQ(level(1, least * 1.002F, gradVar), 90) << gradVar;
        EXPECT_EQ(level(1, least * 0.998F, gradVar), 0) << gradVar;
    }

    // Out of order, 17 has reached two gradient breakpoints but leads past one; 0.8 likewise two
    // score breakpoints.
    std::ranges::copy(std::array{10, 20, 15, 40, 50}, record.i4ConfIdx1);
    std::ranges::copy(std::array{256, 512, 384, 500, 510}, record.i4ConfIdx2);
    EXPECT_EQ(level(0.8F, 1, 17, 0, focus::Levels::Reached), 48);
    EXPECT_EQ(level(0.8F, 1, 17, 0, focus::Levels::Leading), 34);
}

} // namespace
