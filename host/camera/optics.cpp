#include "host/camera/optics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace host {
namespace {

/// The bar widths of a texture's terms, in grains: unrelated, so that no pattern repeats.
constexpr std::array kBarWidths{1.0F, 1.57F, 2.71F};
constexpr size_t kTerms = kBarWidths.size();

uint32_t scramble(uint32_t value)
{
    value = (value ^ (value >> 16)) * 0x7FEB352DU;
    value = (value ^ (value >> 15)) * 0x846CA68BU;
    return value ^ (value >> 16);
}

uint32_t combine(uint32_t seed, size_t value)
{
    return scramble(scramble(seed) + static_cast<uint32_t>(value));
}

/// How much of the span from `low` to `high` lies between `from` and `to`.
float overlap(float low, float high, float from, float to)
{
    return std::max(std::min(high, to) - std::max(low, from), 0.0F) / (high - low);
}

/// The mean, from `low` to `high`, of unit-wide bars that are -1 or 1 at random.
float meanOfBars(float low, float high, uint32_t seed)
{
    float sum = 0;
    for (auto bar = static_cast<int>(std::floor(low)); static_cast<float>(bar) < high; ++bar) {
        const auto edge = static_cast<float>(bar);
        const float share = overlap(low, high, edge, edge + 1);
        sum += (scramble(seed + static_cast<uint32_t>(bar)) & 1) != 0 ? share : -share;
    }
    return sum;
}

/// A surface along one axis, at a view's sample positions.
struct Profile {
    std::vector<float> cover; ///< how much of the blur spot falls on the surface
    std::array<std::vector<float>, kTerms> terms;
};

/// How a surface runs along one axis.
struct Extent {
    float from; ///< fractions of the image
    float to;
    bool textured;
    float shift; ///< raw pixels
};

Profile trace(const Axis& axis, const Extent& extent, float grain, float spot, uint32_t seed)
{
    const size_t count = axis.positions.size();
    const auto size = static_cast<float>(axis.size);
    Profile profile;
    profile.cover.resize(count);
    profile.terms.fill(std::vector(count, 1.0F));
    for (size_t i = 0; i < count; ++i) {
        const float low = axis.positions[i] - extent.shift - spot / 2;
        const float high = low + spot;
        profile.cover[i] = overlap(low, high, extent.from * size, extent.to * size);
        for (size_t term = 0; extent.textured && term < kTerms; ++term) {
            const float bar = grain * kBarWidths[term];
            profile.terms[term][i] = meanOfBars(low / bar, high / bar, combine(seed, term));
        }
    }
    return profile;
}

/// A surface as one view sees it.
struct Layer {
    Profile columns;
    Profile rows;
    float brightness;
    float swing; ///< of each term
};

Layer project(const Surface& surface, const View& view, int lens, uint32_t seed)
{
    const float disparity = static_cast<float>(lens - surface.focusDac) * view.disparityPerDac;
    const bool leads = view.half == Half::Left || view.half == Half::Top;
    const bool sideways = view.half == Half::Left || view.half == Half::Right;
    const float shift = leads ? disparity / 2 : -disparity / 2;
    // Each half's spot is as wide as the distance between the two.
    const float spot = std::sqrt(surface.grain * surface.grain + disparity * disparity);

    const Region& region = surface.region;
    const Extent across{region.left, region.right, surface.texture != Texture::HorizontalLines,
                        sideways ? shift : 0};
    const Extent down{region.top, region.bottom, surface.texture != Texture::VerticalLines,
                      sideways ? 0 : shift};
    return {trace(view.columns, across, surface.grain, spot, combine(seed, 0)),
            trace(view.rows, down, surface.grain, spot, combine(seed, 1)), surface.brightness,
            surface.texture == Texture::Flat ? 0 : surface.contrast / kTerms};
}

void paint(const Layer& layer, size_t y, std::span<float> row)
{
    const float rowCover = layer.rows.cover[y];
    if (rowCover == 0) {
        return;
    }
    static_assert(kTerms == 3);
    const float* cover = layer.columns.cover.data();
    const float* fine = layer.columns.terms[0].data();
    const float* medium = layer.columns.terms[1].data();
    const float* coarse = layer.columns.terms[2].data();
    const float fineSwing = layer.swing * layer.rows.terms[0][y];
    const float mediumSwing = layer.swing * layer.rows.terms[1][y];
    const float coarseSwing = layer.swing * layer.rows.terms[2][y];
    const float brightness = layer.brightness;
    for (size_t x = 0; x < row.size(); ++x) {
        const float level =
            brightness + fineSwing * fine[x] + mediumSwing * medium[x] + coarseSwing * coarse[x];
        row[x] += (level - row[x]) * (rowCover * cover[x]);
    }
}

/// How a row of light becomes samples.
struct Conversion {
    float light;
    float rowLoss;
    float noise;
    uint32_t seed;
};

void digitise(std::span<const float> row, const float* loss, Conversion conversion, uint16_t* out)
{
    // The difference of two uniform 16-bit numbers has this standard deviation.
    constexpr float kSpread = 26755;

    const float noiseScale = conversion.noise / kSpread;
    for (size_t x = 0; x < row.size(); ++x) {
        const uint32_t random = scramble(conversion.seed + static_cast<uint32_t>(x));
        const int noise = static_cast<int>(random >> 16) - static_cast<int>(random & 0xFFFF);
        const float level = row[x] * conversion.light / (1 + conversion.rowLoss + loss[x]) +
                            static_cast<float>(noise) * noiseScale;
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): no library call per sample
        const auto rounded = static_cast<int>(level + 0.5F);
        out[x] = static_cast<uint16_t>(std::min(std::max(rounded, 0), +kMaxSample));
    }
}

} // namespace

void render(const Scene& scene, const View& view, const Shutter& shutter, uint16_t* samples,
            size_t stride)
{
    std::vector<Layer> layers;
    layers.reserve(scene.surfaces.size());
    for (const Surface& surface : scene.surfaces) {
        layers.push_back(project(surface, view, shutter.lens, combine(scene.seed, layers.size())));
    }

    const uint32_t noiseSeed =
        combine(combine(~scene.seed, shutter.noise), static_cast<size_t>(view.half));
    std::vector<float> row(view.columns.positions.size());
    for (size_t y = 0; y < view.rows.positions.size(); ++y) {
        std::ranges::fill(row, 0.0F);
        for (const Layer& layer : layers) {
            paint(layer, y, row);
        }
        const auto place = static_cast<size_t>(view.rows.positions[y]);
        digitise(row, view.columns.loss.data(),
                 {shutter.light, view.rows.loss[y], scene.noise, combine(noiseSeed, place)},
                 samples + y * stride);
    }
}

} // namespace host
