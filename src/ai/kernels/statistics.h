// Statistics of the newest values of a window's history, and the overlap by which faces are
// followed. A count above a vector's size means the whole vector; a negative count means none.
//
// The exported forms take plain pointers and references, as their callers declare them, and only
// read through them: each forwards to a form of const views, which the library's own code calls.
#pragma once

#include <zorvane/export.h>

#include <cstdint>
#include <vector>

namespace AIAFUtils {

struct Rect_T {
    int32_t x, y, w, h;
};

/// Mean and population spread of the first `n` values; both 0 without values.
ZORVANE_API void GetMeanStd(int n, float* data, float& mean, float& std);
ZORVANE_API void GetMeanStd(int n, std::vector<float>& data, float& mean, float& std);
void GetMeanStd(int n, const float* data, float& mean, float& std);

/// Median of the first `n` values, the upper one of an even count; 0 without values.
ZORVANE_API float GetMedian(int n, float* data);
ZORVANE_API float GetMedian(int n, std::vector<float>& data);
float GetMedian(int n, const float* data);

/// Intersection over union, 0 to 1.
ZORVANE_API float GetIOU(Rect_T& a, Rect_T& b);
float GetIOU(const Rect_T& a, const Rect_T& b);

} // namespace AIAFUtils
