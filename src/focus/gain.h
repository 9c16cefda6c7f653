// Evens out the two phases: the right samples are multiplied by the calibration's left/right ratio.
#pragma once

#include "common/plane.h"
#include "focus/grids.h"
#include "focus/pd_utils.h"

#include <cstdint>

namespace focus {

inline constexpr int kSparseGainBits = 14;
inline constexpr int kDualGainBits = 10;

/// The largest sample of this depth.
uint16_t fullScale(int bits);

/// `grid` with its values at the centres of cells that cover an area of PD samples.
class GainField {
public:
    /// An empty grid gives the ratio 1 everywhere. Refers to `grid`.
    GainField(const RatioGrid& grid, int64_t width, int64_t height);

    float at(int64_t x, int64_t y) const;

private:
    RatioField m_field;
};

// Each multiplies `samples` in place, up to `ceiling`. A map has the size of the samples.

/// By Q14 gains, rounded.
void applyGain(zv::Plane<const uint16_t> gains, uint16_t ceiling, zv::Plane<uint16_t> samples);

/// By Q10 gains, rounded down.
void applyGain(zv::Plane<const uint32_t> gains, uint16_t ceiling, zv::Plane<uint16_t> samples);

/// By the ratios along row `y` from column `x` on, rounded.
void applyGain(const GainField& field, int64_t x, int64_t y, uint16_t ceiling,
               std::span<uint16_t> samples);

} // namespace focus
