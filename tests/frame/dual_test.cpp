// The dual engine's frame side: channels, the caller's buffer, geometry, dumps and gain.
#include "dual/dual_af_assist.h"
#include "tests/frame/frame_test.h"

#include <filesystem>
#include <numeric>

namespace {

using host::DualSource;
using testing::ElementsAre;

// 32 x 24 = 768 left samples are compared per frame, enough to tell one frame's content from
// another's.
constexpr size_t kBlockSamples = 32 * 24;

class DualFrame : public FrameTest<NS3A::DualAfAssist> {
protected:
    /// Both planes of a block in the PD plane's last corner, in 10 bits.
    Samples cornerOf(const host::DualMode& mode)
    {
        // Without noise, captures of the same scene in different modes are comparable sample by
        // sample.
        open(mode).scene.noise = 0;
        PD_EXTRACT_INPUT_T in = camera->capture().extractInput(1, {});
        // May redirect `in` to other samples, hence the pointer, and so it must run before the
        // extraction.
        EXPECT_TRUE(engine.preprocExtract(&in, eAF_ASSIST_TYPE_PD, nullptr));
        // The plane is 160 x 120 samples, so this block starts at (139, 115) and ends at the last
        // row and column. Its odd start and odd sides catch errors in formats that pack samples in
        // groups.
        PD_AREA_T block{160 - 21, 120 - 5, 21, 5, 0};
        Extracted data;
        if (engine.extractAFS(in, data, &block) != 0) {
            // A refused extraction gives an empty list, which the callers' comparisons turn into a
            // failure.
            return {};
        }
        Samples samples;
        for (const uint16_t* plane : {data.pu2PDL, data.pu2PDR}) {
            // With two directions each plane holds twice the block's samples, 210 instead of 105.
            for (int i = 0; i < 21 * 5 * mode.directions; ++i) {
                // The 16-bit planes carry the 10-bit value in their upper bits: 0xFFC0 >> 6 =
                // 1023.
                samples.push_back(plane[i] >> (mode.source == DualSource::Planes16 ? 6 : 0));
            }
        }
        return samples;
    }
};

TEST_F(DualFrame, BlocksAreWholeRowGroupsInsideThePlane)
{
    tuning.i4FocusPDSizeX = 22;
    tuning.i4FocusPDSizeY = 8;
    tuning.i4SzAlignEn = 0;
    tuning.i4KenrCfg = 401;
    open(host::smallDual());
    const auto blockOf = [&](PD_AREA_T window) {
        PD_EXTRACT_INPUT_T in{};
        in.sAfWin = window;
        PD_AREA_T block{};
        EXPECT_EQ(engine.getWinParam(in, block), 0);
        return rectangle(block);
    };
    // The window's centre is sample (80, 60). The requested width of 22 comes down to 20, so the
    // block starts at 80 - 10 = 70 and 60 - 4 = 56.
    EXPECT_THAT(blockOf({0, 0, 1280, 960, 0}), ElementsAre(70, 56, 20, 8));
    // A small window at the right edge still gets a full block, pushed back inside the plane: 160
    // - 20 = 140.
    EXPECT_THAT(blockOf({1270, 0, 10, 10, 0}), ElementsAre(140, 0, 20, 8));
}

TEST_F(DualFrame, EverySourcePaddingAndOrientationGivesTheCallersSamples)
{
    for (int orientation = 0; orientation < 4; ++orientation) {
        host::DualMode mode = host::smallDual();
        mode.orientation = static_cast<ePDWIN_ORIENTATION_T>(orientation);
        mode.source = DualSource::HostBuffer;
        // The unpadded caller's buffer is the reference for this orientation; the padding is added
        // only afterwards.
        const Samples expected = cornerOf(mode);
        // Without this, two failed extractions would compare as equal.
        ASSERT_FALSE(expected.empty());
        mode.rowPadding = 14;
        for (mode.hostFormat = 0; mode.hostFormat <= 4; ++mode.hostFormat) {
            EXPECT_EQ(cornerOf(mode), expected) << "host format " << mode.hostFormat;
        }
        // The loop counted in the mode itself and left 5 there, a format that the engine refuses.
        mode.hostFormat = 2;
        for (const DualSource source : {DualSource::Raw10, DualSource::Planes16}) {
            mode.source = source;
            EXPECT_EQ(cornerOf(mode), expected) << orientation;
        }
    }
}

TEST_F(DualFrame, TheSecondDirectionFollowsTheFirstInEachPlane)
{
    host::DualMode mode = host::smallDual();
    mode.rowPadding = 14;
    const Samples one = cornerOf(mode);
    mode.directions = 2;
    const Samples two = cornerOf(mode);
    // `one` holds 105 left and 105 right samples. `two` holds left first, left second, right
    // first, right second, so the right plane begins at 210, which is one.size().
    ASSERT_EQ(two.size(), 2 * one.size());
    EXPECT_TRUE(std::equal(one.begin(), one.begin() + one.size() / 2, two.begin()));
    EXPECT_TRUE(std::equal(one.begin() + one.size() / 2, one.end(), two.begin() + one.size()));
    mode.source = DualSource::Planes16;
    EXPECT_EQ(cornerOf(mode), two);
}

TEST_F(DualFrame, ABinnedTopBottomChannelAloneServesTheRowsThatItHas)
{
    host::DualMode mode = host::smallDual();
    mode.source = DualSource::Planes16;
    PD_CONFIG_T layout = open(mode).sensor().layout();
    // The layout only points to its format list, so the test edits a copy and lets the layout
    // point to that.
    std::vector formats{*zv::listEntries<DUAL_PD_FORMAT_T>(layout.pVcInfo)};
    formats[0].data_type |= 0x10;
    formats[0].height /= 2;
    layout.pVcInfo = &formats;
    ASSERT_EQ(engine.setPDBlockInfo(layout, nullptr), 0);

    const host::Frame& frame = camera->capture();
    // Each sample now holds its own index in the channel, so an extracted value tells the row and
    // column it was read from.
    std::iota(frame.channels[0].samples().begin(), frame.channels[0].samples().end(), 0);
    PD_EXTRACT_INPUT_T in = frame.extractInput(1, {});
    ASSERT_TRUE(engine.preprocExtract(&in, eAF_ASSIST_TYPE_PD, nullptr));
    PD_AREA_T block{20, 3, 4, 2, 0};
    Extracted data;
    ASSERT_EQ(engine.extractAFS(in, data, &block), 0);
    // The stride is in bytes and a sample takes two of them.
    const int row = frame.quads[0].i4Stride / 2;
    EXPECT_THAT(Samples(data.pu2PDR, data.pu2PDR + 4),
                ElementsAre(3 * row + 10, 3 * row + 11, 4 * row + 10, 4 * row + 11));
    // Rows 59 and 60 reach past the end of the halved channel.
    block.i4Y = 59;
    expectRefused(in, "is outside dir0", &block);
    camera->windows = camera->sensor().windowGrid(2, 1);
    // Both windows move to the top, where the channel still has rows, to show that the refusal
    // left the engine usable.
    camera->windows[0].i4Y = camera->windows[1].i4Y = 0;
    EXPECT_EQ(camera->shoot().status, 0);
}

TEST_F(DualFrame, ASixteenBitChannelIsMeasuredByItsDataTypeWhateverTheCallersBufferFormat)
{
    host::DualMode mode = host::smallDual();
    mode.source = DualSource::Planes16;
    PD_CONFIG_T layout = open(mode).sensor().layout();
    const host::Frame& frame = camera->capture();
    // Taken with the sensor's unchanged layout, as the reference for the loop.
    const Samples expected = leftOf(frame, kBlockSamples, 1);
    std::vector formats{*zv::listEntries<DUAL_PD_FORMAT_T>(layout.pVcInfo)};
    formats[0].stride = frame.quads[0].i4Stride; // the bytes of its 16-bit rows
    layout.pVcInfo = &formats;
    uint32_t frameNumber = 1;
    for (const int hostFormat : {0, 1, 2, 4}) {
        SCOPED_TRACE(hostFormat);
        // The layout already points to this list, so changing the entry is enough for the next
        // setPDBlockInfo().
        formats[0].format = hostFormat;
        ASSERT_EQ(engine.setPDBlockInfo(layout, nullptr), 0) << testing::PrintToString(errors());
        // Each extraction gets a new frame number; number 1 served the reference.
        EXPECT_EQ(leftOf(frame, kBlockSamples, ++frameNumber), expected);
    }
}

TEST_F(DualFrame, TheSecondExposureJoinsOnlyASaturatedFirst)
{
    host::DualMode mode = host::smallDual();
    mode.exposures = 2;
    host::Frame frame = open(mode).sensor().capture({}, {});
    const auto fill = [&](int channel, uint8_t byte) {
        std::fill_n(frame.channels[channel].data(), frame.channels[channel].size(), byte);
    };
    fill(1, 0);
    fill(0, 0x55);
    // In RAW10 the byte 0x55 gives 0x55 * 4 + 1 = 0x155 = 341. That is not saturated, so the zeros
    // of the second exposure must not pull it down.
    EXPECT_THAT(leftOf(frame, 1, 1), ElementsAre(0x155));
    fill(0, 0xFF);
    // 1023 is saturated and is averaged with the second exposure: (1023 + 0) / 2 = 511.
    EXPECT_THAT(leftOf(frame, 1, 2), ElementsAre(511));
    frame.quads[1].pVa = nullptr;
    // Without a second exposure the saturated value stands as it is, and the error line tells why.
    EXPECT_THAT(leftOf(frame, 1, 3), ElementsAre(1023));
    EXPECT_THAT(errors(), HasLine("[TOLRX] d0-1 1 va is nullptr"));
}

TEST_F(DualFrame, AMissingChannelNeverYieldsAnOlderFrame)
{
    open(host::smallDual());
    // Earlier frames of another scene fill the engine's buffers, so stale samples would differ
    // from those expected below.
    camera->shoot();
    camera->shoot();
    host::Frame frame = camera->sensor().capture(host::wall(100), {});
    const Samples expected = leftOf(frame, kBlockSamples, 3);
    const QUAD_PD_INPUT_T good = frame.quads[0];

    frame.quads[0].pVa = nullptr;
    // The frame's own PD buffer still holds the same picture, so the engine falls back on it and
    // the samples do not change.
    EXPECT_EQ(leftOf(frame, kBlockSamples, 4), expected);
    EXPECT_THAT(errors(), HasLine("[TOLRX] d0-0 0 va is nullptr"));

    camera->shoot();
    camera->shoot();
    frame.quads[0] = good;
    // One byte less than the row needs, with a valid address this time.
    frame.quads[0].i4Stride -= 1;
    EXPECT_EQ(leftOf(frame, kBlockSamples, 5), expected);
    EXPECT_THAT(errors(), HasLine("too small"));

    // With both the channels and the buffer gone there is nothing to fall back on, and no planes
    // may come out.
    frame.quads.clear();
    frame.pd = {};
    EXPECT_THAT(leftOf(frame, kBlockSamples, 6), testing::IsEmpty());
    EXPECT_THAT(errors(), HasLine("Extracted PD is null"));
}

TEST_F(DualFrame, BadInputIsRefusedAndTheNextCallWorks)
{
    const PD_AREA_T good{400, 300, 300, 200, 0};
    uint16_t sample = 0;
    // The buffer is a single sample, so the refusal has to come before anything is read.
    expectRefused({1, nullptr, &sample, -1, good, {}, nullptr}, "Err:"); // not configured

    host::DualMode mode = host::smallDual();
    mode.directions = 2;
    host::Frame frame = open(mode).sensor().capture(camera->scene, {});
    // One pixel wider than the 1280 of the sensor.
    expectRefused(frame.extractInput(9, {0, 0, 1281, 960, 0}), "AF Win");
    // x + width does not fit in an int, so a sum that wraps round must not pass as inside.
    expectRefused(frame.extractInput(9, {INT32_MAX, 0, 9, 9, 0}), "AF Win");
    // 150 + 32 = 182 is past the 160 columns of the PD plane.
    PD_AREA_T inRawPixels{150, 100, 32, 24, 0};
    expectRefused(frame.extractInput(9, good), "PD Win", &inRawPixels);
    expectRefused(frame.extractInput(9, good), "DirNum of 2"); // the caller's buffer has only one

    frame.quads[1].pVa = nullptr;
    // The first channel is intact, so preprocessing succeeds and it is the extraction that notices
    // the missing second direction.
    PD_EXTRACT_INPUT_T in = frame.extractInput(9, good);
    ASSERT_TRUE(engine.preprocExtract(&in, eAF_ASSIST_TYPE_PD, nullptr));
    expectRefused(in, "DirNum of 2");
    EXPECT_EQ(camera->shoot().status, 0);

    mode = host::smallDual();
    mode.hostFormat = 5;
    expectRefused(open(mode).capture().extractInput(1, good), "format 5 is not supported");
    // open() copies the tuning into the camera, so the change has to come first.
    tuning.i4FocusPDSizeY = INT32_MAX;
    expectRefused(open(host::smallDual()).capture().extractInput(1, good), "does not fit");
}

TEST_F(DualFrame, DumpsHoldNoMoreThanTheirBuffers)
{
    for (const char* folder : {"/sdcard", "/data/vendor/pdo"}) {
        std::filesystem::create_directories(host::hostPath(folder));
    }
    const auto takeSize = [](const char* devicePath) {
        const auto size = std::filesystem::file_size(host::hostPath(devicePath));
        // Removing the file after measuring it keeps an old dump from satisfying a later check.
        std::filesystem::remove(host::hostPath(devicePath));
        return size;
    };
    host::setProperty("vendor.dump.pd.enable", "1");
    host::setProperty("vendor.debug.pd.dump.enable", "1");
    const host::Frame& frame = open(host::smallDual()).capture();
    EXPECT_EQ(camera->run(frame, host::Form::Single).status, 0);
    EXPECT_EQ(takeSize("/sdcard/pd_vc.raw"), frame.pd.size());
    EXPECT_EQ(camera->run(frame).status, 0);
    // The frame number is padded with spaces to six places. 240 rows are the 120 of both planes,
    // so the file has 160 * 240 * 2 = 76800 bytes.
    EXPECT_EQ(takeSize("/data/vendor/pdo/     1_pdimg_dir0_unit16_w160_h240.raw"), 160U * 240 * 2);
}

TEST_F(DualFrame, TheRatioMapFollowsTheGrid)
{
    open(host::smallDual());
    PD_AREA_T block{130, 10, 2, 1, 0};
    Samples plane{512, 512};
    ASSERT_EQ(engine.compPdRatio(block, block, plane.data()), 0);
    // A gain of exactly one would make the comparison below meaningless.
    EXPECT_NE(plane[1], 512);
    // The second sample of a block at x = 130 lies in column 131.
    EXPECT_NEAR(plane[1], 512 * engine.interpRatio(131, 10), 1);
    // 159 + 2 = 161 columns, one more than the plane has.
    block.i4X = 159;
    EXPECT_EQ(engine.compPdRatio(block, block, plane.data()), 1);
}

TEST_F(DualFrame, PlanesAreStretchedFromEdgeToEdge)
{
    host::DualMode mode = host::smallDual();
    mode.pdBinning = 2;
    open(mode);
    PD_AREA_T block{0, 0, 3, 1, 0};
    Samples row{0, 30, 90};
    zv::Array<uint16_t> left, right;
    int width = 0;
    int height = 0;
    engine.interpPD(zv::into(left), zv::into(right), width, height, block, row.data(), row.data());
    EXPECT_THAT(Samples(left.get(), left.get() + width * height),
                ElementsAre(0, 10, 20, 30, 50, 70));
}

} // namespace
