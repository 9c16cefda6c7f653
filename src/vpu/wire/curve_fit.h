// From a correlation curve, the processor's own or one made of its sums, to a disparity and the
// figures that its confidence rests on.
#pragma once

#include "vpu/wire/descriptor.h"
#include "vpu/wire/ncc_sums.h"

#include <array>
#include <optional>
#include <span>

/// Evaluates `n` values around index `peak`; entry 0 is the disparity `offset`. Exists for float
/// and unsigned int, and leaves the figures in the curve's units. False when `peak` or `other` (the
/// minimum's index) is negative, or the curve is too short for them or for a parabola.
template <class T>
ZORVANE_API bool CalPDResult(T* curve, int peak, int other, int n, int offset, int halfWindow,
                             float* subPixel, float* sideMin, float* strength, float* range,
                             int* maxima);

namespace wire {

/// A perfect match on the processor's curves, and the most that its rounding can make of one.
inline constexpr uint32_t kCurveOne = 0x10000;
inline constexpr uint32_t kCurveLimit = 0x10042;

/// The figures of CalPDResult, with 1 for a perfect match.
struct CurveFit {
    float pd = 0;       ///< raw pixels, as the buffers lie
    float peak = 0;     ///< the highest value
    float strength = 0; ///< the peak above the mean of its neighbours
    float sideMin = 0;  ///< the lower of the valleys beside the peak
    float range = 0;    ///< the peak above that
    int maxima = 0;
};

/// Fits a curve of the processor, whose entry 0 is the disparity `searchMin`; `peak` is limited to
/// 1. Nothing when the highest value is 0, or above kCurveLimit.
std::optional<CurveFit> fitCurve(std::span<const uint32_t> curve, int searchMin, int halfWindow);

struct NccFit : CurveFit {
    int gradient = 0; ///< mean x 16
    std::array<float, kMaxDisparities> curve{};
};

/// CalNCCSum, then CalPDResult; nothing when either fails.
std::optional<NccFit> fitSums(MEM_INFO_ROI& block, int disparities, int searchMin, int halfWindow);

} // namespace wire
