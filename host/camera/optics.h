// Forms the image that one half of the aperture gives of a scene.
//
// A surface out of focus is blurred, and shifted by half its disparity: one way for the left (or
// top) half, the other way for the right (or bottom) half. Textures are sums of a few products of
// a column profile and a row profile, so that blur and shift are exact, are worked out once per
// column and row, and leave a few multiplications per sample. All of it is basic IEEE arithmetic,
// which gives the same bits on every machine.
#pragma once

#include "host/camera/scene.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

inline constexpr int kSampleBits = 10;
inline constexpr int kMaxSample = (1 << kSampleBits) - 1;

enum class Half { Left, Right, Top, Bottom };

/// Where a view is sampled along one axis.
struct Axis {
    int size = 0;                   ///< of the image, raw pixels
    std::vector<float> positions{}; ///< of the samples, raw pixels from the image's edge
    std::vector<float> loss{};      ///< per sample; the gain is 1 / (1 + column's + row's)
};

struct View {
    Half half = Half::Left;
    Axis columns{};
    Axis rows{};
    float disparityPerDac = 0; ///< raw pixels per DAC of defocus; negative in a mirrored image
};

/// One exposure of a view.
struct Shutter {
    int lens = 0;
    float light = 1;    ///< share of a normal exposure
    uint32_t noise = 0; ///< selects the noise
};

/// Writes the view's rows of 10-bit samples to `samples`, `stride` samples apart.
void render(const Scene& scene, const View& view, const Shutter& shutter, uint16_t* samples,
            size_t stride);

} // namespace host
