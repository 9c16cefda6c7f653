// The legacy path: a window is summed into one left and one right profile, and those are correlated
// over a fixed range of shifts.
#pragma once

#include "common/plane.h"
#include "focus/curve.h"

#include <cstdint>
#include <span>
#include <vector>

namespace focus {

/// The sum of every column.
std::vector<uint32_t> columnProfile(zv::Plane<const uint16_t> plane);

/// A new array of `length` values: the profile, stretched by the engine's own interpVec.
template <class Engine>
uint32_t* stretched(Engine& engine, std::vector<uint32_t>& profile, int length)
{
    auto out = zv::zeroedArray<uint32_t>(zv::area(length, 1));
    engine.interpVec(out.get(), length, profile.data(), static_cast<int>(profile.size()));
    return out.release();
}

/// The rounded means of two profiles before they were levelled.
struct ProfileMeans {
    uint32_t left;
    uint32_t right;
};

/// Scales `right` to the mean of `left`.
ProfileMeans levelProfiles(std::span<const uint32_t> left, std::span<uint32_t> right);

/// The texture of a profile, from its differences at a distance of two columns.
struct ProfileTexture {
    std::vector<int> differences;
    int mean = 0;
    int variation = 0; ///< mean distance of a difference from `mean`
};

ProfileTexture profileTexture(std::span<const uint32_t> profile);

struct ProfileMatch {
    ScoreCurve curve;
    float pd = 0;
    float corr = 0; ///< the best score
    float drop = 0; ///< how far its neighbours lie below it
};

/// True for profiles that are longer than the search.
constexpr bool canMatchProfiles(int length)
{
    return length > kSearchSpan;
}

/// Correlates two profiles of `length` values over -20..20. Short profiles give all zeros.
ProfileMatch matchProfiles(const uint32_t* left, const uint32_t* right, int length, PeakFit fit);

/// The squared correlation coefficient of two arrays, in integer arithmetic; 0 without variance.
float squaredCorrelation(const uint32_t* a, const uint32_t* b, int length);

} // namespace focus
