// Whole frames as a camera hands them to libzorvane.so: extraction and handling, on the CPU. A
// frame is rendered once and replayed under new frame numbers.
#include "bench/muted_output.h"
#include "host/camera/camera.h"
#include "host/control.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace {

using host::Camera;
using host::Form;

constexpr int kLensDac = 410;
constexpr int kSubjectDac = 520;
constexpr int kWallDac = 380;

/// What a window must reach for its time to count: a window that gives up early is a fast one.
constexpr int kMinConfidence = 50;
constexpr int kMaxMissDac = 20;

Camera openCamera(const host::SensorMode& mode)
{
    host::setProperty("vendor.debug.pd.vpu.enable", "0");
    const bool sparse = std::holds_alternative<host::SparseMode>(mode);
    return {*NS3A::IAfAssist::createInstance(eSensorDev_Main,
                                             sparse ? ePD_SENSOR_SPARSE : ePD_SENSOR_DUAL),
            mode};
}

bool configure(Camera& camera)
{
    const bench::MutedOutput muted;
    return camera.configure() == 0;
}

bool findsSubject(const host::Results& results)
{
    return std::ranges::all_of(results.outputs.at(eAF_ASSIST_TYPE_PD), [](const auto& window) {
        return window.i4Confidence >= kMinConfidence &&
               std::abs(window.i4FocusDac - kSubjectDac) <= kMaxMissDac;
    });
}

/// Times the camera's frame. The row is an error unless the last results find the subject.
void replay(benchmark::State& state, Camera& camera, Form handling)
{
    if (!configure(camera)) {
        return state.SkipWithError("the engine refused the sensor");
    }
    camera.lens = kLensDac;
    const host::Frame& frame = camera.capture();
    host::Results results;
    for (auto _ : state) {
        results = camera.run(frame, Form::Map, handling);
    }
    if (results.status != 0 || !findsSubject(results)) {
        state.SkipWithError("wrong or unsure results");
    }
}

void replayWall(benchmark::State& state, const host::SensorMode& mode, host::Point windowSize)
{
    Camera camera = openCamera(mode);
    camera.scene = host::wall(kSubjectDac);
    camera.windows = camera.sensor().windowGrid(6, 6, windowSize);
    replay(state, camera, Form::Map);
}

/// Raw pixels: 32 x 24 PD samples on either sensor.
constexpr host::Point kReferenceWindow{256, 192};

/// The reference frame: 36 windows, two rows per group, interpolated by 8.
void frame(benchmark::State& state, const host::SensorMode& mode)
{
    replayWall(state, mode, kReferenceWindow);
}

/// The same with the windows' width and height multiplied by the arguments. Time is linear in the
/// area when the BigO row's RMS is small.
void frameByArea(benchmark::State& state, const host::SensorMode& mode)
{
    const auto across = static_cast<int>(state.range(0));
    const auto down = static_cast<int>(state.range(1));
    replayWall(state, mode, {across * kReferenceWindow.x, down * kReferenceWindow.y});
    state.SetComplexityN(int64_t{across} * down);
}

/// One window of 160 x 96 samples in 8 x 8 cells, over a subject in front of a wall. The wall
/// fills most of it, so only the analysis of its layers finds the subject.
void multiDepth(benchmark::State& state, const host::SensorMode& mode)
{
    Camera camera = openCamera(mode);
    camera.scene = host::twoDepths(kWallDac, kSubjectDac, host::centre(0.16F));
    camera.windows = {camera.sensor().window(host::centre(0.33F), eAF_ROI_TYPE_MULTI_DEPTH)};
    replay(state, camera, Form::Single);
}

/// The reference sparse sensor with PD pixels that do not follow the regular pattern.
host::SparseMode sparsePattern(host::SparsePattern pattern)
{
    host::SparseMode mode;
    mode.pattern = pattern;
    return mode;
}

void windowSizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"across", "down"})->Args({1, 1})->Args({2, 1})->Args({2, 2});
    benchmark->Args({4, 2})->Args({4, 4})->Complexity(benchmark::oN);
}

BENCHMARK_CAPTURE(frame, sparse, host::SparseMode{});
BENCHMARK_CAPTURE(frame, sparseStaggered, sparsePattern(host::SparsePattern::Staggered));
BENCHMARK_CAPTURE(frame, sparseUneven, sparsePattern(host::SparsePattern::Uneven));
BENCHMARK_CAPTURE(frame, dual, host::DualMode{});
BENCHMARK_CAPTURE(multiDepth, sparse, host::SparseMode{});
BENCHMARK_CAPTURE(multiDepth, dual, host::DualMode{});
BENCHMARK_CAPTURE(frameByArea, sparse, host::SparseMode{})->Apply(windowSizes);
BENCHMARK_CAPTURE(frameByArea, dual, host::DualMode{})->Apply(windowSizes);

} // namespace
