// The sparse engine's frame side: preprocessing, geometry, extraction, gain and interpolation.
#include "focus/pd_utils.h"
#include "sparse/af_assist.h"
#include "tests/frame/frame_test.h"

namespace {

using testing::Contains;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::Not;

class SparseFrame : public FrameTest<NS3A::AfAssist> {
protected:
    /// The first left sample that extraction sees of a frame filled with `level`; -1: none.
    int staged(uint16_t level, uint32_t frameNumber,
               eAF_ASSIST_EXPOSURE_T exposure = eAF_ASSIST_EXPOSURE_SINGLE)
    {
        const host::Frame frame =
            camera->sensor().capture(host::Scene{}, {.iso = camera->iso, .exposure = exposure});
        // Overwrites the captured picture with one level, so the value that comes out shows
        // directly how frames were mixed.
        std::ranges::fill(frame.pd.samples(), level);
        const Samples left = leftOf(frame, 1, frameNumber);
        // leftOf() gives an empty list when the engine delivered no planes, as for a short
        // exposure.
        return left.empty() ? -1 : left[0];
    }

    size_t samplesOf(PD_AREA_T area)
    {
        int width = 0;
        int height = 0;
        engine.getPDSize(area, width, height);
        // Asks the engine for the size, because the number of samples depends on its pitch and row
        // step.
        return zv::area(width, height);
    }

    /// Compares interpPD's rows of a window with those that its positions give.
    void expectTablesMatchPositions()
    {
        Extracted data;
        extractWindow(data, {400, 300, 256, 192, 0});
        zv::Array<uint16_t> left, right;
        int width = 0;
        int height = 0;
        // The tables and the positions are two routes to the same rows. Passing null for the group
        // size leaves the rows unsummed.
        engine.interpPD(zv::into(left), zv::into(right), width, height, data.sPDWin, data.sPDWin,
                        data.pu2PDL, data.pu2PDR, data.pu2PosL, data.pu2PosR, nullptr);
        // The 256 x 192 window has 32 x 24 samples; they are stretched to the full 256 columns,
        // while the rows stay 24.
        ASSERT_EQ(zv::area(width, height), 256U * 24);
        Samples line(width);
        for (int row = 0; row < height; ++row) {
            engine.interpPDLine(line.data(), width, data.pu2PosL + 32 * row, data.pu2PDL + 32 * row,
                                32, 0);
            for (int x = 0; x < width; ++x) {
                // The two routes may round differently by one.
                ASSERT_NEAR(left[row * width + x], line[x], 1) << row << " " << x;
            }
        }
    }

    void extractWindow(Extracted& data, const PD_AREA_T& window)
    {
        PD_EXTRACT_INPUT_T in = camera->capture().extractInput(1, window);
        ASSERT_EQ(engine.extractAFS(in, data, nullptr), 0);
    }
};

TEST_F(SparseFrame, WindowsSnapToPitchesAndStayInThePdArea)
{
    // With samples 8 pixels apart, the 20 x 4 block covers 160 x 32 pixels.
    tuning.i4FocusPDSizeX = 20;
    tuning.i4FocusPDSizeY = 4;
    tuning.i4SzAlignEn = 0;
    open(host::smallSparse());
    // Pitches are 16 pixels. In the first case the window from 100 to 300 grows outwards to 96 and
    // 304. The block is centred in it, 200 - 80 = 120, and snaps down to 112. The second window
    // runs off the sensor and ends up as a whole block that stops at 1280 x 960.
    const struct {
        PD_AREA_T window;
        std::array<int, 4> aligned, block;
    } cases[] = {{{100, 100, 200, 120, 0}, {96, 96, 208, 128}, {112, 144, 160, 32}},
                 {{1270, 950, 300, 5, 0}, {1120, 928, 160, 32}, {1120, 928, 160, 32}}};
    for (auto [window, aligned, block] : cases) {
        PD_AREA_T area{};
        engine.alignPDWin(area, window);
        EXPECT_EQ(rectangle(area), aligned);
        PD_EXTRACT_INPUT_T in{};
        in.sAfWin = window;
        EXPECT_EQ(engine.getWinParam(in, area), 0);
        EXPECT_EQ(rectangle(area), block);
    }
}

TEST_F(SparseFrame, AllSourcesGiveTheSamePlanes)
{
    std::vector<Samples> planes;
    for (const auto source :
         {host::SparseSource::PdBuffer, host::SparseSource::PackedRaw, host::SparseSource::Raw16}) {
        host::SparseMode mode = host::smallSparse();
        mode.source = source;
        mode.pattern = host::SparsePattern::Staggered;
        mode.origin = {6, 10};
        mode.crop = PD_AREA_T{100, 60, 1000, 800, 0};
        // The three sources are captured separately, so noise would make their planes differ.
        open(mode).scene.noise = 0;
        Extracted data;
        extractWindow(data, {900, 700, 99, 99, 0});
        Samples& all = planes.emplace_back();
        // The positions are compared as well as the samples, since each source could place the
        // same values wrongly.
        for (const uint16_t* plane : {data.pu2PDL, data.pu2PDR, data.pu2PosL, data.pu2PosR}) {
            all.insert(all.end(), plane, plane + samplesOf(data.sPDWin));
        }
        // Positions count from the window's left edge. They are 8 pixels apart, and the last one
        // lies 3 pixels before the right edge.
        EXPECT_THAT(Samples(data.pu2PosR, data.pu2PosR + 3), ElementsAre(3, 11, 19));
        EXPECT_EQ(data.pu2PosR[samplesOf(data.sPDWin) - 1], data.sPDWin.i4W - 3);
    }
    EXPECT_EQ(planes[0], planes[1]);
    EXPECT_EQ(planes[0], planes[2]);
}

TEST_F(SparseFrame, ARowStepKeepsEveryOtherBlockRow)
{
    tuning.i4SmplFctrCfg = 1111111111;
    const host::Frame& frame = open(host::smallSparse()).capture();
    constexpr int kPlaneWidth = 160;
    for (size_t i = 0; i < frame.pd.samples().size(); ++i) {
        // Each sample holds the number of its plane row, so the result lists the rows that were
        // kept.
        frame.pd.samples()[i] = static_cast<uint16_t>(i / kPlaneWidth);
    }
    PD_EXTRACT_INPUT_T in = frame.extractInput(1, {});
    // 16 pixels across are two samples, and 6 * 16 pixels down are six block rows of two sample
    // rows each. The block starts at block row 1.
    PD_AREA_T block{32, 16, 16, 6 * 16, eAF_ROI_TYPE_FACE};
    Extracted data;
    ASSERT_EQ(engine.extractAFS(in, data, &block), 0);
    // Block rows 1, 3 and 5 are kept. The height runs from the first to the last of them, which is
    // five block rows, so the skipped sixth is cut off.
    EXPECT_EQ(data.sPDWin.i4H, 5 * 16);
    // Block row 1 is plane rows 2 and 3, row 3 is 6 and 7, row 5 is 10 and 11, each with two
    // samples.
    EXPECT_THAT(Samples(data.pu2PDL, data.pu2PDL + 12),
                ElementsAre(2, 2, 3, 3, 6, 6, 7, 7, 10, 10, 11, 11));
}

TEST_F(SparseFrame, BadInputIsRefusedAndTheNextCallWorks)
{
    const PD_AREA_T good{400, 300, 300, 200, 0};
    uint16_t sample = 0;
    expectRefused({1, nullptr, &sample, -1, good, {}, nullptr}, "Err:"); // not configured

    host::SparseMode mode = host::smallSparse();
    mode.origin = {20, 20};
    const host::Frame& frame = open(mode).capture();
    expectRefused({1, nullptr, nullptr, -1, good, {}, nullptr}, "pd buffer is null");
    for (const PD_AREA_T& window : {PD_AREA_T{-1, 0, 9, 9, 0}, PD_AREA_T{0, 0, INT32_MAX, 9, 0}}) {
        expectRefused(frame.extractInput(1, window), "AF Win");
    }
    // The PD area begins at (20, 20). The first block starts before it, the second ends at 1012 +
    // 320 = 1332 and the third at 900 + 64 = 964, both past the sensor.
    for (PD_AREA_T block : {PD_AREA_T{4, 20, 320, 64, 0}, PD_AREA_T{1012, 20, 320, 64, 0},
                            PD_AREA_T{20, 900, 320, 64, 0}}) {
        expectRefused(frame.extractInput(1, good), "PD Win", &block);
    }
    PD_AREA_T sliver{20, 944, 320, 2, 0}; // grows to a whole block row
    expectRefused(frame.extractInput(1, good), "outside the PD buffer", &sliver);
    EXPECT_EQ(engine.extractAllAFS(1, nullptr, nullptr, nullptr), 1);
    // A normal shot still works after all these refusals.
    EXPECT_EQ(camera->shoot().status, 0);

    // A block size this large must be refused without overflowing when it is converted to pixels.
    // open() passes the tuning on, so it is set first.
    tuning.i4FocusPDSizeX = INT32_MAX;
    expectRefused(open(mode).capture().extractInput(1, good), "AF Win");
}

TEST_F(SparseFrame, AShortExposureIsSkippedAndRescuesASaturatedNormalOne)
{
    for (const uint32_t filter : {host::kFilterOff, 1U}) {
        tuning.i4TempFiltEn = filter;
        // A high ISO gives the temporal filter its strongest level when it is on.
        open(host::smallSparse()).iso = 100'000;
        // No planes come out, but the engine keeps the level 201 for the normal exposure that
        // follows.
        EXPECT_EQ(staged(201, 1, eAF_ASSIST_EXPOSURE_SHORT), -1);
        // 1023 is saturated and is averaged with the short frame: (1023 + 201) / 2 = 612.
        EXPECT_EQ(staged(1023, 2, eAF_ASSIST_EXPOSURE_NORMAL), 612);
        EXPECT_EQ(staged(100, 3, eAF_ASSIST_EXPOSURE_SHORT), -1);
        // 404 is not saturated, so the short frame's 100 plays no part. With the filter on, the
        // merged 612 stands in both places of the history, weights 2 + 3, which gives (3060 +
        // 1212) / 8 = 534.
        EXPECT_EQ(staged(404, 4, eAF_ASSIST_EXPOSURE_NORMAL),
                  filter == host::kFilterOff ? 404 : (5 * 612 + 3 * 404) / 8);
    }
    camera->exposure = eAF_ASSIST_EXPOSURE_SHORT;
    // A skipped frame asks the lens to stay where it is.
    EXPECT_EQ(camera->shoot().classic().i4FocusDac, camera->lens);
}

TEST_F(SparseFrame, AShortExposureIsSkippedEvenBeforeTheEngineIsConfigured)
{
    // A camera of its own, for which configure() is never called.
    host::Camera unconfigured(engine, host::smallSparse());
    unconfigured.exposure = eAF_ASSIST_EXPOSURE_SHORT;
    host::Request request = unconfigured.request(unconfigured.capture());
    const host::Results results = request.handle(engine);
    EXPECT_EQ(results.status, 0);
    // Even then the output is filled in: the target is the present lens position, and the type
    // NONE says that nothing was measured.
    EXPECT_THAT(results.classic(),
                FieldsAre(1, unconfigured.lens, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
}

TEST_F(SparseFrame, TheTemporalBlendMixesUnfilteredFrames)
{
    open(host::smallSparse()).iso = 100'000;
    EXPECT_EQ(staged(800, 1), 800);
    EXPECT_EQ(staged(80, 2), 80); // each slot's first frame starts the history
    // The history holds only frame 2, which counts as both older and previous: (160 + 240 + 480) /
    // 8 = 110. The 800 of frame 1 is gone.
    EXPECT_EQ(staged(160, 3), (2 * 80 + 3 * 80 + 3 * 160) / 8);
    // The previous frame enters with its raw 160, giving 230. Had the blended 110 been stored
    // instead, the result would be 211.
    EXPECT_EQ(staged(400, 4), (2 * 80 + 3 * 160 + 3 * 400) / 8);
}

TEST_F(SparseFrame, AFrameHandledWhileALaterOneWaitsRecordsNoIsoForTheBlend)
{
    open(host::smallSparse()).iso = 100; // below the filter's first threshold
    const auto frameOf = [&](uint16_t level) {
        host::Frame frame = camera->sensor().capture(host::Scene{}, {.iso = camera->iso});
        std::ranges::fill(frame.pd.samples(), level);
        return frame;
    };
    for (const bool handlesTheWaitingFrame : {false, true}) {
        // Both requests are extracted before either is handled. The ISO recorded by a handled
        // frame decides how the next one is blended, and a frame that is no longer the latest must
        // not set it.
        SCOPED_TRACE(handlesTheWaitingFrame ? "the waiting frame" : "an earlier one");
        // Separate number ranges keep the two rounds from meeting each other's frames.
        const uint32_t first = handlesTheWaitingFrame ? 10 : 20;
        ASSERT_EQ(staged(80, first), 80);
        ASSERT_EQ(staged(80, first + 1), 80);
        const host::Frame frame = frameOf(80); // the requests point into its buffers
        host::Request earlier(frame, first + 2, camera->windows, camera->keys);
        host::Request waiting(frame, first + 3, camera->windows, camera->keys);
        ASSERT_EQ(earlier.extract(engine), 0);
        ASSERT_EQ(waiting.extract(engine), 0);

        // At an ISO above the filter's last threshold, which only the waiting frame may record.
        host::Request& handled = handlesTheWaitingFrame ? waiting : earlier;
        // Changes only what handle() sees; the extraction has already taken place at ISO 100.
        handled.handleInputs.begin()->second.front().i4ISO = 100'000;
        EXPECT_EQ(handled.handle(engine).status, 0);
        // If the high ISO was recorded, the next frame is blended: (160 + 240 + 1200) / 8 = 200.
        // If not, the low ISO still holds and 400 passes unchanged.
        EXPECT_EQ(staged(400, first + 4),
                  handlesTheWaitingFrame ? (2 * 80 + 3 * 80 + 3 * 400) / 8 : 400);
    }
}

TEST_F(SparseFrame, AFrameThatStartsTheBlendAimsFromItsOwnLensPosition)
{
    constexpr int kSubject = 500; // the camera's wall
    constexpr int kTolerance = 10;
    open(host::smallSparse()).iso = 100'000;
    camera->lens = kSubject + 200;
    camera->shoot();
    // The lens now stands at 300 and the subject is 200 steps above it. Adding that shift to the
    // first frame's position, 700, would aim at 900.
    camera->lens = kSubject - 200; // the other slot's first frame starts the history again
    const AF_ASSIST_OUTPUT_T out = camera->shoot().classic();
    EXPECT_GT(out.i4Confidence, 0);
    EXPECT_NEAR(out.i4FocusDac, kSubject, kTolerance);
}

TEST_F(SparseFrame, AFrameNumberThatComesAgainGetsItsOwnSamples)
{
    open(host::smallSparse());
    EXPECT_EQ(staged(10, 1), 10);
    EXPECT_EQ(staged(20, 2), 20);
    // Number 1 has been used before with the level 10, so samples kept under that number must not
    // be served again.
    EXPECT_EQ(staged(30, 1), 30);

    // This request is extracted but never handled, so its buffers are still held when the engine
    // is destroyed.
    host::Request pending(camera->capture(), 7, camera->windows, camera->keys);
    ASSERT_EQ(pending.extract(engine), 0);
    engine.destroyInstance();
    // Destroying the engine must release the pending frame's memory too.
    EXPECT_EQ(host::liveIonResources(), 0);
    // The engine has lost its configuration along with its buffers.
    ASSERT_EQ(camera->configure(), 0);
    EXPECT_EQ(staged(40, 7), 40);
}

TEST_F(SparseFrame, AFailedAllocationFailsOnlyItsFrame)
{
    open(host::smallSparse());
    // Makes an allocation of the next shot fail. That shot reports the error, and the one after it
    // must not inherit any trace.
    host::failCall("ion_alloc_fd", 2);
    EXPECT_EQ(camera->shoot().status, 1);
    EXPECT_EQ(camera->shoot().status, 0);
}

TEST_F(SparseFrame, TheProfilerRecordsWhateverTheLogLevel)
{
    const auto configureWithLog = [&](const char* level) {
        host::setProperty("vendor.debug.pd.enable", level);
        // Cleared after the property is set and before configuring, so that each check sees only
        // the lines of the latest configuration.
        clearLog();
        ASSERT_EQ(camera->configure(), 0);
    };
    open(host::smallSparse());
    configureWithLog("-1"); // lists the table and starts it afresh
    configureWithLog("0");
    // Two shots while nothing is logged; the profiler must still count them.
    camera->shoot();
    camera->shoot();
    EXPECT_THAT(logged(), Not(HasLine("(us) count:")));
    configureWithLog("-1");
    // A count of exactly 2 shows both that the silent shots were recorded and that the first
    // listing had reset the table.
    EXPECT_THAT(logged("AfAssist"),
                Contains(ContainsRegex("handlePD +[0-9.]+ \\(us\\) count: +2  diff:")));
}

TEST_F(SparseFrame, TheGainIsTheSameWithAndWithoutRotatedPlanes)
{
    tuning.i4SmplFctrCfg = 1111111111;
    for (int orientation = 0; orientation < 4; ++orientation) {
        host::SparseMode mode = host::smallSparse();
        mode.orientation = static_cast<ePDWIN_ORIENTATION_T>(orientation);
        // The imbalance between the halves makes the gain vary across the image; otherwise any
        // mapping of positions would pass.
        mode.imbalance = 0.3F;
        mode.crop = PD_AREA_T{400, 32, 864, 704, 0};
        std::vector<Samples> gained;
        for (const char* skipRotation : {"1", "0"}) {
            // The first round leaves the planes unrotated and takes the gain from a map; the
            // second works on rotated planes without one.
            host::setProperty("vendor.debug.pd.flowopt.enable", skipRotation);
            open(mode);
            Extracted data;
            extractWindow(data, {500, 100, 256, 208, eAF_ROI_TYPE_FACE});
            // Samples of one level make the output a picture of the gain itself. 256 / 8 = 32
            // columns; of the 13 block rows every other is kept, 7 * 2 = 14 sample rows.
            Samples& right = gained.emplace_back(32 * 14, 500);
            // True only in the first round, the one that needs the map to be built before the gain
            // is applied.
            if (gained.size() == 1) {
                engine.CheckAndGenPDRatioFullMap();
            }
            ASSERT_EQ(engine.compPdRatio(data.sPDWin, data.sPDWin, right.data()), 0);
        }
        // Brings the rotated result back to the first one's orientation, as bit 0 mirrors and bit
        // 1 flips.
        NS3A::PdUtils::RotateData(orientation & 1, orientation & 2, gained[1].data(), 32, 14);
        // Shows that the gain really varies, since a constant one would agree in any orientation.
        EXPECT_GT(std::ranges::max(gained[0]) - std::ranges::min(gained[0]), 20);
        for (size_t i = 0; i < gained[0].size(); ++i) {
            ASSERT_NEAR(gained[0][i], gained[1][i], 1) << orientation << " " << i;
        }
    }
}

TEST_F(SparseFrame, TheGainMapFindsAPdAreaThatBeginsBeforeTheCrop)
{
    // The driver counts the blocks from ten pitches before the crop; the map and the compensation
    // without it must still take each sample's gain from the same place.
    host::SparseMode mode = host::smallSparse();
    mode.imbalance = 0.3F;
    mode.crop = PD_AREA_T{400, 32, 864, 704, 0};
    const PD_AREA_T block{96, 96, 256, 192, eAF_ROI_TYPE_NORMAL};
    std::vector<Samples> gained;
    for (const char* withMap : {"1", "0"}) {
        host::setProperty("vendor.debug.pd.flowopt.enable", withMap);
        PD_CONFIG_T layout = open(mode).sensor().layout();
        // The offset, the block count and the pairs' positions all move by the same ten pitches,
        // so the layout still describes the same pixels and only its start lies further left.
        layout.i4OffsetX -= 10 * layout.i4PitchX;
        layout.i4BlockNumX += 10;
        for (int pair = 0; pair < layout.i4PairNum; ++pair) {
            layout.i4PosL[pair][0] -= 10 * layout.i4PitchX;
            layout.i4PosR[pair][0] -= 10 * layout.i4PitchX;
        }
        // Replaces the layout that open() configured.
        ASSERT_EQ(engine.setPDBlockInfo(layout, nullptr), 0);
        Samples& right = gained.emplace_back(samplesOf(block), 500);
        if (gained.size() == 1) {
            engine.CheckAndGenPDRatioFullMap();
        }
        PD_AREA_T window = block;
        ASSERT_EQ(engine.compPdRatio(window, window, right.data()), 0);
    }
    EXPECT_GT(std::ranges::max(gained[0]) - std::ranges::min(gained[0]), 20);
    for (size_t i = 0; i < gained[0].size(); ++i) {
        ASSERT_NEAR(gained[0][i], gained[1][i], 1) << i;
    }
}

TEST_F(SparseFrame, TheGainMapAgreesWithoutAMapWhereverThePdAreaBeginsInTheCrop)
{
    // The PD area begins 0, 8 or 16 pixels after the crop, and the calibrated one 0, 8 or 32
    // pixels into the sensor.
    const std::array<int, 2> cases[] = {{0, 400}, {0, 408}, {32, 400}, {32, 424}, {8, 400}};
    for (const auto& [origin, cropX] : cases) {
        for (const auto orientation : {ePDWIN_ORIENTATION_NONE, ePDWIN_ORIENTATION_BOTH}) {
            SCOPED_TRACE(testing::Message() << origin << " " << cropX << " " << orientation);
            host::SparseMode mode = host::smallSparse();
            mode.orientation = orientation;
            // The vertical origin and crop differ from the horizontal ones, so mixing up the axes
            // would show.
            mode.origin = {origin, origin / 2};
            mode.imbalance = 0.3F;
            mode.crop = PD_AREA_T{cropX, 32 + origin / 4, 800, 704, 0};
            std::vector<Samples> gained;
            for (const char* withMap : {"1", "0"}) {
                host::setProperty("vendor.debug.pd.flowopt.enable", withMap);
                open(mode);
                Extracted data;
                extractWindow(data, {500, 100, 256, 208, eAF_ROI_TYPE_NORMAL});
                // No row step is set here, so all 208 / 8 = 26 sample rows are present.
                Samples& right = gained.emplace_back(32 * 26, 500);
                if (gained.size() == 1) {
                    engine.CheckAndGenPDRatioFullMap();
                }
                ASSERT_EQ(engine.compPdRatio(data.sPDWin, data.sPDWin, right.data()), 0);
            }
            NS3A::PdUtils::RotateData(orientation & 1, orientation & 2, gained[1].data(), 32, 26);
            EXPECT_GT(std::ranges::max(gained[0]) - std::ranges::min(gained[0]), 20);
            for (size_t i = 0; i < gained[0].size(); ++i) {
                ASSERT_NEAR(gained[0][i], gained[1][i], 1) << i;
            }
        }
    }
}

TEST_F(SparseFrame, TheGainWithoutAMapKeepsDeepSamples)
{
    host::SparseMode mode = host::smallSparse();
    // Without imbalance the gain is one, and only the clamp can change a sample.
    mode.imbalance = 0;
    PD_CONFIG_T layout = open(mode).sensor().layout();
    PD_AREA_T block{0, 0, 16, 16, 0};
    // 8 and 10 bits share the ceiling 1023, so 3000 is cut there but passes unchanged at 12 bits,
    // where only 5000 is clamped, to 4095.
    for (const auto [bits, ceiling] : {std::array{8, 1023}, {10, 1023}, {12, 4095}}) {
        layout.i4RawBits = bits;
        ASSERT_EQ(engine.setPDBlockInfo(layout, nullptr), 0);
        Samples right{0, 1000, 3000, 5000};
        ASSERT_EQ(engine.compPdRatio(block, block, right.data()), 0);
        EXPECT_THAT(right, ElementsAre(0, 1000, std::min(3000, ceiling), ceiling));
    }
}

TEST_F(SparseFrame, TablesAndPositionsStretchAlike)
{
    for (const auto pattern : {host::SparsePattern::Regular, host::SparsePattern::Staggered,
                               host::SparsePattern::Uneven}) {
        for (const bool driverPositions : {true, false}) {
            host::SparseMode mode = host::smallSparse();
            // The reversed orientation has to be applied to the tables and to the positions alike.
            mode.pattern = pattern;
            mode.driverPositions = driverPositions;
            mode.orientation = ePDWIN_ORIENTATION_BOTH;
            open(mode);
            expectTablesMatchPositions();
        }
    }

    // Left pixels that stray into other sub-blocks, then a list out of order as well.
    PD_CONFIG_T layout = open(host::smallSparse()).sensor().layout();
    // Index 1 is the vertical coordinate: half a pitch moves this left pixel into the sub-block
    // below.
    layout.i4PosL[0][1] += 8;
    // Three left pixels now lie within one column of each other, so the spacing is far from
    // regular.
    layout.i4PosL[1][0] = layout.i4PosL[3][0] = layout.i4PosL[0][0] + 1;
    ASSERT_EQ(engine.setPDBlockInfo(layout, nullptr), 0);
    expectTablesMatchPositions();
    // Left and right entries are swapped together, so each pair stays matched and only the order
    // of the list changes.
    std::swap(layout.i4PosL[0], layout.i4PosL[1]);
    std::swap(layout.i4PosR[0], layout.i4PosR[1]);
    ASSERT_EQ(engine.setPDBlockInfo(layout, nullptr), 0);
    expectTablesMatchPositions();
}

TEST_F(SparseFrame, RowsOfOneKindAreSummedBeforeTheyAreStretched)
{
    host::SparseMode mode = host::smallSparse();
    mode.pattern = host::SparsePattern::Staggered;
    open(mode);
    PD_AREA_T block{0, 0, 16, 5 * 16, 0};
    // Ten rows of two equal samples, each row a different power of two, so a sum shows exactly
    // which rows went into it.
    Samples rows{1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 128, 128, 256, 256, 512, 512};
    // Equal values in a row make the result independent of the positions.
    Samples positions(rows.size(), 3);
    const auto firstColumn = [&](int& groupSize) {
        zv::Array<uint16_t> left, right;
        int width = 0;
        int height = 0;
        engine.interpPD(zv::into(left), zv::into(right), width, height, block, block, rows.data(),
                        rows.data(), positions.data(), positions.data(), &groupSize);
        Samples column;
        for (int row = 0; row < height; ++row) {
            column.push_back(right[row * width]);
        }
        return column;
    };
    int groupSize = 4;
    // A staggered pattern alternates two kinds of rows, so a group of four gives two sums: 1 + 4 =
    // 5 and 2 + 8 = 10, then 16 + 64 = 80 and 32 + 128 = 160. The last two rows do not fill a
    // group and stay as they are.
    EXPECT_THAT(firstColumn(groupSize), ElementsAre(5, 10, 80, 160, 256, 512));
    // On return the value is the number of rows in each sum.
    EXPECT_EQ(groupSize, 2);
    groupSize = 3;
    // Three rows cannot be shared evenly between two kinds, so nothing is summed, all ten rows
    // come out and the group size keeps its value.
    EXPECT_EQ(firstColumn(groupSize).size(), 10U);
    EXPECT_EQ(groupSize, 3);
}

} // namespace
