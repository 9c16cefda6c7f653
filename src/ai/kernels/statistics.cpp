/*
 * Computes mean, spread, median and the overlap ratio of rectangles. The vector forms cap the
 * count at the vector's size and, like the plain pointer forms, end in the const forms, where the
 * arithmetic is. Nothing is kept between calls, and the input values are left as they were.
 */
#include "ai/kernels/statistics.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace AIAFUtils {
namespace {

/// Keeps the overlap of two empty rectangles finite.
constexpr double kLeastUnion = 0.1;

int countWithin(int n, const std::vector<float>& data)
{
    return static_cast<int>(std::min<ptrdiff_t>(n, std::ssize(data)));
}

float overlap(int64_t startA, int lengthA, int64_t startB, int lengthB)
{
    // Edges are added and compared in 64 bits, so a start plus length near the 32-bit limit does
    // not wrap. Rectangles that lie apart give a negative span, which becomes 0.
    const auto start = static_cast<float>(std::max(startA, startB));
    const auto end = static_cast<float>(std::min(startA + lengthA, startB + lengthB));
    return std::max(end - start, 0.0F);
}

} // namespace

void GetMeanStd(int n, const float* data, float& mean, float& std)
{
    mean = std = 0;
    if (n < 1) {
        return;
    }
    float sum = 0;
    float squares = 0;
    for (const float value : std::span(data, n)) {
        sum += value;
        squares += value * value;
    }
    // Values 1 and 3 give a sum of 4 and squares of 10: the mean is 2 and the variance 10 / 2 - 4
    // = 1.
    const auto count = static_cast<float>(n);
    mean = sum / count;
    if (n > 1) {
        // Rounding can take the variance of equal values below 0.
        std = std::sqrt(std::max(squares / count - mean * mean, 0.0F));
    }
}

void GetMeanStd(int n, float* data, float& mean, float& std)
{
    GetMeanStd(n, static_cast<const float*>(data), mean, std);
}

void GetMeanStd(int n, std::vector<float>& data, float& mean, float& std)
{
    GetMeanStd(countWithin(n, data), std::as_const(data).data(), mean, std);
}

float GetMedian(int n, const float* data)
{
    if (n < 1) {
        return 0;
    }
    // nth_element reorders its range, so it works on a copy.
    std::vector<float> values(data, data + n);
    const auto middle = values.begin() + n / 2;
    // With a plain < a NaN would break the strict ordering that nth_element requires; weak_order
    // ranks NaNs too.
    std::ranges::nth_element(values, middle,
                             [](float a, float b) { return std::weak_order(a, b) < 0; });
    return *middle;
}

float GetMedian(int n, float* data)
{
    return GetMedian(n, static_cast<const float*>(data));
}

float GetMedian(int n, std::vector<float>& data)
{
    return GetMedian(countWithin(n, data), std::as_const(data).data());
}

float GetIOU(const Rect_T& a, const Rect_T& b)
{
    // Two 10 x 10 squares shifted by 5 along x share 50 of a union of 200 - 50, which gives 0.333.
    const float intersection = overlap(a.x, a.w, b.x, b.w) * overlap(a.y, a.h, b.y, b.h);
    const auto areas =
        static_cast<float>(static_cast<double>(a.w) * a.h + static_cast<double>(b.w) * b.h);
    return static_cast<float>(intersection / std::max<double>(areas - intersection, kLeastUnion));
}

float GetIOU(Rect_T& a, Rect_T& b)
{
    return GetIOU(std::as_const(a), std::as_const(b));
}

} // namespace AIAFUtils
