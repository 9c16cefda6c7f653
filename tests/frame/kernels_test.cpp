// The frame kernels against their plain definitions.
#include "focus/blend.h"
#include "focus/gain.h"
#include "focus/raw10.h"
#include "focus/spread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using testing::ElementsAre;
using Row = std::vector<uint16_t>;

constexpr zv::Log kQuiet{"test"};

template <class T>
std::vector<T> noise(size_t count, unsigned seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same values on every run.
    std::mt19937 random(seed);
    std::vector<T> values(count);
    std::ranges::generate(values, [&] { return static_cast<T>(random()); });
    return values;
}

TEST(Raw10, EveryStartAndLengthUnpacksWithoutReadingPastItsGroups)
{
    for (int first = 0; first < 4; ++first) {
        for (int pairs = 1; pairs < 70; ++pairs) {
            // The buffer holds exactly the bytes that raw10Bytes() asks for, so a read beyond the
            // last group leaves the vector, where a memory checker can see it.
            const auto bytes = noise<uint8_t>(focus::raw10Bytes(first + pairs), pairs);
            Row even(pairs);
            Row odd(pairs);
            focus::unpackRaw10(bytes.data(), 0, {even.data(), pairs, 1}, {odd.data(), pairs, 1},
                               first);
            const auto pixel = [&](int x) {
                // Four pixels take five bytes: the upper eight bits of each, then a byte with the
                // four pairs of low bits. Pixel 6 is byte 7 times 4 plus bits 4 and 5 of byte 9.
                return bytes[x / 4 * 5 + x % 4] * 4 + (bytes[x / 4 * 5 + 4] >> x % 4 * 2) % 4;
            };
            for (int i = 0; i < pairs; ++i) {
                // `first` counts pairs, not pixels, so pair i begins at pixel 2 * (first + i).
                ASSERT_EQ(even[i], pixel(2 * (first + i))) << first << " " << pairs << " " << i;
                ASSERT_EQ(odd[i], pixel(2 * (first + i) + 1)) << first << " " << pairs << " " << i;
            }
        }
    }
}

TEST(Blend, TheIsoChoosesTheWeightsAndFullScaleSamplesDoNotOverflow)
{
    const struct {
        // The weights are eighths. With the thresholds 400, 800 and 1600, the level also changes
        // halfway between them, at 600 and 1200.
        int iso, level, older, previous, current;
    } cases[] = {{400, 0, 0, 0, 8}, {500, 1, 0, 2, 6},  {600, 2, 0, 4, 4},      {800, 2, 0, 4, 4},
                 {900, 3, 2, 2, 4}, {1200, 4, 2, 3, 3}, {INT32_MAX, 4, 2, 3, 3}};
    // An odd length leaves a remainder for loops that work on blocks of samples.
    const Row a = noise<uint16_t>(101, 1);
    const Row b = noise<uint16_t>(101, 2);
    const Row c = noise<uint16_t>(101, 3);
    for (const auto& [iso, level, older, previous, current] : cases) {
        // The current frame is also the destination, so the blend must work in place.
        Row out = c;
        EXPECT_EQ(focus::blendFrames(iso, {400, 800, 1600},
                                     {a.data(), b.data(), out.data(), out.size()}, out.data(),
                                     kQuiet),
                  level);
        for (size_t i = 0; i < out.size(); ++i) {
            // The weighted sum can reach 8 * 65535 = 524280, far more than 16 bits hold; the
            // division truncates.
            ASSERT_EQ(out[i], (older * a[i] + previous * b[i] + current * c[i]) / 8) << iso;
        }
    }
}

TEST(Blend, ExposuresAreAveragedOnlyWhenTheDecidingOneIsSaturated)
{
    const Row bright{1000, 1000, 10, 11};
    const Row dark{100, 101, 2, 2};
    // Rounded down: (1000 + 101) / 2 = 550 and (11 + 2) / 2 = 6. The dim samples 10 and 11 are
    // averaged too, so saturation is decided for the row and not for each sample.
    const Row mean{550, 550, 6, 6};
    const auto merged = [](const Row& incoming, Row kept, bool judgeKept) {
        focus::mergeExposures(incoming, kept, {1000, 0.5F, judgeKept});
        return kept;
    };
    // The flag selects whose saturation counts, the incoming row's or the kept one's. If that row
    // is not saturated, it becomes the result unchanged.
    EXPECT_EQ(merged(bright, dark, false), mean);
    EXPECT_EQ(merged(dark, bright, false), dark);
    EXPECT_EQ(merged(dark, bright, true), mean);
    EXPECT_EQ(merged(bright, dark, true), dark);
}

TEST(Gain, SparseGainsRoundAndDualGainsTruncate)
{
    Row sparse{101, 101, 900};
    const Row q14{16384, 8192, 32768};
    focus::applyGain({q14.data(), 3, 1}, 1023, {sparse.data(), 3, 1});
    // In Q14, 8192 is one half: 101 * 0.5 = 50.5 rounds to 51. 900 * 2 is clamped to 1023.
    EXPECT_THAT(sparse, ElementsAre(101, 51, 1023));

    Row dual{101, 101, 900};
    const std::vector<uint32_t> q10{1024, 512, 2048};
    focus::applyGain({q10.data(), 3, 1}, 1023, {dual.data(), 3, 1});
    // In Q10, 512 is the same half, but 50.5 is cut to 50.
    EXPECT_THAT(dual, ElementsAre(101, 50, 1023));
}

TEST(Gain, RatiosLieAtTheCellCentres)
{
    const focus::RatioGrid grid{2, 1, {1.0F, 2.0F}};
    // Two cells across 40 columns have their centres at 10 and 30. Column 20 is midway and gets
    // 1.5; outside the centres the nearest ratio holds.
    const focus::GainField field(grid, 40, 10);
    EXPECT_EQ(field.at(0, 0), 1.0F);
    EXPECT_EQ(field.at(10, 9), 1.0F);
    EXPECT_EQ(field.at(20, 0), 1.5F);
    EXPECT_EQ(field.at(39, 0), 2.0F);
    // An empty grid means a gain of one.
    EXPECT_EQ(focus::GainField({}, 40, 10).at(20, 5), 1.0F);
}

TEST(Spread, EveryColumnIsWrittenWhateverThePositions)
{
    const auto spread = [](const Row& positions, const Row& samples, int offset = 0) {
        // The filler value would show up in any column that is left unwritten.
        Row row(8, 9999);
        focus::spreadSamples({positions, offset}, samples.data(), row);
        return row;
    };
    EXPECT_THAT(spread({2, 6}, {100, 200}), ElementsAre(100, 100, 100, 125, 150, 175, 200, 200));
    EXPECT_THAT(spread({6, 2}, {100, 200}), ElementsAre(100, 100, 125, 150, 175, 200, 200, 200));
    // The offset moves the positions to -1 and 9, so column 0 is already a tenth of the way from 0
    // to 100.
    EXPECT_THAT(spread({2, 12}, {0, 100}, 3), ElementsAre(10, 20, 30, 40, 50, 60, 70, 80));
    // Repeated, unordered and far outlying positions must not cause a division by zero or a write
    // outside the row.
    EXPECT_THAT(spread({1, 60000, 3, 3, 5}, {7, 7, 7, 7, 7}), testing::Each(7));
    EXPECT_THAT(spread({}, {}), testing::Each(0));
}

TEST(Spread, AFlagMarksTheGapsOnBothSides)
{
    const Row positions{1, 3, 5, 7};
    const Row flags{3, 4, 0, 1};
    Row row(9, 9999);
    focus::spreadFlags({positions}, flags.data(), 4, row);
    // Only the flag 4 at position 3 counts. It marks the columns from its left neighbour's
    // position, 1, up to but not including its right neighbour's, 5.
    EXPECT_THAT(row, ElementsAre(0, 1, 1, 1, 1, 0, 0, 0, 0));
}

} // namespace
