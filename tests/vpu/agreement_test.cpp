// The offloaded road against the CPU's, on the same frames.
#include "tests/vpu/offload.h"

#include <array>
#include <map>
#include <random>

namespace {

using host::DualSource;
using host::SparsePattern;
using testing::IsEmpty;

// Shoots along the lens path and compares the two roads at each position. Agreement alone would
// also hold if the offloading engine quietly fell back to the CPU, so the capability is checked
// first and the count of processor runs must rise with each shot. Errors in the log are checked
// once, after the whole path.
class Agreement : public ModeTest {
protected:
    void expectAgreementAlongPath()
    {
        EXPECT_TRUE(camera().capability() & AF_ASSIST_CAPACITY_T::VPU);
        for (const int lens : kLensPath) {
            SCOPED_TRACE(testing::Message() << "lens " << lens);
            const int before = runs();
            expectAgreement(shootAt(lens));
            EXPECT_GT(runs(), before);
        }
        EXPECT_THAT(errors(), IsEmpty());
    }
};

TEST_P(Agreement, InEveryOrientation)
{
    for (const ePDWIN_ORIENTATION_T orientation : kOrientations) {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation);
        host::SensorMode turned = mode();
        // Changes the copy, so each pass starts from the parameter's own mode. The engines are
        // opened anew with it, and nothing carries over from the orientation before.
        readoutOf(turned).orientation = orientation;
        open(turned);
        expectAgreementAlongPath();
    }
}

// Thirteen modes, each run through all orientations. The names become part of the test names, for
// which GoogleTest accepts only letters, digits and underscores, and no name twice.
INSTANTIATE_TEST_SUITE_P(
    Modes, Agreement,
    testing::Values(
        kSparse, kSharedSparse, kDual, kSharedDual,
        sparseMode("staggered", [](auto& m) { m.pattern = SparsePattern::Staggered; }),
        sparseMode("uneven", [](auto& m) { m.pattern = SparsePattern::Uneven; }),
        sparseMode("density16", [](auto& m) { m.pitch = {32, 32}, m.density = {16, 8}; }),
        sparseMode("croppedSparse",
                   [](auto& m) { m.origin = {8, 8}, m.crop = PD_AREA_T{64, 48, 1120, 832, 0}; }),
        sparseMode("binnedSparse", [](auto& m) { m.binning = 2; }),
        dualMode("twoDirections", [](auto& m) { m.directions = 2; }),
        dualMode("paddedRows", [](auto& m) { m.directions = 2, m.rowPadding = 40; }),
        dualMode("planes16", [](auto& m) { m.directions = 2, m.source = DualSource::Planes16; }),
        dualMode("croppedDual", [](auto& m) { m.crop = PD_AREA_T{64, 48, 1120, 832, 0}; })),
    testing::PrintToStringParamName());

using Variants = Agreement;

TEST_P(Variants, Switches)
{
    // Each value is set before the engines are opened and cleared after the path, so that every
    // switch is tried by itself. A failed expectation does not leave the loop, so the property is
    // cleared then too.
    const std::pair<const char*, const char*> switches[] = {
        {VPU_PROPERTY("pitchbinning.enable"), "0"},
        {VPU_PROPERTY("upsample1d.enable"), "1"},
        {VPU_PROPERTY("pre.unpack.enable"), "0"},
        {VPU_PROPERTY("log.enable"), "3"}};
    for (const auto& [key, value] : switches) {
        SCOPED_TRACE(key);
        host::setProperty(key, value);
        open(mode());
        expectAgreementAlongPath();
        host::clearProperty(key);
    }
    EXPECT_THAT(logged(), HasLine("waitReq end (1)"));
}

TEST_P(Variants, ScenesAndTunings)
{
    // The paths alter the camera only through open(), which is called again for each, so a setting
    // such as the ISO of 2000 does not reach the next path.
    const Path paths[] = {
        {"blended", [](host::Camera& c) { c.iso = 2000; }},
        {"unblended", [](host::Camera& c) { c.tuning.i4TempFiltEn = host::kFilterOff; }},
        {"reachableSearch", [](host::Camera& c) { c.tuning.i4DSREn = 1; }},
        {"highlight", [](host::Camera& c) {
             // The highlight has the same centre as the only window and is much smaller, so the
             // window holds both clipped and usable samples.
             c.windows = {c.sensor().window(host::centre(0.5F))};
             c.scene = host::withHighlight(c.scene, host::centre(0.08F));
         }}};
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        open(mode(), path);
        expectAgreementAlongPath();
    }
}

TEST_P(Variants, MultiDepthVerdict)
{
    constexpr int kWall = 400;
    constexpr int kSubject = 600;
    constexpr host::Region kOffCentre{0.15F, 0.45F, 0.5F, 0.85F};
    // The sparse CPU engine would thin out a grid with cells of less than 16 samples.
    const Path sameGrid{"", [](host::Camera& c) { c.tuning.i4SubWinNumX = 6; }};

    for (const ePDWIN_ORIENTATION_T orientation : kOrientations) {
        // The flat wall is the counterexample: without it, an engine that always reports layers
        // would pass.
        for (const bool layered : {true, false}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", " << layered);
            host::SensorMode turned = mode();
            readoutOf(turned).orientation = orientation;
            host::Camera& camera = open(turned, sameGrid);
            camera.windows = {camera.sensor().window(host::centre(0.8F), eAF_ROI_TYPE_MULTI_DEPTH)};
            camera.scene =
                layered ? host::twoDepths(kWall, kSubject, kOffCentre) : host::wall(kWall);
            // The outcome of this shot is dropped; only the second is compared. Both lens
            // positions, 500 and 510, lie between the wall at 400 and the subject at 600.
            shootAt(500, host::Form::Single); // the verdict needs a history
            const Outcome outcome = shootAt(510, host::Form::Single);

            expectAgreement(outcome);
            const AF_ASSIST_MD_OUTPUT_T& report = outcome.offloaded.multiDepth;
            EXPECT_EQ(outcome.cpu.multiDepth.i4IsMultiDepth, layered);
            EXPECT_EQ(report.i4IsMultiDepth, layered);
            // The multi-depth report repeats the target of the classic result, so the two must be
            // equal within the same frame.
            EXPECT_EQ(report.i4FocusDac, outcome.offloaded.classic().i4FocusDac);
            // The map of near cells is compared element by element for the dual family alone; for
            // the sparse one, this test checks the verdict and the target.
            if (!isSparse) {
                EXPECT_THAT(report.u4NearMap,
                            testing::ElementsAreArray(outcome.cpu.multiDepth.u4NearMap));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Variants,
                         testing::Values(kSharedSparse, kSharedDual,
                                         dualMode("twoDirections",
                                                  [](auto& m) { m.directions = 2; })),
                         testing::PrintToStringParamName());

using Unpacking = ModeTest;

TEST_P(Unpacking, LeavesTheSamplesThatTheCpuWould)
{
    for (const ePDWIN_ORIENTATION_T orientation : kOrientations) {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation);
        host::SensorMode turned = mode();
        readoutOf(turned).orientation = orientation;
        // Set for every mode of this suite, whatever the mode itself says, since it is on the
        // shared buffer that the processor does the unpacking and its planes can be set against
        // those of the CPU engine.
        readoutOf(turned).shared = true;
        host::Camera& camera = open(turned);
        camera.scene = host::withHighlight(camera.scene, host::centre(0.3F));
        const int before = runs();
        shootAt(kLensPath[0]);

        // An exact count, unlike the "more than before" of the other tests: a single run would
        // mean that the samples had been unpacked elsewhere.
        EXPECT_EQ(runs() - before, 2) << "one to unpack, one to correlate";
        // Two empty planes would compare equal, so this has to hold for the comparison below to
        // mean anything.
        EXPECT_THAT(dual->planes(0), testing::Not(IsEmpty()));
        EXPECT_TRUE(dual->planes(0) == cpuDual->planes(0));
        EXPECT_TRUE(dual->planes(1) == cpuDual->planes(1));
        EXPECT_THAT(errors(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Unpacking,
    testing::Values(kDual,
                    dualMode("raw10",
                             [](auto& m) { m.directions = m.exposures = 2, m.rowPadding = 40; }),
                    dualMode("planes16",
                             [](auto& m) {
                                 m.directions = m.exposures = 2, m.rowPadding = 40;
                                 m.source = DualSource::Planes16;
                             })),
    testing::PrintToStringParamName());

TEST_F(OffloadTest, SparseRowsAreSkippedAsOnTheCpu)
{
    const Path path{"skipping", [](host::Camera& c) {
                        c.tuning.i4SmplFctrCfg = 1;
                        c.windows = {c.sensor().window(host::centre(0.6F))};
                    }};
    // Set before open(), so that the log holds the line checked at the end. That line shows that
    // rows were really skipped; the agreement would hold just as well if neither road skipped any.
    host::setProperty(VPU_PROPERTY("log.enable"), "2");
    open(host::smallSparse(), path);
    expectAgreement(shootAt(kLensPath[0]));
    EXPECT_THAT(logged(), HasLine("dsmpl  2, 2"));
}

TEST_F(OffloadTest, SparseExposuresAreMergedEvenForASharedBuffer)
{
    const Path path{"lamp", [](host::Camera& c) {
                        c.tuning.i4TempFiltEn = host::kFilterOff;
                        c.scene = host::withHighlight(c.scene, host::centre(0.9F));
                    }};
    host::Camera& camera = open(kSharedSparse.of({}), path);
    // The short exposure by itself gives no measurement: the call succeeds, but the type is NONE,
    // the target is the present lens position and the processor has not run. This shot has to come
    // first, as the count of runs is compared with zero.
    camera.exposure = eAF_ASSIST_EXPOSURE_SHORT;
    const host::Results skipped = shootAt(kLensPath[0]).offloaded;
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.classic().i4AlgoType, eAF_ASSIST_TYPE_NONE);
    EXPECT_EQ(skipped.classic().i4FocusDac, kLensPath[0]);
    EXPECT_EQ(runs(), 0);

    camera.exposure = eAF_ASSIST_EXPOSURE_NORMAL;
    // The normal exposure completes the pair, and from here on the two roads must agree again.
    expectAgreement(shootAt(kLensPath[0]));
}

TEST_F(OffloadTest, SecondKeyGoesToTheCpuWithTheCallersWindows)
{
    host::SparseMode binned = host::smallSparse();
    binned.binning = 2;
    host::Camera& camera = open(binned);
    // Two keys in one request: expectAgreement() looks after the offloaded one, and the loop below
    // after the second.
    camera.keys = {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_DEFAULT};
    const Outcome outcome = shootAt(kLensPath[0]);
    expectAgreement(outcome);
    for (size_t i = 0; i < camera.windows.size(); ++i) {
        // An exact comparison of floats, window by window. The second key has to give the very
        // disparity of the CPU engine, which a window altered for the first key on the way would
        // upset.
        EXPECT_EQ(outcome.offloaded.outputs.at(eAF_ASSIST_TYPE_DEFAULT)[i].f4Pd,
                  outcome.cpu.classic(i).f4Pd);
    }
}

TEST_F(OffloadTest, KeyEightGoesToTheProcessorWithoutKey0x100)
{
    // The key replaces the whole list, so nothing else in the request can bring the processor into
    // play.
    const Path keyEight{"", [](host::Camera& c) { c.keys = {eAF_ASSIST_TYPE_PD_ALT}; }};
    for (const Mode& mode : {kSparse, kDual}) {
        SCOPED_TRACE(mode.name);
        open(mode.of({}), keyEight);
        const int before = runs();
        const host::Results results = shootAt(kLensPath[0]).offloaded;
        EXPECT_EQ(results.status, 0);
        EXPECT_GT(runs(), before);
        for (const AF_ASSIST_OUTPUT_T& out : results.outputs.at(eAF_ASSIST_TYPE_PD_ALT)) {
            // The results are filed under the key that was asked for, while the type inside them
            // is the plain PD one.
            EXPECT_EQ(out.i4AlgoType, eAF_ASSIST_TYPE_PD);
            EXPECT_GT(out.i4Confidence, 0);
            // Measured against the true position of the subject and not against the CPU, hence the
            // margin of five times the usual tolerance.
            EXPECT_NEAR(out.i4FocusDac, kSubjectDac, 5 * kToleranceDac);
        }
    }
}

TEST_F(OffloadTest, NewCalibrationReachesTheProcessorsGainMap)
{
    host::setProperty(VPU_PROPERTY("dump.enable"), "1");
    host::Camera& camera = open(host::smallSparse());
    // The gain map is expected in the log only when it is made. The first shot may make it, so the
    // log is cleared; the second must not mention it; after updatePDParam() the third must.
    camera.shoot();
    clearLog();
    camera.shoot();
    EXPECT_THAT(logged(), testing::Not(HasLine("pd_gain_")));

    // The cast compiles only if both types have the same size and are trivially copyable, so a
    // change in the layout's size shows at once.
    auto nvram = std::bit_cast<PD_NVRAM_T>(camera.sensor().initRecord(camera.tuning));
    ASSERT_EQ(engine->updatePDParam(nvram), 0);
    camera.shoot();
    EXPECT_THAT(logged(), HasLine("pd_gain_"));
}

TEST_F(OffloadTest, DualWindowWithoutConfidenceKeepsATarget)
{
    host::DualMode mode = host::smallDual();
    mode.directions = 2;
    open(mode, {"noConfidence", [](host::Camera& c) {
                    // With zeros throughout the table, no measurement can earn any confidence,
                    // however good it is. The target must still come from the disparity and land
                    // near the subject.
                    for (auto& row : c.tuning.i4ConfTbl) {
                        std::ranges::fill(row, 0);
                    }
                }});
    const AF_ASSIST_OUTPUT_T out = shootAt(500).offloaded.classic();
    EXPECT_EQ(out.i4Confidence, 0);
    EXPECT_NEAR(out.i4FocusDac, kSubjectDac, kToleranceDac);
}

TEST_F(OffloadTest, CurvesServeInPlaceOfSums)
{
    // Set once before the loop, so it holds for the engines of both families, which are opened
    // inside it.
    host::setProperty(VPU_PROPERTY("extres.sum.enable"), "0");
    for (const Mode& mode : {kSparse, kDual}) {
        SCOPED_TRACE(mode.name);
        host::SensorMode mirrored = mode.of({});
        readoutOf(mirrored).orientation = ePDWIN_ORIENTATION_MIRROR;
        open(mirrored);
        for (const int lens : kLensPath) {
            expectAgreement(shootAt(lens));
        }
    }
}

TEST_F(OffloadTest, SingleDirectionModeReadsOnlyThatDirection)
{
    host::DualMode mode = host::smallDual();
    mode.directions = 2;
    host::setProperty("vendor.pd.offset.type", "1");
    const Path path{"topBottom", [](host::Camera& c) {
                        c.tuning.i4PdOffsetMode = 2;
                        // Horizontal lines vary only from top to bottom, so a left-right pair
                        // finds no detail in them. An engine that read the wrong direction could
                        // not arrive at the target.
                        c.scene = host::wall(kSubjectDac, host::Texture::HorizontalLines);
                    }};
    // Both forms of the processor's output are tried, sums first and then curves. The property
    // must be set before open() makes the engine.
    for (const char* sums : {"1", "0"}) {
        host::setProperty(VPU_PROPERTY("extres.sum.enable"), sums);
        open(mode, path);
        expectAgreement(shootAt(kLensPath[2]));
    }
}

/// The result of one window whose block the caller chooses, on an engine of the dual family.
AF_ASSIST_OUTPUT_T measureBlock(NS3A::IAfAssist& engine, const host::Frame& frame, uint32_t number,
                                const PD_AREA_T& window, std::array<int32_t, 4> block)
{
    // Does the extraction by hand, because the block is handed over there through `pdWin`. It
    // fills the extract data inside the request, so it must come before handle(), which works on
    // them. The block is a copy of the caller's and lives until the results are back.
    host::Request request(frame, number, {window}, {eAF_ASSIST_TYPE_PD});
    PD_EXTRACT_INPUT_T* in[] = {&request.extractInputs[0]};
    PD_EXTRACT_DATA_T* data[] = {&request.handleInputs.at(eAF_ASSIST_TYPE_PD)[0].sExtract};
    std::map<eAF_ASSIST_TYPE_T, PD_EXTRACT_DATA_T**> byKey{{eAF_ASSIST_TYPE_PD, data}};
    void* pdWin[] = {block.data()};
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns nothing.
    EXPECT_EQ(engine.extractAllAFS(1, in, byKey, pdWin), 0);
    const host::Results results = request.handle(engine);
    EXPECT_EQ(results.status, 0);
    return results.classic();
}

TEST_F(OffloadTest, TheDualProcessorTakesABlocksColumnAndWidthDownToEvenNumbers)
{
    constexpr float kSameDisparity = 1e-3F;
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (--gtest_random_seed)");
    std::mt19937 random(seed);
    host::Camera& camera = open(kDual.of({}));
    const PD_AREA_T window = camera.sensor().window(host::centre(0.5F));
    const host::Frame& frame = camera.capture();
    // Shared by both lambdas and raised before each measurement, so no two requests carry the same
    // frame number although they all use the same picture.
    uint32_t number = camera.frameNumber();
    const auto offloaded = [&](std::array<int32_t, 4> block) {
        return measureBlock(*engine, frame, ++number, window, block).f4Pd;
    };
    const auto onCpu = [&](std::array<int32_t, 4> block) {
        return measureBlock(*cpuDual, frame, ++number, window, block).f4Pd;
    };

    // In PD samples of a plane 160 wide: x, y, w and h, h of whole groups of rows.
    for (int i = 0; i < 12; ++i) {
        // x is odd, from 1 to 99, and w runs from 24 to 40, so a block ends at 139 at most, within
        // the 160 samples. Starting from 1 also keeps x - 1 from going negative. The remainder is
        // taken directly, as the standard fixes the numbers of mt19937 but not those of its
        // distributions.
        const int x = 1 + 2 * static_cast<int>(random() % 50);
        const int y = 8 + static_cast<int>(random() % 40);
        const int w = 24 + static_cast<int>(random() % 17);
        const int h = 8 + 2 * static_cast<int>(random() % 4);
        SCOPED_TRACE(testing::Message() << "block " << x << ", " << y << ", " << w << ", " << h);
        // Clears the lowest bit: 37 becomes 36, and 24 stays. A block at x = 5 with w = 37 must
        // thus measure the same as one at 4 with 36.
        const int even = w & ~1;
        const float measured = offloaded({x, y, w, h});
        // Exact on the processor, where both requests should come down to the same block. The CPU
        // is given the even block outright and only has to come close.
        EXPECT_EQ(measured, offloaded({x - 1, y, even, h}));
        EXPECT_NEAR(measured, onCpu({x - 1, y, even, h}), kSameDisparity);
    }
    // Two offloaded measurements in each of the 12 passes make 24; those on the CPU engine add
    // none.
    EXPECT_EQ(runs(), 2 * 12) << "every block went to the processor";
}

} // namespace
