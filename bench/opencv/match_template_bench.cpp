// The yardstick for a reference frame: what OpenCV takes, on one thread, for the correlation alone.
// Its planes are ready: extracted, summed, interpolated and in floating point.
#include "bench/samples.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kWindows = 36;
constexpr int kWidth = 256;
constexpr int kHeight = 12;
constexpr int kSearchSpan = 40;

void matchTemplate(benchmark::State& state)
{
    cv::setNumThreads(1);
    auto samples = bench::noise<float>(kWindows * kWidth * kHeight);
    std::vector<std::pair<cv::Mat, cv::Mat>> windows;
    for (size_t first = 0; first < samples.size(); first += size_t{kWidth} * kHeight) {
        const cv::Mat image(kHeight, kWidth, CV_32F, &samples[first]);
        windows.emplace_back(image,
                             image.colRange(kSearchSpan / 2, kWidth - kSearchSpan / 2).clone());
    }

    cv::Mat scores;
    for (auto _ : state) {
        for (const auto& [image, pattern] : windows) {
            cv::matchTemplate(image, pattern, scores, cv::TM_CCOEFF_NORMED);
        }
    }
}

BENCHMARK(matchTemplate)->Name("frame/opencv");

} // namespace
