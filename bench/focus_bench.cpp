// The hot loops of the CPU engines, each on what the reference frame gives it: one window's plane,
// or the whole frame.
#include "bench/muted_output.h"
#include "bench/samples.h"
#include "common/profiler.h"
#include "focus/bilinear_upsample.h"
#include "focus/blend.h"
#include "focus/correlation.h"
#include "focus/curve.h"
#include "focus/gain.h"
#include "focus/gradient.h"
#include "focus/raw10.h"
#include "focus/rows.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench;

constexpr int kColumns = 32;
constexpr int kRows = 24;
constexpr int kGroupSize = 2;
constexpr int kGroups = kRows / kGroupSize;
constexpr int kFactor = 8;
constexpr int kPixels = kColumns * kFactor;

template <class Step>
void repeat(benchmark::State& state, Step step)
{
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
}

focus::CorrelationSums correlateWindow(const std::vector<uint32_t>& plane)
{
    const zv::Plane<const uint32_t> rows{plane.data(), kPixels, kGroups};
    return focus::correlateWindow(rows, rows, focus::kCentredShifts, kPixels - focus::kSearchSpan);
}

/// Two rows of 10 bits add up to 11; separate planes hold 16.
void windowCorrelation(benchmark::State& state)
{
    const auto plane = noise<uint32_t>(kPixels * kGroups, static_cast<int>(state.range(0)));
    repeat(state, [&] { benchmark::DoNotOptimize(correlateWindow(plane)); });
}

void windowScoreCurve(benchmark::State& state)
{
    const focus::CorrelationSums sums = correlateWindow(noise<uint32_t>(kPixels * kGroups));
    repeat(state, [&] { benchmark::DoNotOptimize(focus::scoreCurve(sums)); });
}

void windowRowSums(benchmark::State& state)
{
    const auto plane = noise<uint16_t>(kPixels * kRows);
    repeat(state, [&] {
        benchmark::DoNotOptimize(
            focus::sumRowGroups<uint32_t>({plane.data(), kPixels, kRows}, kGroupSize));
    });
}

void windowUpsampling(benchmark::State& state)
{
    const auto in = noise<uint32_t>(kColumns * kGroups);
    std::vector<uint32_t> out(in.size() * kFactor);
    repeat(state, [&] {
        focus::upsampleRows({in.data(), kColumns, kGroups}, kFactor,
                            {out.data(), kPixels, kGroups});
    });
}

template <class Dst = uint16_t>
using Upsampler = NS3A::PdUtils::BilinearUpsample<uint16_t, Dst>;

/// A table for PD pixels at columns 3 and `second` of a pitch of 16; 11 on the reference sensor.
template <class Dst = uint16_t>
std::unique_ptr<Upsampler<Dst>> patternTable(int second)
{
    const bench::MutedOutput muted;
    auto table = std::make_unique<Upsampler<Dst>>();
    int columns[] = {3, second};
    table->initRepeatedPattern(16, 2, 1, columns, 4);
    return table;
}

/// The rows of a window, each by its row type's table, as the sparse engine stretches them.
void windowTableUpsampling(benchmark::State& state)
{
    const auto table = patternTable(static_cast<int>(state.range(0)));
    auto in = noise<uint16_t>(kColumns * kGroups);
    std::vector<uint16_t> out(kPixels * kGroups);
    repeat(state, [&] {
        for (int row = 0; row < kGroups; ++row) {
            uint16_t* src = &in[row * kColumns];
            uint16_t* dst = &out[row * kPixels];
            table->UpsampleXOnlyIntCh1(kColumns, kPixels, &src, &dst);
        }
    });
}

/// The pair kernels, over a window's rows from both planes into pixels of `Channels` channels,
/// by a table that spreads 32 samples over 256 outputs.
template <int Channels, class Channel, class Kernel>
void windowPairUpsampling(benchmark::State& state, Kernel kernel)
{
    Upsampler<Channel> table;
    table.init(kColumns + 1, kPixels, 4);
    auto left = noise<uint16_t>(kColumns * kGroups + 8);
    auto right = noise<uint16_t>(kColumns * kGroups + 8);
    std::vector<Channel> out(kPixels * kGroups * Channels);
    repeat(state, [&] {
        for (int row = 0; row < kGroups; ++row) {
            uint16_t* srcA = &left[row * kColumns];
            uint16_t* srcB = &right[row * kColumns];
            Channel* dst = &out[row * kPixels * Channels];
            (table.*kernel)(kColumns + 8, kPixels, Channels, 1.0F / 4096, 0.5F, &srcA, &srcB, &dst,
                            nullptr);
        }
    });
}

void windowPairUpsamplingFP16Ch4(benchmark::State& state)
{
    windowPairUpsampling<4, _Float16>(state, &Upsampler<_Float16>::UpsampleXOnlyFP16Ch4);
}

void windowPairUpsamplingFP32Ch2(benchmark::State& state)
{
    windowPairUpsampling<2, float>(state, &Upsampler<float>::UpsampleXOnlyFP32Ch2);
}

void windowPairUpsamplingFPCh2CPU(benchmark::State& state)
{
    windowPairUpsampling<2, uint16_t>(state, &Upsampler<uint16_t>::UpsampleXOnlyFPCh2CPU);
}

void windowGain(benchmark::State& state)
{
    auto plane = noise<uint16_t>(kColumns * kRows);
    const std::vector<uint16_t> gains(plane.size(), 1 << focus::kSparseGainBits);
    repeat(state, [&] {
        focus::applyGain({gains.data(), kColumns, kRows}, focus::fullScale(kSampleBits),
                         {plane.data(), kColumns, kRows});
    });
}

void windowGradient(benchmark::State& state)
{
    const auto plane = noise<uint16_t>(kColumns * kRows);
    std::vector<uint16_t> map(plane.size());
    repeat(state, [&] {
        benchmark::DoNotOptimize(focus::deviationGradient({plane.data(), kColumns, kRows}, {}, 1,
                                                          {map.data(), kColumns, kRows}));
    });
}

void raw10Unpacking(benchmark::State& state)
{
    constexpr int kStride = focus::raw10Bytes(kPlaneWidth);
    const auto packed = noise<uint8_t>(kStride * kPlaneHeight);
    std::vector<uint16_t> planes(kFrameSamples);
    repeat(state, [&] {
        focus::unpackRaw10(packed.data(), kStride, {planes.data(), kPlaneWidth, kPlaneHeight},
                           {&planes[kFrameSamples / 2], kPlaneWidth, kPlaneHeight});
    });
}

/// Both exposures are averaged, however few samples clip.
void exposureBlend(benchmark::State& state)
{
    const auto incoming = noise<uint16_t>(kFrameSamples);
    auto kept = incoming;
    const focus::MergeRule rule{focus::fullScale(kSampleBits), 0, false};
    repeat(state, [&] { focus::mergeExposures(incoming, kept, rule); });
}

/// At the strength that reads all three frames.
void temporalBlend(benchmark::State& state)
{
    const auto older = noise<uint16_t>(kFrameSamples);
    const auto previous = older;
    auto current = older;
    const focus::RecentFrames frames{older.data(), previous.data(), current.data(), older.size()};
    const zv::Log log{"bench"};
    repeat(state,
           [&] { focus::blendFrames(3200, {800, 1600, 3200}, frames, current.data(), log); });
}

/// One step of an engine's profiler, which records at every log level: a reference frame records
/// twelve per window on the sparse engine and two on the dual one.
void profiledStep(benchmark::State& state)
{
    zv::TimeProfiler profiler("bench");
    repeat(state, [&] { const zv::ProfiledSection step(&profiler, "step", 1); });
}

BENCHMARK(windowCorrelation)->ArgName("bits")->Arg(11)->Arg(16);
BENCHMARK(windowScoreCurve);
BENCHMARK(windowRowSums);
BENCHMARK(windowUpsampling);
BENCHMARK(windowTableUpsampling)->ArgName("second")->Arg(11)->Arg(13);
BENCHMARK(windowPairUpsamplingFP16Ch4);
BENCHMARK(windowPairUpsamplingFP32Ch2);
BENCHMARK(windowPairUpsamplingFPCh2CPU);
BENCHMARK(windowGain);
BENCHMARK(windowGradient);
BENCHMARK(raw10Unpacking);
BENCHMARK(exposureBlend);
BENCHMARK(temporalBlend);
BENCHMARK(profiledStep);

} // namespace
