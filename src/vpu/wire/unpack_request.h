// The request that has the processor unpack a dual-pixel frame into 16-bit planes, merging its two
// exposures on the way. Its settings are a descriptor's head with a few fields filled.
#pragma once

#include "vpu/wire/descriptor.h"

namespace wire {

/// Its buffers, besides kPortSettings and kPortResult.
enum UnpackPort : uint32_t {
    kPortUnpackedLR = 1,
    kPortUnpackedTB = 4,
    kPortNormalLR = 5,
    kPortNormalTB = 6,
    kPortShortLR = 7,
    kPortShortTB = 8,
};

struct UnpackRequest {
    uint32_t magic = kMagic;
    uint32_t reserved0[2] = {};
    uint32_t bytes = kHeadBytes;
    uint32_t flags = kFlagUnpack;
    uint32_t checksum = 0;
    uint32_t orientation = 0; ///< ePDWIN_ORIENTATION_T
    Geometry geometry{};
    uint8_t reserved1[22] = {};
    uint16_t saturationLevel = 0; ///< raw units
    uint8_t reserved2[40] = {};
    float mergeThreshold = 0; ///< saturated share from which the two exposures are averaged
    uint8_t reserved3[56] = {};
};

static_assert(sizeof(UnpackRequest) == kHeadBytes && offsetof(UnpackRequest, bytes) == 12);
static_assert(offsetof(UnpackRequest, orientation) == 24 &&
              offsetof(UnpackRequest, geometry) == 28);
static_assert(offsetof(UnpackRequest, saturationLevel) == 102);
static_assert(offsetof(UnpackRequest, mergeThreshold) == 144);

/// The least size of its result buffer.
inline constexpr size_t kUnpackResultBytes = 1024;

/// The start of the result buffer. With a version of 0 it holds an ErrorRecord instead.
struct UnpackResult {
    uint32_t version;     ///< of the processor's program
    uint32_t saturatedLR; ///< samples
    uint32_t saturatedTB;
};

} // namespace wire
