// Where the two phases of a dual-pixel channel go. One buffer holds both as 16-bit planes: the left
// phase in its upper half, the right phase in its lower half.
#pragma once

#include "common/plane.h"

#include <cstdint>
#include <cstring>

namespace focus {

/// The two planes in the order in which the channel sends their phases.
struct PhasePlanes {
    zv::Plane<uint16_t> first;
    zv::Plane<uint16_t> second;
};

/// `width` x `height` samples of each half of `buffer`. The right phase is sent first, unless the
/// readout is `reversed` on the channel's axis.
inline PhasePlanes phasePlanes(zv::Plane<uint16_t> buffer, int width, int height, bool reversed)
{
    const auto left = buffer.crop(0, 0, width, height);
    const auto right = buffer.crop(0, buffer.height / 2, width, height);
    return reversed ? PhasePlanes{left, right} : PhasePlanes{right, left};
}

/// Reads a channel that sends one whole plane after the other. Its rows, `stride` bytes apart, need
/// not be aligned.
inline void copySeparatePlanes(const uint8_t* rows, ptrdiff_t stride, const PhasePlanes& to)
{
    ptrdiff_t offset = 0;
    for (const zv::Plane<uint16_t>& plane : {to.first, to.second}) {
        for (int y = 0; y < plane.height; ++y, offset += stride) {
            std::memcpy(plane[y], rows + offset, plane.row(y).size_bytes());
        }
    }
}

} // namespace focus
