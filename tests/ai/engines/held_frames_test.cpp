// Frames that the caller holds, and hands back in an order of its own, on every road of both
// families: the CPU's, the processor's and the AI's. Each is served from its own samples or
// refused.
#include "ai/dense_engine.h"
#include "ai/sparse_engine.h"
#include "dual/dual_af_assist.h"
#include "focus/plane_ledger.h"
#include "host/camera/camera.h"
#include "sparse/af_assist.h"
#include "tests/support/host_test.h"
#include "vpu/vpu_af_assist.h"
#include "vpu/vpu_dual_af_assist.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using testing::_;
using testing::Each;
using testing::FieldsAre;
using testing::Gt;
using testing::HasSubstr;
using testing::SizeIs;

/// Two subjects, and a lens half-way between: a result from the other frame's samples shows.
constexpr int kFirstSubjectDac = 520;
constexpr int kSecondSubjectDac = 800;
constexpr int kLensDac = 660;
constexpr int kClassicToleranceDac = 30;
constexpr float kAiToleranceDisparity = 2; ///< the other subject's is 14 away

/// Frames of one window held between a first one and a last one: as many as the CPU engines know
/// beside those two.
constexpr int kOtherFrames = focus::PlaneLedger::kRoom - 2;

constexpr char kStale[] = "was extracted before the configuration changed";
constexpr char kReleased[] = "came after destroyInstance, before setPDBlockInfo";
constexpr char kUnnumbered[] = "#4294967295 marks no frame";

/// The line of a frame whose data a later one has replaced.
std::string stagedOver(uint32_t frame, uint32_t later)
{
    return (testing::Message() << "#" << frame << " was staged over by #" << later
                               << ", extracted since")
        .GetString();
}

/// The line of a frame handed back that no extraction has seen since the configuration.
std::string notExtracted(uint32_t frame, uint32_t last)
{
    return (testing::Message() << "#" << frame << " was not extracted since the configuration; #"
                               << last << " was extracted last")
        .GetString();
}

enum class Road { Cpu, Processor, Ai };

struct Case {
    const char* name;
    ePD_SENSOR_TYPE_T family;
    Road road;
    std::function<std::unique_ptr<NS3A::IAfAssist>()> make;
};

template <class Engine>
std::function<std::unique_ptr<NS3A::IAfAssist>()> maker()
{
    return [] { return std::make_unique<Engine>(eSensorDev_Main); };
}

const Case kCases[] = {
    {"SparseCpu", ePD_SENSOR_SPARSE, Road::Cpu, maker<NS3A::AfAssist>()},
    {"DualCpu", ePD_SENSOR_DUAL, Road::Cpu, maker<NS3A::DualAfAssist>()},
    {"SparseProcessor", ePD_SENSOR_SPARSE, Road::Processor, maker<NS3A::VPUAfAssist>()},
    {"DualProcessor", ePD_SENSOR_DUAL, Road::Processor, maker<NS3A::VPUDualAfAssist>()},
    {"SparseAi", ePD_SENSOR_SPARSE, Road::Ai, maker<NS3A::AIAfAssistAlgoSparse>()},
    {"DenseAi", ePD_SENSOR_DUAL, Road::Ai, maker<NS3A::AIAfAssistAlgoDense>()},
};

/// The records of a frame, extracted and kept for later.
struct Held {
    Held(host::Camera& camera, NS3A::IAfAssist& engine, const host::Frame& frame)
        : request(camera.request(frame)), number(camera.frameNumber())
    {
        status = request.extract(engine);
    }

    host::Request request;
    uint32_t number;
    int status;
};

class HeldFrames : public HostTest, public testing::WithParamInterface<Case> {
protected:
    HeldFrames()
    {
        // Long enough for a result to come with its own frame.
        host::setProperty(AI_PROPERTY("max_wait_ms"), "60000");
        camera.keys = {eAF_ASSIST_TYPE_PD};
        if (isAi()) {
            camera.keys.push_back(eAF_ASSIST_TYPE_AI);
        }
        camera.windows = {camera.sensor().window(host::centre(0.25F), eAF_ROI_TYPE_DETAIL)};
        camera.lens = kLensDac;
    }

    static bool isAi() { return GetParam().road == Road::Ai; }
    static bool isSparse() { return GetParam().family == ePD_SENSOR_SPARSE; }

    static host::SensorMode mode(int directions = 1)
    {
        if (isSparse()) {
            return host::smallSparse();
        }
        host::DualMode dual = host::smallDual();
        dual.directions = directions;
        return dual;
    }

    Held& hold(int subjectDac)
    {
        camera.scene = host::wall(subjectDac);
        return held.emplace_back(camera, *engine, camera.capture());
    }

    /// A frame that the engine cannot vouch for: nothing measured, and a line from each road.
    void expectRefused(const host::Results& results, uint32_t frame, const std::string& line)
    {
        EXPECT_EQ(results.status, 1);
        EXPECT_THAT(results.classic(),
                    FieldsAre(frame, kLensDac, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
        if (isAi()) {
            EXPECT_THAT(results.ai(), FieldsAre(frame, 0, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
        }
        EXPECT_THAT(errors(), SizeIs(isAi() ? 2 : 1)); // the processor's, and the AI's
        EXPECT_THAT(errors(), Each(HasSubstr(line)));
    }

    /// A frame refused whole before any road looks at it: every record says so, and one line.
    /// The first `keys` are those that the call handled.
    void expectRefusedWhole(const host::Results& results, uint32_t frame, const char* line,
                            size_t keys = SIZE_MAX)
    {
        EXPECT_EQ(results.status, 1);
        for (const auto& [key, outputs] : results.outputs) {
            if (keys-- > 0) {
                EXPECT_THAT(outputs,
                            Each(FieldsAre(frame, kLensDac, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE)))
                    << "key " << key;
            }
        }
        expectOneLine(line);
    }

    /// Beside the warnings that the single forms give once in a process.
    void expectOneLine(const char* line)
    {
        EXPECT_THAT(errors(), testing::Contains(HasSubstr(line)).Times(1));
        EXPECT_THAT(errors(), Each(testing::AnyOf(HasSubstr(line), HasSubstr("insteal"))));
    }

    /// The camera has no array form of extraction.
    int extract(host::Request& request, host::Form form)
    {
        if (form != host::Form::Array) {
            return request.extract(*engine, form);
        }
        std::vector<PD_EXTRACT_INPUT_T*> in;
        std::vector<PD_EXTRACT_DATA_T*> data;
        for (size_t i = 0; i < request.extractInputs.size(); ++i) {
            in.push_back(&request.extractInputs[i]);
            data.push_back(&request.handleInputs.begin()->second[i].sExtract);
        }
        return engine->extractAllAFS(static_cast<int>(in.size()), in.data(), data.data(), nullptr);
    }

    /// Whether the vision processor is on, as the version tells.
    bool offloads() const
    {
        AF_ASSIST_LIB_VERSION_T version{};
        engine->getVersion(version);
        return version.i4Minor == (isSparse() ? 21272001 : 21234001);
    }

    /// Confidence for the subject of the frame, and not for the other one.
    void expectServed(const host::Results& results, uint32_t frame, int subjectDac)
    {
        EXPECT_EQ(results.status, 0) << testing::PrintToString(errors());
        EXPECT_THAT(results.classic(), FieldsAre(frame, _, Gt(0), _, _, _, eAF_ASSIST_TYPE_PD));
        EXPECT_NEAR(results.classic().i4FocusDac, subjectDac, kClassicToleranceDac);
        if (isAi()) {
            // The AI damps a window's first targets; its disparity tells which frame it measured.
            const float disparity =
                static_cast<float>(kLensDac - subjectDac) / host::Readout{}.slope;
            EXPECT_THAT(results.ai(), FieldsAre(frame, _, Gt(0), _, _, _, _));
            EXPECT_NEAR(results.ai().f4Pd, disparity, kAiToleranceDisparity);
        }
    }

    std::unique_ptr<NS3A::IAfAssist> engine = GetParam().make();
    host::Camera camera{*engine, mode()};
    std::deque<Held> held;
};

INSTANTIATE_TEST_SUITE_P(, HeldFrames, testing::ValuesIn(kCases),
                         [](const auto& road) { return std::string(road.param.name); });

TEST_P(HeldFrames, AFrameHandledAfterTheNextIsServedFromItsOwnSamplesOrRefused)
{
    // Beside the processor, a second classic key takes planes from the CPU.
    camera.keys.push_back(eAF_ASSIST_TYPE_DEFAULT);
    ASSERT_EQ(camera.configure(), 0);
    Held& first = hold(kFirstSubjectDac);
    Held& second = hold(kSecondSubjectDac);
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);

    clearLog();
    const host::Results early = first.request.handle(*engine);
    if (GetParam().road == Road::Cpu) {
        expectServed(early, first.number, kFirstSubjectDac); // its planes are its own
    } else {
        // The processor's buffers and the model inputs hold the second frame's data.
        expectRefused(early, first.number, stagedOver(first.number, second.number));
        const AF_ASSIST_OUTPUT_T onCpu = early.outputs.at(eAF_ASSIST_TYPE_DEFAULT).front();
        EXPECT_GT(onCpu.i4Confidence, 0);
        EXPECT_NEAR(onCpu.i4FocusDac, kFirstSubjectDac, kClassicToleranceDac);
    }
    expectServed(second.request.handle(*engine), second.number, kSecondSubjectDac);
}

TEST_P(HeldFrames, AFrameHeldThroughManyOthersIsRefusedOnceTheConfigurationNeedsMoreSamples)
{
    camera.tuning.i4SmplFctrCfg = 1; // sparse extraction keeps every second block row
    ASSERT_EQ(camera.configure(), 0);
    Held& first = hold(kFirstSubjectDac);
    ASSERT_EQ(first.status, 0);
    const host::Frame& other = camera.capture();
    for (int i = 0; i < kOtherFrames; ++i) {
        ASSERT_EQ(held.emplace_back(camera, *engine, other).status, 0);
    }
    ASSERT_EQ(held.size(), kOtherFrames + 1);

    if (isSparse()) {
        camera.tuning.i4SmplFctrCfg = 0; // every block row
        PD_NVRAM_T nvram = host::nvramRecord(camera.sensor().initRecord(camera.tuning));
        nvram.i4CaliSize = 0;
        ASSERT_EQ(engine->updatePDParam(nvram), 0);
    } else {
        ASSERT_EQ(camera.changeMode(mode(2)), 0); // and the top/bottom direction too
    }

    // The CPU knows the planes as those of the configuration before. The other roads keep the
    // numbers of the last frames alone, and tell only what they know.
    const bool hasPlanes = GetParam().road == Road::Cpu;
    const auto noFrameSince = (testing::Message() << "#" << first.number
                                                  << " was not extracted since the configuration,"
                                                     " nor was any frame")
                                  .GetString();
    clearLog();
    expectRefused(first.request.handle(*engine), first.number, hasPlanes ? kStale : noFrameSince);
    clearLog();
    expectRefused(held[kOtherFrames].request.handle(*engine), held[kOtherFrames].number, kStale);

    // A refusal changes nothing, so the records can come again. After a frame of the new
    // configuration, the processor's buffers and the model inputs hold that frame's data.
    const Held& later = hold(kSecondSubjectDac);
    ASSERT_EQ(later.status, 0);
    clearLog();
    expectRefused(first.request.handle(*engine), first.number,
                  hasPlanes ? kStale : notExtracted(first.number, later.number));
    clearLog();
    expectRefused(held[kOtherFrames].request.handle(*engine), held[kOtherFrames].number, kStale);
    expectServed(held.back().request.handle(*engine), later.number, kSecondSubjectDac);
}

TEST_P(HeldFrames, AFrameThatComesUnderTheNumberOfTheLastIsTakenForIt)
{
    ASSERT_EQ(camera.configure(), 0);
    constexpr uint32_t kNumber = 50;
    // Frames of their own, which the camera's next capture does not overwrite.
    const auto shot = [&](int subjectDac) {
        return camera.sensor().capture(host::wall(subjectDac), {.lens = kLensDac, .take = 1});
    };
    const host::Frame firstFrame = shot(kFirstSubjectDac);
    const host::Frame repeatedFrame = shot(kSecondSubjectDac);
    host::Request first(firstFrame, kNumber, camera.windows, camera.keys);
    ASSERT_EQ(first.extract(*engine), 0);
    host::Request repeated(repeatedFrame, kNumber, camera.windows, camera.keys);
    ASSERT_EQ(repeated.extract(*engine), 0);

    // The classic roads, and the AI on a dual-pixel sensor, keep the samples that they staged
    // under the number: both frames get the first subject. The sparse AI reads the PD buffer of
    // the frame extracted last.
    const host::Results results = first.handle(*engine);
    EXPECT_EQ(results.status, 0);
    EXPECT_NEAR(results.classic().i4FocusDac, kFirstSubjectDac, kClassicToleranceDac);
    if (isAi()) {
        const int seen = isSparse() ? kSecondSubjectDac : kFirstSubjectDac;
        EXPECT_NEAR(results.ai().f4Pd, static_cast<float>(kLensDac - seen) / host::Readout{}.slope,
                    kAiToleranceDisparity);
    }
    const host::Results again = repeated.handle(*engine);
    EXPECT_EQ(again.status, 0);
    EXPECT_NEAR(again.classic().i4FocusDac, kFirstSubjectDac, kClassicToleranceDac);
    EXPECT_GT(again.classic().i4Confidence, 0);
}

/// The AI's road has a classic one beside it.
class HeldAiFrames : public HeldFrames {};

INSTANTIATE_TEST_SUITE_P(, HeldAiFrames, testing::ValuesIn(std::span(kCases).last(2)),
                         [](const auto& road) { return std::string(road.param.name); });

TEST_P(HeldAiFrames, AnAiKeyRefusedAloneLeavesTheClassicOutcome)
{
    // Without the processor the CPU serves the classic key from its planes.
    host::setProperty(VPU_PROPERTY("enable"), "0");
    ASSERT_EQ(camera.configure(), 0);
    ASSERT_FALSE(offloads());
    Held& first = hold(kFirstSubjectDac);
    const Held& second = hold(kSecondSubjectDac);
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);

    clearLog();
    const host::Results results = first.request.handle(*engine);
    EXPECT_EQ(results.status, 0);
    EXPECT_THAT(results.classic(), FieldsAre(first.number, _, Gt(0), _, _, _, eAF_ASSIST_TYPE_PD));
    EXPECT_NEAR(results.classic().i4FocusDac, kFirstSubjectDac, kClassicToleranceDac);
    EXPECT_THAT(results.ai(), FieldsAre(first.number, 0, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
    EXPECT_THAT(errors(), testing::ElementsAre(HasSubstr(stagedOver(first.number, second.number))));
    host::clearProperty(VPU_PROPERTY("enable"));
}

TEST_P(HeldFrames, AFrameThatWasNeverExtractedIsRefusedAsSuch)
{
    ASSERT_EQ(camera.configure(), 0);
    Held& frame = hold(kFirstSubjectDac);
    ASSERT_EQ(frame.status, 0);
    const auto renumber = [&](uint32_t number) {
        for (auto& [key, inputs] : frame.request.handleInputs) {
            for (AF_ASSIST_INPUT_T& in : inputs) {
                in.u4FrameNum = number;
            }
        }
    };

    // Handed back under a number that no extraction has seen: the CPU takes the planes for what
    // they are, the other roads hold only the frame extracted last.
    const uint32_t never = frame.number + 1;
    renumber(never);
    clearLog();
    const host::Results results = frame.request.handle(*engine);
    if (GetParam().road == Road::Cpu) {
        expectServed(results, never, kFirstSubjectDac);
        return;
    }
    expectRefused(results, never, notExtracted(never, frame.number));
    renumber(frame.number);
    expectServed(frame.request.handle(*engine), frame.number, kFirstSubjectDac);
}

TEST_P(HeldFrames, FromDestroyInstanceToTheNextLayoutEveryFrameIsRefused)
{
    ASSERT_EQ(camera.configure(), 0);
    Held& before = hold(kFirstSubjectDac);
    ASSERT_EQ(before.status, 0);
    engine->destroyInstance();

    // Held and new frames alike, in both calls, and none reaches the processor.
    clearLog();
    expectRefusedWhole(before.request.handle(*engine), before.number, kReleased);
    clearLog();
    Held& after = hold(kSecondSubjectDac);
    EXPECT_EQ(after.status, 1);
    expectOneLine(kReleased);
    clearLog();
    expectRefusedWhole(after.request.handle(*engine), after.number, kReleased);
    ASSERT_EQ(camera.configure(), 0); // a reopened camera

    // A frame extracted before destroyInstance is one of an earlier configuration.
    clearLog();
    expectRefused(before.request.handle(*engine), before.number, kStale);
    const Held& reopened = hold(kSecondSubjectDac);
    ASSERT_EQ(reopened.status, 0);
    expectServed(held.back().request.handle(*engine), reopened.number, kSecondSubjectDac);
    EXPECT_EQ(offloads(), GetParam().road != Road::Cpu);
}

TEST_P(HeldFrames, AFrameNumberedAllOnesIsRefusedInEveryFormOfBothCalls)
{
    ASSERT_EQ(camera.configure(), 0);
    for (const host::Form form : {host::Form::Map, host::Form::Single, host::Form::Array}) {
        SCOPED_TRACE(static_cast<int>(form));
        camera.scene = host::wall(kFirstSubjectDac);
        host::Request request = camera.request(camera.capture());
        for (PD_EXTRACT_INPUT_T& in : request.extractInputs) {
            in.u4FrameNum = zv::kNoFrame;
        }
        for (auto& [key, inputs] : request.handleInputs) {
            for (AF_ASSIST_INPUT_T& in : inputs) {
                in.u4FrameNum = zv::kNoFrame;
            }
        }
        clearLog();
        EXPECT_EQ(extract(request, form), 1);
        expectOneLine(kUnnumbered);
        clearLog();
        // The single and array forms of handling serve the classic key alone.
        const host::Results results = request.handle(*engine, form);
        expectRefusedWhole(results, zv::kNoFrame, kUnnumbered,
                           form == host::Form::Map ? results.outputs.size() : 1);
    }
    Held& next = hold(kSecondSubjectDac);
    ASSERT_EQ(next.status, 0);
    expectServed(next.request.handle(*engine), next.number, kSecondSubjectDac);
}

/// Only the CPU's planes come with a size.
class HeldPlanes : public HeldFrames {};

INSTANTIATE_TEST_SUITE_P(, HeldPlanes, testing::ValuesIn(std::span(kCases).first(2)),
                         [](const auto& road) { return std::string(road.param.name); });

TEST_P(HeldPlanes, AreRefusedForAWindowOfAnotherSize)
{
    ASSERT_EQ(camera.configure(), 0);
    Held& frame = hold(kFirstSubjectDac);
    ASSERT_EQ(frame.status, 0);
    PD_EXTRACT_DATA_T& data = frame.request.handleInputs.at(eAF_ASSIST_TYPE_PD)[0].sExtract;
    PD_AREA_T& window = isSparse() ? data.sPDWin : data.sPDBlk;
    const PD_AREA_T extracted = window;

    for (const auto& [what, change] :
         {std::pair<const char*, std::function<void()>>{"taller", [&] { window.i4H *= 2; }},
          {"wider", [&] { window.i4W += 16; }},
          {"of another type", [&] { window.i4Type = eAF_ROI_TYPE_FACE; }}}) {
        SCOPED_TRACE(what);
        window = extracted;
        change();
        clearLog();
        const host::Results results = frame.request.handle(*engine);
        EXPECT_EQ(results.status, 1);
        EXPECT_THAT(results.classic(),
                    FieldsAre(frame.number, kLensDac, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
        EXPECT_THAT(errors(), testing::ElementsAre(
                                  HasSubstr("is not the one that its planes were extracted for")));
        EXPECT_NE(data.pu2PDL, nullptr); // the caller still owns them
    }
    window = extracted;
    expectServed(frame.request.handle(*engine), frame.number, kFirstSubjectDac);
}

TEST_P(HeldPlanes, AreRefusedOnceTheEngineHasCutPlanesForItsRoomOfLaterWindows)
{
    ASSERT_EQ(camera.configure(), 0);
    Held& first = hold(kFirstSubjectDac);
    ASSERT_EQ(first.status, 0);
    const host::Frame& other = camera.capture();
    for (int i = 0; i <= kOtherFrames; ++i) {
        ASSERT_EQ(held.emplace_back(camera, *engine, other).status, 0);
    }
    Held& oldest = held[1];
    Held& last = hold(kSecondSubjectDac);

    // The first frame's planes are forgotten; those of the frame after it are still known.
    clearLog();
    const host::Results results = first.request.handle(*engine);
    EXPECT_EQ(results.status, 1);
    EXPECT_THAT(results.classic(),
                FieldsAre(first.number, kLensDac, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
    EXPECT_THAT(errors(), testing::ElementsAre(HasSubstr(
                              "holds planes that the engine did not cut, or has forgotten")));
    EXPECT_NE(first.request.handleInputs.at(eAF_ASSIST_TYPE_PD)[0].sExtract.pu2PDL, nullptr);
    expectServed(oldest.request.handle(*engine), oldest.number, kFirstSubjectDac);
    expectServed(last.request.handle(*engine), last.number, kSecondSubjectDac);
}

} // namespace

namespace {

using zv::kPlaneFields;

// Each plane in turn is one of the caller's own, a few samples long, or another held window's:
// nothing of the record is read or deleted (ASan tells), and it is served once it is whole again.
TEST_P(HeldPlanes, AreRefusedWhenAnyOfThemIsNotTheOneCutForTheirWindow)
{
    ASSERT_EQ(camera.configure(), 0);
    Held& frame = hold(kFirstSubjectDac);
    Held& other = hold(kSecondSubjectDac);
    ASSERT_EQ(frame.status, 0);
    ASSERT_EQ(other.status, 0);
    PD_EXTRACT_DATA_T& data = frame.request.handleInputs.at(eAF_ASSIST_TYPE_PD)[0].sExtract;
    const PD_EXTRACT_DATA_T& others = other.request.handleInputs.at(eAF_ASSIST_TYPE_PD)[0].sExtract;
    auto own = std::make_unique<uint16_t[]>(4);

    const size_t cut = isSparse() ? 4 : 2; // the planes that extraction cuts
    for (size_t plane = 0; plane < cut; ++plane) {
        for (uint16_t* replacement : {own.get(), others.*kPlaneFields[plane]}) {
            SCOPED_TRACE(testing::Message() << "plane " << plane
                                            << (replacement == own.get() ? ", own" : ", other's"));
            const PD_EXTRACT_DATA_T whole = data;
            data.*kPlaneFields[plane] = replacement;
            const PD_EXTRACT_DATA_T offered = data;
            clearLog();
            const host::Results results = frame.request.handle(*engine);
            EXPECT_EQ(results.status, 1);
            EXPECT_THAT(results.classic(),
                        FieldsAre(frame.number, kLensDac, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
            EXPECT_THAT(errors(),
                        testing::ElementsAre(HasSubstr(
                            "holds planes that the engine did not cut, or has forgotten")));
            EXPECT_EQ(std::memcmp(&data, &offered, sizeof data), 0) << "the caller's still";
            data = whole;
        }
    }
    // A dual-pixel record's position planes are not the engine's: neither read nor deleted.
    auto positions = std::make_unique<uint16_t[]>(2);
    if (!isSparse()) {
        data.pu2PosL = positions.get();
        data.pu2PosR = positions.get() + 1;
    }
    expectServed(frame.request.handle(*engine), frame.number, kFirstSubjectDac);
    if (!isSparse()) {
        EXPECT_EQ(data.pu2PosL, positions.get());
        EXPECT_EQ(data.pu2PosR, positions.get() + 1);
        data.pu2PosL = data.pu2PosR = nullptr;
    }
    expectServed(other.request.handle(*engine), other.number, kSecondSubjectDac);
}

/// The processor's engines with the processor off: the CPU serves their windows.
class ProcessorOff : public HeldFrames {};

INSTANTIATE_TEST_SUITE_P(, ProcessorOff, testing::ValuesIn(std::span(kCases).subspan(2, 2)),
                         [](const auto& road) { return std::string(road.param.name); });

// A frame of which a window came without planes is given up whole. The engine deletes the planes
// that it would have served, and leaves every other plane to the caller: an earlier
// configuration's, a record's that mixes in one of the caller's own, and the caller's own.
TEST_P(ProcessorOff, AFrameGivenUpDeletesOnlyThePlanesThatTheCpuWouldHaveServed)
{
    host::setProperty("vendor.debug.pd.vpu.enable", "0");
    camera.windows.push_back(camera.sensor().window(host::centre(0.2F), eAF_ROI_TYPE_DETAIL));
    ASSERT_EQ(camera.configure(), 0);
    Held& stale = hold(kFirstSubjectDac);
    ASSERT_EQ(camera.configure(), 0);
    Held& current = hold(kFirstSubjectDac);
    ASSERT_EQ(stale.status, 0);
    ASSERT_EQ(current.status, 0);
    ASSERT_FALSE(offloads());

    std::vector<AF_ASSIST_INPUT_T>& staleInputs = stale.request.handleInputs.at(eAF_ASSIST_TYPE_PD);
    std::vector<AF_ASSIST_INPUT_T>& inputs = current.request.handleInputs.at(eAF_ASSIST_TYPE_PD);
    auto own = std::make_unique<uint16_t[]>(4);
    std::swap(inputs[1].sExtract.pu2PDR, staleInputs[1].sExtract.pu2PDR); // both mixed now
    AF_ASSIST_INPUT_T ownPlanes = inputs[0];
    ownPlanes.sExtract.pu2PDL = own.get();
    ownPlanes.sExtract.pu2PDR = own.get() + 1;
    AF_ASSIST_INPUT_T withoutPlanes = inputs[0];
    withoutPlanes.sExtract = {};

    std::vector<AF_ASSIST_INPUT_T*> in{&inputs[0],      &staleInputs[0], &inputs[1],
                                       &staleInputs[1], &ownPlanes,      &withoutPlanes};
    std::vector<PD_EXTRACT_DATA_T> offered;
    for (const AF_ASSIST_INPUT_T* input : in) {
        offered.push_back(input->sExtract);
    }
    std::vector<AF_ASSIST_OUTPUT_T> out(in.size());
    std::vector<AF_ASSIST_OUTPUT_T*> outputs;
    for (AF_ASSIST_OUTPUT_T& output : out) {
        outputs.push_back(&output);
    }

    EXPECT_EQ(engine->handleAllAFS(static_cast<int>(in.size()), in.data(), outputs.data(), nullptr),
              0);
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_THAT(out[i], FieldsAre(in[i]->u4FrameNum, kLensDac, 0, 0, 0, 0, eAF_ASSIST_TYPE_PD));
    }
    for (const auto plane : kPlaneFields) {
        EXPECT_EQ(inputs[0].sExtract.*plane, nullptr) << "the engine's, and deleted";
    }
    for (size_t i = 1; i + 1 < in.size(); ++i) {
        EXPECT_EQ(std::memcmp(&in[i]->sExtract, &offered[i], sizeof offered[i]), 0)
            << "window " << i << " is the caller's still";
    }
    std::swap(inputs[1].sExtract.pu2PDR, staleInputs[1].sExtract.pu2PDR);
}

} // namespace
