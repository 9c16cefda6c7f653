// Rates every pixel of an image from 0 to 100 by how much there is to focus on along its row.
//
// Only channel 0 is read. `stride` counts pixels, in the source and in the map alike. Two columns
// on each side lack neighbours and are 0. `mean` receives the image's mean on the scale 0 to 255.
// At the end the map is thinned in place to every dx-th column and dy-th row, with the stride
// `stride / dx`, and the rest of it is cleared.
#pragma once

#include <zorvane/export.h>

#include <cstdint>

namespace AIAFUtils {

/// The gradient against the image's mean. A `gate` below 5 clears the map and leaves `mean` alone.
ZORVANE_API void GetConfMapU8toU8(uint8_t* src, uint8_t* dst, int h, int w, int channels,
                                  int stride, int& mean, float gate, int dx, int dy);

/// The same for float or _Float16 samples from -1 to 1.
template <class T>
ZORVANE_API void GetConfMapFPtoU8(T* src, uint8_t* dst, int h, int w, int channels, int stride,
                                  int& mean, float gate, int dx, int dy);

/// How little of the signal lies in the upper half of the band, where noise does. Odd rows repeat
/// the row above, and there is no gate.
template <class T>
ZORVANE_API void GetConfSNRMapFPtoU8(T* src, uint8_t* dst, int h, int w, int channels, int stride,
                                     int& mean, float gate, int dx, int dy);

/// Sums weight x (sample - offset) and the weights over a rectangle; without `weights` each is 1.
/// `pixel` and the strides count bytes.
ZORVANE_API bool WeightAvg(int x, int y, int w, int h, int stride, int pixel, uint8_t* image,
                           int offset, uint8_t* weights, int weightStride, int& sum, int& weightSum,
                           bool unused);

} // namespace AIAFUtils
