// Functions that the tuning gives by their values at a few ascending points.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

namespace focus {

template <class T, size_t N>
struct Breakpoints {
    std::array<T, N> X{};
    std::array<T, N> Y{};
};

/// Which thresholds count toward a level when they do not ascend.
enum class Levels {
    Reached, ///< every threshold that the value has reached
    Leading, ///< those before the first that it has not reached
};

/// How many of `points` `value` has reached, by the rule of `levels`. For ascending points both
/// rules agree.
template <class T, size_t N>
int levelOf(const std::array<T, N>& points, std::type_identity_t<T> value, Levels levels)
{
    const auto reached = [&](T point) { return point <= value; };
    if (levels == Levels::Reached) {
        return static_cast<int>(std::ranges::count_if(points, reached));
    }
    return static_cast<int>(std::ranges::find_if_not(points, reached) - points.begin());
}

/// to - from; the integers' difference is exact before it is rounded.
template <class T>
float distance(T from, T to)
{
    using Exact = std::conditional_t<std::is_integral_v<T>, int64_t, float>;
    return static_cast<float>(static_cast<Exact>(to) - static_cast<Exact>(from));
}

/// The line through (x0, y0) and (x1, y1) at `x`, for x0 < x1.
template <class T>
float lineAt(T x, T x0, T x1, float y0, float y1)
{
    return (distance(x, x1) * y0 + distance(x0, x) * y1) / distance(x0, x1);
}

/// The segment of `points` that holds `x`: 0 before the first point, N from the last one on, and
/// otherwise the first point above x. The outer points are asked first, so that points that do
/// not ascend still give the outer segments beyond them.
template <class T, size_t N>
size_t segmentOf(const std::array<T, N>& points, std::type_identity_t<T> x)
{
    if (x < points.front()) {
        return 0;
    }
    if (x >= points.back()) {
        return N;
    }
    return static_cast<size_t>(levelOf(points, x, Levels::Leading));
}

/// Linear between the points, constant beyond the outer ones.
template <class T, size_t N>
float valueAt(const Breakpoints<T, N>& curve, std::type_identity_t<T> x)
{
    const size_t k = segmentOf(curve.X, x);
    if (k == 0 || k == N) {
        return static_cast<float>(k == 0 ? curve.Y.front() : curve.Y.back());
    }
    return lineAt(x, curve.X[k - 1], curve.X[k], static_cast<float>(curve.Y[k - 1]),
                  static_cast<float>(curve.Y[k]));
}

} // namespace focus
