// What the downscaling kernels share: finding the two phases in a source, and padding a row.
#pragma once

#include "ai/kernels/placement.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ai {

/// The samples that feed channel 0 and channel 1.
template <class S>
struct Phases {
    const S* first;
    const S* second;
    ptrdiff_t stride;

    Phases row(ptrdiff_t y) const { return {first + y * stride, second + y * stride, stride}; }
    Phases inOrder(bool keep) const { return keep ? *this : Phases{second, first, stride}; }
};

/// Phases A and B of a planar source; without `ptrR`, plane B follows plane A.
inline Phases<uint16_t> planarPhases(const uint16_t* ptrL, const uint16_t* ptrR, int stride,
                                     int height)
{
    return {ptrL, ptrR ? ptrR : ptrL + ptrdiff_t{stride} * height, stride};
}

/// Repeats the first `period` elements of `data` until there are `size`.
template <class T>
void repeat(T* data, ptrdiff_t period, ptrdiff_t size)
{
    for (ptrdiff_t done = period; done < size; done *= 2) {
        std::memcpy(data + done, data, std::min(done, size - done) * sizeof(T));
    }
}

/// Fills a row of `width` pixels, of which `filled` (at least 1) are there, with the last of them.
template <class T>
void padRight(T* row, ptrdiff_t filled, ptrdiff_t width, int channels)
{
    repeat(row + (filled - 1) * channels, channels, (width - filled + 1) * channels);
}

} // namespace ai
