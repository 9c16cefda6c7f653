// Windows drawn at random: what the two halves of a PD pixel see, in raw pixels, as the scenes of
// tests/buffers do. Every kind of window that docs/tuning.md speaks of, with textures, levels,
// noise and disparities of its own.
#pragma once

#include "tests/buffers/buffers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace sweeps {

using buffers::Scene;

/// Chance that follows from a seed alone, with any standard library.
class Dice {
public:
    explicit Dice(uint32_t seed) : m_engine(seed) {}

    /// Evenly from `low` up to `high`.
    double uniform(double low, double high)
    {
        return low + (high - low) * static_cast<double>(m_engine()) / 4294967296.0;
    }
    /// Evenly on a logarithmic scale.
    double logUniform(double low, double high) { return low * std::pow(high / low, uniform(0, 1)); }
    /// Both ends included.
    int between(int low, int high)
    {
        return low + static_cast<int>(m_engine() % static_cast<uint32_t>(high - low + 1));
    }
    bool chance(double p) { return uniform(0, 1) < p; }
    uint32_t next() { return m_engine(); }

private:
    std::mt19937 m_engine;
};

/// The kinds of window. The first four have nothing to measure, the others a known disparity.
enum class Kind {
    Flat,      ///< both halves one level each, black included
    Noise,     ///< each half of each pixel drawn on its own
    HalfNoise, ///< one half noise, the other flat or textured
    Broad,     ///< waves longer than the search: one best match
    Fine,      ///< waves of a few PD samples, mixed, down to three samples
    Periodic,  ///< one wave whose half period lies inside the search
    Beyond,    ///< a broad texture shifted by more than the search reaches
    Edged,     ///< square waves longer than the search, on a slow sine: hard edges
};

inline const char* nameOf(Kind kind)
{
    constexpr const char* kNames[] = {"flat", "noise",    "one half noise",    "broad",
                                      "fine", "periodic", "beyond the search", "edged"};
    return kNames[static_cast<int>(kind)];
}

/// A window's content, and what it holds.
struct Sight {
    Kind kind;
    Scene scene;
    double disparity = 0;  ///< raw pixels, of a texture
    double halfPeriod = 0; ///< raw pixels, of a periodic texture
    std::string text;      ///< how it was drawn
};

/// One plane wave: `amplitude` * sin(2 pi (fx x + fy y) + phase), or its sign times `amplitude`
/// for a square wave; frequencies per raw pixel.
struct Wave {
    double fx, fy, phase, amplitude;
    bool square = false;
};

/// Waves about a mean level, shifted `disparity` raw pixels to the right for the leading half, with
/// Gaussian noise of `sigma` on each half of each pixel.
struct Texture {
    double mean = 500;
    std::vector<Wave> waves;
    double disparity = 0;
    double sigma = 0;
    uint32_t seed = 0;

    double at(double x, double y) const
    {
        double value = mean;
        for (const Wave& wave : waves) {
            const double swing =
                std::sin(2 * std::numbers::pi * (wave.fx * x + wave.fy * y) + wave.phase);
            value += wave.amplitude * (wave.square ? (swing < 0 ? -1 : 1) : swing);
        }
        return value;
    }
};

/// Noise of `sigma` about `mean`, and no waves yet.
inline Texture noiseAbout(double mean, double sigma, uint32_t seed)
{
    Texture texture;
    texture.mean = mean;
    texture.sigma = sigma;
    texture.seed = seed;
    return texture;
}

/// A standard normal number that follows from a position, a half and a seed alone.
inline double gaussianAt(uint32_t seed, bool leading, double x, double y)
{
    const auto mix = [](uint64_t h) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ULL;
        return h ^ h >> 33;
    };
    const uint64_t h = mix(std::bit_cast<uint64_t>(x) ^
                           mix(std::bit_cast<uint64_t>(y) ^ mix(seed * 2ULL + (leading ? 1 : 0))));
    const double u1 = (static_cast<double>(h >> 11) + 0.5) / 9007199254740992.0;
    const double u2 = static_cast<double>(mix(h) >> 11) / 9007199254740992.0;
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

inline uint16_t sample(double value)
{
    return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0, 1023.0)));
}

inline Scene sceneOf(const Texture& texture)
{
    return [texture](bool leading, double x, double y) {
        const double seen = texture.at(leading ? x - texture.disparity : x, y);
        const double grain =
            texture.sigma > 0 ? texture.sigma * gaussianAt(texture.seed, leading, x, y) : 0;
        return sample(seen + grain);
    };
}

/// Draws the waves of a texture: `count` waves of periods from `shortest` to `longest` raw pixels,
/// running within `slant` radians of the columns, each of an amplitude of `contrast` times 0.3
/// to 1, over the square root of `count`.
inline std::vector<Wave> drawWaves(Dice& dice, int count, double shortest, double longest,
                                   double contrast, double slant)
{
    std::vector<Wave> waves;
    for (int i = 0; i < count; ++i) {
        const double period = dice.logUniform(shortest, longest);
        const double angle = dice.uniform(-slant, slant);
        waves.push_back({std::cos(angle) / period, std::sin(angle) / period,
                         dice.uniform(0, 2 * std::numbers::pi),
                         contrast * dice.uniform(0.3, 1) / std::sqrt(count)});
    }
    return waves;
}

/// A window of `kind` for a sensor whose PD samples lie `pitch` raw pixels apart along a row.
/// `slant` is the largest angle of a wave to the columns: a sensor whose halves do not lie in one
/// row sees a slanted wave shifted by more than its disparity.
inline Sight drawSight(Kind kind, Dice& dice, int pitch, double slant)
{
    const uint32_t seed = dice.next();
    char text[160];
    switch (kind) {
    case Kind::Flat: {
        const double level = dice.chance(0.1) ? 0 : dice.uniform(10, 900);
        const double other = level * dice.uniform(0.8, 1.2); // the halves' gains differ
        std::snprintf(text, sizeof text, "flat %.0f and %.0f", level, other);
        return {kind,
                buffers::halves(buffers::uniform(sample(level)), buffers::uniform(sample(other))),
                0, 0, text};
    }
    case Kind::Noise: {
        const double mean = dice.uniform(120, 780);
        const double sigma = dice.logUniform(1, 100);
        std::snprintf(text, sizeof text, "noise of sigma %.1f about %.0f", sigma, mean);
        return {kind, sceneOf(noiseAbout(mean, sigma, seed)), 0, 0, text};
    }
    case Kind::HalfNoise: {
        const double mean = dice.uniform(120, 780);
        const double sigma = dice.logUniform(1, 100);
        Texture other = noiseAbout(mean, 0, 0);
        if (dice.chance(0.5)) {
            other.waves = drawWaves(dice, 4, 3.0 * pitch, 400, dice.uniform(30, 200), slant);
        }
        const bool leading = dice.chance(0.5);
        std::snprintf(text, sizeof text, "%s half noise of sigma %.1f about %.0f, the other %s",
                      leading ? "leading" : "trailing", sigma, mean,
                      other.waves.empty() ? "flat" : "textured");
        const Scene noise = sceneOf(noiseAbout(mean, sigma, seed));
        const Scene rest = sceneOf(other);
        return {kind, leading ? buffers::halves(noise, rest) : buffers::halves(rest, noise), 0, 0,
                text};
    }
    case Kind::Broad:
    case Kind::Fine:
    case Kind::Beyond: {
        const double contrast = dice.uniform(30, 250);
        const bool fine = kind == Kind::Fine;
        Texture texture = noiseAbout(dice.uniform(contrast + 20, 880 - contrast), 0, seed);
        texture.waves =
            fine ? drawWaves(dice, 4, 3.0 * pitch, 60, contrast, slant)
                 : drawWaves(dice, 3, std::max(100.0, 6.0 * pitch), 400, contrast, slant);
        texture.disparity = kind == Kind::Beyond
                                ? (dice.chance(0.5) ? -1 : 1) * dice.uniform(25, 40)
                                : dice.uniform(-15, 15);
        texture.sigma = contrast * dice.uniform(0, 0.2);
        std::snprintf(text, sizeof text,
                      "%s texture of contrast %.0f about %.0f, noise of sigma %.1f, shifted %.2f",
                      nameOf(kind), contrast, texture.mean, texture.sigma, texture.disparity);
        return {kind, sceneOf(texture), texture.disparity, 0, text};
    }
    case Kind::Edged: {
        const double contrast = dice.uniform(30, 250);
        Texture texture = noiseAbout(dice.uniform(contrast + 20, 880 - contrast), 0, seed);
        texture.waves = drawWaves(dice, 1, 100, 400, contrast, slant);
        texture.waves[0].square = true;
        const double period = 1 / std::hypot(texture.waves[0].fx, texture.waves[0].fy);
        // The slow sine: 400 to 1000 raw pixels long, of an amplitude of 0.1 to 0.5 times the
        // contrast.
        const double angle = dice.uniform(-slant, slant);
        const double slow = dice.uniform(400, 1000);
        texture.waves.push_back({std::cos(angle) / slow, std::sin(angle) / slow,
                                 dice.uniform(0, 2 * std::numbers::pi),
                                 contrast * dice.uniform(0.1, 0.5)});
        texture.disparity = dice.uniform(-15, 15);
        texture.sigma = contrast * dice.uniform(0, 0.1);
        std::snprintf(text, sizeof text,
                      "square wave of period %.0f, contrast %.0f about %.0f, on a sine of period "
                      "%.0f, noise of sigma %.1f, shifted %.2f",
                      period, contrast, texture.mean, slow, texture.sigma, texture.disparity);
        return {kind, sceneOf(texture), texture.disparity, 0, text};
    }
    case Kind::Periodic: {
        const double contrast = dice.uniform(30, 250);
        const double halfPeriod = dice.uniform(std::max(8.0, 1.5 * pitch), 40);
        Texture texture = noiseAbout(dice.uniform(contrast + 20, 880 - contrast), 0, seed);
        const double angle = dice.uniform(-slant, slant);
        texture.waves = {{std::cos(angle) / (2 * halfPeriod), std::sin(angle) / (2 * halfPeriod),
                          dice.uniform(0, 2 * std::numbers::pi), contrast}};
        texture.disparity = dice.uniform(-15, 15);
        texture.sigma = contrast * dice.uniform(0, 0.1);
        std::snprintf(text, sizeof text,
                      "wave of half period %.1f, contrast %.0f about %.0f, noise of sigma %.1f, "
                      "shifted %.2f",
                      halfPeriod, contrast, texture.mean, texture.sigma, texture.disparity);
        // Along a row, where the disparity lies, a slanted wave's period is longer.
        return {kind, sceneOf(texture), texture.disparity, halfPeriod / std::cos(angle), text};
    }
    }
    return {kind, buffers::uniform(0), 0, 0, {}};
}

} // namespace sweeps
