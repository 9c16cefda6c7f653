/*
 * Checks how the shift between two signals is found, from correlation sums through the score curve
 * to a peak fitted between whole shifts. The textures are computed from sines, so the true shift
 * is known to a fraction, and `match` takes a pair through the whole chain. Other tests fill sums
 * or scores by hand to reach ties, rounding and empty input, and the profile tests cover
 * levelling, rating and matching.
 */
#include "focus/curve.h"
#include "focus/legacy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using focus::kCentredShifts;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::FloatNear;
using Values = std::vector<uint32_t>;

/// A smooth texture, moved right by `shift`.
Values texture(int length, double shift, double mean = 500, double contrast = 100)
{
    Values values;
    for (int i = 0; i < length; ++i) {
        const double x = i - shift;
        const double swing = std::sin(x / 3.1) + std::sin(x / 7.3 + 1) + std::sin(x / 17.9 + 2);
        // The swing stays within 3 either way, so the mean has to exceed three times the contrast,
        // or a negative value would wrap in the cast: 900 with 250 leaves at least 150.
        values.push_back(static_cast<uint32_t>(std::lround(mean + contrast * swing)));
    }
    return values;
}

focus::Match match(const Values& left, const Values& right, focus::ShiftRange shifts,
                   focus::Precision precision = focus::Precision::Single)
{
    // The width is taken from the left signal alone, so both need the same length.
    const int width = static_cast<int>(left.size());
    const auto sums = focus::correlateWindow({left.data(), width, 1}, {right.data(), width, 1},
                                             shifts, focus::comparedColumns(width, shifts, 1));
    return focus::evaluate(sums, focus::scoreCurve(sums, precision), calSubPixelPeak, 3);
}

TEST(Parabola, BothFormsFindTheVertexOrAnEnd)
{
    struct Case {
        std::array<int, 3> x;
        std::array<float, 3> y;
        float vertex;
    };
    // The third case is 5 + (0.9 - 0.2) / (2 * (0.9 - 2 + 0.2)) = 4.61111. For {0.5, 1, 1} that
    // formula would give 5.5, but a middle score that ties with the last yields the end, 6; three
    // equal scores yield the first position.
    for (Case c : std::initializer_list<Case>{{{-1, 0, 1}, {0.5F, 1, 0.5F}, 0},
                                              {{-1, 0, 1}, {0.6F, 1, 0.4F}, -0.1F},
                                              {{4, 5, 6}, {0.9F, 1, 0.2F}, 4.61111F},
                                              {{-30, -29, -28}, {0.2F, 1, 0.9F}, -28.61111F},
                                              {{4, 5, 6}, {1, 1, 1}, 4},
                                              {{4, 5, 6}, {0.5F, 1, 1}, 6},
                                              {{4, 5, 5}, {0.5F, 1, 0.5F}, 5}}) {
        SCOPED_TRACE(c.vertex);
        EXPECT_NEAR(calSubPixelPeak(c.x.data(), c.y.data()), c.vertex, 1e-4);
        EXPECT_NEAR(focus::fitPeak(c.x.data(), c.y.data()), c.vertex, 1e-4);
        const std::array dip{-c.y[0], -c.y[1], -c.y[2]};
        EXPECT_NEAR(focus::fitParabola(c.x.data(), dip.data(), focus::Extremum::Minimum), c.vertex,
                    1e-4);
    }
}

TEST(CurveShape, FollowsTheScores)
{
    struct Case {
        const char* name;
        std::vector<float> scores;
        focus::CurveShape shape;
    };
    // The curvature is the peak less the mean of the scores up to two places to either side: for
    // "one peak", 0.9 - (0.2 + 0.6 + 0.5 + 0.3) / 4 = 0.5. It is 0 for a peak at the end, and a
    // plateau adds nothing to the peak count.
    const Case cases[] = {
        {"one peak", {0.1F, 0.2F, 0.6F, 0.9F, 0.5F, 0.3F, 0.2F}, {0.9F, 0.5F, 0.8F, 1}},
        {"valleys", {0, 0.7F, 0.5F, 0.9F, 0.4F, 0.6F, 0.1F}, {0.9F, 0.35F, 0.5F, 3}},
        {"rising", {0.1F, 0.2F, 0.3F, 0.8F}, {0.8F, 0, 0.7F, 0}},
        {"plateau", {0.2F, 0.8F, 0.8F, 0.4F, 0.1F}, {0.8F, 0.4F, 0.7F, 0}},
        {"flat", {1, 1, 1}, {1, 0, 0, 0}},
        {"empty", {}, {-1, 0, 0, 0}},
    };
    for (const auto& [name, scores, shape] : cases) {
        // Without scores this is -1, so the shifts run from -2 to -3, an empty range, and the data
        // pointer may be null.
        const int last = static_cast<int>(scores.size()) - 1;
        EXPECT_THAT(focus::describeCurve(scores.data(), -2, last - 2, 2),
                    FieldsAre(shape.peak, FloatNear(shape.curvature, 1e-6F),
                              FloatNear(shape.range, 1e-6F), shape.peakCount))
            << name;
    }
}

TEST(ScoreCurve, FindsAFractionalShiftWhateverTheGain)
{
    for (const auto& [shift, shifts] :
         {std::pair(-7.3, kCentredShifts), {0.5, kCentredShifts}, {24.25, {-10, 30}}}) {
        const focus::Match found = match(texture(400, shift), texture(400, 0, 900, 250), shifts);
        EXPECT_NEAR(found.pd, shift, 0.05);
        EXPECT_GT(found.shape.peak, 0.98);
        EXPECT_EQ(found.usedRatio, 1);
    }
}

TEST(ScoreCurve, EndsAndFlatSignalsHaveNoSharpness)
{
    // The true shift, 22, is out of reach, so the last shift, 20, wins, with no neighbour beyond
    // it to measure a curvature against.
    const focus::Match beyond = match(texture(400, 22), texture(400, 0), kCentredShifts);
    EXPECT_EQ(beyond.pd, 20);
    EXPECT_EQ(beyond.shape.curvature, 0);

    const focus::Match flat = match(texture(104, 0), Values(104, 64), kCentredShifts);
    EXPECT_EQ(flat.pd, -20);
    EXPECT_THAT(flat.shape, FieldsAre(1, 0, 0, 0));

    // The shifts span 40 columns, as many as the signals have, which leaves nothing to compare.
    EXPECT_FALSE(match(texture(40, 0), texture(40, 0), kCentredShifts).found());
}

TEST(ScoreCurve, WithoutAnyUsableScoreTheBestShiftIsZero)
{
    // As rounding can leave them: the right variance below 0, the left one above.
    focus::CorrelationSums sums({-1, 2});
    sums.count = 1;
    sums.right = 1;
    sums.leftSquares = {1, 1, 1, 1};
    sums.products = {2, 2, 2, 2};
    // The shifts begin at -1, so index 1 is shift 0.
    EXPECT_EQ(focus::scoreCurve(sums).best, 1);
}

TEST(ScoreCurve, TheBestShiftIsTheFirstOfTheHighestScoresAsTheyAreKeptOrAsComputed)
{
    // The scores are P^2 / L2: the first is the higher in double precision, both keep the same
    // float, and the second still lies above that float.
    focus::CorrelationSums sums({-1, 1});
    sums.count = 1;
    sums.rightSquares = 1;
    // 1e8 / 299'999'990 is 0.33333334444 and 1e8 / 299'999'991 is 0.33333334333, while the float
    // nearest to both is 0.33333334327.
    sums.leftSquares = {299'999'990, 299'999'991, 1};
    sums.products = {10'000, 10'000, 0};
    for (const auto precision : {focus::Precision::Single, focus::Precision::Double}) {
        const focus::ScoreCurve curve = focus::scoreCurve(sums, precision);
        ASSERT_EQ(curve.scores[0], curve.scores[1]);
        EXPECT_EQ(curve.best, 0);
        EXPECT_EQ(curve.best, focus::bestIndex(curve.scores));
    }

    // The sparse multi-depth window ranks each double against the float kept as the best, so the
    // second, above that float, takes over.
    const auto curve = focus::scoreCurve(sums, focus::Precision::Double, focus::Ranking::Computed);
    EXPECT_EQ(curve.scores[0], curve.scores[1]);
    EXPECT_EQ(curve.best, 1);
}

TEST(ScoreCurve, DoublePrecisionResolvesFaintTextureOnABrightGround)
{
    // The square of a value is near 1.6e13, where neighbouring floats lie about a million apart,
    // while the texture's variance is only some 15'000.
    const Values left = texture(400, 3, 4'000'000, 100);
    const Values right = texture(400, 0, 4'000'000, 100);
    EXPECT_NEAR(match(left, right, kCentredShifts, focus::Precision::Double).pd, 3, 0.05);
}

TEST(Profiles, AreLevelledAndRated)
{
    const Values left{100, 200, 300};
    Values right{50, 101, 150};
    // The right mean, 301 / 3, is kept as the whole number 100, so the gain is exactly 2 and 101
    // becomes 202.
    EXPECT_THAT(focus::levelProfiles(left, right), FieldsAre(200, 100));
    EXPECT_THAT(right, ElementsAre(100, 202, 300));

    Values dark{0, 1, 0};
    focus::levelProfiles(left, dark);
    EXPECT_THAT(dark, ElementsAre(0, 1, 0));

    // The differences are taken two places apart: |20 - 10|, |20 - 50| and |25 - 20|, with a mean
    // of 15. Two values hold no such pair.
    EXPECT_THAT(focus::profileTexture(Values{10, 50, 20, 20, 25}),
                FieldsAre(ElementsAre(10, 30, 5), 15, 10));
    EXPECT_EQ(focus::profileTexture(Values{10, 50}).variation, 0);
}

TEST(Profiles, MatchOverTheFixedRange)
{
    const auto matchAt = [](double shift, int length = 300) {
        return focus::matchProfiles(texture(length, shift).data(), texture(length, 0).data(),
                                    length, calSubPixelPeak);
    };
    const focus::ProfileMatch inside = matchAt(-4.2);
    const auto& scores = inside.curve.scores;
    EXPECT_NEAR(inside.pd, -4.2, 0.05);
    // Index 0 is shift -20, so the best whole shift, -4, is index 16. At the end, index 40, only
    // the neighbour at 39 is left to measure the drop.
    EXPECT_NEAR(inside.drop, scores[16] - (scores[15] + scores[17]) / 2, 1e-6);

    const focus::ProfileMatch atEnd = matchAt(21);
    EXPECT_EQ(atEnd.pd, 20);
    EXPECT_FLOAT_EQ(atEnd.drop, atEnd.corr - atEnd.curve.scores[39]);

    EXPECT_EQ(matchAt(0, 40).corr, 0);
}

TEST(Profiles, TheIntegerCoefficientHoldsAtEveryScale)
{
    for (const uint32_t scale : {1, 300, 1'000'000}) {
        // The deviations are -3, -1, 1, 3 and -3, 1, -1, 3 times the scale: 16 / 20 = 0.8, squared
        // 0.64. At the largest scale the squares reach 3.6e13, beyond 32 bits.
        const Values a{0, 2 * scale, 4 * scale, 6 * scale};
        const Values b{0, 4 * scale, 2 * scale, 6 * scale};
        EXPECT_NEAR(focus::squaredCorrelation(a.data(), b.data(), 4), 0.64, 1e-3) << scale;
        EXPECT_FLOAT_EQ(focus::squaredCorrelation(a.data(), a.data(), 4), 1) << scale;
        EXPECT_EQ(focus::squaredCorrelation(a.data(), Values(4, scale).data(), 4), 0) << scale;
    }
}

} // namespace
