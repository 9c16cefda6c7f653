// All that can go wrong on the way through the processor, with the lens moving on every frame.
#include "tests/vpu/offload.h"

#include "common/log.h"

#include <malloc.h>

#include <array>
#include <bit>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>

/// The sanitizers' allocator, which mallinfo2 does not see.
extern "C" [[gnu::weak]] size_t __sanitizer_get_current_allocated_bytes(); // NOLINT

namespace {

namespace driver = host::vpu;
using testing::_;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Runs its tests once for each of the four modes listed at the instantiation. The helpers level
// out the one difference in call counts: the shared dual mode makes a run to unpack the planes
// before the run that correlates them.
class Failure : public ModeTest {
protected:
    /// The calls that one frame makes to unpack, before those that correlate.
    static int unpackings() { return std::string_view(GetParam().name) == kSharedDual.name; }

    // The count starts when the fault is set. Three modes fail on their next call; the shared dual
    // mode lets the unpacking pass and fails on the second.
    static void failCorrelation(const char* call) { host::failCall(call, 1 + unpackings()); }

    // Status 1 together with an algorithm type of none means that the engine gave up before it
    // wrote a record, unlike a neutral output, which is written.
    static void expectUntouched(const host::Results& results)
    {
        EXPECT_EQ(results.status, 1);
        EXPECT_EQ(results.classic().i4AlgoType, eAF_ASSIST_TYPE_NONE);
    }

    // Agreement alone would also hold if the engine had quietly stayed on the CPU, so the count of
    // runs must grow too. A queue length that a test has set is not reset here; the caller lowers
    // it first.
    void expectRecovery()
    {
        host::clearFaults();
        const int before = runs();
        expectAgreement(shootAt(kLensPath[3]));
        EXPECT_GT(runs(), before);
    }
};

TEST_P(Failure, BusyProcessorLeavesThisFrameToTheCpu)
{
    const std::function<void()> mishaps[] = {
        [] { host::setQueueLength(host::Accelerator::Vision, 3); },
        [] { host::failCall(driver::kRunReq, 1, host::kForever); },
        [] { host::failCall(driver::kGetResult, 1, host::kForever); }};
    // A processor frame goes ahead of the mishap, so the CPU frames after it must match the
    // reference engine even though the frame before them was offloaded. Both filter settings are
    // tried, as a filter carries state from one frame to the next.
    for (const auto& mishap : mishaps) {
        for (const uint32_t blending : {0U, host::kFilterOff}) {
            open(mode(), {"", [=](host::Camera& c) { c.tuning.i4TempFiltEn = blending; }});
            expectAgreement(shootAt(kLensPath[3]));
            mishap();
            for (const int lens : kLensPath) {
                expectSame(shootAt(lens));
            }
            // The limit lies between these two lengths: with three waiting requests the frame goes
            // to the CPU, with two it is offloaded again.
            host::setQueueLength(host::Accelerator::Vision, 2);
            expectRecovery();
        }
    }
}

TEST_P(Failure, FailedWaitGivesNeutralOutputs)
{
    open(mode());
    shootAt(kLensPath[0]);
    // The frame before has left a good result behind. The neutral output must carry the present
    // lens position, kLensPath[1], and not that older result.
    failCorrelation(driver::kWaitReq);
    const host::Results results = shootAt(kLensPath[1]).offloaded;
    EXPECT_EQ(results.status, 0);
    expectNeutral(results.classic(), kLensPath[1]);
    EXPECT_THAT(errors(), HasLine("fail to waitReq"));
    expectRecovery();
}

TEST_P(Failure, UndecodableResultGivesNeutralOutputs)
{
    open(mode());
    for (const char* mishap : {driver::kProgram, driver::kGarbage}) {
        SCOPED_TRACE(mishap);
        shootAt(kLensPath[0]);
        // Both mishaps cause the same message, so the log is emptied for the check below to see
        // the line of this pass.
        clearLog();
        failCorrelation(mishap);
        const host::Results results = shootAt(kLensPath[1]).offloaded;
        // The outputs are neutral in either case, but the engines report it differently: the
        // sparse one returns 1, the dual one 0.
        EXPECT_EQ(results.status, isSparse ? 1 : 0);
        expectNeutral(results.classic(), kLensPath[1]);
        EXPECT_THAT(errors(), HasLine("Decode PD result failed."));
        expectRecovery();
    }
}

TEST_P(Failure, NoiseBehindASoundHeaderStaysInRange)
{
    constexpr int kFrames = 30;
    host::Camera& camera = open(mode());
    // One window asks for multi-depth, so that the noise also passes through the decoding of that
    // kind of window.
    camera.windows[1].i4Type = eAF_ROI_TYPE_MULTI_DEPTH;
    const host::Frame& frame = camera.capture();
    for (int i = 0; i < kFrames; ++i) {
        // A fault set this way hits one call, so it is set again for each of the 30 frames.
        failCorrelation(driver::kCorrupt);
        const host::Results results = camera.run(frame);
        for (const AF_ASSIST_OUTPUT_T& out : results.outputs.at(eAF_ASSIST_TYPE_PD)) {
            // A value equals its own clamp only inside the range. A confidence of -3, for example,
            // would be clamped to 0 and fail, and the message would show both numbers.
            EXPECT_EQ(out.i4FocusDac, std::clamp(out.i4FocusDac, 0, zv::kMaxDac));
            EXPECT_EQ(out.i4Confidence, std::clamp(out.i4Confidence, 0, zv::kMaxConfidence));
        }
    }
}

TEST_P(Failure, TheMultiDepthReportIsThisFramesOrCleared)
{
    using Words = std::array<int32_t, sizeof(AF_ASSIST_MD_OUTPUT_T) / sizeof(int32_t)>;
    // What the caller's record holds from an earlier frame; no grid is that large.
    Words earlier{};
    // A stale record is recognisable in whichever word survives: 99 is neither the zero of a
    // cleared report nor a grid count of 1 to 16.
    earlier.fill(99);
    const Path multiDepth{"", [](host::Camera& c) {
                              c.windows = {
                                  c.sensor().window(host::centre(0.8F), eAF_ROI_TYPE_MULTI_DEPTH)};
                          }};
    enum class Report { ThisFrames, Cleared };
    // When the processor is busy, the sparse engine's CPU path still fills the report, while the
    // dual engine's clears it. The expectation for that road therefore depends on the mode.
    const bool sparseFallback = std::holds_alternative<host::SparseMode>(mode());
    // Two hooks are needed because the property is read while the camera opens, whereas the queue
    // length and the faults must strike after a successful opening.
    const struct {
        const char* road;
        std::function<void()> before; ///< the camera opens
        std::function<void()> after;
        Report report;
    } roads[] = {
        {"offloaded", [] {}, [] {}, Report::ThisFrames},
        {"busy", [] {}, [] { host::setQueueLength(host::Accelerator::Vision, 3); },
         sparseFallback ? Report::ThisFrames : Report::Cleared},
        {"failedWait", [] {}, [] { failCorrelation(driver::kWaitReq); }, Report::Cleared},
        {"offloadOff", [] { host::setProperty(VPU_PROPERTY("enable"), "0"); },
         [] { host::clearProperty(VPU_PROPERTY("enable")); }, Report::Cleared},
    };
    // The processor's engine serves the array form too; the map form goes through it.
    for (const host::Form form : {host::Form::Map, host::Form::Array}) {
        for (const auto& road : roads) {
            SCOPED_TRACE(road.road + std::string(form == host::Form::Map ? ", map" : ", array"));
            road.before();
            host::Camera& camera = open(mode(), multiDepth);
            road.after();
            host::Request request = camera.request(camera.capture());
            // Handling receives the stale record in place of an empty one, so a report that nobody
            // writes shows up as 99.
            request.multiDepth = std::bit_cast<AF_ASSIST_MD_OUTPUT_T>(earlier);
            ASSERT_EQ(request.extract(*engine), 0);
            const host::Results results = request.handle(*engine, form);
            ASSERT_EQ(results.status, 0);

            const AF_ASSIST_MD_OUTPUT_T& md = results.multiDepth;
            if (road.report == Report::Cleared) {
                EXPECT_THAT(std::bit_cast<Words>(md), testing::Each(0));
            } else {
                EXPECT_THAT(md.i4NumX, testing::AllOf(testing::Ge(1), testing::Le(16)));
                // The report and the classic record describe the same measurement, so they must
                // agree exactly.
                EXPECT_EQ(md.i4FocusDac, results.classic().i4FocusDac);
                EXPECT_EQ(md.i4Confidence, results.classic().i4Confidence);
            }
            // The next road opens a new camera, and a queue or fault left over from this one would
            // change what it tests.
            host::setQueueLength(host::Accelerator::Vision, 0);
            host::clearFaults();
        }
    }
}

TEST_P(Failure, NoRequestLeavesTheOutputs)
{
    open(mode());
    // The fault lasts, so a second attempt within the frame cannot hide it. Without a request
    // nothing is run, and the records stay as the caller passed them.
    host::failCall(driver::kAcquire, 1, host::kForever);
    expectUntouched(shootAt(kLensPath[0]).offloaded);
    EXPECT_THAT(errors(), HasLine("Can not get VpuRequest"));
    expectRecovery();
}

TEST_P(Failure, ARequestThatLacksABufferIsNotKept)
{
    for (const int port : {1, 2, 3, 4}) {
        SCOPED_TRACE(port);
        open(mode());
        // The number counts calls, not port identifiers: the second call is the one that adds port
        // 1. In the shared dual mode these first calls belong to the unpacking request, which is
        // why the outcome differs there.
        host::failCall(driver::kAddBuffer, port);
        const Outcome outcome = shootAt(kLensPath[0]);
        if (unpackings() == 0) {
            expectUntouched(outcome.offloaded);
        } else {
            expectAgreement(outcome); // the CPU unpacked
        }
        EXPECT_THAT(errors(), HasLine("fail to add the buffer of port"));
        clearLog();
        expectRecovery();
        // A request kept without its buffer would fail again on this later frame. An empty error
        // log shows that a complete one was built.
        EXPECT_THAT(errors(), IsEmpty());
    }
}

TEST_P(Failure, NoResultBufferLeavesTheOutputs)
{
    host::Camera& camera = open(mode());
    // This frame leaves a result buffer big enough for the usual windows, so that the sixteen
    // below have to ask for a new one, which then fails.
    shootAt(kLensPath[0]);
    camera.windows = camera.sensor().windowGrid(4, 4); // their result needs a larger buffer
    host::failCall("ion_alloc_fd", 1, host::kForever);
    expectUntouched(shootAt(kLensPath[1]).offloaded);
    expectRecovery();
}

TEST_P(Failure, WithoutADriverTheCpuGoesOnFocusing)
{
    for (const char* call : {driver::kLoad, driver::kCreateStream, driver::kGetAlgo}) {
        SCOPED_TRACE(call);
        // The call fails just once, yet the offload stays off for the frames that follow: the
        // failure is remembered until the camera is opened again, and the next pass does that.
        host::failCall(call);
        open(mode());
        const Outcome first = shootAt(kLensPath[3]);
        // What becomes of the first frame depends on when the failure is noticed. The shared dual
        // mode meets it while unpacking and can still extract on the CPU; the other modes have
        // already extracted for the processor, and give neutral outputs if sparse or untouched
        // ones if dual.
        if (isSparse) {
            EXPECT_EQ(first.offloaded.status, 0);
            expectNeutral(first.offloaded.classic(), kLensPath[3]);
        } else if (unpackings() == 0) {
            expectUntouched(first.offloaded);
        } else {
            expectSame(first); // found out before the extraction
        }
        EXPECT_FALSE(offloadIsOn());
        for (const int lens : kLensPath) {
            expectSame(shootAt(lens));
        }
    }
    EXPECT_EQ(runs(), 0);
    // The count covers the three openings together: dispose is called for one of the three
    // failures.
    EXPECT_EQ(host::callCount(driver::kDispose), 1);
    EXPECT_THAT(errors("VpuStream"), HasLine("Check libvisdra.so Fail"));
}

TEST_P(Failure, WrongWindowIsNeutralOnTheProcessorAndFailsTheFallback)
{
    host::Camera& camera = open(mode());
    // A window that starts left of the image. On the processor it costs only itself: window 2 is
    // still measured and window 1 comes out neutral.
    camera.windows[1].i4X = -5;
    const Outcome outcome = shootAt(kLensPath[0]);
    EXPECT_EQ(outcome.offloaded.status, 0);
    EXPECT_NEAR(outcome.offloaded.classic(2).i4FocusDac, kSubjectDac, 5 * kToleranceDac);
    expectNeutral(outcome.offloaded.classic(1), kLensPath[0]);
    EXPECT_THAT(errors(), HasLine("AF Win x:-5"));

    // The CPU fallback refuses the frame as a whole for the same window, so the status turns to 1.
    host::setQueueLength(host::Accelerator::Vision, 3);
    EXPECT_EQ(shootAt(kLensPath[1]).offloaded.status, 1);

    // Now the wrong window is alone and the queue is still long. No window is left to prepare, and
    // the records are not written.
    camera.windows = {camera.windows[1]};
    expectUntouched(shootAt(kLensPath[2]).offloaded);
    EXPECT_THAT(errors(), HasLine("PreparePDInfo failed."));
}

TEST_P(Failure, SpoiledRecordsNeverReachTheProcessor)
{
    // Each entry breaks one field of a record that was good at extraction. The extreme integers
    // matter because a plain sum of position and size would overflow: INT32_MAX plus a width of 1
    // no longer fits an int.
    const Variation<AF_ASSIST_INPUT_T> spoilers[] = {
        {"lens", [](auto& in) { in.i4CurLensPos = zv::kMaxDac + 1; }},
        {"far block", [](auto& in) { in.sExtract.sPDBlk.i4X = INT32_MAX; }},
        {"tall block", [](auto& in) { in.sExtract.sPDBlk.i4H = INT32_MAX; }},
        {"negative block", [](auto& in) { in.sExtract.sPDBlk.i4W = INT32_MIN; }}};
    host::Camera& camera = open(mode());
    for (const auto& spoiler : spoilers) {
        SCOPED_TRACE(spoiler.name);
        host::Request request = camera.request(camera.capture());
        ASSERT_EQ(request.extract(*engine), 0);
        // The third record is spoiled and the two before it are good, so the check must go through
        // the whole list before anything is run.
        spoiler.apply(request.handleInputs.at(eAF_ASSIST_TYPE_PD)[2]);
        const int before = runs();
        expectUntouched(request.handle(*engine));
        EXPECT_EQ(runs(), before);
    }
    AF_ASSIST_INPUT_T* in = nullptr;
    AF_ASSIST_OUTPUT_T* out = nullptr;
    // The array is valid here but its entry is null; the extraction below gets no array. Both
    // calls must return 1 without reading through the pointer.
    EXPECT_EQ(engine->handleAllAFS(1, &in, &out, nullptr), 1);
    EXPECT_EQ(engine->extractAllAFS(1, nullptr, nullptr, nullptr), 1);
}

TEST_P(Failure, WithoutAGainGridTheProcessorGetsUnity)
{
    // One in Q14, with fourteen fractional bits: 1 << 14 is 16384.
    constexpr uint16_t kUnityQ14 = 16384;
    open(mode());
    // Generic because the sparse and the dual test engines are different types with the same two
    // functions for the gains.
    const auto expectUnity = [this](auto& staged) {
        staged.forgetGainGrid();
        const host::Results results = shootAt(kLensPath[0]).offloaded;
        EXPECT_EQ(results.status, 0);
        // Without gains the samples are less even, so a wider margin is allowed: five times the
        // usual tolerance.
        EXPECT_NEAR(results.classic().i4FocusDac, kSubjectDac, 5 * kToleranceDac);
        EXPECT_THAT(staged.gains(), testing::Each(kUnityQ14));
    };
    isSparse ? expectUnity(*sparse) : expectUnity(*dual);
    EXPECT_THAT(errors(), HasLine("Grid is zero!!"));
    EXPECT_TRUE(offloadIsOn());
}

TEST_P(Failure, SkipModeAndAFrameWithoutPlanesGiveNeutralOutputs)
{
    host::setProperty(VPU_PROPERTY("enable"), "0");
    host::Camera& camera = open(mode());
    EXPECT_EQ(camera.capability(), AF_ASSIST_CAPACITY_T::CPU);
    // The record is passed on without an extraction, so there are no planes to correlate. That is
    // not an error: the status is 0 and the output keeps the lens where it is.
    AF_ASSIST_INPUT_T in = camera.capture().handleInput(1);
    AF_ASSIST_OUTPUT_T out{};
    std::array inputs{&in};
    std::array outputs{&out};
    EXPECT_EQ(engine->handleAllAFS(1, inputs.data(), outputs.data(), nullptr), 0);
    expectNeutral(out, in.i4CurLensPos);

    host::clearProperty(VPU_PROPERTY("enable"));
    // The offload is allowed again here, but skipping takes precedence: even a fully extracted
    // frame yields neutral outputs with status 0.
    host::setProperty(VPU_PROPERTY("skip.enable"), "1");
    open(mode());
    const host::Results results = shootAt(kLensPath[0]).offloaded;
    EXPECT_EQ(results.status, 0);
    expectNeutral(results.classic(), kLensPath[0]);
}

TEST_P(Failure, MoreWindowsThanADescriptorIndexesGoToTheCpu)
{
    host::Camera& camera = open(mode());
    // The largest count that still fits: one correlation serves the full list, and the shared dual
    // mode adds its run for unpacking.
    camera.windows.resize(wire::kMaxRois, camera.windows[0]);
    expectAgreement(shootAt(kLensPath[0]));
    EXPECT_EQ(runs(), 1 + unpackings());

    camera.windows.push_back(camera.windows[1]);
    expectSame(shootAt(kLensPath[1]));
    // With one window more the correlation moves to the CPU while unpacking stays on the
    // processor. The shared dual mode goes from two runs to three; the other modes stay at one.
    EXPECT_EQ(runs(), 1 + 2 * unpackings());
}

TEST_P(Failure, ADescriptorThatOutgrowsItsBufferGetsALargerOne)
{
    constexpr size_t kRoomForFewWindows = 1024;
    host::Camera& camera = open(mode());
    const std::vector few = camera.windows;
    const std::vector many(36, few.front());
    // The long list goes first so that the result buffer reaches its full size now. Later only the
    // setting buffer can be the one that is too small.
    camera.windows = many;
    shootAt(kLensPath[0]); // the result buffer need not grow after this

    isSparse ? sparse->shrinkSettings(kRoomForFewWindows)
             : dual->shrinkSettings(kRoomForFewWindows);
    camera.windows = few;
    expectAgreement(shootAt(kLensPath[1])); // leaves a request that carries the small buffer
    clearLog();
    // The kept request still refers to the small buffer. The new descriptor needs a larger one,
    // and the request must be renewed along with it; otherwise the processor would read the old
    // buffer.
    camera.windows = many;
    expectAgreement(shootAt(kLensPath[2]));
    EXPECT_THAT(logged(), HasLine("realloc setting buffers"));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_P(Failure, NoMemoryForTheProcessorLeavesAWorkingCpuEngine)
{
    host::Camera& camera = open(mode());
    host::failCall("ion_alloc_fd", 1, host::kForever);
    // Changing the mode succeeds although no buffer can be allocated, because the CPU engine works
    // without them; only the capability shows the loss.
    EXPECT_EQ(camera.changeMode(mode()), 0);
    EXPECT_EQ(camera.capability(), AF_ASSIST_CAPACITY_T::CPU);
    EXPECT_THAT(errors(), HasLine("[Failback CPU] Fail to init ion"));
    host::clearFaults();
    // Memory is available again, but the choice was made when the mode changed, so the frame is
    // still computed on the CPU.
    expectSame(shootAt(kLensPath[0]));
}

TEST_P(Failure, EverythingIsGivenBackAndCanBeTakenAgain)
{
    host::Camera& camera = open(mode());
    shootAt(kLensPath[0]);
    // Three ways of letting go follow one another: destroying the instance, changing the mode and
    // closing. Each gives up one stream, hence the count of three, and no request may be left
    // behind.
    engine->destroyInstance();
    ASSERT_EQ(camera.configure(), 0);
    expectAgreement(shootAt(kLensPath[1]));
    ASSERT_EQ(camera.changeMode(mode()), 0);
    expectAgreement(shootAt(kLensPath[2]));
    close();
    EXPECT_EQ(host::callCount(driver::kDestroyStream), 3);
    EXPECT_EQ(host::callCount(driver::kRelease), host::callCount(driver::kAcquire));
}

INSTANTIATE_TEST_SUITE_P(Modes, Failure,
                         testing::Values(kSparse, kSharedSparse, kDual, kSharedDual),
                         testing::PrintToStringParamName());

TEST_F(OffloadTest, FailedUnpackingCostsNoData)
{
    open(kSharedDual.of({}));
    // The same camera goes through the five failures in turn, one call each. The frame counter
    // picks the lens position and wraps around when the path is shorter than the list.
    for (int frame = 0; const char* call : {driver::kAcquire, driver::kRunReq, driver::kWaitReq,
                                            driver::kProgram, driver::kGarbage}) {
        SCOPED_TRACE(call);
        host::failCall(call);
        expectAgreement(shootAt(kLensPath[frame++ % kLensPath.size()]));
        // Agreement of the results allows a tolerance; the planes must match those of the CPU
        // sample by sample, since the CPU unpacks the frame when the processor fails to.
        EXPECT_TRUE(dual->planes(0) == cpuDual->planes(0));
    }
    EXPECT_THAT(errors(), HasLine("VPU Error 0: VPU return without pd results."));
    EXPECT_THAT(errors(), HasLine("VPU result is out of range"));
}

/// The slots take turns, so a frame that is not unpacked finds the samples of the one before last.
TEST_F(OffloadTest, UnpackingThatLacksABufferLeavesNoEarlierFrame)
{
    open(kSharedDual.of({}));
    // Two frames fill both slots. The third takes the slot of the first, so planes that nobody
    // unpacks would hold the first frame's samples.
    shootAt(kLensPath[0]);
    shootAt(kLensPath[1]);
    host::failCall(driver::kAddBuffer, 2); // the next request's unpacked planes
    host::failCall(driver::kGarbage);      // over what a run without them leaves
    shootAt(kLensPath[2]);
    // Compared with the planes of the frame just shot: samples left by the first frame would show
    // up as a difference.
    EXPECT_TRUE(dual->planes(0) == cpuDual->planes(0));
    EXPECT_THAT(errors(), HasLine("fail to add the buffer of port 1"));
}

// Returns the bytes now allocated on the heap. Only the difference between two calls is
// meaningful, as both counters cover the whole process.
long heapInUse()
{
    // The function is declared weak, so its address is null when no sanitizer is linked in, and
    // calling it without this test would crash.
    if (__sanitizer_get_current_allocated_bytes) {
        return static_cast<long>(__sanitizer_get_current_allocated_bytes());
    }
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped separately and are missing from uordblks; hblkhd adds them.
    return static_cast<long>(info.uordblks + info.hblkhd);
}

TEST_F(OffloadTest, AnExtractionThatIsTriedAgainGivesBackThePlanesOfItsFirstTry)
{
    constexpr int kFrames = 200;
    // 4 * 32 * 24 is 3072 bytes. Over 200 frames, losing just one block's planes per frame adds up
    // to 614400 bytes, which is the limit that the growth must stay below.
    constexpr long kLeastLeak = 4L * 32 * 24; // the planes of one 32 x 24 block; a try has four
    host::Camera& camera = open(
        dualMode("hostBuffer", [](auto& m) { m.source = host::DualSource::HostBuffer; }).of({}));
    camera.windows.push_back({-5, 0, 64, 64, 0}); // refused once the others have their planes
    const host::Frame& frame = camera.capture();
    // The log and the trace are emptied each time because they grow with every run and would count
    // as a leak.
    const auto failOnce = [&] {
        EXPECT_EQ(camera.run(frame).status, 1);
        clearLog();
        host::takeTrace();
    };
    // One run before the first measurement lets buffers that are allocated once and kept come into
    // being, so they do not count as growth.
    failOnce();
    const long before = heapInUse();
    for (int i = 0; i < kFrames; ++i) {
        failOnce();
    }
    EXPECT_LT(heapInUse() - before, kFrames * kLeastLeak);
}

TEST_F(OffloadTest, TouchWindowsStayOnTheCpuAndAreComputedOnce)
{
    host::Camera& camera = open(host::smallSparse(), {"touch", [](host::Camera& c) {
                                                          c.tuning.i4DefaultPDAlgo = 2;
                                                          c.windows[1].i4Type = eAF_ROI_TYPE_TOUCH;
                                                      }});
    const Outcome mixed = shootAt(kLensPath[0]);
    expectAgreement(mixed);
    // Equal to the last bit, where processor results only agree within a tolerance: the touch
    // window was computed on the CPU.
    EXPECT_EQ(mixed.offloaded.classic(1).f4Pd, mixed.cpu.classic(1).f4Pd);

    // When the processor fails, the remaining windows go to the CPU as well, and the whole frame
    // must match the reference engine.
    for (const char* call : {driver::kRunReq, driver::kGetResult}) {
        host::failCall(call);
        expectSame(shootAt(kLensPath[1]));
    }
    // A touch window alone leaves the processor with nothing to do. That is an ordinary case and
    // must not be logged as an error.
    camera.windows = {camera.windows[1]};
    clearLog();
    expectSame(shootAt(kLensPath[2]));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(OffloadTest, SourcesThatTheProcessorCannotReadGoToTheCpu)
{
    // One source of each kind that only the CPU can read. The frames must match the reference
    // engine, and the count at the end shows that the processor was never started.
    for (const Mode& mode :
         {sparseMode("raw", [](auto& m) { m.source = host::SparseSource::PackedRaw; }),
          dualMode("hostBuffer", [](auto& m) { m.source = host::DualSource::HostBuffer; })}) {
        SCOPED_TRACE(mode.name);
        open(mode.of({}));
        for (const int lens : kLensPath) {
            expectSame(shootAt(lens));
        }
    }
    EXPECT_EQ(runs(), 0);
}

TEST_F(OffloadTest, DualFrameWithoutItsChannelsIsNotServedFromAnEarlierOne)
{
    host::Camera& camera = open(host::smallDual());
    // Takes a complete frame and removes both pointers to its samples. Extraction still reports
    // success; the lack is found when the frame is handled.
    const auto runWithoutBuffers = [&](host::Form extraction) {
        host::Request request = camera.request(camera.capture());
        for (PD_EXTRACT_INPUT_T& in : request.extractInputs) {
            in.pQuadInput = in.pPDBuf = nullptr;
        }
        EXPECT_EQ(request.extract(*engine, extraction), 0);
        return request.handle(*engine, extraction);
    };
    // A good frame first, so that its samples are in the slots and could be mistaken for those of
    // the frames without buffers.
    shootAt(kLensPath[0]);
    for (const host::Form form : {host::Form::Single, host::Form::Map}) {
        const host::Results results = runWithoutBuffers(form);
        EXPECT_EQ(results.status, 1);
        EXPECT_EQ(results.classic().i4AlgoType, eAF_ASSIST_TYPE_NONE);
    }
    // A frame without channels is a fault of that frame, so the offload goes on. After the change
    // of mode below there is no buffer at all, and then it is switched off.
    EXPECT_TRUE(offloadIsOn());

    ASSERT_EQ(camera.changeMode(host::smallDual()), 0); // now not even the slots are there
    EXPECT_EQ(runWithoutBuffers(host::Form::Single).status, 1);
    EXPECT_THAT(errors(), HasLine("PD buffer for VPU is empty"));
    EXPECT_FALSE(offloadIsOn());
}

TEST_F(OffloadTest, SparseSingleFormsGoThroughTheProcessorAndWarnOnce)
{
    host::Camera& camera = open(host::smallSparse());
    // The two positions lie on either side of the subject, so a wrong sign of the shift would move
    // one of the targets away from it.
    for (const int lens : {kSubjectDac - 40, kSubjectDac + 40}) {
        camera.lens = lens;
        host::Request request = camera.request(camera.capture());
        ASSERT_EQ(request.extract(*engine, host::Form::Single), 0);
        AF_ASSIST_OUTPUT_T out{};
        ASSERT_EQ(sparse->handleAFS(request.handleInputs.at(eAF_ASSIST_TYPE_PD)[0], out), 0);
        EXPECT_NEAR(out.i4FocusDac, kSubjectDac, 3 * kToleranceDac);
    }
    EXPECT_EQ(runs(), 2);
    // Two frames, each with single-form extraction and handling, leave two lines: the second frame
    // does not repeat the warnings.
    EXPECT_THAT(errors(), testing::SizeIs(2));
}

TEST_F(OffloadTest, AlgorithmSelectorAndLayoutDecideOnTheOffload)
{
    // This selector keeps the work on the CPU by default; setting the property to 1 overrides it,
    // as the second opening in the loop shows.
    const Path cpuOnly{"", [](host::Camera& c) { c.tuning.i4DefaultPDAlgo = 1; }};
    for (const Mode& mode : {kSparse, kDual}) {
        EXPECT_EQ(open(mode.of({}), cpuOnly).capability(), AF_ASSIST_CAPACITY_T::CPU);
        EXPECT_FALSE(offloadIsOn());
        host::setProperty(VPU_PROPERTY("enable"), "1");
        EXPECT_TRUE(open(mode.of({}), cpuOnly).capability() & AF_ASSIST_CAPACITY_T::VPU);
        host::clearProperty(VPU_PROPERTY("enable"));
    }

    host::DualMode unfit = host::smallDual();
    unfit.pdBinning = 10;
    EXPECT_EQ(open(unfit).capability(), AF_ASSIST_CAPACITY_T::CPU);
    EXPECT_THAT(errors(), HasLine("Unsupported PD BinningX 10"));

    PD_CONFIG_T layout = open(host::smallSparse()).sensor().layout();
    EXPECT_TRUE(sparse->checkVPUCompatibility());
    // Without pairs there is no layout to work with. The call fails and reports no capability at
    // all, not even the CPU, and the compatibility check that passed before now fails.
    layout.i4PairNum = 0;
    AF_ASSIST_CAPACITY_T capacity{};
    EXPECT_EQ(engine->setPDBlockInfo(layout, &capacity), 1);
    EXPECT_EQ(capacity.u4Bits, 0U);
    EXPECT_THAT(errors(), HasLine("The length of PD Pos list is ZERO!!"));
    EXPECT_FALSE(sparse->checkVPUCompatibility());
}

TEST_F(OffloadTest, ARefusedSparseLayoutLeavesTheOffloadOn)
{
    host::Camera& camera = open(host::smallSparse());
    PD_CONFIG_T cropped = camera.sensor().layout();
    cropped.i4FullRawOffsetX = cropped.i4FullRawWidth; // the crop ends beyond the image
    AF_ASSIST_CAPACITY_T capacity{};
    clearLog();
    EXPECT_EQ(engine->setPDBlockInfo(cropped, &capacity), 1);
    EXPECT_EQ(capacity.u4Bits, 0U);
    // The refusal must come from the crop. A message about an empty position list would mean that
    // the processor's checks had run on a layout that was already refused.
    EXPECT_THAT(errors(), testing::Not(HasLine("ZERO")));

    // A good layout after the refused one is offloaded again without the property being set. The
    // dual engine behaves differently, as its own test shows.
    ASSERT_EQ(camera.changeMode(host::smallSparse()), 0);
    EXPECT_EQ(camera.capability(), AF_ASSIST_CAPACITY_T::CPU | AF_ASSIST_CAPACITY_T::VPU);
    EXPECT_TRUE(offloadIsOn());
}

TEST_F(OffloadTest, WithoutTheProcessorTheCpuServesOneClassicKey)
{
    const Path twoKeys{
        "", [](host::Camera& c) { c.keys = {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_DEFAULT}; }};
    for (const Mode& mode : {kSparse, kDual}) {
        SCOPED_TRACE(mode.name);
        host::setProperty(VPU_PROPERTY("enable"), "0");
        open(mode.of({}), twoKeys);
        // The property is consulted while the camera opens. Clearing it afterwards does not bring
        // the offload back for this camera, and the next pass starts with a clean property.
        host::clearProperty(VPU_PROPERTY("enable"));
        ASSERT_FALSE(offloadIsOn());
        const host::Results results = shootAt(kLensPath[0]).offloaded;
        EXPECT_EQ(results.status, 0);
        EXPECT_GT(results.classic().i4Confidence, 0);
        EXPECT_THAT(results.outputs.at(eAF_ASSIST_TYPE_DEFAULT),
                    testing::Each(FieldsAre(0, 0, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE)))
            << "the records of the other key are left as they were";
    }
}

TEST_F(OffloadTest, ARefusedDualLayoutTurnsTheOffloadOffForTheLayoutsAfterIt)
{
    host::Camera& camera = open(host::smallDual());
    ASSERT_TRUE(offloadIsOn());
    PD_CONFIG_T refused = camera.sensor().layout();
    // A width of zero makes the layout itself invalid, so neither the CPU nor the processor is
    // offered for it.
    refused.i4RawWidth = 0;
    AF_ASSIST_CAPACITY_T capacity{};
    clearLog();
    EXPECT_EQ(engine->setPDBlockInfo(refused, &capacity), 1);
    EXPECT_EQ(capacity.u4Bits, 0U);
    // The processor's checks run on what the refusal left of the layout: no direction.
    EXPECT_THAT(errors(), HasLine("dirNum 0 > 2 or < 1 are not supported."));
    EXPECT_THAT(errors(), HasLine("[Failback CPU] VPU compatibility check failed."));

    // Both ways of starting over keep the offload off. The frame is still measured, with a
    // confidence above zero and no new run on the processor.
    const std::pair<const char*, std::function<int()>> reopenings[] = {
        {"a new layout", [&] { return camera.changeMode(host::smallDual()); }},
        {"a camera opened again", [&] {
             engine->destroyInstance();
             return camera.configure();
         }}};
    for (const auto& [reopening, reopen] : reopenings) {
        SCOPED_TRACE(reopening);
        ASSERT_EQ(reopen(), 0);
        EXPECT_EQ(camera.capability(), AF_ASSIST_CAPACITY_T::CPU);
        EXPECT_FALSE(offloadIsOn());
        const int before = runs();
        EXPECT_GT(camera.shoot().classic().i4Confidence, 0);
        EXPECT_EQ(runs(), before);
    }

    // An explicit 1 turns the offload on again despite the earlier refusal.
    host::setProperty(VPU_PROPERTY("enable"), "1");
    ASSERT_EQ(camera.changeMode(host::smallDual()), 0);
    EXPECT_TRUE(offloadIsOn());
    host::clearProperty(VPU_PROPERTY("enable"));
}

/// A crop can leave a dual-pixel block less than a group of rows high, and a sparse pitch can hold
/// more PD rows than the least block: such a block holds no sample.
TEST_F(OffloadTest, ABlockWithoutSamplesIsRefusedAtExtractionOnBothRoads)
{
    // The first window spans a hundredth of the height, too little for a group of rows; the second
    // is tall enough to be measured in the same frame.
    const auto shortAndTall = [](host::Camera& c) {
        c.tuning.i4FocusPDSizeY = 4; // the least, which the block follows up from
        c.windows = {c.sensor().window({0.2F, 0.2F, 0.4F, 0.21F}),
                     c.sensor().window({0.5F, 0.3F, 0.8F, 0.7F})};
    };
    // Two ways to the same empty block: a crop that leaves few rows for the short window, and a
    // pitch of 64 rows that is taller than the smallest block.
    const Mode modes[] = {dualMode("croppedDual", [](auto& m) { m.crop = {0, 0, 400, 300, 0}; }),
                          sparseMode("tallPitch", [](auto& m) { m.pitch = {16, 64}; })};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        open(mode.of({}), {"", shortAndTall});
        clearLog();
        const Outcome outcome = shootAt(kLensPath[0]);

        // One line on each road for the short window. The CPU refuses it as it refuses any window
        // at extraction; the processor gives it the neutral result and serves the other one.
        EXPECT_THAT(errors(), ElementsAre(HasSubstr("h:0 holds no PD sample"),
                                          HasSubstr("h:0 holds no PD sample")));
        EXPECT_EQ(outcome.cpu.status, 1);
        EXPECT_EQ(outcome.offloaded.status, 0);
        expectNeutral(outcome.offloaded.classic(0), kLensPath[0]);
        EXPECT_GT(outcome.offloaded.classic(1).i4Confidence, 0);

        clearLog();
        // Asking for the block of the short window alone must give the same refusal as the
        // extraction, with one line in the log.
        PD_EXTRACT_INPUT_T in = camera().capture().extractInput(1, camera().windows[0]);
        PD_AREA_T block{};
        EXPECT_EQ(engine->getWinParam(in, block), 1);
        EXPECT_THAT(errors(), ElementsAre(HasSubstr("h:0 holds no PD sample")));
    }
}

/// Extracts and handles a frame of two windows whose blocks the caller chooses, on the CPU or on
/// the processor: the second block, tried, is refused at extraction where it holds no PD sample,
/// and its frame served otherwise.
void expectTried(NS3A::IAfAssist& road, bool isCpu, host::Camera& camera,
                 std::array<PD_AREA_T, 2> blocks, bool holdsSamples)
{
    SCOPED_TRACE(isCpu ? "on the CPU" : "on the processor");
    const PD_AREA_T window = camera.sensor().window(host::centre(0.2F));
    // Both windows are the same and serve only to fill the request; the blocks that matter are
    // handed over through pdWin.
    host::Request request(camera.capture(), camera.frameNumber(), {window, window},
                          {eAF_ASSIST_TYPE_PD});
    std::vector<AF_ASSIST_INPUT_T>& inputs = request.handleInputs.at(eAF_ASSIST_TYPE_PD);
    PD_EXTRACT_INPUT_T* in[] = {&request.extractInputs[0], &request.extractInputs[1]};
    // These point into the records that the request passes on later, so what the extraction writes
    // is what handling reads.
    PD_EXTRACT_DATA_T* data[] = {&inputs[0].sExtract, &inputs[1].sExtract};
    std::map<eAF_ASSIST_TYPE_T, PD_EXTRACT_DATA_T**> byKey{{eAF_ASSIST_TYPE_PD, data}};
    void* pdWin[] = {&blocks[0], &blocks[1]}; // a dual-pixel engine reads the first four words
    host::takeLog();
    // Only the CPU reports the empty block at extraction through its status. The processor's
    // engine logs it, returns 0 and makes that window neutral later.
    EXPECT_EQ(road.extractAllAFS(2, in, byKey, pdWin), isCpu && !holdsSamples ? 1 : 0);
    std::vector<std::string> lines;
    for (const host::LogLine& line : host::takeLog()) {
        // Lines below the error level are ignored, so notes on the ordinary course do not upset
        // the exact count.
        if (line.priority >= ANDROID_LOG_ERROR) {
            lines.push_back(line.text);
        }
    }
    if (holdsSamples) {
        EXPECT_THAT(lines, IsEmpty());
    } else {
        EXPECT_THAT(lines, ElementsAre(HasSubstr("holds no PD sample")));
    }
    const host::Results results = request.handle(road);
    EXPECT_EQ(results.status, isCpu && !holdsSamples ? 1 : 0);
    // The neutral record of the second window keeps the lens where it is, with zero confidence. On
    // the CPU a frame with an empty block fails as a whole, so its record is not checked.
    if (!holdsSamples && !isCpu) {
        EXPECT_THAT(results.classic(1),
                    FieldsAre(_, camera.lens, 0, 0, _, _, eAF_ASSIST_TYPE_PD)); // not measured
    } else if (holdsSamples) {
        EXPECT_EQ(results.classic(1).i4AlgoType, eAF_ASSIST_TYPE_PD);
    }
}

/// A sparse block counts in whole pitches: a pdWin narrower than one holds no PD column, wherever
/// it lies and however many pixels it spans.
TEST_F(OffloadTest, ASparsePdWinNarrowerThanAPitchIsRefusedAtExtractionOnBothRoads)
{
    // The seed appears with every failure, so that the same blocks can be drawn again.
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (--gtest_random_seed)");
    std::mt19937 random(seed);
    host::Camera& offloading = open(kSparse.of({}));
    // A plain engine with a camera of its own is the second road. It takes the same layout, so the
    // same blocks can be tried on both.
    NS3A::AfAssist cpu(eSensorDev_Main);
    host::Camera onCpu(cpu, kSparse.of({}));
    ASSERT_EQ(onCpu.configure(), 0);
    const PD_CONFIG_T layout = offloading.sensor().layout();
    // The widths below are chosen around a pitch of 16 and would miss the limit with another one.
    ASSERT_EQ(layout.i4PitchX, 16);
    // Starts at a random pitch and up to 15 pixels into it. A block of 40 pixels then reaches at
    // most 55 pixels, less than the four pitches of 16 that are kept free at the right.
    const auto blockAt = [&](int width) {
        const int x = layout.i4OffsetX +
                      layout.i4PitchX * static_cast<int>(random() % (layout.i4BlockNumX - 4)) +
                      static_cast<int>(random() % layout.i4PitchX);
        const int y = layout.i4OffsetY + layout.i4PitchY * static_cast<int>(random() % 20);
        return PD_AREA_T{x, y, width, layout.i4PitchY * (2 + static_cast<int>(random() % 3)), 0};
    };

    for (int i = 0; i < 8; ++i) {
        // 15, 16 and 17 lie around the limit: 15 pixels hold no whole pitch and 16 hold one. This
        // must not depend on where the block starts.
        for (const int width : {1, 8, 15, 16, 17, 40}) {
            const std::array blocks{blockAt(40), blockAt(width)};
            SCOPED_TRACE(testing::Message() << "pdWin " << blocks[1].i4X << ", " << blocks[1].i4Y
                                            << ", " << width << ", " << blocks[1].i4H);
            expectTried(*engine, false, offloading, blocks, width >= layout.i4PitchX);
            expectTried(cpu, true, onCpu, blocks, width >= layout.i4PitchX);
        }
    }
}

/// A dual-pixel block counts in the direction that has the fewest samples: in a layout whose
/// channel of 16-bit planes holds every second PD row, a block one row high holds none there.
TEST_F(OffloadTest, ADualPdWinWithoutARowInADirectionIsRefusedAtExtractionOnBothRoads)
{
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (--gtest_random_seed)");
    std::mt19937 random(seed);
    const Mode mode = dualMode("planes16", [](auto& m) { m.source = host::DualSource::Planes16; });
    host::Camera& offloading = open(mode.of({}));
    NS3A::DualAfAssist cpu(eSensorDev_Main);
    host::Camera onCpu(cpu, mode.of({}));
    ASSERT_EQ(onCpu.configure(), 0);
    PD_CONFIG_T layout = offloading.sensor().layout();
    std::vector formats = *static_cast<const std::vector<DUAL_PD_FORMAT_T>*>(layout.pVcInfo);
    // The first channel now has half the rows of before, which makes it the direction with the
    // fewest samples. Working on a copy leaves the sensor's own list as it was.
    formats[0].height /= 2;
    layout.pVcInfo = &formats;
    // Both engines get the changed layout, since the comparison of the two roads needs the same
    // rows on each.
    ASSERT_EQ(engine->setPDBlockInfo(layout, nullptr), 0);
    ASSERT_EQ(cpu.setPDBlockInfo(layout, nullptr), 0);
    ASSERT_TRUE(offloadIsOn());

    for (int i = 0; i < 8; ++i) {
        // Halved for the short channel, a height of 1 leaves no row, while 2 and 3 leave one.
        for (const int height : {1, 2, 3}) {
            const int x = 2 * static_cast<int>(random() % 40);
            // Both offsets are even, so a block starts at a row that the halved channel has too,
            // and only the height decides.
            const int y = 8 + 2 * static_cast<int>(random() % 30);
            const std::array blocks{PD_AREA_T{x, y, 40, 24, 0}, PD_AREA_T{x, y, 40, height, 0}};
            SCOPED_TRACE(testing::Message() << "pdWin " << x << ", " << y << ", 40, " << height);
            expectTried(*engine, false, offloading, blocks, height >= 2);
            expectTried(cpu, true, onCpu, blocks, height >= 2);
        }
    }
}

TEST_F(OffloadTest, AFrameNotedForTheProcessorIsRefusedWhenANewLayoutTurnsTheOffloadOff)
{
    for (const auto& [mode, form] : {std::pair{kSparse, host::Form::Map},
                                     {kDual, host::Form::Map},
                                     {kSparse, host::Form::Array},
                                     {kDual, host::Form::Array}}) {
        SCOPED_TRACE(mode.name + std::string(form == host::Form::Map ? ", map" : ", array"));
        host::Camera& camera = open(mode.of({}));
        host::Request request = camera.request(camera.capture());
        ASSERT_EQ(request.extract(*engine), 0);
        host::setProperty(VPU_PROPERTY("enable"), "0");
        // The frame was extracted while the offload was on, and the new layout switches it off.
        // Handling must then refuse the frame and not pass it to the CPU.
        ASSERT_EQ(camera.changeMode(mode.of({})), 0);
        ASSERT_FALSE(offloadIsOn());

        clearLog();
        const host::Results results = request.handle(*engine, form);
        EXPECT_EQ(results.status, 1);
        EXPECT_THAT(results.classic(), FieldsAre(_, _, 0, _, _, _, eAF_ASSIST_TYPE_NONE));
        EXPECT_THAT(errors(), ElementsAre(HasSubstr("was extracted before the configuration")));
        // The next pass has to open with the offload on, or its extraction would not be made for
        // the processor.
        host::clearProperty(VPU_PROPERTY("enable"));
    }
}

TEST_F(OffloadTest, AFrameNotedBeforeANewLayoutIsRefusedAsSuchAfterALaterFrameIsHandled)
{
    for (const auto& [mode, form] : {std::pair{kSparse, host::Form::Map},
                                     {kDual, host::Form::Map},
                                     {kSparse, host::Form::Array},
                                     {kDual, host::Form::Array}}) {
        SCOPED_TRACE(mode.name + std::string(form == host::Form::Map ? ", map" : ", array"));
        host::Camera& camera = open(mode.of({}));
        host::Request early = camera.request(camera.capture());
        const uint32_t earlyFrame = camera.frameNumber();
        ASSERT_EQ(early.extract(*engine), 0);
        ASSERT_EQ(camera.changeMode(mode.of({})), 0);
        ASSERT_TRUE(offloadIsOn());
        camera.lens = kLensPath[1]; // the later frame's samples would give another target
        host::Request late = camera.request(camera.capture());
        ASSERT_EQ(late.extract(*engine), 0);
        const host::Results served = late.handle(*engine, form);
        EXPECT_EQ(served.status, 0);
        // The frame number tells the two requests apart: the later one is served under the new
        // layout with a confidence above zero.
        EXPECT_THAT(served.classic(), FieldsAre(earlyFrame + 1, _, testing::Gt(0), _, _, _, _));

        // The buffers hold the later frame's samples, but the early frame's fault is its
        // configuration's.
        clearLog();
        // Handled out of order on purpose. The message must name the early frame and the changed
        // configuration, not complain about samples that have been overwritten.
        const host::Results refused = early.handle(*engine, form);
        EXPECT_EQ(refused.status, 1);
        EXPECT_THAT(refused.classic(), FieldsAre(earlyFrame, _, 0, _, _, _, eAF_ASSIST_TYPE_NONE));
        EXPECT_THAT(errors(),
                    ElementsAre(HasSubstr(zv::format(
                        "#%u was extracted before the configuration changed", earlyFrame))));
    }
}

TEST_F(OffloadTest, LoneTopBottomChannelIsNotOffloaded)
{
    PD_CONFIG_T layout = open(host::smallDual()).sensor().layout();
    DUAL_PD_FORMAT_T format = *zv::listEntries<const DUAL_PD_FORMAT_T>(layout.pVcInfo);
    format.data_type |= 0x10;
    // The list has this one channel only, so there is no second direction to go with it. The
    // layout is accepted, but for the CPU alone.
    const PD_LIST_T<DUAL_PD_FORMAT_T> formats{&format};
    layout.pVcInfo = &formats;
    AF_ASSIST_CAPACITY_T capacity{};
    EXPECT_EQ(engine->setPDBlockInfo(layout, &capacity), 0);
    EXPECT_EQ(capacity.u4Bits, AF_ASSIST_CAPACITY_T::CPU);
}

TEST_F(OffloadTest, SparseDumpsCountDownAtTheAskedLensPosition)
{
    constexpr int kAsked = 450;
    const std::filesystem::path folder = host::hostPath("/data/vendor/pd");
    std::filesystem::create_directories(folder);
    // The value is the number of frames to write, not just a switch.
    host::setProperty(VPU_PROPERTY("dump.enable"), "2");
    host::setProperty("vendor.debug.af_motor.position", std::to_string(kAsked));
    open(kSharedSparse.of({}));
    // Five frames, three of them at the asked position. The first two are passed over, the next
    // two are written and use up the count, and the last is not written.
    for (const int lens : {300, 400, kAsked, kAsked, kAsked}) {
        shootAt(lens);
    }
    Lines frames;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (const std::string name = file.path().filename(); name.starts_with("pd_raw_")) {
            frames.push_back(name);
            // 160 * 240 samples of two bytes, 76800 bytes, with no header.
            EXPECT_EQ(file.file_size(), 160 * 240 * sizeof(uint16_t));
        }
    }
    // The third and fourth frames of the loop appear as files 1 and 2, so the number in the name
    // follows the dumps. The directory is read in no fixed order, hence the unordered comparison.
    EXPECT_THAT(frames, testing::UnorderedElementsAre("pd_raw_000001_dac450_w160_h240.raw",
                                                      "pd_raw_000002_dac450_w160_h240.raw"));
}

} // namespace
