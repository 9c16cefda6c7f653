// Making a model's input, which happens on the caller's thread in every frame.
#include "ai/kernels/downscale.h"
#include "bench/samples.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace AIAFUtils;
using namespace bench;

constexpr int kChannels = 4;

/// A `w` x `h` region into a four-channel half-precision input of the size in the arguments.
void modelInput(benchmark::State& state, int w, int h, BorderType border)
{
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    std::vector<uint16_t> planes = noise<uint16_t>(kFrameSamples);
    std::vector<_Float16> input(width * height * kChannels);
    int offset = 0;
    float scale = 0;
    for (auto _ : state) {
        if (!DownscalePow2<_Float16>(
                w, h, kPlaneWidth, PLACEMENT_ORDER_1 | PLACEMENT_PLANAR | PLACEMENT_UNPACKED16,
                planes.data(), planes.data() + planes.size() / 2, width, height,
                PLACEMENT_ORDER_0 | PLACEMENT_INTERLEAVED | PLACEMENT_4CH, input.data(), nullptr,
                offset, offset, scale, scale, border, kSampleBits, 0)) {
            state.SkipWithError("DownscalePow2 refused");
            break;
        }
        benchmark::ClobberMemory();
    }
}

/// The yardstick: copies as many bytes as the whole planes and the input hold together.
void modelInputMemcpy(benchmark::State& state)
{
    const size_t bytes = kFrameSamples * sizeof(uint16_t) +
                         state.range(0) * state.range(1) * kChannels * sizeof(_Float16);
    const std::vector<char> from(bytes, 1);
    std::vector<char> to(bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memcpy(to.data(), from.data(), bytes));
        benchmark::ClobberMemory();
    }
}

void fullFieldSizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Args({512, 192})->Args({512, 384});
}

BENCHMARK_CAPTURE(modelInput, fullField, kPlaneWidth, kPlaneHeight, BORDER_PADDING_X_ONLY)
    ->Apply(fullFieldSizes);
BENCHMARK(modelInputMemcpy)->Apply(fullFieldSizes);
BENCHMARK_CAPTURE(modelInput, enlargedRegion, 200, 150, BORDER_RESIZE_LUT)->Args({256, 160});
BENCHMARK_CAPTURE(modelInput, shrunkRegion, kPlaneWidth, kPlaneHeight, BORDER_RESIZE_LUT)
    ->Args({256, 160});

} // namespace
