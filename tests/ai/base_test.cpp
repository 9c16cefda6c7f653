// The AI base from configuration to a window's result, with networks whose answers are dictated.
#include "tests/ai/scripted_base.h"
#include "tests/support/host_test.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using testing::_;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::IsEmpty;

// Each of these fills its model exactly, so a pixel of its input is 8 raw pixels.
constexpr PD_AREA_T kDetail{768, 512, 512, 512, eAF_ROI_TYPE_DETAIL};
constexpr PD_AREA_T kFace{128, 128, 256, 256, eAF_ROI_TYPE_FACE};
constexpr PD_AREA_T kTouch{1024, 128, 768, 512, eAF_ROI_TYPE_TOUCH};
constexpr PD_AREA_T kPlain{256, 1024, 256, 256, eAF_ROI_TYPE_NORMAL};
// Input widths of the networks, at 8 raw pixels to an input pixel: the detail window's 512 makes
// 64, the face's 256 makes 32, the touch window's 768 makes 96. Scripted answers and
// `inferredWidths` tell the networks apart by these numbers.
constexpr int kFullModel = 256;
constexpr int kDetailModel = 64;
constexpr int kFaceModel = 32;
constexpr int kTouchModel = 96;

// The expected confidences fit 100 - 160 * uncertainty: 1/128 gives 98.75, which the integer
// fields show as 98, 0.125 gives 80, and 1 ends at 0.
constexpr float kSure = 1.0F / 128; ///< leaves a confidence of 98.75

class BaseTest : public HostTest {
protected:
    /// With the filters over time off, a result depends on its own frame alone.
    void configureUnfiltered(ePDWIN_ORIENTATION_T orientation = ePDWIN_ORIENTATION_NONE)
    {
        host::setProperty(AI_PROPERTY("medianlen"), "1");
        host::setProperty(AI_PROPERTY("iir.min"), "0");
        host::setProperty(AI_PROPERTY("iir.max"), "0");
        // A failed assertion returns from this helper alone; the calling test goes on.
        ASSERT_TRUE(base.configure(orientation));
    }

    void answerAlways(Answer answer)
    {
        // Captured by value, because `base` keeps the closure after the parameter is gone.
        base.answer = [=](int) { return answer; };
    }

    static std::vector<std::string> filesIn(const char* devicePath)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(host::hostPath(devicePath))) {
            // Folders are neither listed nor searched, so /data/vendor counts as empty although it
            // holds pd and pdo.
            if (entry.is_regular_file()) {
                names.push_back(entry.path().filename());
            }
        }
        return names;
    }

    ScriptedBase base;
};

TEST_F(BaseTest, ModelsAreRefusedWhenTheyCouldNotRun)
{
    // With `stream` set the halved heights must divide: 3000 and 750 give 1500 = 4 * 375, while
    // 800 gives 400 and a remainder of 300. A height of 1 halves to 0, which divides nothing. In
    // the last row the width times the binning, INT_MAX each, does not fit in an int.
    const struct {
        int bayerH, pdSrcW, pdSrcH, binX, binY;
        bool stream;
        bool accepted;
    } geometries[] = {
        {3000, 1024, 750, 4, 2, true, true},  {3000, 1024, 800, 4, 2, true, false},
        {3000, 1024, 800, 4, 2, false, true}, {3000, 500, 750, 0, 8, false, false},
        {3000, 500, 750, 8, 0, true, false},  {3000, 0, 750, 8, 8, false, false},
        {3000, 500, 1, 8, 8, true, false},    {3000, INT_MAX, 750, INT_MAX, 8, false, false},
    };
    for (const auto& g : geometries) {
        EXPECT_EQ(base.initModel(ePDWIN_ORIENTATION_NONE, 4096, g.bayerH, g.pdSrcW, g.pdSrcH, 0, 0,
                                 g.binX, g.binY, g.stream),
                  g.accepted)
            << "row " << &g - geometries;
    }

    host::failCall(kModelLibrary);
    EXPECT_FALSE(base.configure());
    // Three queries succeed and the fourth fails: one network that cannot be described is enough
    // to refuse the configuration.
    host::failCall(kModelQuery, 4);
    EXPECT_FALSE(base.configure());
    // After a refused configuration both steps of a frame report status 1 instead of touching a
    // runtime.
    base.run({kDetail});
    EXPECT_THAT(std::tie(base.extracted, base.handled), FieldsAre(1, 1));
    for (const char* line : {"=1500 mod 400 is not 0!!", "loading models handle fail",
                             "cconfigure runtime fail", "runtime is not initialized"}) {
        EXPECT_THAT(errors(), HasLine(line));
    }
}

TEST_F(BaseTest, TheFullFieldModelIsWiderOnlyForSourcesJustAbove512)
{
    // The widths round up to a multiple of 32: 520 becomes 544 and 545 becomes 576. Of these, 544
    // takes the wider model, and 576 is back at 512.
    for (const auto& [width, line] :
         {std::pair{512, "512->512"}, {520, "544->576"}, {544, "544->576"}, {545, "576->512"}}) {
        // The widths 520 and 544 expect the same line, so without this the second could pass on
        // the first one's log.
        clearLog();
        ASSERT_TRUE(
            base.initModel(ePDWIN_ORIENTATION_NONE, 4400, 3000, width, 750, 0, 0, 8, 8, false));
        EXPECT_THAT(logged(), HasLine(std::string("suitable_max_model:") + line));
    }
}

TEST_F(BaseTest, ANetworkIsLoadedWithTheQualityThatDescribedIt)
{
    // Set before configure(), whose own queries succeed. The query that fails below is the one
    // made when the first frame needs its runtime, and it must still carry this quality.
    host::setProperty(AI_PROPERTY("quality"), "0");
    ASSERT_TRUE(base.configure());
    host::failCall(kModelQuery); // the complaint names what was asked for
    base.run({kFace});
    EXPECT_THAT(logged(), HasLine("can not find model. query info(w:32, h:96, quality:0,"));
}

TEST_F(BaseTest, ANetworkFromAFileNeedsAllItsProperties)
{
    NS3A::AI_RUNTIME_t rt;
    std::ofstream(host::hostPath("/sdcard/net")) << "not a network";
    host::setProperty(AI_PROPERTY("path.zepa"), "/sdcard/net");
    // With the path alone the attempt ends before any load. Once the eight properties are set, the
    // load is reached and fails on the file's content. Each attempt gives back the runtime it had
    // created, hence the two releases at the end.
    EXPECT_FALSE(base.initQuorinRuntime(rt, false, true, true));
    EXPECT_EQ(host::callCount("QuorinRuntime_loadNetworkFromFile"), 0);

    for (const char* name : {"offset", "scale", "in.width", "in.height", "in.channels", "out.width",
                             "out.height", "out.channels"}) {
        host::setProperty(std::string(AI_PROPERTY("")) + name, "4");
    }
    EXPECT_FALSE(base.initQuorinRuntime(rt, false, true, true));
    EXPECT_THAT(errors(), HasLine("load model from /sdcard/net fail"));
    EXPECT_EQ(rt.runtime, nullptr);
    EXPECT_EQ(host::callCount("QuorinRuntime_release"), 2);
}

TEST_F(BaseTest, ASlotGetsAllItsBuffersOrNone)
{
    NS3A::AIModelIOBuf slot;
    // The sizes agree with the shapes: 8 * 8 * 4 * 2 = 512 bytes of input and 2 * 2 * 3 * 2 = 24
    // of output. The second call claims 32 bytes of output and is refused, and then not even the
    // buffers of the first call remain.
    EXPECT_TRUE(slot.create_all_buffer("test", 512, 8, 8, 4, 2, 24, 2, 2, 3, 2));
    EXPECT_TRUE(slot.mSrcBuf.is_valid() && slot.mInBuf.is_valid() && slot.mOutBuf.is_valid());
    EXPECT_FALSE(slot.create_all_buffer("test", 512, 8, 8, 4, 2, 32, 2, 2, 3, 2));
    EXPECT_EQ(host::liveIonResources(), 0);
}

TEST_F(BaseTest, EachWindowIsReadFromTheModelOfItsRegion)
{
    configureUnfiltered();
    // The disparity names the network that gave it. Width 256 answers 0.5 input pixels, so 4 raw
    // pixels, so 80 DAC: the lens goes from 500 to 420. Width 64 gives 1 raw pixel and 480, width
    // 32 gives 490, and width 96 gives 470.
    base.answer = [](int width) { return Answer{static_cast<float>(width) / 512, kSure}; };

    const auto first = base.run({kPlain, kDetail});
    EXPECT_THAT(base.inferredWidths, ElementsAre(kDetailModel, kFullModel));
    EXPECT_THAT(first[0], FieldsAre(1, 420, 98, 4, 0, 98, eAF_ASSIST_TYPE_AI_CENTER));
    EXPECT_THAT(first[1], FieldsAre(1, 480, 98, 1, 0, 98, eAF_ASSIST_TYPE_AI_CENTER));

    // A subject switches the full field off, and a plain window has no other source.
    const auto second = base.run({kPlain, kFace, kTouch, kDetail});
    // The networks run in the order face, detail, touch, whatever the order of the windows.
    EXPECT_THAT(base.inferredWidths, ElementsAre(kFaceModel, kDetailModel, kTouchModel));
    EXPECT_THAT(second[0], FieldsAre(2, 0, 0, FLT_MAX, 0, 0, eAF_ASSIST_TYPE_AI_CENTER));
    EXPECT_EQ(second[1].i4FocusDac, 490);
    EXPECT_EQ(second[2].i4FocusDac, 470);
    EXPECT_EQ(second[3].i4FocusDac, 480);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(BaseTest, AWindowAFewPixelsWiderThanItsModelIsStillRead)
{
    configureUnfiltered();
    for (PD_AREA_T window : {kDetail, kFace}) {
        // The window grows by less than one input pixel, which must not count as outgrowing the
        // network's input.
        window.i4W += ScriptedBase::kBinning - 1;
        EXPECT_GT(base.run({window})[0].i4Confidence, 90) << "type " << window.i4Type;
    }
}

TEST_F(BaseTest, AMirrorNegatesTheDisparityAndALongMoveIsDamped)
{
    configureUnfiltered(ePDWIN_ORIENTATION_BOTH);
    answerAlways({0.5F, 0.125F});
    // Half an input pixel is 4 raw pixels; mirrored it is -4, and the lens moves up by 80 instead
    // of down. The region is mirrored too: in an image of 2048 by 1536, 2048 - 128 - 256 = 1664
    // and 1536 - 128 - 256 = 1152.
    EXPECT_THAT(base.run({kFace})[0], FieldsAre(1, 580, 80, -4, 0, 80, eAF_ASSIST_TYPE_AI_CENTER));
    EXPECT_THAT(base.convertedRoi, FieldsAre(1664, 1152, 256, 256, eAF_ROI_TYPE_FACE));

    answerAlways({1, 0.125F});
    // A move of 8 raw pixels is cut to 7, so the target is 640 and not 660. The move of 4 above
    // was made in full.
    EXPECT_EQ(base.run({kFace})[0].i4FocusDac, 500 + 20 * (8 - 1));
}

TEST_F(BaseTest, ATargetBeyondTheActuatorsEndsStopsThere)
{
    host::setProperty(AI_PROPERTY("usepdstdmovement"), "0");
    configureUnfiltered();
    // 20 DAC a raw pixel and 8 raw pixels an input pixel: 2 input pixels move the lens by 320.
    for (const auto& [lens, disparity, target] :
         {std::tuple{1000, -2.0F, 1023}, {10, 2.0F, 0}, {600, 1.0F, 440}}) {
        SCOPED_TRACE(lens);
        base.lens = lens;
        answerAlways({disparity, kSure});
        EXPECT_EQ(base.run({kFace})[0].i4FocusDac, target);
    }
}

TEST_F(BaseTest, TheTargetFadesToTheFullFieldWhileTheCentreIsUnsure)
{
    host::setProperty(AI_PROPERTY("usepdstdmovement"), "0");
    configureUnfiltered();
    // The full field asks for 0.75 * 8 * 20 = 120 DAC, target 380, and the unsure centre for no
    // move, target 500. The result crosses the gap in thirds, 460, 420, 380, and names the full
    // field as its source on the third frame.
    base.answer = [](int width) {
        return width == kFullModel ? Answer{0.75F, kSure} : Answer{0, 1};
    };
    EXPECT_THAT(base.run({kDetail})[0], FieldsAre(1, 460, 0, 0, 0, 0, eAF_ASSIST_TYPE_AI_CENTER));
    EXPECT_EQ(base.run({kDetail})[0].i4FocusDac, 420);
    EXPECT_THAT(base.run({kDetail})[0], FieldsAre(3, 380, 99, 6, 0, 99, eAF_ASSIST_TYPE_AI));
}

TEST_F(BaseTest, AWeakFullFieldRunsOnEveryOtherFrameAndKeepsItsBuffers)
{
    ASSERT_TRUE(base.configure());
    answerAlways({0, 1});
    // The weak full field needs a run of frames before it is slowed down, so the pattern is
    // checked from frame 33 on: detail and full field on one frame, detail alone on the next.
    while (base.frame < 32) {
        base.run({kDetail});
    }
    const int buffers = host::liveIonResources();
    for (int frame = 0; frame < 4; ++frame) {
        base.run({kDetail});
        EXPECT_EQ(base.inferredWidths.size(), frame % 2 == 0 ? 2U : 1U);
        // A skipped frame must not release the full field's buffers, or they would be allocated
        // again on every other frame.
        EXPECT_EQ(host::liveIonResources(), buffers);
    }
}

TEST_F(BaseTest, SaturationMoireAndSmallFacesShowInTheResult)
{
    host::setProperty(AI_PROPERTY("moire.pd"), "1");
    host::setProperty(AI_PROPERTY("moire.conf"), "50");
    configureUnfiltered();
    answerAlways({0, kSure});
    std::fill_n(base.planes.begin(), base.planes.size() / 4, 1023); // the left plane's upper half
    base.iso = 2800;

    // The window spans the whole height of 1536, so half of its left samples are saturated. The
    // reported confidence falls to 50 while the last number keeps the network's own 98. The face,
    // from row 128 to 384, lies wholly in the saturated half.
    const auto results = base.run({{768, 0, 512, 1536, eAF_ROI_TYPE_DETAIL}, kFace});
    EXPECT_THAT(results[0], FieldsAre(1, 500, 50, 0, 50, 98, eAF_ASSIST_TYPE_AI_CENTER));
    EXPECT_EQ(results[1].i4Confidence, 40);
}

TEST_F(BaseTest, WhatIsNotANumberLeavesTheLensAloneAndIsForgotten)
{
    ASSERT_TRUE(base.configure());
    const struct {
        Answer answer;
        float slope;
    } mishaps[] = {
        {{NAN, kSure}, 20}, {{0.25F, NAN}, 20}, {{INFINITY, kSure}, 20}, {{0.25F, kSure}, NAN}};
    for (const auto& mishap : mishaps) {
        SCOPED_TRACE(&mishap - mishaps);
        const auto settled = [&](Answer answer, float slope) {
            answerAlways(answer);
            base.slope = slope;
            // A hundred frames give the filters over time room to settle, both on the mishap and
            // afterwards. A NaN that stayed in their state would keep the last check from reaching
            // 500 - 0.25 * 8 * 20 = 460.
            for (int frame = 0; frame < 100; ++frame) {
                base.run({kFace});
            }
            return base.run({kFace})[0];
        };
        const AF_ASSIST_OUTPUT_T during = settled(mishap.answer, mishap.slope);
        EXPECT_EQ(during.i4FocusDac, base.lens);
        EXPECT_EQ(during.i4Confidence, 0);
        EXPECT_TRUE(std::isfinite(during.f4Pd));
        EXPECT_EQ(settled({0.25F, kSure}, 20).i4FocusDac, 460);
    }
}

TEST_F(BaseTest, AFailedModelReportsNothingStaleWhenALaterOneSucceeds)
{
    configureUnfiltered();
    ASSERT_GT(base.run({kFace, kTouch})[0].i4Confidence, 0);

    for (const char* call : {"QuorinRuntime_setQoSOption", "QuorinRuntime_setSingleInput",
                             "QuorinRuntime_inference"}) {
        SCOPED_TRACE(call);
        // The face's network runs before the touch window's, so the one failing call is the
        // face's. Its window must then show confidence 0 and not the previous frame's value,
        // although the later success makes the whole frame a success. The next frame recovers
        // without a new configuration.
        host::failCall(call);
        const auto results = base.run({kFace, kTouch});
        EXPECT_EQ(base.handled, 0);
        EXPECT_EQ(results[0].i4Confidence, 0);
        EXPECT_GT(results[1].i4Confidence, 0);
        EXPECT_GT(base.run({kFace, kTouch})[0].i4Confidence, 0);
    }
}

TEST_F(BaseTest, AFailureOfTheLastModelReleasesEverything)
{
    ASSERT_TRUE(base.configure());
    // The second inference is the touch window's, the last of the frame. Unlike a failure that a
    // later network makes good, it costs every window its result and frees all runtimes and
    // buffers. The next frame is refused, too.
    host::failCall("QuorinRuntime_inference", 2);
    EXPECT_THAT(base.run({kFace, kTouch})[0], FieldsAre(0, 500, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
    EXPECT_EQ(base.handled, 1);
    EXPECT_EQ(host::liveIonResources(), 0);
    EXPECT_EQ(host::callCount("QuorinRuntime_release"), 2);

    base.run({kFace});
    EXPECT_THAT(errors(), HasLine("#(2) abnormal : the model is not created."));
}

TEST_F(BaseTest, ARuntimeThatCannotBeMadeIsTriedAgainOnTheNextFrame)
{
    for (const char* call :
         {"QuorinRuntime_create", kModelLibrary, "QuorinRuntime_loadNetworkFromBuffer",
          "QuorinRuntime_getSingleOutputPaddedSize", "QuorinRuntime_setQoSOption"}) {
        SCOPED_TRACE(call);
        // A new configuration for each call drops the runtime of the round before, so that
        // creation is gone through, and fails, again.
        configureUnfiltered();
        host::failCall(call);
        EXPECT_THAT(base.run({kFace})[0], FieldsAre(0, 500, 0, 0, 0, 0, eAF_ASSIST_TYPE_AI));
        EXPECT_GT(base.run({kFace})[0].i4Confidence, 0);
    }
}

TEST_F(BaseTest, ASteadyRegionAllocatesAndBindsItsOutputOnce)
{
    ASSERT_TRUE(base.configure());
    base.run({kFace});
    base.run({kFace});
    // Counted after two frames, by when all that a steady region needs has been mapped.
    const int mappings = host::callCount("mmap");
    base.run({kFace});
    base.run({kFace});
    EXPECT_EQ(host::callCount("mmap"), mappings);
    EXPECT_EQ(host::callCount("QuorinRuntime_create"), 1);
    EXPECT_EQ(host::callCount("QuorinRuntime_setSingleInput"), 4);
    EXPECT_EQ(host::callCount("QuorinRuntime_setSingleOutput"), 1);

    // Two regions of one model take turns at its runtime.
    const PD_AREA_T smallTouch{1024, 128, 256, 256, eAF_ROI_TYPE_TOUCH};
    base.run({kFace, smallTouch});
    base.run({kFace, smallTouch});
    // The touch window is 256 wide, so it shares the face's network of width 32. The output was
    // bound to the face already; touch, face and touch then each bind it anew: 1 + 3 = 4.
    EXPECT_EQ(host::callCount("QuorinRuntime_setSingleOutput"), 4);
}

TEST_F(BaseTest, RectanglesFromOutsideStayInsideTheBuffers)
{
    host::setProperty(AI_PROPERTY("cvroi.enable"), "1");
    configureUnfiltered();
    // The first block reaches to 1900 + 512 = 2412 and 1400 + 512 = 1912, beyond 2048 by 1536; the
    // second starts 64 pixels before the origin. Both overlap the image and still give a result.
    for (const PD_AREA_T& block : {PD_AREA_T{1900, 1400, 512, 512, 0}, {-64, -64, 512, 512, 0}}) {
        base.classicBlock = block;
        EXPECT_GT(base.run({kDetail})[0].i4Confidence, 90);
    }

    // One that holds no pixel of the source is refused, not moved into it.
    base.classicBlock = {INT_MAX, INT_MIN, INT_MAX, INT_MAX, 0};
    EXPECT_THAT(base.run({kDetail})[0], FieldsAre(_, 500, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
    EXPECT_THAT(errors(), HasLine("holds no pixel of the pd area"));
}

TEST_F(BaseTest, TheInputFilterAveragesHalfPrecisionFramesOnly)
{
    host::setProperty(AI_PROPERTY("iir.image"), "0.5");
    ASSERT_TRUE(base.configure());
    std::ranges::fill(base.planes, 0);
    base.run({kPlain});
    // Samples are scaled to the range from -1 to 1: black gives -1, full white 1, and at a weight
    // of 0.5 the second frame's average is 0.
    EXPECT_EQ(base.firstInputSample, -1);
    std::ranges::fill(base.planes, 1023);
    base.run({kPlain});
    EXPECT_NEAR(base.firstInputSample, 0, 0.01);

    // An 8-bit input has half the bytes that the filter would walk over.
    host::setProperty(AI_PROPERTY("fp.enable"), "0");
    ASSERT_TRUE(base.configure());
    base.answer = nullptr;
    // Throws away the trace of the half-precision frames, which ran the filter.
    host::takeTrace();
    ASSERT_TRUE(base.initModel(ePDWIN_ORIENTATION_NONE, 1920, 1536, 240, 384, 0, 0, 8, 8, false));
    base.run({kPlain});
    EXPECT_THAT(base.inferredWidths, ElementsAre(kFullModel));
    EXPECT_THAT(host::takeTrace(), Not(HasLine("IIRImg")));
}

TEST_F(BaseTest, DumpsStayInTheirFolderAndStepThroughAPause)
{
    host::setProperty("vendor.dump.pd.enable", "1");
    host::setProperty("vendor.dump.pd.prefix", "../out");
    host::setProperty(AI_PROPERTY("log.enable"), "3");
    host::setProperty(AI_PROPERTY("dump.pause"), "3");
    ASSERT_TRUE(base.configure());
    base.run({kFace});
    EXPECT_THAT(filesIn("/data/vendor/pd"), IsEmpty());

    host::setProperty(AI_PROPERTY("dump.pause"), "0");
    for (int frame = 0; frame < 5; ++frame) {
        base.run({kFace});
    }
    EXPECT_THAT(filesIn("/data/vendor"), IsEmpty());
    // Six frames have run and three of them left two files each. The pause of 3 read on the first
    // frame still covers two of the five that follow, although the property is 0 by then.
    EXPECT_THAT(filesIn("/data/vendor/pd"), testing::SizeIs(2 * 3));
    EXPECT_THAT(filesIn("/data/vendor/pd"), HasLine("_000004_1_dl_o_w8_h24_c4_m32q_face.raw"));
    EXPECT_THAT(filesIn("/data/vendor/pdo"),
                HasLine("000005_src_pd_raw_w_256_h_384_c_0_dir_1_u16.raw"));
}

} // namespace
