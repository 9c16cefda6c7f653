// How PD samples lie in a buffer, and how a region is fitted into a model input.
//
// Phase A is the left plane, or the first sample of an interleaved pair; phase B is the other one.
#pragma once

#include <cstdint>

namespace AIAFUtils {

/// A set of bits that describes a source or a destination.
enum DataPlacement : uint32_t {
    PLACEMENT_ORDER_0 = 1,
    PLACEMENT_ORDER_1 = 2,
    PLACEMENT_PLANAR = 4,      ///< a plane per phase
    PLACEMENT_INTERLEAVED = 8, ///< A, B, A, B, ...
    PLACEMENT_MIPI_RAW10 = 16, ///< packed rows, whose width counts bytes
    PLACEMENT_UNPACKED16 = 32, ///< a sample per 16-bit word
    PLACEMENT_4CH = 4096,      ///< destination pixels have two spare channels
};

constexpr DataPlacement operator|(DataPlacement a, DataPlacement b)
{
    return static_cast<DataPlacement>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

/// A value without a name means BORDER_PADDING, unless it is reserved.
enum BorderType : uint32_t {
    BORDER_PADDING = 0,        ///< both axes scale by a power of two, and the rest is padded
    BORDER_PADDING_X_ONLY = 1, ///< X likewise; a tall region is binned to the exact height
    BORDER_RESIZE_LUT = 65535, ///< X is resampled to the exact width; Y as in BORDER_PADDING_X_ONLY
};

constexpr bool isReserved(BorderType border)
{
    return border == 2 || border == 3;
}

/// An exponent k bins 2^k samples into one, or widens one into 2^-k. This value asks for the
/// destination's exact size instead.
inline constexpr int kExactSize = 65535;

/// Channel 0 receives phase A when the two placements share an order bit, else phase B.
constexpr bool keepsPhaseOrder(DataPlacement source, DataPlacement destination)
{
    return (source & destination & (PLACEMENT_ORDER_0 | PLACEMENT_ORDER_1)) != 0;
}

constexpr int channelsOf(DataPlacement destination)
{
    return (destination & PLACEMENT_4CH) ? 4 : 2;
}

} // namespace AIAFUtils
