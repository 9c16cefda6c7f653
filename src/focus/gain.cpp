// Gain compensation.
#include "focus/gain.h"

#include "common/numeric.h"

#include <algorithm>

namespace focus {
namespace {

constexpr float kUnitRatio = 1;

zv::Plane<const float> nodesOf(const RatioGrid& grid)
{
    const size_t count = zv::area(grid.gridX, grid.gridY);
    if (count == 0 || count > grid.ratios.size()) {
        return {&kUnitRatio, 1, 1};
    }
    return {grid.ratios.data(), grid.gridX, grid.gridY};
}

template <int Bits, uint32_t Rounding, class Gain>
[[gnu::always_inline]] inline void multiply(zv::Plane<const Gain> gains, uint32_t ceiling,
                                            zv::Plane<uint16_t> samples)
{
    for (int y = 0; y < samples.height; ++y) {
        const Gain* __restrict gain = gains[y];
        uint16_t* __restrict row = samples[y];
        for (int x = 0; x < samples.width; ++x) {
            const uint32_t product = (uint32_t{gain[x]} * row[x] + Rounding) >> Bits;
            row[x] = static_cast<uint16_t>(std::min(product, ceiling));
        }
    }
}

} // namespace

uint16_t fullScale(int bits)
{
    return static_cast<uint16_t>((1 << std::clamp(bits, 1, 16)) - 1);
}

GainField::GainField(const RatioGrid& grid, int64_t width, int64_t height)
    : m_field{nodesOf(grid), RatioField::cellSize(width, grid.gridX),
              RatioField::cellSize(height, grid.gridY)}
{}

float GainField::at(int64_t x, int64_t y) const
{
    return m_field.at(x - m_field.cellWidth / 2, y - m_field.cellHeight / 2);
}

ZV_VECTORISED void applyGain(zv::Plane<const uint16_t> gains, uint16_t ceiling,
                             zv::Plane<uint16_t> samples)
{
    multiply<kSparseGainBits, 1U << (kSparseGainBits - 1)>(gains, ceiling, samples);
}

ZV_VECTORISED void applyGain(zv::Plane<const uint32_t> gains, uint16_t ceiling,
                             zv::Plane<uint16_t> samples)
{
    multiply<kDualGainBits, 0>(gains, ceiling, samples);
}

void applyGain(const GainField& field, int64_t x, int64_t y, uint16_t ceiling,
               std::span<uint16_t> samples)
{
    for (uint16_t& sample : samples) {
        const float product = field.at(x++, y) * static_cast<float>(sample);
        sample = std::min(zv::truncate<uint16_t>(product + 0.5), ceiling);
    }
}

} // namespace focus
