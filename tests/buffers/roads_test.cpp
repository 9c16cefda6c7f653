// What each road does with a window, as docs/integration.md tells it: the lens range, the saturated
// share, a refused window's record, the target filter, the AI's lines and history. Then the answers
// that docs/buffers.md and docs/calibration.md give to what an integrator would otherwise guess,
// and the lines that the table of failures explains.
//
// Each case has an engine of its own, of the kind that the factory hands out: the factory's own
// remember their windows for as long as the process runs.
#include "ai/dense_engine.h"
#include "ai/sparse_engine.h"
#include "host/camera/camera.h"
#include "tests/support/host_test.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using testing::_;
using testing::FieldsAre;
using testing::Gt;

constexpr int kLens = 500;
constexpr int kSubjectDac = 436;
constexpr int kToleranceDac = 12;
constexpr int kFilterOff = 2; ///< of the two temporal switches, for which 0 means on
constexpr int kLastDac = 1023;

enum class Road { Legacy, Kernel, Offloaded, Ai };

struct RoadCase {
    const char* name;
    ePD_SENSOR_TYPE_T sensor;
    Road road;
};

void PrintTo(const RoadCase& test, std::ostream* out)
{
    *out << test.name;
}

eAF_ASSIST_TYPE_T keyOf(Road road)
{
    switch (road) {
    case Road::Offloaded:
        return eAF_ASSIST_TYPE_PD;
    case Road::Ai:
        return eAF_ASSIST_TYPE_AI;
    default:
        return eAF_ASSIST_TYPE_DEFAULT;
    }
}

struct Outcome {
    int status = 0;
    std::vector<AF_ASSIST_OUTPUT_T> outputs;
};

/// Handles a frame through the map form, with every output record as an earlier frame left it:
/// what the engine does not write stays `earlier`.
Outcome handleOver(NS3A::IAfAssist& engine, host::Request& request, eAF_ASSIST_TYPE_T key,
                   const AF_ASSIST_OUTPUT_T& earlier)
{
    std::vector<AF_ASSIST_INPUT_T>& inputs = request.handleInputs.at(key);
    Outcome outcome{0, std::vector(inputs.size(), earlier)};
    std::vector<AF_ASSIST_INPUT_T*> in;
    std::vector<AF_ASSIST_OUTPUT_T*> out;
    for (size_t i = 0; i < inputs.size(); ++i) {
        in.push_back(&inputs[i]);
        out.push_back(&outcome.outputs[i]);
    }
    std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_INPUT_T**> inByKey{{key, in.data()}};
    std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_OUTPUT_T**> outByKey{{key, out.data()}};
    outcome.status = engine.handleAllAFS(static_cast<int>(in.size()), inByKey, outByKey, nullptr);
    return outcome;
}

void setLensRange(host::Request& request, int min, int max)
{
    for (auto& [key, inputs] : request.handleInputs) {
        for (AF_ASSIST_INPUT_T& in : inputs) {
            in.i4LensPosMin = min;
            in.i4LensPosMax = max;
        }
    }
}

class Engines : public HostTest {
protected:
    Engines() { host::setProperty("vendor.debug.af.assist.ai.max_wait_ms", "60000"); }

    static host::SensorMode smallMode(ePD_SENSOR_TYPE_T sensor)
    {
        return sensor == ePD_SENSOR_SPARSE ? host::SensorMode(host::smallSparse())
                                           : host::smallDual();
    }

    /// A camera on a new engine, with a detail window in the middle, not yet configured.
    host::Camera& mount(const host::SensorMode& mode)
    {
        m_camera.reset();
        if (std::holds_alternative<host::SparseMode>(mode)) {
            engine = std::make_unique<NS3A::AIAfAssistAlgoSparse>(eSensorDev_Main);
        } else {
            engine = std::make_unique<NS3A::AIAfAssistAlgoDense>(eSensorDev_Main);
        }
        host::Camera& camera = m_camera.emplace(*engine, mode);
        camera.lens = kLens;
        camera.scene = host::wall(kSubjectDac);
        camera.tuning.i4TempFiltEn = kFilterOff;
        camera.windows = {camera.sensor().window(host::centre(0.25F), eAF_ROI_TYPE_DETAIL)};
        return camera;
    }

    std::unique_ptr<NS3A::IAfAssist> engine;

private:
    std::optional<host::Camera> m_camera;
};

class Families : public Engines, public testing::WithParamInterface<ePD_SENSOR_TYPE_T> {
protected:
    static const char* aiTag()
    {
        return GetParam() == ePD_SENSOR_SPARSE ? "AIAfAssistAlgoSparse" : "AIAfAssistAlgoDense";
    }

    /// The AI's error lines since the log was cleared.
    Lines aiErrors()
    {
        Lines lines = errors("AIAfAssistAlgoBase");
        for (std::string& line : errors(aiTag())) {
            lines.push_back(std::move(line));
        }
        return lines;
    }
};

INSTANTIATE_TEST_SUITE_P(, Families, testing::Values(ePD_SENSOR_SPARSE, ePD_SENSOR_DUAL),
                         [](const auto& sensor) {
                             return sensor.param == ePD_SENSOR_SPARSE ? "Sparse" : "Dual";
                         });

class Roads : public Engines, public testing::WithParamInterface<RoadCase> {
protected:
    static Road road() { return GetParam().road; }
    static eAF_ASSIST_TYPE_T key() { return keyOf(road()); }

    /// The road's camera, configured.
    host::Camera& open(int temporalFilter = kFilterOff)
    {
        host::Camera& camera = mount(smallMode(GetParam().sensor));
        camera.keys = {key()};
        camera.tuning.i4TempFiltEn = temporalFilter;
        if (road() == Road::Legacy) {
            camera.tuning.i4KenrCfg = 0;
        }
        EXPECT_EQ(camera.configure(), 0) << testing::PrintToString(errors());
        return camera;
    }
};

INSTANTIATE_TEST_SUITE_P(
    , Roads,
    testing::Values(RoadCase{"SparseLegacy", ePD_SENSOR_SPARSE, Road::Legacy},
                    RoadCase{"SparseKernel", ePD_SENSOR_SPARSE, Road::Kernel},
                    RoadCase{"SparseOffloaded", ePD_SENSOR_SPARSE, Road::Offloaded},
                    RoadCase{"SparseAi", ePD_SENSOR_SPARSE, Road::Ai},
                    RoadCase{"DualLegacy", ePD_SENSOR_DUAL, Road::Legacy},
                    RoadCase{"DualKernel", ePD_SENSOR_DUAL, Road::Kernel},
                    RoadCase{"DualOffloaded", ePD_SENSOR_DUAL, Road::Offloaded},
                    RoadCase{"DualAi", ePD_SENSOR_DUAL, Road::Ai}),
    [](const testing::TestParamInfo<RoadCase>& test) { return std::string(test.param.name); });

TEST_P(Roads, TheLensRangeRatesTheTargetOnTheKernelAndOffloadedRoadsOnly)
{
    enum class Share { All, Half, None };
    // The target lies near 440: in the margin of 0..400, which is 50 wide, and beyond the others'.
    const struct {
        int min, max;
        Share share;
    } ranges[] = {{0, 400, Share::Half}, {0, 300, Share::None},   {600, 1023, Share::None},
                  {0, 0, Share::None},   {600, 400, Share::None}, {0, 1023, Share::All}};
    const bool rated = road() == Road::Kernel || road() == Road::Offloaded;

    for (const int temporalFilter : {kFilterOff, 0}) {
        SCOPED_TRACE(temporalFilter == 0 ? "temporal filter on" : "temporal filter off");
        host::Camera& camera = open(temporalFilter);
        const host::Frame& frame = camera.capture();
        int all = 0;
        for (int take = 0; take < 3; ++take) { // the window's target filter begins with the first
            host::Request request = camera.request(frame);
            ASSERT_EQ(request.extract(*engine), 0);
            all = request.handle(*engine).outputs.at(key()).at(0).i4Confidence;
        }
        ASSERT_GT(all, 0);

        // A sparse engine whose temporal filter is on applies the rule once more from a window's
        // second frame on.
        const bool twice = temporalFilter == 0 && GetParam().sensor == ePD_SENSOR_SPARSE;
        for (const auto& range : ranges) {
            SCOPED_TRACE(testing::Message() << range.min << ".." << range.max);
            host::Request request = camera.request(frame);
            ASSERT_EQ(request.extract(*engine), 0);
            setLensRange(request, range.min, range.max);
            const AF_ASSIST_OUTPUT_T out = request.handle(*engine).outputs.at(key()).at(0);
            EXPECT_NEAR(out.i4FocusDac, kSubjectDac, kToleranceDac);
            const int half = twice ? all / 2 / 2 : all / 2;
            const int expected = !rated || range.share == Share::All ? all
                                 : range.share == Share::Half        ? half
                                                                     : 0;
            EXPECT_EQ(out.i4Confidence, expected);
        }
    }
}

TEST_P(Roads, OnlyTheLegacyRoadLeavesTheSaturatedShareAndThePeaksAlone)
{
    // The lamp fills a third of the detail window; the other window sees none of it.
    host::Camera& camera = open();
    camera.windows.push_back(camera.sensor().window({0.05F, 0.05F, 0.2F, 0.2F}));
    camera.scene = host::withHighlight(host::wall(kSubjectDac), {0.45F, 0.4F, 0.55F, 0.6F});
    camera.shoot();

    host::Request request = camera.request(camera.capture());
    ASSERT_EQ(request.extract(*engine), 0);
    const Outcome outcome = handleOver(*engine, request, key(), {0, 0, 0, 0, 77, 77, 0});
    const AF_ASSIST_OUTPUT_T& lit = outcome.outputs[0];
    const AF_ASSIST_OUTPUT_T& dark = outcome.outputs[1];
    switch (road()) {
    case Road::Legacy:
        EXPECT_THAT(lit, FieldsAre(camera.frameNumber(), _, _, _, 77, 77, eAF_ASSIST_TYPE_PD));
        EXPECT_THAT(dark, FieldsAre(camera.frameNumber(), _, Gt(0), _, 77, 77, eAF_ASSIST_TYPE_PD));
        break;
    case Road::Kernel:
    case Road::Offloaded:
        EXPECT_THAT(lit.i4SatPercent, testing::AllOf(Gt(0), testing::Lt(100)));
        EXPECT_EQ(dark.i4SatPercent, 0);
        EXPECT_NE(dark.i4PeakCnt, 77);
        if (GetParam().sensor == ePD_SENSOR_SPARSE) {
            EXPECT_THAT(lit.i4PeakCnt, testing::AnyOf(0, 1));
        }
        break;
    case Road::Ai: {
        // One share for the frame: that of the detail model's input, unless `s` is 0.
        EXPECT_GT(lit.i4SatPercent, 0);
        EXPECT_EQ(dark.i4SatPercent, lit.i4SatPercent);
        EXPECT_EQ(dark.i4PeakCnt, dark.i4Confidence);
        camera.tuning.sAI.i4Switches = 1110;
        ASSERT_EQ(camera.configure(), 0);
        const host::Results results = camera.shoot();
        EXPECT_EQ(results.ai(0).i4SatPercent, 0);
        EXPECT_EQ(results.ai(1).i4SatPercent, 0);
        break;
    }
    }
}

TEST_P(Families, AFrameThatTheProcessorCannotTakeGoesTheCpusWay)
{
    const AF_ASSIST_OUTPUT_T earlier{0, 0, 0, 0, 77, 77, 0};
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "free");
        host::Camera& camera = mount(smallMode(GetParam()));
        camera.keys = {eAF_ASSIST_TYPE_PD};
        camera.tuning.i4KenrCfg = 0;
        ASSERT_EQ(camera.configure(), 0);
        host::setQueueLength(host::Accelerator::Vision, busy ? 3 : 0);
        host::Request request = camera.request(camera.capture());
        ASSERT_EQ(request.extract(*engine), 0);
        setLensRange(request, 0, 0);
        const AF_ASSIST_OUTPUT_T out =
            handleOver(*engine, request, eAF_ASSIST_TYPE_PD, earlier).outputs.at(0);
        // The legacy road neither rates the target by the lens range nor writes the share.
        EXPECT_EQ(out.i4Confidence > 0, busy);
        EXPECT_EQ(out.i4SatPercent == 77, busy);
    }
}

TEST_P(Roads, AWindowSeenWithTheLensOutOfRangeKeepsItsRecordOnTheClassicRoads)
{
    host::Camera& camera = open();
    const PD_AREA_T middle = camera.windows[0];
    camera.windows = {middle, middle, middle};
    camera.windows[2].i4Y += middle.i4H / 4;

    host::Request request = camera.request(camera.capture());
    ASSERT_EQ(request.extract(*engine), 0);
    request.handleInputs.at(key())[1].i4CurLensPos = 1024;
    clearLog();
    const AF_ASSIST_OUTPUT_T earlier{19, kSubjectDac, 100, 1.5F, 77, 77, eAF_ASSIST_TYPE_PD};
    const Outcome outcome = handleOver(*engine, request, key(), earlier);
    const auto untouched = FieldsAre(19, kSubjectDac, 100, 1.5F, 77, 77, eAF_ASSIST_TYPE_PD);
    const uint32_t frame = camera.frameNumber();

    EXPECT_EQ(outcome.status, 1); // on the AI's road because it has no classic key
    EXPECT_THAT(errors(), testing::Contains(testing::HasSubstr("Current Lens pos. 1024")));
    switch (road()) {
    case Road::Legacy:
    case Road::Kernel:
        // The batch stops at the window: neither its record nor a later one is written.
        EXPECT_THAT(outcome.outputs[0], FieldsAre(frame, _, Gt(0), _, _, _, eAF_ASSIST_TYPE_PD));
        EXPECT_THAT(outcome.outputs[1], untouched);
        EXPECT_THAT(outcome.outputs[2], untouched);
        break;
    case Road::Offloaded:
        // The frame goes to the CPU, which has no planes for it.
        EXPECT_THAT(outcome.outputs, testing::Each(untouched));
        EXPECT_THAT(errors(), testing::ElementsAre(testing::HasSubstr("Current Lens pos. 1024"),
                                                   testing::HasSubstr("Extracted PD is null")));
        break;
    case Road::Ai:
        EXPECT_THAT(outcome.outputs[1],
                    FieldsAre(frame, kLastDac, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
        for (const int served : {0, 2}) {
            EXPECT_THAT(outcome.outputs[served], FieldsAre(frame, _, Gt(0), _, _, _, _));
            EXPECT_NE(outcome.outputs[served].i4AlgoType, eAF_ASSIST_TYPE_NONE);
        }
        break;
    }
}

// The target filter follows a window by its rectangle: whatever the frame's number and whichever
// classic key brings it, a window whose subject moves reports the old target for a frame more.
TEST_F(Engines, TheTargetFilterFollowsAWindowAcrossFramesAndKeys)
{
    constexpr int kNear = 800;
    constexpr int kFilterOn = 0;
    const struct {
        const char* name;
        ePD_SENSOR_TYPE_T sensor;
        int kernel;
        int filter;
        eAF_ASSIST_TYPE_T even, odd; ///< the keys of alternate frames
        bool lags;
    } cases[] = {
        {"dual legacy", ePD_SENSOR_DUAL, 0, kFilterOn, eAF_ASSIST_TYPE_DEFAULT,
         eAF_ASSIST_TYPE_DEFAULT, true},
        {"dual kernel", ePD_SENSOR_DUAL, 201, kFilterOn, eAF_ASSIST_TYPE_DEFAULT,
         eAF_ASSIST_TYPE_PD, true},
        {"sparse kernel", ePD_SENSOR_SPARSE, 201, kFilterOn, eAF_ASSIST_TYPE_PD,
         eAF_ASSIST_TYPE_DEFAULT, true},
        {"sparse legacy, which has none", ePD_SENSOR_SPARSE, 0, kFilterOn, eAF_ASSIST_TYPE_DEFAULT,
         eAF_ASSIST_TYPE_DEFAULT, false},
        {"dual kernel, filter off", ePD_SENSOR_DUAL, 201, kFilterOff, eAF_ASSIST_TYPE_DEFAULT,
         eAF_ASSIST_TYPE_PD, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        host::Camera& camera = mount(smallMode(test.sensor));
        camera.tuning.i4KenrCfg = test.kernel;
        camera.tuning.i4TempFilt2En = test.filter;
        ASSERT_EQ(camera.configure(), 0);
        camera.keys = {test.even};
        ASSERT_EQ(camera.shoot().status, 0);

        // Of the default four targets, the middle two: the old, then both, then the new.
        camera.scene = host::wall(kNear);
        const int lagging[] = {kSubjectDac, (kSubjectDac + kNear) / 2, kNear};
        for (int frame = 1; frame < 4; ++frame) {
            const eAF_ASSIST_TYPE_T key = frame % 2 == 0 ? test.even : test.odd;
            camera.keys = {key};
            // The first of them comes under the number of the frame before.
            const uint32_t number = camera.frameNumber() + (frame == 1 ? 0 : 1);
            host::Request request(camera.capture(), number, camera.windows, camera.keys);
            ASSERT_EQ(request.extract(*engine), 0);
            const AF_ASSIST_OUTPUT_T out = request.handle(*engine).outputs.at(key).at(0);
            EXPECT_GT(out.i4Confidence, 0);
            EXPECT_NEAR(out.i4FocusDac, test.lags ? lagging[frame - 1] : kNear, kToleranceDac)
                << "frame " << frame;
        }
    }
}

// One line of the AI's own for a frame or a window that it refuses, and one of the classic road's
// where a classic key comes along.
TEST_P(Families, TheAiLogsOneLineForWhatItRefusesAndAClassicKeyOneMore)
{
    using Keys = std::vector<eAF_ASSIST_TYPE_T>;
    for (const Keys& keys :
         {Keys{eAF_ASSIST_TYPE_AI}, Keys{eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_AI}}) {
        SCOPED_TRACE(keys.size());
        host::Camera& camera = mount(smallMode(GetParam()));
        camera.keys = keys;
        ASSERT_EQ(camera.configure(), 0);
        const PD_AREA_T middle = camera.windows[0];
        camera.shoot();

        // A window that holds no pixel of the PD data
        camera.windows.push_back(
            {camera.sensor().imageSize().x + 8, 100, 200, 200, eAF_ROI_TYPE_NORMAL});
        clearLog();
        camera.shoot();
        EXPECT_THAT(aiErrors(), testing::ElementsAre(testing::HasSubstr("holds no pixel")));
        EXPECT_EQ(errors().size(), keys.size());
        camera.windows = {middle};

        // A frame extracted before the configuration changed
        host::Request request = camera.request(camera.capture());
        ASSERT_EQ(request.extract(*engine), 0);
        ASSERT_EQ(camera.changeMode(smallMode(GetParam())), 0);
        clearLog();
        request.handle(*engine);
        EXPECT_THAT(aiErrors(), testing::ElementsAre(testing::HasSubstr("was extracted before")));
        EXPECT_EQ(errors().size(), keys.size());
    }
}

// Windows of ROI type 0, with the full field's model running on every frame: each takes one place
// in the history.
TEST_P(Families, TheAiHistoryHoldsAtMost144WindowsAndForgetsTheOneRefreshedLongestAgo)
{
    constexpr int kFarLens = 300;
    constexpr int kNewPerFrame = 35; // beside the detail window, which holds two places
    int placed = 0;
    const auto newWindows = [&placed] {
        std::vector<PD_AREA_T> windows;
        for (int i = 0; i < kNewPerFrame; ++i, ++placed) {
            windows.push_back({16 + 32 * (placed % 8), 16 + 16 * (placed / 8), 64, 48, 0});
        }
        return windows;
    };

    // Three places are taken first, by the watched window and the detail window.
    for (const auto& [frames, kept] : {std::pair(4, true), {5, false}}) {
        SCOPED_TRACE(frames);
        host::Camera& camera = mount(smallMode(GetParam()));
        camera.keys = {eAF_ASSIST_TYPE_AI};
        camera.tuning.sAI.i4DetailWeakThd = 10000; // the detail model is never enough alone
        camera.lens = kFarLens;
        ASSERT_EQ(camera.configure(), 0);
        const PD_AREA_T detail = camera.windows[0];
        const PD_AREA_T watched = camera.sensor().window({0.5F, 0.05F, 0.65F, 0.2F});
        camera.windows = {detail, watched};
        ASSERT_EQ(camera.shoot().ai(1).i4FocusDac, kFarLens) << "a new window starts at the lens";
        camera.shoot();

        for (int frame = 0; frame < frames; ++frame) {
            camera.windows = newWindows();
            camera.windows.insert(camera.windows.begin(), detail);
            ASSERT_GT(camera.shoot().ai(kNewPerFrame).i4Confidence, 0);
        }
        camera.windows = {detail, watched};
        const int target = camera.shoot().ai(1).i4FocusDac;
        if (kept) {
            EXPECT_GT(target, kFarLens + kToleranceDac) << "it carries on towards the subject";
        } else {
            EXPECT_EQ(target, kFarLens) << "it starts again at the lens";
        }
    }
}

// The AI reads one source in each family. Its capability bit says only that it has models for the
// layout: on the other sources it measures nothing, and each frame says so, while the classic key
// measures.
TEST_P(Families, TheAiReadsOneSourceAndMeasuresNothingOnTheOthers)
{
    struct Source {
        const char* name;
        host::SensorMode mode;
        std::vector<std::string> lines; ///< of every frame; none where the AI reads the source
    };
    const auto sparseFrom = [](host::SparseSource source) {
        host::SparseMode mode = host::smallSparse();
        mode.source = source;
        return mode;
    };
    const auto dualFrom = [](host::DualSource source) {
        host::DualMode mode = host::smallDual();
        mode.source = source;
        return mode;
    };
    const std::string noInput = "for runtime ((nil)) fail";
    const std::vector<Source> sources =
        GetParam() == ePD_SENSOR_SPARSE
            ? std::vector<Source>{{"PD stream", sparseFrom(host::SparseSource::PdBuffer), {}},
                                  {"packed raw",
                                   sparseFrom(host::SparseSource::PackedRaw),
                                   {noInput, "PD buffer is null"}},
                                  {"16-bit raw",
                                   sparseFrom(host::SparseSource::Raw16),
                                   {noInput, "PD buffer is null"}}}
            : std::vector<Source>{{"RAW10 channels", dualFrom(host::DualSource::Raw10), {}},
                                  {"16-bit planes", dualFrom(host::DualSource::Planes16), {}},
                                  {"pPDBuf alone",
                                   dualFrom(host::DualSource::HostBuffer),
                                   {noInput, "has no channel buffers",
                                    "can not get filtered pd raw by magic number"}}};

    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        host::Camera& camera = mount(source.mode);
        camera.keys = {eAF_ASSIST_TYPE_AI, eAF_ASSIST_TYPE_PD};
        ASSERT_EQ(camera.configure(), 0);
        EXPECT_TRUE(camera.capability() & AF_ASSIST_CAPACITY_T::AI);
        for (int frame = 1; frame <= 3; ++frame) {
            clearLog();
            const host::Results results = camera.shoot();
            ASSERT_EQ(results.status, 0);
            EXPECT_GT(results.classic().i4Confidence, 0);
            if (source.lines.empty()) {
                EXPECT_GT(results.ai().i4Confidence, 0);
                EXPECT_THAT(errors(), testing::IsEmpty());
                continue;
            }
            EXPECT_THAT(results.ai(), FieldsAre(0, kLens, 0, 0, 0, 0, eAF_ASSIST_TYPE_AI));
            for (const std::string& line : source.lines) {
                EXPECT_THAT(errors(), HasLine(line)) << "frame " << frame;
            }
        }
        if (!source.lines.empty()) {
            camera.keys = {eAF_ASSIST_TYPE_AI};
            host::Request request = camera.request(camera.capture());
            EXPECT_EQ(request.extract(*engine), 1);
            EXPECT_EQ(request.handle(*engine).status, 1);
        }
    }
}

// The AI hands the lens formula a slope less i4IirSlope. The sparse formula takes it; the
// dual-pixel one takes its own, and the history the calibrated one.
TEST_P(Families, IirSlopeShortensTheAisMovesOnASparseSensorAlone)
{
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (--gtest_random_seed)");
    std::mt19937 random(seed);
    const int wall =
        kLens + (random() % 2 == 0 ? -1 : 1) * std::uniform_int_distribution(80, 200)(random);
    SCOPED_TRACE(testing::Message() << "wall at " << wall);

    std::map<int, std::vector<int>> targets;
    for (const int share : {0, 50, 95}) {
        host::Camera& camera = mount(smallMode(GetParam()));
        camera.keys = {eAF_ASSIST_TYPE_AI};
        camera.scene = host::wall(wall);
        camera.tuning.sAI.i4IirSlope = share;
        ASSERT_EQ(camera.configure(), 0);
        for (int frame = 0; frame < 4; ++frame) {
            targets[share].push_back(camera.shoot().ai().i4FocusDac);
        }
    }
    const int move = targets[0].back() - kLens;
    ASSERT_NEAR(targets[0].back(), wall, kToleranceDac);
    if (GetParam() == ePD_SENSOR_SPARSE) {
        EXPECT_NEAR(targets[50].back() - kLens, move / 2.0, 2);
        EXPECT_NEAR(targets[95].back() - kLens, move / 10.0, 2) << "a tenth remains";
    } else {
        EXPECT_EQ(targets[50], targets[0]);
        EXPECT_EQ(targets[95], targets[0]);
    }
}

// The CPU knows a window's planes by the size and ROI type of their block, not by its place: a
// record that holds all the planes of another window of that size and type is served, measured at
// the record's place; one of another size is refused.
TEST_P(Families, TheCpuTakesAnotherWindowsPlanesOfTheSameSizeAndTypeForTheRecordsOwn)
{
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (--gtest_random_seed)");
    std::mt19937 random(seed);
    // A wall at 400 on the left, a subject at 700 on the right, and a window of one size on each.
    host::Camera& camera = mount(smallMode(GetParam()));
    camera.keys = {eAF_ASSIST_TYPE_DEFAULT};
    camera.scene = host::twoDepths(400, 700, {0.5F, -1, 2, 2});
    const host::Point image = camera.sensor().imageSize();
    const auto between = [&](int low, int high) {
        return std::uniform_int_distribution(low, high)(random);
    };
    const int width = between(image.x / 6, image.x / 4);
    const int height = between(image.y / 6, image.y / 4);
    // On a grid of 16 pixels, a whole sparse pitch and two dual-pixel samples, so that both windows
    // get blocks of one size.
    const auto placed = [&](int left) {
        return PD_AREA_T{between(left + 16, left + image.x / 2 - 16 - width) / 16 * 16,
                         between(16, image.y - 16 - height) / 16 * 16, width, height,
                         eAF_ROI_TYPE_NORMAL};
    };
    camera.windows = {placed(0), placed(image.x / 2)};
    testing::Message places;
    for (const PD_AREA_T& window : camera.windows) {
        places << " (" << window.i4X << ", " << window.i4Y << ", " << window.i4W << ", "
               << window.i4H << ")";
    }
    SCOPED_TRACE(places << " on the wall and on the subject");
    ASSERT_EQ(camera.configure(), 0);
    const host::Frame& frame = camera.capture();
    const std::vector<AF_ASSIST_OUTPUT_T> own =
        camera.run(frame).outputs.at(eAF_ASSIST_TYPE_DEFAULT);
    ASSERT_NEAR(own[0].i4FocusDac, 400, kToleranceDac);
    ASSERT_NEAR(own[1].i4FocusDac, 700, kToleranceDac);

    // The frame again, with the windows' planes exchanged.
    const auto exchanged = [&](host::Request& request) {
        EXPECT_EQ(request.extract(*engine), 0);
        std::vector<AF_ASSIST_INPUT_T>& inputs = request.handleInputs.at(eAF_ASSIST_TYPE_DEFAULT);
        for (const auto plane : {&PD_EXTRACT_DATA_T::pu2PDL, &PD_EXTRACT_DATA_T::pu2PDR,
                                 &PD_EXTRACT_DATA_T::pu2PosL, &PD_EXTRACT_DATA_T::pu2PosR}) {
            std::swap(inputs[0].sExtract.*plane, inputs[1].sExtract.*plane);
        }
        return request.handle(*engine);
    };
    host::Request request = camera.request(frame);
    const host::Results swapped = exchanged(request);
    const std::vector<AF_ASSIST_INPUT_T>& inputs = request.handleInputs.at(eAF_ASSIST_TYPE_DEFAULT);
    ASSERT_EQ(swapped.status, 0);
    EXPECT_EQ(inputs[0].sExtract.pu2PDL, nullptr) << "deleted";
    EXPECT_EQ(inputs[1].sExtract.pu2PDL, nullptr) << "deleted";
    for (const size_t window : {0U, 1U}) {
        const AF_ASSIST_OUTPUT_T& out = swapped.outputs.at(eAF_ASSIST_TYPE_DEFAULT)[window];
        const AF_ASSIST_OUTPUT_T& other = own[1 - window];
        EXPECT_GT(out.i4Confidence, 0) << window;
        EXPECT_NEAR(out.i4FocusDac, other.i4FocusDac, 2) << window;
        EXPECT_NEAR(out.f4Pd, other.f4Pd, 0.1F) << window;
    }

    // A wider window has planes of another size.
    PD_AREA_T& wider = camera.windows[1];
    wider.i4W = image.x / 2 - 32;
    wider.i4X = image.x / 2 + 16;
    host::Request unlike = camera.request(frame);
    clearLog();
    EXPECT_EQ(exchanged(unlike).status, 1);
    EXPECT_THAT(errors(), HasLine("is not the one that its planes were extracted for"));
}

// What docs/calibration.md and docs/buffers.md answer

/// Slopes that rise across the image, column by column: 10, 20 .. 80.
host::Grid risingSlopes()
{
    host::Grid grid = host::uniformGrid(8, 8, 0);
    for (size_t cell = 0; cell < grid.values.size(); ++cell) {
        grid.values[cell] = static_cast<float>(10 + 10 * (cell % 8));
    }
    return grid;
}

/// The slope at `x` between the cells centred at `centres`, as docs/calibration.md gives it.
float slopeAt(const std::vector<int>& centres, const host::Grid& grid, int64_t x)
{
    const auto next = std::ranges::find_if(centres, [x](int centre) { return centre > x; });
    const auto second = static_cast<size_t>(
        std::clamp<ptrdiff_t>(next - centres.begin(), 1, std::ssize(centres) - 1));
    const size_t first = second - 1;
    const float along = static_cast<float>(x - centres[first]) /
                        static_cast<float>(centres[second] - centres[first]);
    return grid.values[first] + along * (grid.values[second] - grid.values[first]);
}

/// The centres of a sparse calibration's columns: even cells, with their edges moved to the
/// nearest block boundary, and the last one no further than the blocks reach.
std::vector<int> sparseCentres(const PD_CONFIG_T& calibrated, int columns)
{
    const int step = calibrated.i4RawWidth / columns;
    const int end = calibrated.i4OffsetX + calibrated.i4BlockNumX * calibrated.i4PitchX;
    const auto edge = [&](int cell) {
        const int at = cell < columns ? cell * step : std::min(cell * step, end);
        const int pitch = calibrated.i4PitchX;
        return calibrated.i4OffsetX + (at - calibrated.i4OffsetX + pitch / 2) / pitch * pitch;
    };
    std::vector<int> centres(columns);
    for (int cell = 0; cell < columns; ++cell) {
        centres[cell] = (edge(cell) + edge(cell + 1) + 1) / 2;
    }
    return centres;
}

/// The same for a dual-pixel sensor, in PD samples: cell c at (c + 1/2) columns' width.
std::vector<int> dualCentres(int fullWidth, int binning, int columns)
{
    const int step = fullWidth / binning / columns;
    std::vector<int> centres(columns);
    for (int cell = 0; cell < columns; ++cell) {
        centres[cell] = ((2 * cell + 1) * step + 1) / 2;
    }
    return centres;
}

TEST_P(Families, TheSlopeIsInterpolatedBetweenTheCellCentresAndExtendedBeyondThem)
{
    constexpr int kFarther = 380; // a positive disparity, which rounds to the nearest code
    const bool sparse = GetParam() == ePD_SENSOR_SPARSE;
    host::SensorMode mode = smallMode(GetParam());
    if (sparse) {
        std::get<host::SparseMode>(mode).origin = {8, 8}; // cell edges move to block boundaries
    }
    const host::Grid slopes = risingSlopes();
    std::vector<int> centres;
    const auto init = [&](const PD_ALGO_TUNING_T& tuning) {
        if (const auto* sparseMode = std::get_if<host::SparseMode>(&mode)) {
            host::SparseCalibration calibration = host::calibrate(*sparseMode);
            calibration.slopes = slopes;
            centres = sparseCentres(calibration.layout, slopes.columns);
            return host::initRecord(calibration, tuning);
        }
        const auto& dual = std::get<host::DualMode>(mode);
        host::DualCalibration calibration = host::calibrate(dual);
        calibration.leftRight.slopes = slopes;
        centres = dualCentres(dual.width, dual.pdBinning, slopes.columns);
        return host::initRecord(calibration, tuning);
    };

    for (const int kernel : {201, 0}) {
        SCOPED_TRACE(kernel);
        host::Camera& camera = mount(mode);
        camera.keys = {eAF_ASSIST_TYPE_DEFAULT};
        camera.scene = host::wall(kFarther);
        camera.tuning.i4KenrCfg = kernel;
        PD_INIT_T record = init(camera.tuning);
        ASSERT_EQ(engine->initAfAssist(record, nullptr), 0);
        ASSERT_EQ(camera.changeMode(mode), 0);

        // From the left edge, before the first centre, to the right one, beyond the last.
        for (const float left : {0.0F, 0.1F, 0.27F, 0.45F, 0.62F, 0.85F}) {
            SCOPED_TRACE(left);
            camera.windows = {camera.sensor().window({left, 0.4F, left + 0.15F, 0.6F})};
            host::Request request = camera.request(camera.capture());
            ASSERT_EQ(request.extract(*engine), 0);
            const AF_ASSIST_OUTPUT_T out =
                request.handle(*engine).outputs.at(eAF_ASSIST_TYPE_DEFAULT).at(0);
            const PD_EXTRACT_DATA_T& data =
                request.handleInputs.at(eAF_ASSIST_TYPE_DEFAULT)[0].sExtract;
            const PD_AREA_T& area = sparse ? data.sPDWin : data.sPDBlk;
            const float slope = slopeAt(centres, slopes, area.i4X + (area.i4W + 1) / 2);
            const float target = static_cast<float>(kLens) - slope * out.f4Pd;
            EXPECT_NEAR(out.i4FocusDac, std::clamp(target, 0.0F, float{kLastDac}), 0.6F)
                << "slope " << slope;
        }
    }
}

// A binned mode's pixel is worth as many of the calibrated image's: its raw size, not the mode's
// and not that of a PD plane, tells how many.
TEST_F(Engines, TheDualCalibrationsRawSizeIsTheCalibratedImagesInRawPixels)
{
    constexpr int kFarther = 380;
    host::DualMode mode = host::smallDual();
    mode.binning = 2;
    const int planeWidth = mode.width / mode.binning / mode.pdBinning;
    for (const auto& [rawWidth, factor] :
         {std::pair(mode.width, 2), {mode.width / mode.binning, 1}, {planeWidth, 1}}) {
        SCOPED_TRACE(rawWidth);
        host::Camera& camera = mount(mode);
        camera.keys = {eAF_ASSIST_TYPE_DEFAULT};
        camera.scene = host::wall(kFarther);
        host::DualCalibration calibration = host::calibrate(mode);
        calibration.rawWidth = rawWidth;
        PD_INIT_T init = host::initRecord(calibration, camera.tuning);
        ASSERT_EQ(engine->initAfAssist(init, nullptr), 0);
        ASSERT_EQ(camera.changeMode(mode), 0);

        const AF_ASSIST_OUTPUT_T out = camera.shoot().outputs.at(eAF_ASSIST_TYPE_DEFAULT).at(0);
        EXPECT_NEAR(static_cast<float>(kLens - out.i4FocusDac), factor * mode.slope * out.f4Pd,
                    0.6F);
        EXPECT_EQ(std::abs(out.i4FocusDac - kFarther) <= kToleranceDac, factor == 2);
    }
}

TEST_F(Engines, ThePositionsOfPd03CountFromTheCalibratedImagesCorner)
{
    host::SparseMode mode = host::smallSparse();
    mode.origin = {8, 8};
    mode.driverPositions = false; // the engine takes them from the calibration
    for (const bool withOffset : {true, false}) {
        SCOPED_TRACE(withOffset ? "with the offset" : "without it");
        host::Camera& camera = mount(mode);
        camera.keys = {eAF_ASSIST_TYPE_DEFAULT};
        host::SparseCalibration calibration = host::calibrate(mode);
        PD_CONFIG_T& layout = calibration.layout;
        for (int pair = 0; pair < layout.i4PairNum && !withOffset; ++pair) {
            for (auto* position : {layout.i4PosL[pair], layout.i4PosR[pair]}) {
                position[0] -= layout.i4OffsetX;
                position[1] -= layout.i4OffsetY;
            }
        }
        PD_INIT_T init = host::initRecord(calibration, camera.tuning);
        ASSERT_EQ(engine->initAfAssist(init, nullptr), 0);
        clearLog();
        EXPECT_EQ(camera.changeMode(mode), withOffset ? 0 : 1);
        EXPECT_EQ(errors().empty(), withOffset) << testing::PrintToString(errors());
        if (withOffset) {
            EXPECT_NEAR(camera.shoot().outputs.at(eAF_ASSIST_TYPE_DEFAULT).at(0).i4FocusDac,
                        kSubjectDac, kToleranceDac);
        } else {
            EXPECT_THAT(errors(), HasLine("Invalid L pos.[0]"));
        }
    }
}

// AF_ASSIST_INPUT_T holds the extraction's record by value: handling frees the planes of the copy
// that it is given, and nulls its pointers; any other copy still holds their addresses.
TEST_F(Engines, HandlingNullsThePointersOfTheRecordThatItIsGiven)
{
    host::Camera& camera = mount(host::smallSparse());
    camera.keys = {eAF_ASSIST_TYPE_DEFAULT};
    camera.windows.push_back(camera.windows[0]);
    ASSERT_EQ(camera.configure(), 0);
    host::Request request = camera.request(camera.capture());
    ASSERT_EQ(request.extract(*engine), 0);
    std::vector<AF_ASSIST_INPUT_T>& inputs = request.handleInputs.at(eAF_ASSIST_TYPE_DEFAULT);
    const PD_EXTRACT_DATA_T kept = inputs[0].sExtract;
    inputs[1].i4CurLensPos = -1; // refused: its planes stay where they are

    EXPECT_EQ(request.handle(*engine).status, 1);
    EXPECT_EQ(inputs[0].sExtract.pu2PDL, nullptr);
    EXPECT_NE(kept.pu2PDL, nullptr) << "freed: not to be deleted again";
    EXPECT_NE(inputs[1].sExtract.pu2PDL, nullptr) << "the caller's to delete";
}

// The two lines of the table of failures in docs/integration.md whose cause is not in their words.
TEST_F(Engines, ASparseLayoutBeforeACalibrationIsRefusedAsAMismatchOfPairs)
{
    host::Camera& camera = mount(host::smallSparse());
    EXPECT_EQ(camera.changeMode(host::smallSparse()), 1);
    EXPECT_THAT(errors(), HasLine("PD info mismatch: normal/calibration pd pair num 4!=0"));
    EXPECT_EQ(camera.configure(), 0);
}

TEST_F(Engines, APackedStrideTooShortForTheBlockRefusesItsWindows)
{
    host::SparseMode mode = host::smallSparse();
    mode.source = host::SparseSource::PackedRaw;
    host::Camera& camera = mount(mode);
    camera.keys = {eAF_ASSIST_TYPE_DEFAULT};
    ASSERT_EQ(camera.configure(), 0);
    PD_CONFIG_T layout = camera.sensor().layout();
    for (const int stride : {0, -1, (10 * layout.i4RawWidth + 7) / 8}) {
        SCOPED_TRACE(stride);
        layout.i4RawStride = stride;
        EXPECT_EQ(engine->setPDBlockInfo(layout, nullptr), 0) << "taken whatever it is";
        clearLog();
        const host::Results results = camera.shoot();
        if (stride > 0) {
            EXPECT_GT(results.outputs.at(eAF_ASSIST_TYPE_DEFAULT).at(0).i4Confidence, 0);
        } else {
            EXPECT_EQ(results.status, 1);
            EXPECT_THAT(errors(), HasLine("is outside the raw buffer"));
        }
    }
}

// The left/right channel of 16-bit planes has stride / 2 samples a row.
TEST_F(Engines, ADualChannelOf16BitPlanesTakesHalfItsStrideInSamples)
{
    host::DualMode mode = host::smallDual();
    mode.source = host::DualSource::Planes16;
    host::Camera& camera = mount(mode);
    camera.keys = {eAF_ASSIST_TYPE_DEFAULT};
    ASSERT_EQ(camera.configure(), 0);
    const int samples = mode.width / mode.pdBinning;
    PD_CONFIG_T layout = camera.sensor().layout();
    std::vector formats = *static_cast<const std::vector<DUAL_PD_FORMAT_T>*>(layout.pVcInfo);
    layout.pVcInfo = &formats;
    for (const int stride : {2 * samples - 2, 2 * samples}) {
        SCOPED_TRACE(stride);
        formats[0].stride = stride;
        const bool enough = stride / 2 >= samples;
        EXPECT_EQ(engine->setPDBlockInfo(layout, nullptr), enough ? 0 : 1);
        if (enough) {
            EXPECT_NEAR(camera.shoot().outputs.at(eAF_ASSIST_TYPE_DEFAULT).at(0).i4FocusDac,
                        kSubjectDac, kToleranceDac);
        }
    }
}

} // namespace
