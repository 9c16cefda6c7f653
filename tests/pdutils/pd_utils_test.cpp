/*
 * Pins the position helpers, the in-place rotation and the ratio map to literal values. The map
 * tests share one helper that fixes the sensor's layout and varies the grid, positions, crop and
 * full size. Good input there fixes the arithmetic, while bad input must still fill the whole map
 * with a defined value.
 */
#include "focus/pd_utils.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

using namespace NS3A::PdUtils;
using testing::Each;
using testing::ElementsAre;
using Samples = std::vector<uint16_t>;

TEST(PdUtils, CountsHowOftenTheRowsHalveIntoCopies)
{
    const std::pair<std::vector<int>, int> cases[] = {
        {{2, 1, 2, 9, 2, 17, 2, 25}, 2},               // all rows alike
        {{2, 1, 6, 9, 2, 17, 6, 25}, 1},               // alternating columns
        {{2, 1, 2, 9, 2, 17, 2, 26}, 0},               // uneven in y
        {{2, 1, 2, 9, 2, 17}, 0},                      // odd
        {{2, 0, 2, 8, 2, 16, 2, 24, 2, 32, 2, 40}, 1}, // halves to an odd count
        {{}, 0}};
    for (const auto& [positions, exponent] : cases) {
        // The exponent counts halvings: four like rows reduce to one, giving 2, while six reduce
        // to three and stop at 1 because three is odd.
        const int rows = static_cast<int>(positions.size() / 2);
        EXPECT_EQ(focus::rowRepeatExponent(positions.data(), 1, rows, false), exponent);
    }

    // The second columns differ, 10 against 11, so nothing repeats. The listing shows each y less
    // that of the first row in its half.
    Samples positions{2, 1, 10, 3, 2, 9, 11, 11};
    testing::internal::CaptureStdout();
    EXPECT_EQ(CheckRepeatedPitchPosY(positions.data(), 2, 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 0001     2,   0    2,   0\n"
                                                      "1 0001    10,   2   11,   2\n");
}

TEST(PdUtils, RotatesInPlace)
{
    const auto rotated = [](char mirror, char flip) {
        Samples plane{1, 2, 3, 4, 5, 6};
        RotateData(mirror, flip, plane.data(), 3, 2);
        return plane;
    };
    EXPECT_THAT(rotated(0, 0), ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_THAT(rotated(1, 0), ElementsAre(3, 2, 1, 6, 5, 4));
    EXPECT_THAT(rotated(0, 2), ElementsAre(4, 5, 6, 1, 2, 3));
    EXPECT_THAT(rotated(1, 1), ElementsAre(6, 5, 4, 3, 2, 1));
}

/// The 8 x 8 map of a sensor with pitch 16, density 8 and offset 4.
Samples ratioMap(int side, std::vector<float> grid, Samples positions, int cropX = 0, int full = 68)
{
    Samples map(64);
    GenPDRatioFullMapV2(side, side, grid.data(), 16, 16, 4, 4, 4, 4, 8, 8, 4, 4, cropX, 0, full,
                        full, positions.data(), static_cast<int>(positions.size() / 2), map.data(),
                        16384);
    return map;
}

const Samples kPositions{5, 5, 13, 6, 7, 14, 19, 19};

TEST(PdUtils, RatioMapIsBilinearBetweenCellCentres)
{
    const Samples map = ratioMap(2, {1.0F, 1.5F, 2.0F, 2.5F}, kPositions);
    // The cell centres lie 16 and 48 pixels in, at 8 pixels per entry, so entry 3 is a quarter of
    // the way from 1.0 to 1.5: 1.125 * 16384 = 18432. Outside the centres the ratio stays flat.
    EXPECT_THAT(std::span(map).first(8),
                ElementsAre(16384, 16384, 16384, 18432, 20480, 22528, 24576, 24576));
    EXPECT_EQ(map[4 * 8 + 4], 28672);
    EXPECT_EQ(map.back(), 40960);

    EXPECT_EQ(ratioMap(2, {1.0F, 1.5F, 2.0F, 2.5F}, kPositions, /*cropX=*/24).front(), 18432);
    EXPECT_THAT(ratioMap(1, {0.99998F}, kPositions), Each(16384));
}

TEST(PdUtils, RatioMapSurvivesABadCalibration)
{
    // 5.0 * 16384 is 81920, more than a uint16_t holds, so it saturates.
    EXPECT_THAT(ratioMap(1, {5.0F}, kPositions), Each(65535));
    EXPECT_THAT(ratioMap(1, {1.0F}, {65535, 5, 5, 65535}), Each(0));
    EXPECT_THAT(ratioMap(2, {1.0F, 2.0F, 2.0F, 2.0F}, kPositions, 0, INT32_MIN), Each(16384));
}

} // namespace
