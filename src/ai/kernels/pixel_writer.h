// The last step of every floating-point model input: integer sums of the two phases become
// normalised, interleaved pixels.
#pragma once

#include <cstdint>

namespace ai {

/// Pixels that a kernel computes on its stack before it writes them; a multiple of 4.
inline constexpr int kPixelBatch = 256;

/// Writes sum x scale + offset, each step rounded to single precision. T is float or Half.
template <class T>
struct PixelWriter {
    T* next;
    int channels;
    float scale;
    float offset;

    /// Whether channels 2 and 3 of a four-channel pixel may be set to 0, which is faster than
    /// stepping over them.
    bool clearSpare = true;

    /// Sum is uint16_t or int32_t.
    template <class Sum>
    void write(const Sum* first, const Sum* second, int count);
};

} // namespace ai
