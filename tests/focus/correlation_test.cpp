/*
 * Compares the sums of focus::correlateWindow with plain loops that spell out their definition,
 * over a range of sample depths and window sizes. Planes holds the two images and an optional
 * mask; correlate() and plainSums() read the same data, so a difference lies in the calculation.
 * The building of masks, overlapping regions and the ranking of values have tests of their own,
 * and the region test takes the plain loops as its reference again.
 */
#include "focus/correlation.h"
#include "focus/regions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace {

using focus::CorrelationSums;
using focus::ShiftRange;
using focus::Sum;
using testing::ElementsAre;
using Values = std::vector<uint32_t>;

/// Planes without a sample to spare, so that a sanitizer sees any read beyond them.
struct Planes {
    int width;
    int height;
    // Sized from width and height, which must therefore be declared before it.
    Values left = Values(zv::area(width, height));
    Values right = left;
    Values mask{};

    // An empty vector, as the mask is at first, becomes a plane without data but of full size,
    // which excludes nothing.
    zv::Plane<uint32_t> view(Values& values) const
    {
        return {values.empty() ? nullptr : values.data(), width, height};
    }

    void fill(uint32_t lowest, uint32_t highest)
    {
        // Seeded with the bound, so a failure comes back with the same samples. Equal bounds give
        // a constant plane.
        std::mt19937 random(highest);
        for (Values* plane : {&left, &right}) {
            for (uint32_t& value : *plane) {
                value = lowest + random() % (highest - lowest + 1);
            }
        }
    }

    // Appends to the mask, so it may run only once on a Planes whose mask is empty. Periods of 23
    // and 7 match no lane count that is a power of two, and 5 shows that values other than 1
    // exclude as well.
    void excludeRuns()
    {
        for (size_t i = 0; i < left.size(); ++i) {
            mask.push_back(i % 23 < 6 || i % 7 == 3 ? 5 : 0);
        }
    }

    CorrelationSums correlate(ShiftRange shifts, int columns)
    {
        return focus::correlateWindow(view(left), view(right), shifts, columns, view(mask));
    }

    /// The definition, over `columns` columns from `x` of the rows `top` to `bottom` - 1.
    CorrelationSums plainSums(ShiftRange shifts, int x, int columns, int top, int bottom) const
    {
        CorrelationSums sums(shifts);
        for (int y = top; y < bottom; ++y) {
            for (int i = x; i < x + columns; ++i) {
                // The place in the right plane. A start of -20 puts column 0 at right sample 20,
                // so that the least shift reads left sample 0; a start above 0 would lead before
                // the row.
                const int at = y * width + i - shifts.start;
                // Counted ahead of the mask, so that offered includes excluded samples and count
                // does not.
                ++sums.offered;
                if (!mask.empty() && mask[at] != 0) {
                    continue;
                }
                const Sum b = right[at];
                ++sums.count;
                sums.right += b;
                sums.rightSquares += b * b;
                for (int k = 0; k < shifts.count(); ++k) {
                    const Sum a = left[at + shifts.start + k];
                    sums.left[k] += a;
                    sums.leftSquares[k] += a * a;
                    sums.products[k] += a * b;
                }
            }
        }
        // A window wholly excluded reports 1, which keeps count usable as a divisor.
        sums.count = std::max(sums.count, 1);
        return sums;
    }
};

auto fieldsOf(const CorrelationSums& s)
{
    return std::tuple(s.count, s.offered, s.right, s.rightSquares, s.left, s.leftSquares,
                      s.products);
}

TEST(CorrelationSums, EqualThePlainLoopsAtEveryDepthAndSize)
{
    // Constant planes of all-ones values fill the 32-bit totals to their brim. 11585 is the largest
    // sample of the 16-bit lanes.
    const std::pair<uint32_t, uint32_t> levels[] = {
        {0, 0},         {0, 1},         {0, 2046},  {1023, 1023},   {2047, 2047},   {8191, 8191},
        {11585, 11585}, {11586, 11586}, {0, 16383}, {32767, 32768}, {65535, 65535}, {0, 1U << 24}};
    // At a sampling of 1 the windows run from a single column through 32 and 33 to 573, so that
    // rows end both on and off the bounds of vector lanes.
    const std::tuple<int, int, ShiftRange> shapes[] = {
        {41, 1, {-20, 20}},  {42, 3, {-30, 10}}, {72, 1, {-10, 30}}, {73, 5, {-20, 20}},
        {613, 9, {-26, 14}}, {3, 1, {-1, 1}},    {37, 2, {0, 3}},    {39, 4, {-5, 0}}};

    for (const auto& [lowest, highest] : levels) {
        for (const auto& [width, height, shifts] : shapes) {
            Planes planes{width, height};
            planes.fill(lowest, highest);
            for (const bool masked : {false, true}) {
                if (masked) {
                    // The unmasked pass has to come first, because the mask stays in planes once
                    // it is added.
                    planes.excludeRuns();
                }
                for (const int sampling : {1, 3}) {
                    const int columns = focus::comparedColumns(width, shifts, sampling);
                    ASSERT_EQ(fieldsOf(planes.correlate(shifts, columns)),
                              fieldsOf(planes.plainSums(shifts, 0, columns, 0, height)))
                        << lowest << ".." << highest << ", " << width << " x " << height
                        << ", masked " << masked << ", sampling " << sampling;
                }
            }
        }
    }
}

TEST(CorrelationSums, OneLargeSampleAtAnyEndTakesTheWideLanes)
{
    for (const bool inLeft : {true, false}) {
        for (const bool atEnd : {true, false}) {
            Planes planes{64, 3};
            planes.fill(0, 1023);
            // The right plane is read only from column 20 to 43, so the margin puts the sample on
            // the first or last place compared. 70000 needs more than 16 bits; narrow lanes,
            // chosen because an end was overlooked, would give other sums.
            const size_t margin = inLeft ? 0 : 20;
            Values& plane = inLeft ? planes.left : planes.right;
            plane[atEnd ? plane.size() - 1 - margin : margin] = 70000;
            EXPECT_EQ(fieldsOf(planes.correlate(focus::kCentredShifts, 24)),
                      fieldsOf(planes.plainSums(focus::kCentredShifts, 0, 24, 0, 3)));
        }
    }
}

TEST(CorrelationSums, DegenerateWindowsHaveDefinedCounts)
{
    Planes planes{50, 2};
    planes.fill(1, 100);
    EXPECT_EQ(focus::comparedColumns(40, focus::kCentredShifts, 4), 0);
    // The shifts take up 40 columns and leave 10; a fourth of these is rounded up to 3.
    EXPECT_EQ(focus::comparedColumns(50, focus::kCentredShifts, 4), 3);
    EXPECT_EQ(planes.correlate(focus::kCentredShifts, 0).offered, 0);
    EXPECT_EQ(planes.correlate({1, 5}, 10).offered, 0);

    // Ten columns in two rows offer 20 samples and none is used, but count stays at 1, hence a
    // ratio of 1 / 20.
    planes.mask.assign(planes.left.size(), 1);
    const CorrelationSums excluded = planes.correlate(focus::kCentredShifts, 10);
    EXPECT_EQ(excluded.count, 1);
    EXPECT_FLOAT_EQ(excluded.usedRatio(), 1.0F / 20);
    EXPECT_THAT(excluded.products, testing::Each(0));
}

TEST(ExclusionMask, ALeftFlagSpoilsEveryColumnThatMeetsIt)
{
    const auto maskOf = [](std::vector<int> left, std::vector<int> right, int factor) {
        const focus::ExclusionMask mask(zv::Plane{left.data(), static_cast<int>(left.size()), 1},
                                        right.data(), factor, {-1, 2});
        std::string text;
        for (const uint32_t entry : mask.plane().row(0)) {
            text += entry ? 'x' : '.';
        }
        return text;
    };
    // Under the shifts -1 to 2, column x meets left x - 1 to x + 2, so a flag at 4 spoils columns
    // 2 to 5. A right flag spoils its own column alone.
    EXPECT_EQ(maskOf({0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1), "..xxxx..");
    EXPECT_EQ(maskOf({0, 0, 0, 0, 0, 0, 0, 0}, {0, 4, 4, 0, 0, 0, 0, 1}, 1), ".xx....x");
    EXPECT_EQ(maskOf({1, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, 1), "xx...xxx");
    // With a factor of 3, left flag 1 covers samples 3 to 5 and spoils columns 1 to 6; right flag
    // 3 spoils 9 to 11.
    EXPECT_EQ(maskOf({0, 1, 0, 0}, {0, 0, 0, 1}, 3), ".xxxxxx..xxx");
}

// Adapts matchRow to the call that matchRegion makes on its engine. Results go out through the
// references and pointers, so nothing is returned.
struct RowMatcher {
    static void perfMatching(uint32_t* left, uint32_t* right, bool, uint32_t* mask, int columns,
                             int start, int end, int& count, Sum& sum, Sum& squares, Sum* lefts,
                             Sum* leftSquares, Sum* products)
    {
        focus::matchRow(left, right, mask, columns, {start, end},
                        {count, sum, squares, lefts, leftSquares, products});
    }
};

TEST(Regions, ReachIntoTheirNeighbourButNotPastTheRow)
{
    constexpr int kFactor = 4;
    constexpr ShiftRange kShifts{-27, 13};
    Planes planes{19 * kFactor, 4};
    planes.fill(0, 2046);
    planes.excludeRuns();
    // The shifts take 40 of the 76 columns; the 36 left are 9 PD samples, three for each of the
    // three regions in a row.
    ASSERT_EQ(focus::regionColumns(19, kFactor), 9);

    // Overlap and region; then the region's first column and its width, in PD samples.
    const std::array<int, 4> cases[] = {
        {1, 0, 0, 4}, {1, 4, 3, 4}, {1, 5, 6, 3}, {5, 0, 0, 8}, {5, 4, 3, 6}};
    // Region 4 is the middle one of the second row and starts at 3. An overlap of 5 would take it
    // from there to 11, but the row ends at 9, so 6 samples remain.
    for (const auto& [overlap, region, x, columns] : cases) {
        RowMatcher engine;
        const focus::RegionPlanes grid{planes.view(planes.left),
                                       planes.view(planes.right),
                                       planes.view(planes.mask),
                                       kShifts,
                                       {3, 2, 3, 2},
                                       kFactor,
                                       overlap};
        // Integer division picks the row of regions, each two plane rows high.
        const int top = region / 3 * 2;
        EXPECT_EQ(fieldsOf(focus::matchRegion(engine, grid, region)),
                  fieldsOf(planes.plainSums(kShifts, x * kFactor, columns * kFactor, top, top + 2)))
            << "overlap " << overlap << ", region " << region;
    }
}

TEST(Regions, RanksCountFromTheLargest)
{
    const Values list{5, 0x8000'0000, 1};
    // Values rank as unsigned, so 0x8000'0000 is the largest. Ranks outside 0 to 2 give 0.
    const auto rank = [&](int k) { return focus::valueOfRank(list.data(), 3, k); };
    EXPECT_THAT((Values{rank(0), rank(1), rank(2), rank(3), rank(-1)}),
                ElementsAre(0x8000'0000, 5, 1, 0, 0));
}

} // namespace
