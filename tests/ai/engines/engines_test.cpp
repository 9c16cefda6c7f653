// The AI engines as the camera stack meets them: in libzorvane.so, with a simulated camera.
#include "ai/dense_engine.h"
#include "ai/sparse_engine.h"
#include "common/records.h"
#include "host/camera/camera.h"
#include "tests/support/host_test.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <functional>
#include <future>
#include <latch>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

namespace {

using NS3A::IAfAssist;
using testing::_;
using testing::FieldsAre;
using testing::IsEmpty;

constexpr int kSubjectDac = 520;
constexpr int kDefocusDac = 300;
constexpr int kToleranceDac = 10;
constexpr int kFramesToFocus = 15;
// The three low bits, one for each road; a test without models expects this value less the AI's
// bit.
constexpr uint32_t kAllRoads = 7;
constexpr char kInference[] = "QuorinRuntime_inference";
/// The inference accelerator's queue counter. Each look at the queue opens it, and so is counted,
/// and held, under its path.
constexpr char kInferenceQueue[] = "/sys/devices/platform/xeusys/queue/dla_task_num";

/// Longer than any machine needs, so that a result always comes with its own frame.
constexpr char kPatientWait[] = "60000";

bool isFresh(const AF_ASSIST_OUTPUT_T& output)
{
    // Both conditions are needed. A result delivered a second time keeps its frame number but has
    // the type NONE, and an engine that has no result yet answers with the AI type and frame 0.
    return output.i4AlgoType != eAF_ASSIST_TYPE_NONE && output.u4FrameNum != 0;
}

/// Returns once the engine's task has ended: a change of orientation waits for it, and a refused
/// one keeps its results.
void awaitTask(IAfAssist& engine)
{
    EXPECT_EQ(engine.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(9)), 1);
}

/// Gives a camera one detail window, and asks for both algorithms.
void aim(host::Camera& camera)
{
    camera.keys = {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_AI};
    camera.scene = host::wall(kSubjectDac);
    camera.windows = {camera.sensor().window(host::centre(0.25F), eAF_ROI_TYPE_DETAIL)};
}

/// Stands for a worker that the scheduler starts late: a task begins only once the caller has
/// begun to extract a frame after the task's own.
template <class Engine>
class LateWorker : public Engine {
public:
    LateWorker() : Engine(eSensorDev_Main) {}

    using Engine::extractAllAFS;
    // The frame is reported after the engine's own extraction has returned, so its data are
    // written before a waiting task can be woken by it.
    int extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, ai::ByKey<PD_EXTRACT_DATA_T>& data,
                      void** pdWin) override
    {
        const int status = Engine::extractAllAFS(n, in, data, pdWin);
        // An empty call has no first input from which to read a frame number.
        if (n > 0 && in && in[0]) {
            endExtraction(in[0]->u4FrameNum);
        }
        return status;
    }

    using Engine::handleAllAFS;
    int handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out) override
    {
        if (n > 0) {
            std::unique_lock lock(m_mutex);
            // Strictly greater: a task is not let go by its own frame's extraction, and one that
            // no later frame follows waits until the camera closes.
            m_extracted.wait(lock, [&] { return m_lastExtracted > in[0]->u4FrameNum; });
        }
        // The lock's block has ended here, so the caller can report further extractions while the
        // engine works.
        return Engine::handleAllAFS(n, in, out);
    }

    /// A camera that closes lets every task start at once.
    void destroyInstance() override
    {
        // Must come before the engine is destroyed, which waits for its task: a task still held in
        // handleAllAFS() would never end. The greatest number exceeds that of any frame before it.
        endExtraction(std::numeric_limits<uint32_t>::max());
        Engine::destroyInstance();
    }

private:
    void endExtraction(uint32_t frame)
    {
        const std::lock_guard lock(m_mutex);
        // The maximum keeps the number from falling, so after destroyInstance() has set the
        // greatest one, tasks are no longer held back.
        m_lastExtracted = std::max(m_lastExtracted, frame);
        m_extracted.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_extracted;
    uint32_t m_lastExtracted = 0; ///< the latest frame whose extraction has ended
};

class EngineTest : public HostTest, public testing::WithParamInterface<ePD_SENSOR_TYPE_T> {
protected:
    // Tests that want a short wait, or none, set the property again before they call open().
    EngineTest() { host::setProperty(AI_PROPERTY("max_wait_ms"), kPatientWait); }

    /// Opens the gates, for a test that stops early: a camera that closes waits for its task.
    ~EngineTest() override { host::clearFaults(); }

    static bool isSparse() { return GetParam() == ePD_SENSOR_SPARSE; }

    static host::SensorMode referenceMode()
    {
        // The two modes are different types, so one branch is made a SensorMode to give the
        // conditional a common type.
        return isSparse() ? host::SensorMode(host::SparseMode{}) : host::DualMode{};
    }

    static host::SensorMode smallMode(ePDWIN_ORIENTATION_T orientation = ePDWIN_ORIENTATION_NONE)
    {
        host::SensorMode mode =
            isSparse() ? host::SensorMode(host::smallSparse()) : host::smallDual();
        // Works on whichever mode the variant holds, because both convert to a Readout.
        std::visit([&](host::Readout& readout) { readout.orientation = orientation; }, mode);
        return mode;
    }

    /// On an engine of its own, since the factory's remember their windows for good.
    host::Camera& open(const host::SensorMode& mode = smallMode(), bool lateWorker = false)
    {
        // The old camera goes first, because it closes the engine that it was given, and the
        // assignments below destroy that engine.
        m_camera.reset();
        if (isSparse()) {
            engine = lateWorker ? std::make_unique<LateWorker<NS3A::AIAfAssistAlgoSparse>>()
                                : std::make_unique<NS3A::AIAfAssistAlgoSparse>(eSensorDev_Main);
        } else {
            engine = lateWorker ? std::make_unique<LateWorker<NS3A::AIAfAssistAlgoDense>>()
                                : std::make_unique<NS3A::AIAfAssistAlgoDense>(eSensorDev_Main);
        }
        host::Camera& camera = m_camera.emplace(*engine, mode);
        aim(camera);
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to
        // return the camera. The engine's error lines are printed with a failure.
        EXPECT_EQ(camera.configure(), 0) << testing::PrintToString(errors());
        return camera;
    }

    /// Handles a frame that finds the accelerator's queue full as its handling begins, and room at
    /// its end: the frame queues its task at the end, and does not wait for it.
    host::Results handleAsTheQueueEmpties(host::Request& request)
    {
        // Two waiting tasks count as full; with one, a frame still gets its task.
        host::setQueueLength(host::Accelerator::Inference, 2);
        host::holdCalls(kInferenceQueue, 2); // the look at the end
        // The handling stops at the held look, so it needs a thread of its own. Without the async
        // policy it could be deferred until get(), and the wait below would never end.
        std::future<host::Results> handled =
            std::async(std::launch::async, [&] { return request.handle(*engine); });
        host::awaitHeldCalls(kInferenceQueue);
        // The length changes while the second look is held: the first has already read 2, and the
        // second reads 0 once released.
        host::setQueueLength(host::Accelerator::Inference, 0);
        host::releaseCalls(kInferenceQueue);
        return handled.get();
    }

    static void expectFocusFrom(host::Camera& camera, int start)
    {
        // The tests start at 520 - 300 = 220 or 520 + 300 = 820, and the lens must end between 510
        // and 530.
        camera.lens = start;
        EXPECT_EQ(camera.focus(kFramesToFocus, eAF_ASSIST_TYPE_AI).status, 0);
        EXPECT_NEAR(camera.lens, kSubjectDac, kToleranceDac) << "from DAC " << start;
    }

    std::unique_ptr<IAfAssist> engine;

private:
    // Declared after `engine` and so destroyed before it, as the closing camera still needs the
    // engine.
    std::optional<host::Camera> m_camera;
};

// Every TEST_P below runs once for each family, under a name that ends in Sparse or Dense.
INSTANTIATE_TEST_SUITE_P(, EngineTest, testing::Values(ePD_SENSOR_SPARSE, ePD_SENSOR_DUAL),
                         [](const auto& sensor) {
                             return sensor.param == ePD_SENSOR_SPARSE ? "Sparse" : "Dense";
                         });

TEST_P(EngineTest, TheFactoryKeepsAnEnginePerSensorAndFamily)
{
    IAfAssist* main = IAfAssist::createInstance(eSensorDev_Main, GetParam());
    EXPECT_EQ(IAfAssist::createInstance(eSensorDev_Main, GetParam()), main);
    EXPECT_NE(IAfAssist::createInstance(eSensorDev_Main3, GetParam()), main);
    // The families are numbered 0 and 1, so this is the other one. There is no family 2, for which
    // the answer is null without a complaint.
    EXPECT_NE(IAfAssist::createInstance(eSensorDev_Main, 1 - GetParam()), main);
    EXPECT_EQ(IAfAssist::createInstance(eSensorDev_Main, 2), nullptr);
    EXPECT_THAT(errors(), IsEmpty());

    // An unknown device is served by the main sensor's engine, but with an error line.
    EXPECT_EQ(IAfAssist::createInstance(3, GetParam()), main);
    EXPECT_THAT(errors(), HasLine("sensor dev : 3 "));
}

TEST_P(EngineTest, TheAiAloneFocusesTheReferenceSensor)
{
    {
        // The factory's engine outlives this test, so it is the camera's closing at the end of the
        // block that must free the buffers counted by the last check.
        host::Camera camera(*IAfAssist::createInstance(eSensorDev_Sub, GetParam()),
                            referenceMode());
        aim(camera);
        ASSERT_EQ(camera.configure(), 0);
        EXPECT_EQ(camera.capability(), kAllRoads);
        expectFocusFrom(camera, kSubjectDac - kDefocusDac);
        expectFocusFrom(camera, kSubjectDac + kDefocusDac);

        const host::Results results = camera.shoot();
        EXPECT_EQ(results.ai().u4FrameNum, camera.frameNumber());
        EXPECT_EQ(results.ai().i4AlgoType, eAF_ASSIST_TYPE_AI_CENTER);
        EXPECT_EQ(results.classic().i4AlgoType, eAF_ASSIST_TYPE_PD);
        EXPECT_NEAR(results.classic().i4FocusDac, kSubjectDac, kToleranceDac);
    }
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(host::liveIonResources(), 0);
}

TEST_P(EngineTest, FocusesInEveryOrientation)
{
    for (const auto orientation :
         {ePDWIN_ORIENTATION_MIRROR, ePDWIN_ORIENTATION_FLIP, ePDWIN_ORIENTATION_BOTH}) {
        SCOPED_TRACE(orientation);
        // A disparity whose sign did not follow the orientation would drive the lens away from the
        // subject, from 220 further down.
        expectFocusFrom(open(smallMode(orientation)), kSubjectDac - kDefocusDac);
    }
}

TEST_P(EngineTest, FocusesWithEveryChoiceOfInputs)
{
    for (const auto& [key, value] : {std::pair{AI_PROPERTY("cvbuf.enable"), "1"},
                                     {AI_PROPERTY("suppressio.enable"), "0"},
                                     {AI_PROPERTY("modelDownScale"), "0"},
                                     {AI_PROPERTY("quality"), "0"},
                                     {AI_PROPERTY("log.enable"), "3"}}) {
        SCOPED_TRACE(key);
        host::setProperty(key, value);
        expectFocusFrom(open(), kSubjectDac + kDefocusDac);
        // Each choice is tried alone, on an engine opened after the property was set.
        host::clearProperty(key);
    }
}

TEST_P(EngineTest, FaceTouchAndDetailWindowsReachTheirOwnModels)
{
    host::Camera& camera = open(referenceMode());
    const struct {
        host::Region region;
        eAF_ROI_TYPE_T type;
        int focusDac;
        const char* inference; ///< with the region's slot and the model's width
    } subjects[] = {
        {{0.1F, 0.1F, 0.22F, 0.3F}, eAF_ROI_TYPE_FACE, 640, "rt_api_inference_2_64"},
        {{0.7F, 0.7F, 0.88F, 0.9F}, eAF_ROI_TYPE_TOUCH, 580, "rt_api_inference_3_96"},
        {host::centre(0.25F), eAF_ROI_TYPE_DETAIL, 420, "rt_api_inference_1_128"},
    };
    // Drops the detail window that open() gave the camera; the three subjects bring their own.
    camera.windows.clear();
    for (const auto& subject : subjects) {
        const auto [left, top, right, bottom] = subject.region;
        // The surface is 0.03 larger than its window on every side, so that the window's edges see
        // no background.
        camera.scene.surfaces.push_back(
            {.focusDac = subject.focusDac,
             .region = {left - 0.03F, top - 0.03F, right + 0.03F, bottom + 0.03F}});
        camera.windows.push_back(camera.sensor().window(subject.region, subject.type));
    }

    for (size_t i = 0; i < std::size(subjects); ++i) {
        // Every shot serves all three windows, but the lens can follow just one of them. It goes
        // to 640 for the face, from there to 580 for the touch window, and then to 420 for the
        // detail window.
        for (int frame = 0; frame < kFramesToFocus; ++frame) {
            camera.lens = camera.shoot().ai(i).i4FocusDac;
        }
        EXPECT_NEAR(camera.lens, subjects[i].focusDac, kToleranceDac);
        EXPECT_THAT(host::takeTrace(), testing::Contains(subjects[i].inference));
    }
}

TEST_P(EngineTest, ABlankCentreHandsOverToTheFullFieldAndBack)
{
    // The full-field model is rated where the detail model looks, and sees a little beyond that.
    host::Camera& camera = open(referenceMode());
    camera.windows = {camera.sensor().window(host::centre(0.1F), eAF_ROI_TYPE_DETAIL)};
    const auto settled = [&](const host::Scene& scene) {
        camera.scene = scene;
        return camera.focus(kFramesToFocus, eAF_ASSIST_TYPE_AI).ai();
    };

    EXPECT_EQ(settled(host::wall(kSubjectDac)).i4AlgoType, eAF_ASSIST_TYPE_AI_CENTER);
    // The blank patch of 0.11 covers the window of 0.1 with a little to spare, so the detail model
    // finds nothing there while the full field still sees the wall at 580.
    const AF_ASSIST_OUTPUT_T blank = settled(host::blankCentre(kSubjectDac + 60, 0.11F));
    EXPECT_EQ(blank.i4AlgoType, eAF_ASSIST_TYPE_AI);
    EXPECT_NEAR(blank.i4FocusDac, kSubjectDac + 60, kToleranceDac);
    EXPECT_EQ(settled(host::wall(kSubjectDac)).i4AlgoType, eAF_ASSIST_TYPE_AI_CENTER);
}

TEST_P(EngineTest, AResultIsDeliveredOnceAndOnlyForThirtySixWindows)
{
    host::Camera& camera = open();
    // The windows are copies of one another, so any difference between index 35 and index 36 comes
    // from the limit of 36. The window beyond it gets the frame number and nothing else.
    camera.windows.resize(38, camera.windows[0]);
    const host::Results first = camera.shoot();
    EXPECT_GT(first.ai(35).i4Confidence, 0);
    EXPECT_THAT(first.ai(36), FieldsAre(1, 0, 0, 0, 0, 0, eAF_ASSIST_TYPE_AI));

    // With the queue full, the second frame starts no task and gets the first frame's result once
    // more, now with the type NONE to say that it is old.
    host::setQueueLength(host::Accelerator::Inference, 2);
    const host::Results busy = camera.shoot();
    EXPECT_EQ(busy.ai().u4FrameNum, 1U);
    EXPECT_EQ(busy.ai().i4AlgoType, eAF_ASSIST_TYPE_NONE);
    EXPECT_THAT(logged(), HasLine("#(2) ai af-assist calculation is not triggered!!"));

    // One waiting task leaves room, so the third frame is again answered with its own result.
    host::setQueueLength(host::Accelerator::Inference, 1);
    EXPECT_EQ(camera.shoot().ai().u4FrameNum, 3U);
}

TEST_P(EngineTest, ASlowRuntimeCostsTheWaitAndItsResultComesLater)
{
    host::setProperty(AI_PROPERTY("max_wait_ms"), "20");
    host::Camera& camera = open();
    // A face switches the full field off, so the task comes to a single inference, which is then
    // held.
    camera.windows[0].i4Type = eAF_ROI_TYPE_FACE;
    host::holdCalls(kInference); // beyond the wait

    const host::Results first = camera.shoot();
    EXPECT_EQ(first.status, 0);
    EXPECT_GT(first.classic().i4Confidence, 0);
    EXPECT_THAT(first.ai(), FieldsAre(0, 0, 0, 0, 0, 0, eAF_ASSIST_TYPE_AI));

    host::releaseCalls(kInference);
    // The released task has to be over before the next shot, and its result must survive the wait,
    // which is why the helper uses a refused change.
    awaitTask(*engine);
    host::setQueueLength(host::Accelerator::Inference, 2); // no later task
    const AF_ASSIST_OUTPUT_T late = camera.shoot().ai();
    // The late result is delivered with the number of the frame that it was computed from, and
    // counts as fresh once; the shot after it gets it as old.
    EXPECT_EQ(late.u4FrameNum, 1U);
    EXPECT_GT(late.i4Confidence, 0);
    EXPECT_FALSE(isFresh(camera.shoot().ai()));
}

TEST_P(EngineTest, AFrameThatFindsTheWorkerBusyStartsItsTaskAfterTheWait)
{
    host::Camera& camera = open();
    camera.windows[0].i4Type = eAF_ROI_TYPE_FACE;
    const host::Frame& frame = camera.capture();
    host::holdCalls(kInference); // the first frame's task outlasts its handling
    host::Request first = camera.request(frame);
    ASSERT_EQ(first.extract(*engine), 0);
    // The first frame comes back without a result, and its task stays in the held inference. That
    // is the busy worker which the second frame meets.
    EXPECT_FALSE(isFresh(handleAsTheQueueEmpties(first).ai()));

    // The second frame looks at the worker, which is busy, and then at the queue. The task ends
    // while the frame waits for it.
    host::holdCalls(kInferenceQueue);
    const std::jthread ending([] {
        host::awaitHeldCalls(kInferenceQueue);
        host::releaseCalls(kInference);
        host::releaseCalls(kInferenceQueue);
    });
    const AF_ASSIST_OUTPUT_T second = camera.run(frame).ai();
    EXPECT_TRUE(isFresh(second));
    // The second frame waited for the first one's task and so delivers that result. Its own task
    // starts afterwards and is found by the third frame, which the full queue keeps from starting
    // one.
    EXPECT_EQ(second.u4FrameNum, 1U);

    host::setQueueLength(host::Accelerator::Inference, 2);
    EXPECT_EQ(camera.run(frame).ai().u4FrameNum, 2U) << "the second frame's task";
}

TEST_P(EngineTest, ATaskThatStartsLateInfersItsOwnFrameThoughTheNextIsExtractedFirst)
{
    // The first frame queues its task at the end of its handling. The worker starts the task only
    // once the caller has begun to extract the second frame, whose subject has moved, and the task
    // infers only once that extraction has ended.
    host::setProperty(AI_PROPERTY("log.enable"), "1");
    host::Camera& camera = open(smallMode(), true);
    // The lens is at 660 and the wall at 520, a distance of +140 DAC, or 7 raw pixels at a slope
    // of 20.
    camera.lens = kSubjectDac + 140;
    host::holdCalls(kInference);
    host::Request first = camera.request(camera.capture());
    ASSERT_EQ(first.extract(*engine), 0);
    ASSERT_EQ(handleAsTheQueueEmpties(first).status, 0);
    // Proves that the task was queued at the end of the handling; otherwise the rest would test an
    // ordinary frame.
    ASSERT_THAT(logged(), HasLine("#(1) previours ai af-assist calculation is done"));

    camera.scene = host::wall(kSubjectDac + 280);
    host::Request second = camera.request(camera.capture());
    // This call lets the late worker begin. The held inference makes sure that the second frame's
    // extraction is complete before the first task reads its input.
    ASSERT_EQ(second.extract(*engine), 0);
    host::releaseCalls(kInference);
    host::setQueueLength(host::Accelerator::Inference, 2); // no later task overtakes this one
    const AF_ASSIST_OUTPUT_T late = second.handle(*engine).ai();
    ASSERT_EQ(late.u4FrameNum, 1U);
    EXPECT_GT(late.i4Confidence, 0);
    // The second wall is at 800, which gives 660 - 800 = -140 DAC or -7. A tolerance of 2 keeps
    // the two frames well apart, so a task that read the newer input would be caught.
    EXPECT_NEAR(late.f4Pd, 140 / host::Readout{}.slope, 2) << "the second frame's subject is at -7";
}

TEST_P(EngineTest, TheSingleFormOfHandlingLetsAQueuedTaskInferItsOwnFrameFirst)
{
    host::Camera& camera = open(smallMode(), true);
    camera.lens = kSubjectDac + 140;
    host::Request first = camera.request(camera.capture());
    ASSERT_EQ(first.extract(*engine), 0);
    ASSERT_EQ(handleAsTheQueueEmpties(first).status, 0); // queues its task at the end

    camera.scene = host::wall(kSubjectDac + 280);
    host::Request second = camera.request(camera.capture());
    ASSERT_EQ(second.extract(*engine), 0); // which lets the task start
    AF_ASSIST_OUTPUT_T direct{};
    AF_ASSIST_INPUT_T& in = second.handleInputs.at(eAF_ASSIST_TYPE_AI)[0];
    // The single form is called on the concrete engine. The casts are to references, so a wrong
    // family would throw instead of yielding null.
    ASSERT_EQ(isSparse() ? dynamic_cast<NS3A::AIAfAssistAlgoSparse&>(*engine).handleAFS(in, direct)
                         : dynamic_cast<NS3A::AIAfAssistAlgoDense&>(*engine).handleAFS(in, direct),
              0);
    const float slope = host::Readout{}.slope;
    // The caller's own result belongs to the second frame, at -7, although the first frame's task
    // was still outstanding.
    EXPECT_EQ(direct.u4FrameNum, 2U);
    EXPECT_NEAR(direct.f4Pd, -140 / slope, 2) << "the second frame's subject";

    host::setQueueLength(host::Accelerator::Inference, 2); // no later task overtakes the first
    // The first frame's task has published its own result, at +7: neither the direct call nor the
    // second extraction has replaced its input.
    const AF_ASSIST_OUTPUT_T published = second.handle(*engine).ai();
    EXPECT_EQ(published.u4FrameNum, 1U);
    EXPECT_NEAR(published.f4Pd, 140 / slope, 2) << "the first frame's subject";
}

TEST_P(EngineTest, ClassicResultsOutliveAFailedInferenceAndANewLayoutBringsTheAiBack)
{
    host::Camera& camera = open();
    ASSERT_TRUE(isFresh(camera.shoot().ai()));

    // Every inference fails until the faults are cleared at the end of the first round. In the
    // other two rounds inference would work again, but the AI stays out until the layout is set
    // anew.
    host::failCall(kInference, 1, host::kForever);
    for (int frame = 0; frame < 3; ++frame) {
        const host::Results results = camera.shoot();
        EXPECT_EQ(results.status, 0);
        EXPECT_NEAR(results.classic().i4FocusDac, kSubjectDac, kToleranceDac);
        EXPECT_FALSE(isFresh(results.ai()));
        host::clearFaults();
    }

    ASSERT_EQ(camera.changeMode(smallMode()), 0);
    EXPECT_EQ(camera.capability(), kAllRoads);
    expectFocusFrom(camera, kSubjectDac - kDefocusDac);
}

TEST_P(EngineTest, AChangeOfConfigurationAwaitsTheTaskAndDropsItsResult)
{
    host::setProperty(AI_PROPERTY("max_wait_ms"), "0");
    host::Camera& camera = open();
    PD_NVRAM_T nvram = host::nvramRecord(camera.sensor().initRecord(camera.tuning));
    PD_CONFIG_T layout = camera.sensor().layout();
    const std::function<void()> changes[] = {
        [&] { engine->setPDBlockInfo(layout, nullptr); }, [&] { engine->updatePDParam(nvram); },
        [&] { engine->setPDOrientation(ePDWIN_ORIENTATION_NONE); }, [&] { camera.configure(); },
        [&] { engine->destroyInstance(); }};
    // Closing is the last of the changes, because the engine serves no frame after it and the loop
    // could not go on.
    const auto* closing = &changes[4];

    for (const auto& change : changes) {
        SCOPED_TRACE(&change - changes);
        // Undoes the full queue of the round before, so that this round's shot gets a task.
        host::setQueueLength(host::Accelerator::Inference, 0);
        host::holdCalls(kInference);
        camera.shoot();
        // The shot did not wait for its task. Without this the change might come before the task
        // has reached its inference.
        host::awaitHeldCalls(kInference);

        // The change is called while the task is held in its inference.
        std::latch called(1);
        std::jthread changing([&] {
            called.count_down();
            change();
        });
        called.wait();
        host::releaseCalls(kInference);
        changing.join();
        // A section still open would mean that the change had returned before the task ended.
        EXPECT_EQ(host::openTraceSections(), 0) << "the task is still running";

        // Without a new task, a result that appeared now could only be the one that the change had
        // to drop.
        host::setQueueLength(host::Accelerator::Inference, 2);
        host::Request request = camera.request(camera.capture());
        request.extract(*engine);
        const host::Results results = request.handle(*engine);
        if (&change == closing) { // no frame is served until the camera opens again
            EXPECT_EQ(results.status, 1);
            EXPECT_THAT(results.ai(), FieldsAre(_, _, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
        } else {
            // Frame 0 under the AI type is the answer of an engine that has computed nothing yet.
            EXPECT_THAT(results.ai(), FieldsAre(0, 0, 0, 0, 0, 0, eAF_ASSIST_TYPE_AI));
        }
    }
}

TEST_P(EngineTest, ARefusedConfigurationKeepsTheAiResults)
{
    host::Camera& camera = open();
    PD_INIT_T spoiled = camera.sensor().initRecord(camera.tuning);
    spoiled.CaliData[0] = 'X'; // no first block
    PD_NVRAM_T nvram = host::nvramRecord(spoiled);
    const std::function<int()> refusals[] = {
        [&] { return engine->setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(9)); },
        [&] { return engine->initAfAssist(spoiled, nullptr); },
        [&] { return engine->updatePDParam(nvram); }};

    for (const auto& refuse : refusals) {
        SCOPED_TRACE(&refuse - refusals);
        // The round before left the queue full; this shot needs a task, so that there is a result
        // to keep.
        host::setQueueLength(host::Accelerator::Inference, 0);
        const AF_ASSIST_OUTPUT_T published = camera.shoot().ai();
        ASSERT_GT(published.i4Confidence, 0);
        EXPECT_EQ(refuse(), 1);

        host::setQueueLength(host::Accelerator::Inference, 2); // no new task
        // The same result comes back, with its frame, target and confidence, and with the type
        // NONE because it was delivered before. An accepted change would have left frame 0 here.
        EXPECT_THAT(camera.shoot().ai(),
                    FieldsAre(published.u4FrameNum, published.i4FocusDac, published.i4Confidence, _,
                              _, _, eAF_ASSIST_TYPE_NONE));
    }
}

TEST_P(EngineTest, AFrameExtractedBeforeANewLayoutIsRefusedOnEveryRoad)
{
    // A later frame extracted under the new layout leaves its own samples and model inputs where
    // the earlier frame's were.
    for (const bool laterFrame : {false, true}) {
        SCOPED_TRACE(laterFrame ? "a later frame extracted" : "alone");
        host::Camera& camera = open();
        host::Request request = camera.request(camera.capture());
        const uint32_t frame = camera.frameNumber();
        // The order matters: the frame is extracted under the old layout, the layout changes, and
        // only then is the frame handled.
        ASSERT_EQ(request.extract(*engine), 0);
        ASSERT_EQ(camera.changeMode(smallMode()), 0);
        host::Request later = camera.request(camera.capture());
        if (laterFrame) {
            ASSERT_EQ(later.extract(*engine), 0);
        }

        // The exact list of errors is compared below, so lines from the set-up must not be in it.
        clearLog();
        const host::Results results = request.handle(*engine);
        EXPECT_EQ(results.status, 1);
        // A refused frame tells the classic caller to leave the lens where it is, while the AI's
        // target is 0. Both carry the refused frame's own number.
        EXPECT_THAT(results.classic(),
                    FieldsAre(frame, camera.lens, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
        EXPECT_THAT(results.ai(), FieldsAre(frame, 0, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
        const auto refusal = testing::HasSubstr(
            (testing::Message() << "#" << frame
                                << " was extracted before the configuration changed")
                .GetString());
        EXPECT_THAT(errors(),
                    testing::ElementsAre(refusal, refusal)); // the processor's and the AI's

        if (!laterFrame) {
            // In the first round the later frame is extracted only after the refusal, which must
            // not have spoiled the engine for it.
            ASSERT_EQ(later.extract(*engine), 0);
        }
        const host::Results served = later.handle(*engine);
        EXPECT_EQ(served.status, 0);
        EXPECT_GT(served.classic().i4Confidence, 0);
        EXPECT_TRUE(isFresh(served.ai()));
        EXPECT_EQ(served.ai().u4FrameNum, camera.frameNumber());
    }
}

TEST_P(EngineTest, ARefusedCalibrationOpensNoRoadAndClosesNone)
{
    const auto spoiled = [](const host::Camera& camera) {
        PD_INIT_T init = camera.sensor().initRecord(camera.tuning);
        init.CaliData[0] = 'X'; // no first block
        return init;
    };
    {
        NS3A::AIAfAssistAlgoSparse sparse(eSensorDev_Sub);
        NS3A::AIAfAssistAlgoDense dense(eSensorDev_Sub);
        // The cast gives both branches the interface's type. Both engines exist, but just the one
        // under test gets a camera.
        IAfAssist& fresh = isSparse() ? static_cast<IAfAssist&>(sparse) : dense;
        host::Camera camera(fresh, smallMode());
        aim(camera);
        PD_INIT_T init = spoiled(camera);
        EXPECT_EQ(fresh.initAfAssist(init, nullptr), 1);
        // Only the sparse layout is checked against the calibration.
        EXPECT_EQ(camera.changeMode(smallMode()), isSparse() ? 1 : 0);
        // A layout alone opens no road: the dense engine accepts it without a calibration, yet
        // reports no capability and refuses the shot.
        EXPECT_EQ(camera.capability(), 0U);
        EXPECT_EQ(camera.shoot().status, 1);
    }

    host::Camera& camera = open();
    PD_INIT_T init = spoiled(camera);
    // This engine had accepted a calibration before. The refused one does not replace it, so the
    // new layout and the focusing below still work.
    EXPECT_EQ(engine->initAfAssist(init, nullptr), 1);
    EXPECT_EQ(camera.changeMode(smallMode()), 0);
    EXPECT_EQ(camera.capability(), kAllRoads);
    expectFocusFrom(camera, kSubjectDac - kDefocusDac);
}

TEST_P(EngineTest, WithoutModelsOnlyTheAiIsMissing)
{
    // Has to be set before open(), whose configuration loads the models.
    host::failCall(kModelLibrary);
    host::Camera& camera = open();
    EXPECT_EQ(camera.capability(), kAllRoads & ~AF_ASSIST_CAPACITY_T::AI);

    const host::Results results = camera.shoot();
    EXPECT_EQ(results.status, 0);
    EXPECT_NEAR(results.classic().i4FocusDac, kSubjectDac, kToleranceDac);
    EXPECT_THAT(results.ai(), FieldsAre(1, 0, 0, 0, 0, 0, eAF_ASSIST_TYPE_AI));
}

TEST_P(EngineTest, KeysDecideWhatRuns)
{
    host::Camera& camera = open();
    camera.keys = {eAF_ASSIST_TYPE_AI_ALT};
    const host::Results alone = camera.shoot();
    EXPECT_EQ(alone.status, 1) << "the status is the classic engine's, which had nothing to do";
    EXPECT_GT(alone.outputs.at(eAF_ASSIST_TYPE_AI_ALT)[0].i4Confidence, 0);

    // The two shots below must not add to this count: one has an exposure that the AI leaves out,
    // the other meets the switch that turns everything off.
    const int inferences = host::callCount(kInference);
    camera.keys = {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_AI};
    camera.exposure = eAF_ASSIST_EXPOSURE_SHORT;
    const host::Results skipped = camera.shoot();
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.ai().i4AlgoType, eAF_ASSIST_TYPE_NONE);

    camera.exposure = eAF_ASSIST_EXPOSURE_SINGLE;
    host::setProperty(AI_PROPERTY("skip.enable"), "1");
    ASSERT_EQ(camera.configure(), 0);
    const host::Results off = camera.shoot();
    // The switch silences the classic algorithm as well: both answer with zeros, frame number
    // included, under their own types.
    EXPECT_THAT(off.ai(), FieldsAre(0, 0, 0, 0, 0, 0, eAF_ASSIST_TYPE_AI));
    EXPECT_THAT(off.classic(), FieldsAre(0, 0, 0, 0, 0, 0, eAF_ASSIST_TYPE_PD));
    EXPECT_EQ(host::callCount(kInference), inferences);
}

TEST_P(EngineTest, AFrameThatSkipsAllWorkLeavesNoEarlierMultiDepthReport)
{
    using Words = std::array<int32_t, sizeof(AF_ASSIST_MD_OUTPUT_T) / sizeof(int32_t)>;
    // The report is viewed as 32-bit words, each set to 99, so that a field left over from the
    // earlier frame would show wherever it lies.
    Words earlier{};
    earlier.fill(99);
    host::Camera& camera = open();
    const std::function<void()> skips[] = {[&] { camera.exposure = eAF_ASSIST_EXPOSURE_SHORT; },
                                           [&] {
                                               // Puts the exposure back, so that in the second
                                               // round the property alone is the reason for
                                               // skipping.
                                               camera.exposure = eAF_ASSIST_EXPOSURE_SINGLE;
                                               host::setProperty(AI_PROPERTY("skip.enable"), "1");
                                               ASSERT_EQ(camera.configure(), 0);
                                           }};
    for (const auto& skip : skips) {
        SCOPED_TRACE(&skip - skips);
        skip();
        host::Request request = camera.request(camera.capture());
        request.multiDepth = std::bit_cast<AF_ASSIST_MD_OUTPUT_T>(earlier);
        request.extract(*engine);
        const host::Results results = request.handle(*engine);
        EXPECT_EQ(results.status, 0);
        EXPECT_THAT(std::bit_cast<Words>(results.multiDepth), testing::Each(0));
    }
}

TEST_P(EngineTest, ImpossibleLensPositionsAndWindowsGetNoAiResult)
{
    // The second window asks for the impossible; the first is there to show that it costs nothing.
    host::Camera& camera = open();
    camera.keys = {eAF_ASSIST_TYPE_AI};
    camera.windows.push_back(camera.sensor().window(host::centre(0.15F), eAF_ROI_TYPE_DETAIL));
    const auto expectRefusal = [&](const host::Results& results, const std::string& line,
                                   int target) {
        EXPECT_GT(results.ai(0).i4Confidence, 0);
        EXPECT_THAT(results.ai(1),
                    FieldsAre(camera.frameNumber(), target, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE));
        // Exactly one line: the refusal is logged, but not repeated and not raised for the first
        // window.
        EXPECT_EQ(std::ranges::count_if(
                      errors("AIAfAssistAlgoBase"),
                      [&](const std::string& l) { return l.find(line) != std::string::npos; }),
                  1);
        clearLog();
    };

    for (const int lens : {5000, -300, 1024, -1}) {
        SCOPED_TRACE(lens);
        host::Request request = camera.request(camera.capture());
        ASSERT_EQ(request.extract(*engine), 0);
        // Changed after the extraction and for the second window alone, so the first keeps a valid
        // lens position in the same frame.
        request.handleInputs.at(eAF_ASSIST_TYPE_AI)[1].i4CurLensPos = lens;
        // The refused window's target is its lens position brought into range: 5000 and 1024 give
        // kMaxDac, -300 and -1 give 0.
        expectRefusal(request.handle(*engine),
                      "Current Lens pos. " + std::to_string(lens) + " is out of range",
                      std::clamp(lens, 0, zv::kMaxDac));
    }
    // Nothing of those frames is in the window's history: its first result keeps the lens still.
    camera.lens = kSubjectDac - kDefocusDac;
    EXPECT_EQ(camera.shoot().ai(1).i4FocusDac, camera.lens);

    const auto [width, height] = camera.sensor().imageSize();
    // Some of these only just miss: a top edge at `height` is one row too far, and -400 + 400 ends
    // at column 0, which is not included. Negative and zero sizes hold no pixel wherever they lie.
    const PD_AREA_T outside[] = {{width + 8, 100, 200, 200, eAF_ROI_TYPE_DETAIL},
                                 {100, height, 200, 200, eAF_ROI_TYPE_DETAIL},
                                 {-400, 100, 400, 200, eAF_ROI_TYPE_FACE},
                                 {100, -300, 200, 200, eAF_ROI_TYPE_TOUCH},
                                 {100, 100, -200, 200, eAF_ROI_TYPE_DETAIL},
                                 {100, 100, 200, -1, eAF_ROI_TYPE_NORMAL},
                                 {100, 100, 0, 200, eAF_ROI_TYPE_DETAIL}};
    for (const PD_AREA_T& window : outside) {
        SCOPED_TRACE(testing::PrintToString(window));
        camera.windows[1] = window;
        expectRefusal(camera.shoot(), "holds no pixel of the pd area", camera.lens);
    }
    // Only the corner of 100 by 100 pixels lies in the image, and that is enough for a result.
    camera.windows[1] = {width - 100, height - 100, 300, 300, eAF_ROI_TYPE_DETAIL};
    EXPECT_GT(camera.shoot().ai(1).i4Confidence, 0) << "a window partly inside is clipped";
}

TEST_P(EngineTest, AnAiExtractionThatFailsIsTriedAgainUnderTheOtherAiKey)
{
    host::Camera& camera = open();
    camera.keys = {eAF_ASSIST_TYPE_PD};
    // Without this shot the frame buffers would be allocated during the extraction below, and the
    // failure meant for the model input would hit one of them.
    ASSERT_EQ(camera.shoot().status, 0); // the frame buffers are made
    camera.keys = {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_AI, eAF_ASSIST_TYPE_AI_ALT};
    host::Request request = camera.request(camera.capture());
    host::failCall("ion_alloc_fd"); // the first model input's
    ASSERT_EQ(request.extract(*engine), 0);
    EXPECT_THAT(errors(), HasLine("preprocessing buffer"));
    const PD_AREA_T tried = request.handleInputs.at(eAF_ASSIST_TYPE_AI)[0].sExtract.sPDWin;
    const PD_AREA_T retried = request.handleInputs.at(eAF_ASSIST_TYPE_AI_ALT)[0].sExtract.sPDWin;
    // The first AI key's extraction failed, and the second key's must have filled in the window
    // all the same. Comparing both windows shows that they ask for the same region.
    EXPECT_GT(retried.i4W, 0);
    EXPECT_EQ(std::tie(retried.i4X, retried.i4Y, retried.i4W, retried.i4H),
              std::tie(tried.i4X, tried.i4Y, tried.i4W, tried.i4H));
}

using OneFamilyTest = HostTest;

TEST_F(OneFamilyTest, TheSparseSingleFormsInferOnTheCallersThread)
{
    NS3A::AIAfAssistAlgoSparse engine(eSensorDev_Main);
    host::Camera camera(engine, host::smallSparse());
    aim(camera);
    // With a single key, the first entry of `handleInputs` below is the AI's.
    camera.keys = {eAF_ASSIST_TYPE_AI};
    camera.lens = kSubjectDac - 100;
    ASSERT_EQ(camera.configure(), 0);

    host::Request request = camera.request(camera.capture());
    ASSERT_EQ(request.extract(engine, host::Form::Single), 0);
    AF_ASSIST_OUTPUT_T output{};
    ASSERT_EQ(engine.handleAFS(request.handleInputs.begin()->second[0], output), 0);
    EXPECT_EQ(output.i4AlgoType, eAF_ASSIST_TYPE_AI_CENTER);
    // The lens is at 420 and the wall at 520: -100 DAC at a slope of 20 is -5. No wait is
    // configured, because the result comes straight from this call.
    EXPECT_NEAR(output.f4Pd, -100.0 / 20, 1);
}

TEST_F(OneFamilyTest, TheDenseAiNeedsExactlyOneLeftRightChannel)
{
    // This fixture lacks the constructor of EngineTest, so the long wait is set here.
    host::setProperty(AI_PROPERTY("max_wait_ms"), kPatientWait);
    NS3A::AIAfAssistAlgoDense engine(eSensorDev_Main);
    host::DualMode mode = host::smallDual();
    // Two exposures bring two left-right channels, and the AI does not choose between them: its
    // capability bit stays clear. One exposure brings it back, with one direction or two.
    mode.exposures = 2;
    host::Camera camera(engine, mode);
    aim(camera);
    ASSERT_EQ(camera.configure(), 0);
    EXPECT_FALSE(camera.capability() & AF_ASSIST_CAPACITY_T::AI);
    EXPECT_THAT(errors(), HasLine("using two tolrx I/F for LR data"));

    mode.exposures = 1;
    for (const int directions : {1, 2}) {
        mode.directions = directions;
        ASSERT_EQ(camera.changeMode(mode), 0);
        EXPECT_TRUE(camera.capability() & AF_ASSIST_CAPACITY_T::AI);
        EXPECT_GT(camera.shoot().ai().i4Confidence, 0);
    }

    clearLog();
    PD_CONFIG_T layout = camera.sensor().layout();
    // No channel at all is refused with the same line as two, since the rule is exactly one.
    layout.i4VcNum = 0;
    AF_ASSIST_CAPACITY_T capacity{};
    engine.setPDBlockInfo(layout, &capacity);
    EXPECT_FALSE(capacity.u4Bits & AF_ASSIST_CAPACITY_T::AI);
    EXPECT_THAT(errors(), HasLine("using two tolrx I/F for LR data"));
}

TEST_F(OneFamilyTest, TheDenseAiReadsAChannelWithPaddedRows)
{
    host::setProperty(AI_PROPERTY("max_wait_ms"), kPatientWait);
    NS3A::AIAfAssistAlgoDense engine(eSensorDev_Main);
    host::Camera camera(engine, host::smallDual());
    aim(camera);
    ASSERT_EQ(camera.configure(), 0);

    // The last bytes of every row are declared to be padding.
    PD_CONFIG_T layout = camera.sensor().layout();
    // A copy, so that the camera's own description stays as it is. The layout then points to
    // `list`, and that to `format`, so both must live through the call.
    DUAL_PD_FORMAT_T format = *zv::listEntries<DUAL_PD_FORMAT_T>(layout.pVcInfo);
    // Only the declared width shrinks. The samples stay where they were, so an engine that took
    // the width for the distance between rows would read them askew.
    format.width -= 20;
    PD_LIST_T<DUAL_PD_FORMAT_T> list{&format};
    layout.pVcInfo = &list;
    ASSERT_EQ(engine.setPDBlockInfo(layout, nullptr), 0);

    camera.lens = kSubjectDac - kDefocusDac;
    EXPECT_EQ(camera.focus(kFramesToFocus, eAF_ASSIST_TYPE_AI).status, 0);
    EXPECT_NEAR(camera.lens, kSubjectDac, kToleranceDac);
}

TEST_F(OneFamilyTest, TheDenseSlopeGrowsFromTheCalibrationsWidthToTheModes)
{
    NS3A::AIAfAssistAlgoDense engine(eSensorDev_Main);
    host::Camera camera(engine, host::smallDual());
    host::DualCalibration calibration = host::calibrate(host::smallDual());
    PD_AREA_T window{40, 30, 32, 24, 0};
    // The factors fit the calibration's width divided by 1280, rounded down and at least 1: 2560
    // gives 2, 3839 still 2, 3840 gives 3, and 1000 gives 1 instead of 0.
    for (const auto& [width, factor] : {std::pair{2560, 2}, {3839, 2}, {3840, 3}, {1000, 1}}) {
        SCOPED_TRACE(width);
        calibration.rawWidth = width;
        PD_INIT_T init = host::initRecord(calibration, camera.tuning);
        ASSERT_EQ(engine.initAfAssist(init, nullptr), 0);
        // The layout is set again after each calibration, so that the slope is taken from the new
        // pair of widths.
        ASSERT_EQ(camera.changeMode(host::smallDual()), 0);
        const float slope = engine.interpSlope(window, NS3A::eDISPARITY_DIRECTION_LR);
        EXPECT_GT(slope, 0);
        EXPECT_FLOAT_EQ(engine.getSlope(window), slope * static_cast<float>(factor));
    }
}

/// Never waits for its tasks, so that every change meets a pending one.
void runRestlessly(ext_ESensorDev_T device, ePD_SENSOR_TYPE_T type, const host::SensorMode& mode)
{
    IAfAssist& engine = *IAfAssist::createInstance(device, type);
    for (int session = 0; session < 3; ++session) {
        // A camera for each session, closed at the end of the round while the last frame's task
        // may still be running. The engine is the factory's and goes through all three.
        host::Camera camera(engine, mode);
        aim(camera);
        PD_NVRAM_T nvram = host::nvramRecord(camera.sensor().initRecord(camera.tuning));
        const std::function<int()> changes[] = {
            [&] { return camera.configure(); }, [&] { return camera.changeMode(mode); },
            [&] { return engine.updatePDParam(nvram); }, [&] { return camera.configure(); }};
        for (const auto& change : changes) {
            ASSERT_EQ(change(), 0);
            // Taken right after the change and before the next shot, so it is the last frame of
            // the old configuration. A fresh result with this number or a lower one would have
            // outlived the change.
            const uint32_t lastOfEarlier = camera.frameNumber();
            for (int frame = 0; frame < 6; ++frame) {
                camera.lens = 400 + 30 * frame;
                const host::Results results = camera.shoot();
                EXPECT_EQ(results.status, 0);
                EXPECT_TRUE(!isFresh(results.ai()) || results.ai().u4FrameNum > lastOfEarlier);
            }
        }
    }
}

TEST_P(EngineTest, TwoSensorsAreReconfiguredAndReleasedUnderPendingTasks)
{
    host::setProperty(AI_PROPERTY("max_wait_ms"), "0");
    host::setProperty(AI_PROPERTY("log.enable"), "2");
    {
        // The two devices have engines of their own. The threads are joined at the end of the
        // block, so both cameras are closed before the buffers are counted.
        const std::jthread first(runRestlessly, eSensorDev_Main2, GetParam(), smallMode());
        const std::jthread second(runRestlessly, eSensorDev_Sub2, GetParam(), smallMode());
    }
    EXPECT_GT(host::callCount(kInference), 0);
    EXPECT_EQ(host::liveIonResources(), 0);
}

} // namespace
