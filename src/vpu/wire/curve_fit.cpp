#include "vpu/wire/curve_fit.h"

#include "focus/curve.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wire {
namespace {

constexpr int kParabolaPoints = 3;

/// In the curve's own units.
std::optional<CurveFit> fitAround(std::span<const float> curve, int peak, int offset,
                                  int halfWindow)
{
    const int length = static_cast<int>(curve.size());
    if (peak < 0 || peak >= length || length < kParabolaPoints) {
        return std::nullopt;
    }
    const focus::CurveShape shape = focus::describeCurve(curve, peak, std::max(halfWindow, 1));
    // A caller's peak need not be the highest value: the walk stops at once where the curve rises.
    const float sideMin = focus::sideMinimum(curve, peak, focus::FirstStep::Downhill);
    return CurveFit{.pd = focus::refinePeak(curve, peak, offset, calSubPixelPeak),
                    .peak = curve[peak],
                    .strength = shape.curvature,
                    .sideMin = sideMin,
                    .range = curve[peak] - sideMin,
                    .maxima = shape.peakCount};
}

} // namespace

std::optional<CurveFit> fitCurve(std::span<const uint32_t> curve, int searchMin, int halfWindow)
{
    const auto highest = std::ranges::max_element(curve);
    if (highest == curve.end() || *highest == 0 || *highest > kCurveLimit) {
        return std::nullopt;
    }
    std::vector<float> scores(curve.size());
    std::ranges::transform(curve, scores.begin(), [](float value) { return value / kCurveOne; });
    auto fit = fitAround(scores, static_cast<int>(highest - curve.begin()), searchMin, halfWindow);
    if (fit) {
        fit->peak = std::min(fit->peak, 1.0F);
    }
    return fit;
}

std::optional<NccFit> fitSums(MEM_INFO_ROI& block, int disparities, int searchMin, int halfWindow)
{
    NccFit fit;
    int highest = -1;
    int lowest = -1;
    if (disparities < 0 || disparities > kMaxDisparities ||
        !CalNCCSum(disparities, &block, fit.curve.data(), &highest, &lowest, &fit.gradient)) {
        return std::nullopt;
    }
    const auto curve = std::span(fit.curve).first(disparities);
    const auto figures = fitAround(curve, highest, searchMin, halfWindow);
    // Sums that no samples could have given can overflow the arithmetic.
    if (!figures || lowest < 0 ||
        !std::isfinite(figures->pd + figures->strength + figures->range)) {
        return std::nullopt;
    }
    static_cast<CurveFit&>(fit) = *figures;
    return fit;
}

} // namespace wire

template <class T>
bool CalPDResult(T* curve, int peak, int other, int n, int offset, int halfWindow, float* subPixel,
                 float* sideMin, float* strength, float* range, int* maxima)
{
    const std::vector<float> scores(curve, curve + std::max(n, 0));
    const auto fit = wire::fitAround(scores, peak, offset, halfWindow);
    if (!fit || other < 0) {
        return false;
    }
    *subPixel = fit->pd;
    *sideMin = fit->sideMin;
    *strength = fit->strength;
    *range = fit->range;
    *maxima = fit->maxima;
    return true;
}

template bool CalPDResult(float*, int, int, int, int, int, float*, float*, float*, float*, int*);
template bool CalPDResult(unsigned int*, int, int, int, int, int, float*, float*, float*, float*,
                          int*);
