// Rows, clipped samples and texture: what is done to planes before they are correlated.
#include "focus/clipping.h"
#include "focus/gradient.h"
#include "focus/rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::FieldsAre;
using Values = std::vector<uint32_t>;
using Samples = std::vector<uint16_t>;

// A view of the vector, not a copy: the vector must outlive the plane and keep its size.
template <class T>
zv::Plane<T> rowsOf(std::vector<T>& values, int width)
{
    return {values.data(), width, static_cast<int>(values.size()) / width};
}

TEST(Rows, TheLastGroupOverlapsTheOneBefore)
{
    // Each row is a bit of its own, so that a sum names its rows.
    Samples plane{1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    // With ten rows and groups of 4, the last group moves back to rows 6 to 9, 0x3C0, and shares
    // two rows with the one before. A group of 12 shrinks to the ten rows there are.
    const std::pair<int, Values> cases[] = {{4, {0x00F, 0x0F0, 0x3C0}},
                                            {3, {0x007, 0x038, 0x1C0, 0x380}},
                                            {1, {plane.begin(), plane.end()}},
                                            {12, {0x3FF}}};
    for (const auto& [groupSize, expected] : cases) {
        const auto sums = focus::sumRowGroups<uint32_t>(rowsOf(plane, 1), groupSize);
        EXPECT_EQ(Values(sums.get(), sums.get() + expected.size()), expected) << groupSize;
    }
    Samples bright(3, 65535);
    EXPECT_EQ(focus::sumRowGroups<int>(rowsOf(bright, 1), 3)[0], 3 * 65535);
}

TEST(Rows, PowersOfTwoRoundAFallingSignalDown)
{
    // For powers of two it is the drop that is rounded down: halfway from 20 to 15 gives 20 - 2 =
    // 18. The last row has no successor and is repeated.
    const std::tuple<int, Values, Values> cases[] = {
        {1, {7, 3}, {7, 3}},
        {2, {10, 20, 15}, {10, 15, 20, 18, 15, 15}},
        {3, {10, 7}, {10, 10, 9, 7, 7, 7}},
        {4, {10, 6}, {10, 9, 8, 7, 6, 6, 6, 6}},
        {8, {4, 0}, {4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {4, {9}, {9, 9, 9, 9}}};
    for (auto [factor, in, expected] : cases) {
        Values out(expected.size());
        focus::upsampleRows(rowsOf(in, static_cast<int>(in.size())), factor,
                            rowsOf(out, static_cast<int>(out.size())));
        EXPECT_EQ(out, expected) << factor;
    }
}

TEST(Rows, AProfileOfAnyLengthIsFilled)
{
    const Values in{10, 20, 30, 40};
    // Nine is not a multiple of four: the profile is doubled and the place left over takes the
    // last value. Two places are too few for a whole factor, so both take 40.
    for (const Values& expected : {Values{10, 15, 20, 25, 30, 35, 40, 40},
                                   Values{10, 15, 20, 25, 30, 35, 40, 40, 40}, Values{40, 40}}) {
        Values out(expected.size());
        focus::stretchProfile(in, out);
        EXPECT_EQ(out, expected);
    }
}

TEST(Rows, SmoothingSpreadsAnImpulseAndKeepsALevel)
{
    Values plane(2 * 15, 77);
    std::fill_n(plane.begin(), 15, 0);
    plane[7] = 128;
    // The expected weights add up to 128, the impulse itself, so none of it is lost. The second
    // row shows that rows do not mix and that a level holds up to the edges.
    focus::smoothRows(rowsOf(plane, 15));
    EXPECT_THAT(std::span(plane).first(15),
                ElementsAre(1, 2, 4, 7, 11, 14, 16, 18, 16, 14, 11, 7, 4, 2, 1));
    EXPECT_THAT(std::span(plane).last(15), Each(77));
}

TEST(Rows, TransposingHonoursSizesAndStrides)
{
    Samples in(11 * 19);
    std::iota(in.begin(), in.end(), 1);
    Samples whole(in.size());
    // Eight rows at a stride of 9, without the spare entry of the last. Entry 8 lies between two
    // rows and must stay 0; as the input counts from 1, a stray write would show.
    Samples tile(7 * 9 + 8);
    focus::transpose(rowsOf(in, 11), rowsOf(whole, 19));
    transpose_8x8(in.data(), 11, tile.data(), 9);
    for (int y = 0; y < 19; ++y) {
        for (int x = 0; x < 11; ++x) {
            ASSERT_EQ(whole[x * 19 + y], in[y * 11 + x]);
            ASSERT_TRUE(x >= 8 || y >= 8 || tile[x * 9 + y] == in[y * 11 + x]);
        }
    }
    EXPECT_EQ(tile[8], 0);
}

TEST(Clipping, LevelsFollowDepthAndGain)
{
    EXPECT_EQ(focus::levelAtDepth(230, 12), 3680);
    EXPECT_EQ(focus::levelAtGain(230, 10, 1024), 460);
    EXPECT_EQ(focus::levelAtGain(230, 10, 4096), 1023);
    // The limit is the ten-bit maximum shifted to the depth: 65472 at 16 bits, not 65535.
    EXPECT_EQ(focus::levelAtGain(230, 16, INT32_MAX), 0x3FF << 6);

    Samples left{9, 10, 10, 0};
    Samples right{9, 10, 0, 11};
    // A pair counts once if either sample reaches the level, the level itself included.
    EXPECT_EQ(focus::countClippedPairs(rowsOf(left, 2), rowsOf(right, 2), 10), 3);
}

TEST(Clipping, ACrossSurroundsEachClippedSampleAndEndsAtTheEdge)
{
    Samples plane(6 * 8);
    plane[3 * 6 + 4] = plane[7 * 6] = 900;
    Samples flags(6 * 4);
    const auto map = rowsOf(flags, 6);
    focus::flagClipped<uint16_t>(rowsOf(plane, 6), 900, 2, map, 1);
    // Two plane rows fold into one map row, so the sample in row 3 is flagged in row 1. Its cross
    // reaches two columns and one row. Reading and writing the same map works because the mark, 2,
    // is another bit than the flag, 1, and starts no further cross.
    focus::markCrosses<uint16_t>(map, 1, 2, 1, map, 2);
    EXPECT_EQ(flags, (Samples{0, 0, 0, 0, 2, 0, //
                              0, 0, 2, 2, 3, 2, //
                              2, 0, 0, 0, 2, 0, //
                              3, 2, 2, 0, 0, 0}));
}

TEST(Clipping, OnlyASampleDeepInsideAnAreaIsInterior)
{
    Samples flags{1, 1, 0, 0, 1, //
                  1, 1, 1, 0, 0, //
                  0, 1, 0, 0, 0};
    // Only direct neighbours inside the plane decide: the corner needs two, and the sample below
    // and right of it becomes 5 although its upper right neighbour is 0.
    focus::markInteriors(rowsOf(flags, 5), 1, 1, 4);
    EXPECT_EQ(flags, (Samples{5, 1, 0, 0, 1, //
                              1, 5, 1, 0, 0, //
                              0, 1, 0, 0, 0}));
}

TEST(Gradient, TheCoredFormWeighsThreeRowsAndSkipsSpoiltPlaces)
{
    Samples plane{0, 0, 40, 8, //
                  0, 0, 20, 8, //
                  0, 0, 0,  11};
    Samples map(plane.size());
    const auto gradient = [&](int coring, zv::Plane<const uint16_t> clipMap = {}) {
        return focus::coredGradient(rowsOf(plane, 4), clipMap, 2, coring, rowsOf(map, 4));
    };
    EXPECT_EQ(gradient(20), 0);
    // Weights of 1, 2 and 1 turn the last two columns into 20 and 8. Against the columns two to
    // the left, coring by 5 leaves 15 and 3; the sum is scaled by 16 and divided by the two pairs.
    EXPECT_EQ(gradient(5), (15 + 3) * 16 / 2);
    EXPECT_EQ(map, (Samples{0, 0, 0, 0, 15, 3, 0, 0, 0, 0, 0, 0}));

    Samples clipMap(plane.size());
    clipMap[2] = focus::kSpoilsGradient;
    clipMap[3] = focus::kSpoilsCorrelation;
    // The flag in the top row spoils its column for the gradient, yet the divisor stays 2. The
    // flag for correlation changes nothing.
    EXPECT_EQ(gradient(5, rowsOf(clipMap, 4)), 3 * 16 / 2);
}

TEST(Gradient, TheDeviationFormIgnoresARamp)
{
    Samples map(6);
    const auto gradient = [&](Samples row, Samples clipMap = {}, int distance = 2) {
        std::ranges::fill(map, 0);
        return focus::deviationGradient(rowsOf(row, 6), rowsOf(clipMap, 6), distance,
                                        rowsOf(map, 6));
    };
    EXPECT_EQ(gradient({0, 10, 20, 30, 40, 50}), 0);

    // Smoothed 0 0 10 20 10 0: differences 10 20 0 20 around a mean of 13.
    const Samples spike{0, 0, 0, 40, 0, 0};
    EXPECT_EQ(gradient(spike), 30 * 16 / 4);
    EXPECT_THAT(map, ElementsAre(3, 7, 13, 7, 0, 0));

    // Smoothed 0 0 10 20 0 0: differences 10 20 10 around 13; the last is left out, but counted.
    EXPECT_EQ(gradient(spike, {0, 0, 0, 0, 0, focus::kSpoilsGradient}), 13 * 16 / 4);
    EXPECT_THAT(map, ElementsAre(3, 7, 3, 0, 0, 0));

    // A distance as long as the row leaves no difference to average, and the result is 0.
    EXPECT_EQ(gradient(spike, {}, 6), 0);
}

TEST(Gradient, OnlyTheDualMapCountsFlaggedDifferencesAsZero)
{
    std::vector sums{0, 0, 40, 80, 900, /**/ 5, 60, 7, 80, 9};
    std::vector flags{0, 0, 0, 0, 1, /**/ 1, 1, 1, 1, 1};
    const focus::Deviations plain = focus::sumDeviations(rowsOf(sums, 5), rowsOf(flags, 5), 2);
    EXPECT_THAT(plain, FieldsAre(40, 2));
    // The differences 40 and 80 lie 20 from their mean, 60, and the flagged one is skipped. The
    // gradient is 40 * 16 / (2 * 3), rounded to 107.
    EXPECT_EQ(plain.gradient(3), 107);

    Samples map(sums.size());
    // Here the differences are halved to 20 and 40, with a mean of 30 still taken over two. The
    // flagged one counts as 0 and so adds the full 30.
    EXPECT_THAT(focus::mapDeviations(rowsOf(sums, 5), rowsOf(flags, 5), 2, 1, rowsOf(map, 5)),
                FieldsAre(50, 2));
    EXPECT_EQ(map, (Samples{10, 10, 30, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Gradient, CoringFollowsTheIsoInOctaves)
{
    PD_ALGO_TUNING_T record{};
    std::ranges::copy(std::array{10, 20, 40, 80, 160}, record.i4ConfIdx1);
    focus::Tuning tuning;
    tuning.FaceCorThd = {-5, 1, 2, 3, 5000};
    // The five thresholds stand for 1, 2, 4, 8 and 16 times the base: 1.5 times gives 15, halfway
    // from 10 to 20. A base of 0 gives the last one. Faces use their own list, limited to 0 to
    // 1023.
    const std::array<int, 4> cases[] = {
        {eAF_ROI_TYPE_NORMAL, 50, 100, 10},  {eAF_ROI_TYPE_NORMAL, 150, 100, 15},
        {eAF_ROI_TYPE_NORMAL, 300, 100, 30}, {eAF_ROI_TYPE_NORMAL, 2000, 100, 160},
        {eAF_ROI_TYPE_NORMAL, 100, 0, 160},  {eAF_ROI_TYPE_NORMAL, INT32_MAX, INT32_MAX, 10},
        {eAF_ROI_TYPE_FACE, 50, 100, 0},     {eAF_ROI_TYPE_FACE, 1600, 100, 1023}};
    for (const auto& [type, iso, base, expected] : cases) {
        EXPECT_EQ(focus::coringThreshold(record, tuning, type, iso, base), expected) << iso;
    }
}

TEST(Gradient, AnOverhangingRowOfCellsMovesUp)
{
    Samples map{1,  2,  900, //
                4,  8,  900, //
                16, 32, 900};
    Values sums{100, 0, 0, 0};
    // The second row of cells would need map rows 2 and 3, but the map ends at row 2, so it takes
    // rows 1 and 2: 4 + 16 = 20. Sums are added to what is there, hence 105.
    focus::sumCells(rowsOf(map, 3), {2, 2, 1, 2}, sums.data());
    EXPECT_THAT(sums, ElementsAre(105, 10, 20, 40));
}

} // namespace
