/*
 * Runs the processor's program directly on host buffers and checks what it writes to the result
 * port. The tests built on Request render two views with a known shift, describe them in the
 * settings, run, and look at the fitted curves; the Unpacking fixture fills the settings by hand
 * and expects exact samples. Since describe() writes the header anew, flags and regions are set
 * before it and direct edits to the header come after. Bad input must end in an error record.
 */
#include "tests/processor/request.h"
#include "tests/support/host_test.h"
#include "vpu/wire/unpack_request.h"

#include <random>

namespace {

using testing::ElementsAre;
using Program = HostTest;

constexpr float kPixel = 0.15F; ///< how close a disparity must be
constexpr int kRightPlane = Request::kWidth * Request::kHeight;
constexpr std::array kFormats{PD_RAW_FMT_SPARSE, PD_RAW_FMT_PLANES, PD_RAW_FMT_PLANES_TWO_DIR};

int groupsOf(const Request& request)
{
    return static_cast<int>(request.result.curves.front().size());
}

TEST_F(Program, SumsAndCurvesFindTheDisparity)
{
    for (const auto format : kFormats) {
        SCOPED_TRACE(format);
        Request request(format);
        // An empty region ahead of the real one shows that results keep their places: region 0 has
        // no blocks, region 1 has the fit.
        request.rois.insert(request.rois.begin(), wire::kEmptyRoi);
        request.rois[1].searchMin = -10;
        request.rois[1].searchMax = 30;
        request.render(24);
        request.describe();
        ASSERT_TRUE(request.run());
        ASSERT_EQ(groupsOf(request), format == PD_RAW_FMT_PLANES_TWO_DIR ? 2 : 1);
        for (int group = 0; group < groupsOf(request); ++group) {
            EXPECT_TRUE(request.result.nccBlocks[0][group].empty());
            EXPECT_NEAR(request.fit(1, group).pd, 24, kPixel);
            EXPECT_GT(request.fit(1, group).gradient, 100);
        }

        request.flags &= ~wire::kFlagNccSums;
        request.describe();
        ASSERT_TRUE(request.run());
        EXPECT_TRUE(request.result.nccBlocks.empty());
        for (const uint32_t* curve : request.result.curves[1]) {
            // The curve has one value per shift from -10 to 30, which makes 41, and the fit needs
            // the first shift to place its peak.
            EXPECT_NEAR(wire::fitCurve({curve, 41}, -10, 3).value().pd, 24, kPixel);
        }
    }
}

TEST_F(Program, TablesPlaceUnevenSamples)
{
    Request even(PD_RAW_FMT_SPARSE);
    even.render(-5);
    even.describe();
    ASSERT_TRUE(even.run());
    const wire::NccFit fixed = even.fit();
    even.describe(true);
    ASSERT_TRUE(even.run());
    EXPECT_EQ(even.fit().curve, fixed.curve);

    Request uneven(PD_RAW_FMT_SPARSE, {5, 9, 1, 11});
    uneven.render(-16);
    uneven.describe(true);
    ASSERT_TRUE(uneven.run());
    EXPECT_NEAR(uneven.fit().pd, -16, kPixel);
    uneven.describe();
    // Without a table only fixed factors can be upscaled, so the samples that just passed are now
    // refused.
    EXPECT_FALSE(uneven.run());
    EXPECT_THAT(errors(), HasLine("Unsupported X-axis up-scaling factor(8,mode:0)"));
}

TEST_F(Program, AppliesTheGainAndKeepsToTheRowPattern)
{
    Request request(PD_RAW_FMT_SPARSE);
    request.rois[0].rowsTaken = 2;
    request.rois[0].rowsSkipped = 4;
    // Rows 8 and 9 shift by 8 and the next four by -8, in step with two rows taken and four
    // skipped; reading a wrong row would spoil the fit.
    request.render([](int, int y) { return (y - 8) % 6 < 2 ? 8 : -8; });
    // Only every third sample is halved and gets a doubled gain, because a uniform change of the
    // plane could vanish in a normalised curve.
    for (int i = 0; i < kRightPlane; i += 3) {
        request.samples(wire::kPortRaw)[kRightPlane + i] /= 2;
        request.samples(wire::kPortGain)[i] *= 2;
    }
    request.describe();
    ASSERT_TRUE(request.run());
    EXPECT_NEAR(request.fit().pd, 8, kPixel);
    EXPECT_GT(request.fit().peak, 0.999);
}

TEST_F(Program, ClippedPixelsAreCountedAndLeftOut)
{
    for (const auto format : {PD_RAW_FMT_SPARSE, PD_RAW_FMT_PLANES}) {
        Request request(format);
        request.render(8);
        for (int y = 0; y < Request::kHeight; ++y) {
            // Three samples in each of 48 counted rows, in the first plane only, give the 144
            // expected below.
            std::fill_n(&request.samples(wire::kPortRaw)[y * Request::kWidth + 40], 3, 1023);
        }
        request.describe();
        ASSERT_TRUE(request.run());
        EXPECT_EQ(request.result.main.saturations[0], 3U * 48);
        EXPECT_LT(request.fit().peak, 0.9);

        request.describe().iPDFlags |= wire::kFlagRejectClip;
        ASSERT_TRUE(request.run());
        EXPECT_GT(request.fit().peak, 0.999);
        const MEM_INFO_ROI& block = request.result.nccBlocks[0][0][0];
        EXPECT_LT(*block.commonCount, *block.totalCount);
    }
}

TEST_F(Program, SubWindowsOfBothDirectionsLieWhereTheGridSays)
{
    Request request(PD_RAW_FMT_PLANES_TWO_DIR);
    request.rois[0] = {0, 0, 96, 64, 8, -20, 20, 0, 2, 2, 3, 2, 0, 0, 0x300};
    // Each of the 3 x 2 cells measures 96 / 3 = 32 by 64 / 2 = 32, so the area shifted by -8
    // covers the upper right one, number 2 when counted row by row.
    request.render([](int x, int y) { return x >= 62 && y < 32 ? -8 : 8; });
    request.describe();
    ASSERT_TRUE(request.run());
    for (int cell = 0; cell < 2 * 6; ++cell) {
        EXPECT_NEAR(request.fit(0, cell / 6, cell % 6).pd, cell % 6 == 2 ? -8 : 8, 3) << cell;
    }

    request.rois[0].w = 6;
    request.describe();
    ASSERT_TRUE(request.run());
    EXPECT_TRUE(request.result.nccBlocks[0][0].empty()) << "too narrow";
}

TEST_F(Program, WideDataKeepsItsUnitsAndDoesNotOverflow)
{
    Request request(PD_RAW_FMT_PLANES);
    request.rois[0] = {0, 0, 96, 64, 0, -20, 20, 0, 1, 1, 1, 1, 0, 0, 0x300};
    request.render(0, 6);
    request.describe().saturationLevel = 4095;
    ASSERT_TRUE(request.run());
    const int gradient = request.fit().gradient;

    // With the second argument sixteen times larger and the rows marked as summed, the gradient
    // must stay within one percent of the first run's.
    request.render(0, 6 * 16);
    VPU_PROC_INFO& info = request.describe();
    info.geometry.optionLR = wire::Geometry::kSummedRows;
    info.saturationLevel = 4095;
    info.densityLR = 32;
    ASSERT_TRUE(request.run());
    EXPECT_EQ(request.result.main.saturations[0], 0U);
    EXPECT_NEAR(request.fit().gradient, gradient, gradient / 100);
    EXPECT_NEAR(request.fit().peak, 1, 1e-4);
    EXPECT_NEAR(request.fit().curve[0], 0.88, 0.1);
}

TEST_F(Program, ABadRequestLeavesAnErrorRecord)
{
    // Each case damages a valid request and names the error number it must raise. In the second,
    // assignment goes from right to left: the checksum receives the flag's own bits, then the flag
    // is switched on, so the check meets a value that is not the sum.
    const std::pair<void (*)(Request&), const char*> cases[] = {
        {[](Request& r) { r.buffers[wire::kPortSettings][0] = 0; }, "1: The header does not match"},
        {[](Request& r) { r.info->iPDFlags |= r.info->checksum = wire::kFlagChecksum; }, "2: "},
        {[](Request& r) { r.info->blockRows = 4; }, "3: The size of flow ctrl"},
        {[](Request& r) { r.info->slotTotal = 0; }, "3: "},
        {[](Request& r) { r.buffers[wire::kPortResult].resize(64); },
         "4: VPU run out of mem. Left 64"},
        {[](Request& r) { r.info->roiCount = 0; }, "5: "},
        {[](Request& r) { r.info->densityLR = 0; }, "6: "},
        {[](Request& r) { r.info->geometry.format = PD_RAW_FMT_RAW10; }, "7: "},
        {[](Request& r) { r.buffers[wire::kPortRaw].pop_back(); },
         "7: Unsupported pd raw format 0 (buffer:1)"},
    };
    for (const auto& [spoil, message] : cases) {
        Request request(PD_RAW_FMT_SPARSE);
        request.describe();
        spoil(request);
        clearLog();
        EXPECT_FALSE(request.run());
        EXPECT_THAT(errors(), HasLine(std::string("VPU Error ") + message));
    }
}

TEST_F(Program, SurvivesDamagedDescriptors)
{
    std::minstd_rand random;
    for (const auto format : kFormats) {
        Request request(format, {5, 9, 1, 11});
        request.flags |= wire::kFlagRejectClip;
        request.rois = {{2, 2, 16, 12, 8, -20, 20, 0, 2, 2, 2, 2, 2, 1, 0x300}};
        request.render(3, 1.5);
        int answered = 0;
        for (int round = 0; round < 400; ++round) {
            request.describe(true);
            for (int i = 0; i < 3; ++i) {
                // The second draw shifts the first by 0 to 31 bits, which makes zero and small
                // bytes frequent.
                request.buffers[wire::kPortSettings][random() % 420] = random() >> random() % 32;
            }
            // The program must return normally whatever the damage; a refusal is a zero in the
            // first word of the result.
            ASSERT_TRUE(host::vpu::runProgram(request.ports()));
            answered += wire::load<uint32_t>(request.buffers[wire::kPortResult]) != 0;
        }
        // Guards the test itself: if nearly all rounds were refused by the first checks, the later
        // stages would go untested.
        EXPECT_GT(answered, 100);
    }
}

/// One group of RAW10 in each direction and exposure, in rows that are padded to 8 bytes.
class Unpacking : public HostTest {
protected:
    Unpacking()
    {
        PD_BUFFER_INFO layout;
        CalPDBuferInfo(2, 1, 2, 1, 1, 1, PD_RAW_FMT_RAW10_TWO_DIR, &layout, 8, 8);
        head.geometry = wire::geometryOf(layout);
        head.saturationLevel = 19;
        attach(wire::kPortSettings, head, 1);
        attach(wire::kPortResult, result, 1);
        attach(wire::kPortUnpackedLR, leftRight, 2);
        attach(wire::kPortUnpackedTB, topBottom, 2);
        attach(wire::kPortNormalLR, normal, 1);
        attach(wire::kPortNormalTB, normal, 1);
    }

    template <class T>
    void attach(uint32_t port, T& content, uint32_t rows)
    {
        // The port refers to the object without copying it, so head can still be edited after
        // attaching, and an attached local must live until the run ends. Rows are equal shares: 12
        // bytes in 2 rows give leftRight rows of three samples.
        ports[port] = {{reinterpret_cast<uint8_t*>(&content), sizeof content},
                       static_cast<uint32_t>(sizeof content / rows),
                       rows};
    }

    wire::UnpackRequest head;
    // Five packed bytes hold the samples 4, 9, 14 and 19; the rest pads the row to 8.
    std::array<uint8_t, 8> normal{1, 2, 3, 4, 0xE4};
    std::array<uint16_t, 6> leftRight{};
    std::array<uint16_t, 4> topBottom{};
    std::array<uint32_t, 5> result{};
    host::vpu::Ports ports;
};

TEST_F(Unpacking, ThePhasesFollowTheOrientation)
{
    head.orientation = ePDWIN_ORIENTATION_FLIP;
    ASSERT_TRUE(host::vpu::runProgram(ports));
    EXPECT_THAT(leftRight, ElementsAre(9, 19, 0, 4, 14, 0));
    EXPECT_THAT(topBottom, ElementsAre(4, 14, 9, 19));
    // One saturated sample in each direction: 19 equals the saturation level and already counts.
    EXPECT_THAT(result, ElementsAre(host::vpu::kProgramVersion, 1, 1, 0, 0));
}

TEST_F(Unpacking, ExposuresMergeFromTheThresholdOn)
{
    std::array<uint8_t, 8> dark{};
    attach(wire::kPortShortLR, dark, 1);
    attach(wire::kPortShortTB, dark, 1);
    head.mergeThreshold = 0.25F;
    ASSERT_TRUE(host::vpu::runProgram(ports));
    EXPECT_THAT(leftRight, ElementsAre(9, 19, 0, 4, 14, 0));
    // Merging with the dark exposure halves these samples and rounds down: 9, 19, 4 and 14 become
    // 4, 9, 2 and 7.
    EXPECT_THAT(topBottom, ElementsAre(4, 9, 2, 7));
}

TEST_F(Unpacking, CopiesPlanesAndRefusesAShortBuffer)
{
    std::array<uint16_t, 8> planes{1, 2, 0, 0, 3, 4, 0, 0};
    head.geometry.format = PD_RAW_FMT_PLANES;
    ASSERT_TRUE(host::vpu::runProgram(ports));
    // One row of 8 bytes is too short for two planes, so the record has zero in place of the
    // version, then error 7 and, further on, the port at fault.
    EXPECT_THAT(result, ElementsAre(0, 7, 17, wire::kPortNormalLR, 0));

    attach(wire::kPortNormalLR, planes, 2);
    ASSERT_TRUE(host::vpu::runProgram(ports));
    EXPECT_THAT(leftRight, ElementsAre(3, 4, 0, 1, 2, 0));
}

} // namespace
