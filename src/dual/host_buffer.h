// The PD buffer that a caller can hand over in place of the channels. It holds one direction.
#pragma once

#include "common/plane.h"

#include <zorvane/records.h>

#include <cstdint>

namespace dual {

enum HostFormat : int32_t {
    kInterleaved = 0, ///< 16-bit pairs
    kPlanar = 1,      ///< two 16-bit planes
    kRaw10 = 2,
    kRaw10Alt = 3,
    kPairPerGroup = 4, ///< RAW10 with half of every group unused, and no padding
};

struct HostBuffer {
    const void* data;
    DUAL_PD_FORMAT_T format;
    int width; ///< PD samples
    int height;

    /// Copies `block` into two planes of its size. False, with an error line and nothing written,
    /// for an unknown format or a block that the buffer does not hold.
    bool extract(const PD_AREA_T& block, uint16_t* left, uint16_t* right) const;

    /// Writes the dumps that the settings ask for: the buffer, and what was extracted from it.
    void dump(const PD_AREA_T& block, const uint16_t* left, const uint16_t* right) const;
};

} // namespace dual
