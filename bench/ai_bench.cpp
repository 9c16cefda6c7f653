// The AI's extraction, with the worker idle and with a worker that has yet to start the task that
// the last frame queued: the caller's thread must not wait for it.
#include "ai/sparse_engine.h"
#include "bench/muted_output.h"
#include "host/camera/camera.h"
#include "host/control.h"

#include <benchmark/benchmark.h>

#include <semaphore>

namespace {

/// An engine whose worker, once held, starts no task until it is let go: a scheduler that keeps
/// the worker waiting behind the caller's thread.
class LateWorker : public NS3A::AIAfAssistAlgoSparse {
public:
    LateWorker() : AIAfAssistAlgoSparse(eSensorDev_Main) {}

    using AIAfAssistAlgoSparse::handleAllAFS;
    int handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out) override
    {
        if (isHeld) {
            m_start.acquire();
        }
        return AIAfAssistAlgoSparse::handleAllAFS(n, in, out);
    }

    void letGo()
    {
        isHeld = false;
        m_start.release();
    }

    bool isHeld = false; ///< set while no task is pending

private:
    std::binary_semaphore m_start{0};
};

/// Times extractAllAFS of the AI alone, on the reference sparse frame's 36 windows.
void aiExtraction(benchmark::State& state, bool late)
{
    host::setProperty("vendor.debug.pd.vpu.enable", "0");
    host::setProperty(AI_PROPERTY("max_wait_ms"), "0");
    LateWorker engine;
    host::Camera camera(engine, host::SparseMode{});
    camera.windows = camera.sensor().windowGrid(6, 6, {256, 192});
    for (PD_AREA_T& window : camera.windows) {
        window.i4Type = eAF_ROI_TYPE_DETAIL; // the AI's centre model serves these
    }
    camera.keys = {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_AI};
    {
        const bench::MutedOutput muted;
        if (camera.configure() != 0) {
            return state.SkipWithError("the engine refused the sensor");
        }
    }
    const host::Frame& frame = camera.capture();
    engine.isHeld = late;
    if (camera.run(frame).status != 0) { // queues a task, which a late worker has yet to start
        engine.letGo();
        return state.SkipWithError("the first frame failed");
    }

    camera.keys = {eAF_ASSIST_TYPE_AI};
    int status = 0;
    for (auto _ : state) {
        host::Request request = camera.request(frame);
        status |= request.extract(engine);
    }
    engine.letGo();
    if (status != 0) {
        state.SkipWithError("an extraction failed");
    }
}

BENCHMARK_CAPTURE(aiExtraction, idleWorker, false)->UseRealTime();
BENCHMARK_CAPTURE(aiExtraction, lateWorker, true)->UseRealTime();

} // namespace
