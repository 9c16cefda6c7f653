// Conversions between single and half precision, rounding to nearest with ties to even.
//
// Use them in place of casts. AArch64 has instructions for both, but plain x86-64 calls a library
// function per sample; there the bits are moved by hand, without branches, so that loops vectorise.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

namespace ai {

using Half = _Float16;

namespace half_bits {

inline constexpr int kDroppedBits = 23 - 10;         ///< of a float's mantissa
inline constexpr int32_t kRebias = (127 - 15) << 23; ///< between the two exponents
inline constexpr int32_t kSign = 0x8000;
inline constexpr int32_t kInfinity = 0x7C00;
inline constexpr int32_t kQuiet = 0x0200;
inline constexpr int32_t kLeastNormal = 0x0400;
inline constexpr int32_t kFloatInfinity = 0x7F800000;

/// All ones or all zeros.
constexpr int32_t mask(bool condition)
{
    return -static_cast<int32_t>(condition);
}

/// max(a - b, 0), in a form that GCC does not turn into a branch.
constexpr int32_t excess(int32_t a, int32_t b)
{
    return (a - b) & ~((a - b) >> 31);
}

constexpr float widen(uint16_t half)
{
    // A subnormal is read as if it had the least normal exponent, and the leading 1 taken off
    // again.
    const int32_t magnitude = half & ~kSign;
    const int32_t subnormal = mask(magnitude < kLeastNormal);
    const int32_t bits = ((magnitude + (subnormal & kLeastNormal)) << kDroppedBits) + kRebias +
                         (mask(magnitude >= kInfinity) & kRebias);
    const float value = std::bit_cast<float>(bits) -
                        std::bit_cast<float>(subnormal & std::bit_cast<int32_t>(0x1p-14F));
    return std::bit_cast<float>(std::bit_cast<int32_t>(value) | (half & kSign) << 16);
}

constexpr uint16_t narrow(float value)
{
    // Adding a power of two 13 binades up makes the processor round at a half's last place.
    constexpr int32_t kLeastExponent = std::bit_cast<int32_t>(0x1p-14F);
    constexpr int32_t kOverflow = std::bit_cast<int32_t>(0x1p16F);
    const int32_t bits = std::bit_cast<int32_t>(value);
    const int32_t magnitude = bits & INT32_MAX;
    const int32_t bounded = kOverflow - excess(kOverflow, magnitude);
    const int32_t rise = excess(bounded & kFloatInfinity, kLeastExponent);
    const int32_t lever = kLeastExponent + rise + (kDroppedBits << 23);
    const float sum = std::bit_cast<float>(bounded) + std::bit_cast<float>(lever);
    const int32_t half = (rise >> kDroppedBits) + (std::bit_cast<int32_t>(sum) - lever);
    return static_cast<uint16_t>(half | (mask(magnitude > kFloatInfinity) & kQuiet) |
                                 (bits >> 16 & kSign));
}

} // namespace half_bits

inline float toFloat(float value)
{
    return value;
}

inline float toFloat(const Half& value)
{
#ifdef __aarch64__
    return value;
#else
    return half_bits::widen(std::bit_cast<uint16_t>(value));
#endif
}

inline Half toHalf(float value)
{
#ifdef __aarch64__
    return static_cast<Half>(value);
#else
    return std::bit_cast<Half>(half_bits::narrow(value));
#endif
}

/// `value` as a float or a Half.
template <class T>
T fromFloat(float value)
{
    if constexpr (std::is_same_v<T, Half>) {
        return toHalf(value);
    } else {
        return value;
    }
}

} // namespace ai
