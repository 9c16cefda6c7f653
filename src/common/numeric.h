// Arithmetic that behaves on every machine as it does on the device, where a division by zero
// gives 0 and a conversion to an integer saturates.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace zv {

/// a / b, truncated toward zero; 0 when b is 0.
template <std::integral A, std::integral B>
constexpr auto divide(A a, B b)
{
    using Result = std::common_type_t<A, B, int>;
    if constexpr (std::is_signed_v<Result> && std::is_signed_v<B>) {
        if (b == B(-1)) { // the lowest value has no negative
            return static_cast<Result>(-static_cast<std::make_unsigned_t<Result>>(a));
        }
    }
    return b == 0 ? Result{0} : static_cast<Result>(a) / static_cast<Result>(b);
}

/// a / b rounded up, for a >= 0; 0 when b is 0.
template <std::integral T>
constexpr T divideUp(T a, std::type_identity_t<T> b)
{
    return divide(a + b - 1, b);
}

/// a / b rounded to nearest, for a >= 0; 0 when b is 0.
template <std::integral T>
constexpr T divideRounded(T a, std::type_identity_t<T> b)
{
    return divide(a + b / 2, b);
}

/// The next multiple of `step`, for value >= 0.
template <std::integral T>
constexpr T alignUp(T value, std::type_identity_t<T> step)
{
    return divideUp(value, step) * step;
}

/// part / whole, the whole being at least 1.
constexpr float share(long long part, long long whole)
{
    return static_cast<float>(part) / static_cast<float>(std::max(whole, 1LL));
}

/// Truncates toward zero and saturates; what is not a number gives 0.
template <std::integral To = int, std::floating_point From>
constexpr To truncate(From value)
{
    using Limits = std::numeric_limits<To>;
    if (value >= static_cast<From>(Limits::max())) {
        return Limits::max();
    }
    if (value > static_cast<From>(Limits::min())) {
        return static_cast<To>(value);
    }
    return value < 0 ? Limits::min() : To{0};
}

/// The nearest value that an int holds.
constexpr int saturate(int64_t value)
{
    using Limits = std::numeric_limits<int>;
    return static_cast<int>(std::clamp<int64_t>(value, Limits::min(), Limits::max()));
}

/// std::clamp that tolerates crossed bounds (`high` wins) and takes a NaN for `low`.
template <class T>
constexpr T limit(T value, std::type_identity_t<T> low, std::type_identity_t<T> high)
{
    return std::min(value > low ? value : low, high);
}

} // namespace zv

/// Marks a hot loop's function, so that x86-64 also gets a wider clone, chosen at load time.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZV_VECTORISED __attribute__((target_clones("avx2", "default")))
/// The same for loops that convert to half precision, which x86-64 does in hardware from its third
/// level on.
#define ZV_VECTORISED_HALVES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZV_VECTORISED
#define ZV_VECTORISED_HALVES
#endif
