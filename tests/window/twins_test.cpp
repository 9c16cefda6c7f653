// What handleAFS does alike in both CPU engines.
#include "tests/window/window.h"

#include <cstring>
#include <random>

namespace {

// The base depends on the template parameter, so the tests reach its members through `this->`.
template <class Engine>
class Twins : public WindowTest<Engine> {};

using Engines = testing::Types<NS3A::AfAssist, NS3A::DualAfAssist>;
TYPED_TEST_SUITE(Twins, Engines);

TYPED_TEST(Twins, ARefusalKeepsThePlanesAndTheNextCallWorks)
{
    using Spoil = void (*)(AF_ASSIST_INPUT_T&);
    // Each case spoils one field and names part of the line that must be logged. The generic
    // lambdas capture nothing and so convert to plain function pointers. The 256 and 192 in the
    // messages are the block's 32 x 24 samples at 8 pixels each.
    const std::pair<Spoil, const char*> cases[] = {
        {[](auto& in) { in.sExtract.pu2PDR = nullptr; }, "Extracted PD is null"},
        {[](auto& in) { in.sExtract.sPDWin.i4X = -1; }, "PD Win x:-1, y:128, w:256, h:192 is"},
        {[](auto& in) { in.sExtract.sPDWin.i4H = 960; }, "w:256, h:960 is wrong"},
        {[](auto& in) { in.i4CurLensPos = 1024; }, "Current Lens pos. 1024 is out of range"},
        {[](auto& in) { in.i4CurLensPos = -1; }, "Current Lens pos. -1 is out of range"}};
    this->open();
    for (const auto& [spoil, line] : cases) {
        Input good(blockOf(32, 24), {{stripesAt(5)}});
        this->engine.adopt(good);
        // A copy of the plain input alone: it points at the same planes as `good`, which keep
        // their owner.
        AF_ASSIST_INPUT_T bad = good;
        spoil(bad);
        AF_ASSIST_OUTPUT_T out{};
        EXPECT_EQ(this->engine.handleAFS(bad, out, nullptr), 1);
        EXPECT_THAT(this->errors(), HasLine(line));
        EXPECT_EQ(out.i4AlgoType, 0);
        // An ASSERT, because the next line runs on these planes. A refusal that had taken them
        // away would make that call meaningless.
        ASSERT_EQ(bad.sExtract.pu2PDL, good.sExtract.pu2PDL);
        EXPECT_NEAR(this->handle(std::move(good)).i4FocusDac, kLens - 5 * 20, 4);
    }
}

TYPED_TEST(Twins, ABlockTooSmallToCorrelateLeavesTheLensWhereItIs)
{
    // Five samples are exactly the span of the search; the grids need more.
    const std::pair<int, PD_AREA_T> cases[] = {{201, blockOf(4, 24)},
                                               {201, blockOf(5, 24)},
                                               {201, blockOf(1, 1)},
                                               {201, blockOf(4, 24, eAF_ROI_TYPE_TOUCH)},
                                               {201, blockOf(4, 24, eAF_ROI_TYPE_MULTI_DEPTH)},
                                               {host::kLegacyPath, blockOf(5, 24)},
                                               {host::kLegacyPath, blockOf(1, 1)}};
    for (const auto& [kernel, block] : cases) {
        this->tuning.i4KenrCfg = kernel;
        this->open();
        EXPECT_THAT(this->handle({block, {{stripesAt(5)}}}), IsNeutral())
            << kernel << ": " << block.i4W << " x " << block.i4H << ", type " << block.i4Type;
    }
}

TYPED_TEST(Twins, ClippedSamplesAreLeftOutWhenTheTuningSaysSo)
{
    // A clipped bar looks the same from both sides, and so pulls the disparity to 0.
    const auto withBar = [](const Picture& picture) -> Picture {
        // The bar covers pixels 240 to 271, which are 4 of the 96 samples or 4.2 percent; hence a
        // saturated share of at least 4 below.
        return [picture](double x, double y) { return x >= 240 && x < 272 ? 1023 : picture(x, y); };
    };
    // Opens anew each time, so that the changed rejection setting takes effect and no earlier
    // measurement is carried over.
    const auto measure = [&](int type, int rejection) {
        this->tuning.i4RjctClpPxlEn = rejection;
        this->open();
        return this->handle({blockOf(96, 24, type), {{withBar(stripesAt(6)), withBar(stripes)}}});
    };
    for (const int type : {eAF_ROI_TYPE_NORMAL, eAF_ROI_TYPE_MULTI_DEPTH}) {
        const AF_ASSIST_OUTPUT_T out = measure(type, 5);
        EXPECT_NEAR(out.f4Pd, 6, 0.25) << type;
        EXPECT_GT(out.i4Confidence, 0) << type;
        EXPECT_GE(out.i4SatPercent, 4) << type;
    }
    // The counter-check: with rejection off the bar does pull the result away from 6, so the
    // checks above don't pass by chance.
    EXPECT_LT(measure(eAF_ROI_TYPE_NORMAL, 0).f4Pd, 4);
}

TYPED_TEST(Twins, TheLensFilterHoldsBackAJumpButNeverInventsATarget)
{
    this->tuning.i4TempFilt2En = 1;
    this->open();
    const int first = this->handle({blockOf(32, 24), {{stripesAt(5)}}}).i4FocusDac;
    // Going from 5 to -5 would move the target by 200. The filter has to keep the first target to
    // the digit.
    EXPECT_EQ(this->handle({blockOf(32, 24), {{stripesAt(-5)}}}).i4FocusDac, first);

    this->tuning.i4TempFilt2Typ = focus::TemporalTuning::kConfidenceWeighted;
    // With all confidences at 0 the weighted filter has no weight to divide by. It must then pass
    // on the current target, 100 below the lens and then 100 above, instead of a made-up mean.
    std::memset(this->tuning.i4ConfTbl, 0, sizeof this->tuning.i4ConfTbl);
    this->open();
    for (const int pd : {5, -5}) {
        EXPECT_NEAR(this->handle({blockOf(32, 24), {{stripesAt(pd)}}}).i4FocusDac, kLens - 20 * pd,
                    4);
    }
}

TYPED_TEST(Twins, OnlyTheDualEnginePenalisesACurveWithoutAPeak)
{
    this->tuning.i4FourPeaksFctr = 50;
    this->open();
    // The last argument, 0 here and 1 in the next test, is what brings in the factor: the dual
    // engine keeps 50 percent of 100, the sparse one all of it.
    EXPECT_EQ(this->engine.calConf(1, 1, 9999, 1, eAF_ROI_TYPE_NORMAL, 0, 100, 0),
              this->kSparse ? 100 : 50);
}

// The level shows the difference most plainly. Counting every threshold reached gives 2 and the
// table's 40; stopping at the first one missed gives 1 and its 100. In calConf the dual engine's
// 70 matches the place of 17 between 10 and 20, seven tenths of the way from entry 0 to entry 100.
TYPED_TEST(Twins, OnlyTheSparseEngineCountsThresholdsOutOfOrder)
{
    // 17 has reached 10 and 15, but not the 20 between them.
    std::ranges::copy(std::array{10, 20, 15, 40, 50, 60}, this->tuning.i4GradThd);
    std::ranges::copy(std::array{10, 20, 15, 40, 50}, this->tuning.i4ConfIdx1);
    for (auto& row : this->tuning.i4ConfTbl) {
        std::ranges::copy(std::array{0, 100, 40, 40, 40, 40}, row);
    }
    this->open();
    EXPECT_EQ(this->engine.calConf(1, 1, 17, 1, eAF_ROI_TYPE_NORMAL, 0, 100, 1),
              this->kSparse ? 100 : 70);
    int level = 0;
    // The sparse engine's function also takes the block. A plain `if` would have to compile both
    // calls for both engines; the branch not taken here is never instantiated.
    if constexpr (TestFixture::kSparse) {
        PD_AREA_T block = blockOf(32, 24);
        level = this->engine.calConfidenceLevel(block, 1, 1, 17, 0);
    } else {
        level = this->engine.calConfidenceLevel(1, 1, 17, 0);
    }
    EXPECT_EQ(level, this->kSparse ? 40 : 100);
}

TYPED_TEST(Twins, ClusteringSelectsTheNearRegions)
{
    constexpr int kColumns = 8;
    constexpr int kRegions = kColumns * 5;
    std::array<float, kRegions> pd{};
    std::array<int, kRegions> confidence{};
    std::array<bool, kRegions> near{};
    std::array<bool, kRegions> selected{};
    confidence.fill(90);
    for (int k = 0; k < kRegions; ++k) {
        // The near group is 3 x 3 regions in the lower right corner, columns 5 to 7 and rows 2 to
        // 4.
        near[k] = k % kColumns >= 5 && k / kColumns >= 2;
        // The small slope makes every value different, by 0.39 at most over the grid, which is
        // little beside the gap of 10.
        pd[k] = (near[k] ? -10.0F : 0.0F) + 0.01F * static_cast<float>(k);
    }
    PD_AREA_T window{0, 0, 800, 500, eAF_ROI_TYPE_MULTI_DEPTH};
    const auto cluster = [&](int numX, int numY) {
        return this->engine.genClusteringResult(0, 0, numX, numY, 25, -25, pd.data(),
                                                confidence.data(), window, selected.data());
    };
    this->open();
    // Too many columns are refused with 1. The arrays hold 40 regions and the call claims 272, so
    // the refusal has to come before they are read. A grid without columns is no error and returns
    // 0.
    EXPECT_EQ(cluster(17, 16), 1);
    EXPECT_EQ(cluster(0, 5), 0);
    // The same input twice: whatever the engine keeps from the first frame must not change the
    // selection in the second.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(cluster(kColumns, 5), 0);
        EXPECT_EQ(selected, near) << "frame " << frame;
    }
}

TYPED_TEST(Twins, AnyMixOfTuningAndBlockGivesAResultInRange)
{
    // A fixed seed, and plain remainders instead of a library distribution, so a failing round
    // comes back when the same build runs again.
    std::mt19937 random(1);
    const auto oneOf = [&](std::initializer_list<int> values) {
        return values.begin()[random() % values.size()];
    };
    // Draws a number for each sample it is asked for, so about one in 40 is clipped, at different
    // places in the two views. It holds `random` by reference and must not outlive this test.
    const Picture glare = [&](double x, double) { return random() % 40 ? stripes(x) : 1023; };
    // An alias, not a copy: what is written here is what the next open() sees.
    PD_ALGO_TUNING_T& words = this->tuning;
    for (int round = 0; round < 60; ++round) {
        words.i4FocusPDSizeX = oneOf({20, 200});
        words.i4KenrCfg = oneOf({0, 201, 403, 632, 2401});
        words.i4GradDst = oneOf({1, 5, 50});
        words.i4GradCoringISO = oneOf({0, 100});
        words.i4RjctClpPxlEn = oneOf({0, 1, 5, 9});
        words.i4SaturateThr = 512;
        words.i4SubWinNumX = oneOf({1, 3, 16});
        words.i4SubWinNumY = oneOf({1, 5, 16});
        words.i4DSREn = 1;
        // Takes the four orientations in turn, 15 rounds each.
        this->mode.orientation = static_cast<ePDWIN_ORIENTATION_T>(round % 4);
        this->open();
        for (int window = 0; window < 6; ++window) {
            // 8 is listed twice and so comes up in a third of the draws; -1 and 99 stand for types
            // that a caller might send by mistake.
            const int type = oneOf({0, 1, 8, 8, -1, 99});
            Input in(blockOf(oneOf({2, 6, 10, 22, 70}), oneOf({38, 18, 6, 2}), type),
                     {{glare, oneOf({0, 1}) ? glare : grey}});
            // The extreme limits would overflow an int if the engine simply subtracted the lens
            // position from them.
            in.i4LensPosMin = oneOf({INT32_MIN, 0, 480});
            in.i4LensPosMax = oneOf({520, 1023, INT32_MAX});
            const AF_ASSIST_OUTPUT_T out = this->handle(std::move(in));
            // Whatever the mix, the target has to stay within 0 to 1023, the confidence within 0
            // to 100 and the disparity within 30 either way. The first breach ends the test and
            // names its round and window.
            ASSERT_TRUE(out.i4FocusDac >= 0 && out.i4FocusDac <= 1023 && out.i4Confidence >= 0 &&
                        out.i4Confidence <= 100 && std::abs(out.f4Pd) <= 30)
                << "round " << round << ", window " << window;
        }
    }
}

} // namespace
