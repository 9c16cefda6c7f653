// Spreads samples that sit at listed columns over a row with one value per column. Beyond the
// outermost samples a row continues with their values.
#pragma once

#include <cstdint>
#include <span>

namespace focus {

/// Where the samples of a row sit.
struct Columns {
    std::span<const uint16_t> positions;
    int offset = 0; ///< the position of column 0

    /// Falling positions belong to a mirrored row, and count from the row's other end.
    bool mirrored() const { return positions.front() > positions.back(); }
};

// Both write all of `row`, in whatever order the positions are; without any, zeros.

/// Linearly, rounded.
void spreadSamples(const Columns& columns, const uint16_t* samples, std::span<uint16_t> row);

/// 1 where either neighbour has `bit`, else 0.
void spreadFlags(const Columns& columns, const uint16_t* flags, uint16_t bit,
                 std::span<uint16_t> row);

} // namespace focus
