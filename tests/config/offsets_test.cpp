/*
 * Checks how offsets packed into the tuning become 8 x 8 maps, and what the engine then returns
 * for a block. The OffsetMaps tests build the maps directly, from tuning to OffsetWords to
 * build(); the Sparse and Dual tests go through the engine, where an edit of camera.tuning or
 * calibration counts only once configure(), init(), retune() or update() hands it over. Map words
 * are packed in decimal: the low four digits are the first set's value in hundredths, the digits
 * above them the second's. A refused call must leave the accepted offsets in force.
 */
#include "focus/offset_map.h"
#include "tests/config/fixture.h"

namespace {

constexpr int kNear = 1000;
constexpr int kHalfway = 300; ///< between 153 and 460, to within a step
constexpr int kFar = 0;

TEST(OffsetMaps, TunedCellsAreExtendedToTheWholeMap)
{
    PD_ALGO_TUNING_T tuning{};
    for (int k = 0; k < focus::kTunedCells; ++k) {
        // Gives the first set k * k: cell 6 holds 3600, read as 36. From k = 10 on the product
        // needs a fifth digit and would spill into the second set, so cells 10 to 15 are
        // overwritten below.
        tuning.i4PdOffsetMap[k] = 100 * k * k;
    }
    tuning.i4PdOffsetMap[15] = 5'000'900;
    tuning.i4PdOffsetMap[10] = tuning.i4PdOffsetMap[11] = 0;
    std::fill_n(tuning.i4PdOffsetMap + 12, 3, 600);
    tuning.i4PdOffsetMask2 = 50;

    const auto words = focus::OffsetWords::leftRight(tuning);
    focus::OffsetMaps maps;
    maps.decodeWeights(words, [](int, int) { return 0.0F; }, {});
    maps.build(words, focus::OffsetMode::of(1));
    const auto m = [&](int row, int column) { return maps.sets[0].PdOffsetMap[8 * row + column]; };

    // Tuned cell k lies at row 2 + k / 4, column 2 + k % 4, so cell 6 is (3, 4). The cells around
    // this 4 x 4 core are derived.
    EXPECT_FLOAT_EQ(m(3, 4), 36);
    // Continues the line through the two cells below it: 9 at (2, 5) and 49 at (3, 5) give -31.
    EXPECT_FLOAT_EQ(m(1, 5), 2 * 9 - 49);
    EXPECT_FLOAT_EQ(m(5, 6), 9 + 2);
    EXPECT_FLOAT_EQ(m(6, 4), 6 + 18 - 9);
    EXPECT_FLOAT_EQ(m(6, 1), m(6, 2) + m(5, 1) - m(5, 2));
    EXPECT_FLOAT_EQ(m(7, 4), (m(6, 3) + 2 * m(6, 4) + m(6, 5)) / 4);
    EXPECT_FLOAT_EQ(m(0, 5), m(1, 5) + m(0, 4) - m(1, 4));
    EXPECT_FLOAT_EQ(m(1, 7), (m(1, 6) + m(0, 6)) / 3);
    EXPECT_FLOAT_EQ(m(4, 0), (m(5, 1) + m(4, 1) + m(5, 0)) / 3);
    EXPECT_EQ(m(7, 7), 0);

    EXPECT_FLOAT_EQ(maps.sets[1].PdOffsetMap[8 * 5 + 5], 2.5F);
    // Word 6 has nothing above its low four digits, and the second set then takes the first set's
    // 36.
    EXPECT_FLOAT_EQ(maps.sets[1].PdOffsetMap[8 * 3 + 4], 36);
}

TEST(OffsetMaps, MirroredCellsAreSummedInTheOrderOfTheirRow)
{
    // Cells for which the sums of the two sides round apart when the order is mirrored.
    PD_ALGO_TUNING_T tuning{};
    std::ranges::copy(
        std::array{-39, 52, 40, -66, -5, 55, 22, 61, 49, -83, 56, -96, 21, -33, 42, -40},
        tuning.i4PdOffsetMap);
    const auto words = focus::OffsetWords::leftRight(tuning);
    focus::OffsetMaps maps;
    maps.decodeWeights(words, [](int, int) { return 0.0F; }, {});
    maps.build(words, focus::OffsetMode::of(1));
    const auto m = [&](int row, int column) { return maps.sets[0].PdOffsetMap[8 * row + column]; };

    for (const auto& [outer, inner] : {std::pair(0, 1), {7, 6}}) {
        const float written = (m(inner, 3) + 2 * m(inner, 4) + m(inner, 5)) / 4;
        const float mirrored = (m(inner, 5) + 2 * m(inner, 4) + m(inner, 3)) / 4;
        // Stops the test if the tuned values no longer round apart, since the exact comparisons
        // below would then pass for either order.
        ASSERT_NE(written, mirrored) << outer;
        EXPECT_EQ(m(outer, 4), written) << outer;
        EXPECT_EQ(m(outer, 5), m(inner, 5) + m(outer, 4) - m(inner, 4)) << outer;
    }
}

/// Every cell is 10 in the first set and 20 in the second; the centre value is 4.
void tuneOffsets(PD_ALGO_TUNING_T& tuning)
{
    std::ranges::fill(tuning.i4PdOffsetMap, 2000'1000);
    tuning.i4PdOffsetCenter = 400;
    tuning.i4PdOffsetWeight = 12'050'100; // bias -0.2, centre 0.5, corner 1
    tuning.i4PdOffsetInfW = 50;
}

constexpr float kBias = -3.2F;

TEST_F(Sparse, OffsetFollowsTheLensByMode)
{
    const struct {
        const char* mode;
        float near, halfway, far, secondSet;
    } cases[] = {{"1", 8, 3.31F, -1, 18},
                 {"2", 8, 3.31F, -1, 18},
                 {"3", 0, -2.61F, -5, 0},
                 {"0", 0, 0, 0, 0}};
    tuneOffsets(camera.tuning);
    PD_AREA_T block = around(640, 480);
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.mode);
        host::setProperty("vendor.pd.offset.comp", expected.mode);
        configure();
        expectFrameWorks();
        EXPECT_NEAR(engine.interpPDOffset(block, kNear, 1), expected.near + kBias, 1e-4);
        // 300 lies 160 of the 307 steps below 460, about 0.521 of the way from near to far: 8 -
        // 0.521 * 9 is 3.31 in mode 1, and 0 - 0.521 * 5 is -2.61 in mode 3.
        EXPECT_NEAR(engine.interpPDOffset(block, kHalfway, 1), expected.halfway + kBias, 0.01);
        EXPECT_NEAR(engine.interpPDOffset(block, kFar, 1), expected.far + kBias, 1e-4);
        EXPECT_NEAR(engine.interpPDOffset(block, kNear, 2), expected.secondSet, 1e-4);
    }
}

TEST_F(Sparse, RejectedOffsetGridTakesNothingOfItsCall)
{
    tuneOffsets(camera.tuning);
    PD_AREA_T block = around(640, 480);
    camera.tuning.i4PdOffsetGrid = 99;
    EXPECT_EQ(init(), 1);
    EXPECT_THAT(errors(), HasLine("790:, Size(9, 9) of PDOffset Grid is not supported"));
    EXPECT_EQ(announce(camera.sensor().layout()), 1);
    expectFrameRefused();

    camera.tuning.i4PdOffsetGrid = 0;
    configure();
    camera.tuning.i4PdOffsetGrid = -44;
    // Changed in the same call as the bad grid, to show that the rest of a refused tuning is
    // dropped with it.
    camera.tuning.i4PdOffsetCenter = 0;
    EXPECT_EQ(retune(), 1);
    EXPECT_NEAR(engine.interpPDOffset(block, kNear, 1), 8 + kBias, 1e-4);
    expectFrameWorks();
}

TEST_F(Dual, OffsetsAreKeptByDirectionAndSet)
{
    tuneOffsets(camera.tuning);
    std::ranges::fill(camera.tuning.i4PdOffsetTBMap, 300);
    camera.tuning.i4PdOffsetTBWeight2 = 5'000'000;
    configure();
    expectFrameWorks();
    PD_AREA_T area = around(80, 60);
    const float expected[] = {10 + kBias, 3, 20, 3 + 8, 8};
    for (int idx = 1; idx <= 5; ++idx) {
        EXPECT_NEAR(engine.interpPDOffset(area, idx), expected[idx - 1], 1e-4) << idx;
    }
    // Here the lens enters through a call of its own: the 10 that the map gives at index 1 becomes
    // 8 near and -1 far, the values of mode 1 in the sparse table.
    EXPECT_FLOAT_EQ(engine.compPDOffset(kNear, 10, 1), 8);
    EXPECT_FLOAT_EQ(engine.compPDOffset(kFar, 10, 1), -1);
    EXPECT_FLOAT_EQ(engine.compPDOffset(kNear, 10, 2), 7);
    EXPECT_EQ(engine.compPDOffset(kNear, 10, 5), 0);

    camera.tuning.i4PdOffsetGrid = 91;
    EXPECT_EQ(retune(), 1);
    EXPECT_NEAR(engine.interpPDOffset(area, 3), 20, 1e-4);
    expectFrameWorks();
}

TEST_F(Dual, MeasuredOffsetsReplaceTheTunedOnesWhileValid)
{
    host::setProperty("vendor.pd.offset.comp", "11");
    calibration.leftRight.offsets.fill(-1);
    calibration.leftRight.offsets[0] = 0.5F;
    configure();
    PD_AREA_T area = around(80, 60);
    EXPECT_FLOAT_EQ(engine.interpPDOffset(area, 1), 24);
    EXPECT_FLOAT_EQ(engine.compPDOffset(kNear, 0, 1), -8 * 0.7F);

    calibration.leftRight.offsets[0] = -2;
    // The update is accepted although the first offset is now -2; what changes is that index 1
    // yields 0 instead of 24.
    ASSERT_EQ(update(record()), 0);
    EXPECT_EQ(engine.interpPDOffset(area, 1), 0);
}

} // namespace
