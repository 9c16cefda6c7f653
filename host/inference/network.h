// The model blob that the stand-ins exchange. No trained network exists on the host, so a "network"
// is the shape of its tensors and the parameters of a local-correlation estimator (estimator.h).
#pragma once

#include "platform/models.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

struct Network {
    static constexpr uint32_t kMagic = 0x4E56'5A31;
    static constexpr int kInputChannels = 2;
    static constexpr int kPaddedChannels = 4;

    /// Input pixels along each side of a cell; a cell gets one estimate.
    static constexpr int kCell = 4;

    /// An 8-bit output counts in these steps, and its disparity from this offset.
    static constexpr float kByteStep = 1.0F / 16;
    static constexpr int kByteOffset = 128;

    uint32_t magic = kMagic;
    AI_PDAF_BUFFER_TYPE type = AI_PDAF_BUFFER_UNKNOWN;
    int32_t width = 0;          ///< of the input, in whole cells
    int32_t height = 0;         ///< likewise
    int32_t outputStep = 0;     ///< input pixels per output pixel: 1 or kCell
    int32_t outputChannels = 0; ///< 1, or 3 with an uncertainty
    int32_t maxShift = 0;       ///< input pixels searched on either side
    int32_t windowRadius = 0;   ///< cells that are matched on each side of a cell

    /// Takes brightness and pixel noise out of a row.
    std::array<float, 7> bandPass{-0.1F, -0.2F, -0.2F, 0, 0.2F, 0.2F, 0.1F};

    /// Noise that is always assumed, in units of the input's -1 to 1.
    float noiseFloor = 0.0005F;

    /// The best shift's cost, as a share of the mean cost, from which nothing counts as matched.
    float worstMatch = 0.5F;

    /// The uncertainty without a match, input pixels.
    float maxUncertainty = 8;

    constexpr int outputWidth() const { return width / outputStep; }
    constexpr int outputHeight() const { return height / outputStep; }

    /// 0 for an unknown type.
    constexpr size_t sampleBytes() const
    {
        switch (type) {
        case AI_PDAF_BUFFER_UINT8:
            return 1;
        case AI_PDAF_BUFFER_HALF:
            return 2;
        case AI_PDAF_BUFFER_FLOAT:
            return 4;
        default:
            return 0;
        }
    }
};

} // namespace host
