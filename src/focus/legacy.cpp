/*
 * Reduces a window to one sum per column and compares the left and right sums as one-dimensional
 * signals. columnProfile makes the profiles, levelProfiles brings the right one to the brightness
 * of the left, and profileTexture and matchProfiles measure such arrays for detail and for shift.
 * matchProfiles works in float on excerpts centred anew at each shift, while squaredCorrelation
 * takes whole arrays in integers. Nothing is kept between calls.
 */
#include "focus/legacy.h"

#include "common/numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace focus {
namespace {

uint32_t roundedMean(std::span<const uint32_t> values)
{
    const auto sum = std::accumulate(values.begin(), values.end(), uint64_t{0});
    return static_cast<uint32_t>(zv::divideRounded(sum, values.size()));
}

/// The values less their mean.
void centre(const uint32_t* values, std::span<float> centred)
{
    std::copy_n(values, centred.size(), centred.begin());
    const float mean =
        std::accumulate(centred.begin(), centred.end(), 0.0F) / static_cast<float>(centred.size());
    for (float& value : centred) {
        value -= mean;
    }
}

float dot(const std::vector<float>& a, const std::vector<float>& b)
{
    return std::inner_product(a.begin(), a.end(), b.begin(), 0.0F);
}

float dropAround(const ScoreCurve& curve)
{
    // At an end, the one neighbour stands for both.
    const int below = curve.best > 0 ? curve.best - 1 : 1;
    const int above = curve.best < curve.shifts.span() ? curve.best + 1 : below;
    const auto gap = [&](int k) { return std::abs(curve.peak() - curve.scores[k]); };
    return (gap(below) + gap(above)) * 0.5F;
}

} // namespace

std::vector<uint32_t> columnProfile(zv::Plane<const uint16_t> plane)
{
    std::vector<uint32_t> profile(std::max(plane.width, 0));
    for (int y = 0; y < plane.height && plane.width > 0; ++y) {
        std::ranges::transform(profile, plane.row(y), profile.begin(), std::plus{});
    }
    return profile;
}

ProfileMeans levelProfiles(std::span<const uint32_t> left, std::span<uint32_t> right)
{
    const ProfileMeans means{roundedMean(left), roundedMean(right)};
    // A right profile whose mean rounds to 0 stays as it is, which avoids dividing by 0. Otherwise
    // means of 120 and 100 turn a right value of 50 into 60.
    if (means.right > 0) {
        for (uint32_t& value : right) {
            value =
                static_cast<uint32_t>(zv::divideRounded(uint64_t{value} * means.left, means.right));
        }
    }
    return means;
}

ProfileTexture profileTexture(std::span<const uint32_t> profile)
{
    ProfileTexture texture;
    int64_t sum = 0;
    // Adding 2 to x, rather than subtracting it from the unsigned size, keeps the bound from
    // wrapping round for profiles of fewer than two values.
    for (size_t x = 0; x + 2 < profile.size(); ++x) {
        const int64_t difference = std::abs(int64_t{profile[x]} - profile[x + 2]);
        texture.differences.push_back(static_cast<int>(difference));
        sum += difference;
    }
    const int64_t count = std::ssize(texture.differences);
    texture.mean = static_cast<int>(zv::divideRounded(sum, count));

    int64_t deviation = 0;
    for (const int64_t difference : texture.differences) {
        deviation += std::abs(difference - texture.mean);
    }
    texture.variation = static_cast<int>(zv::divideRounded(deviation, count));
    return texture;
}

ProfileMatch matchProfiles(const uint32_t* left, const uint32_t* right, int length, PeakFit fit)
{
    ProfileMatch match{{kCentredShifts, std::vector<float>(kCentredShifts.count())}};
    if (!canMatchProfiles(length)) {
        return match;
    }

    std::vector<float> reference(length - kSearchSpan);
    std::vector<float> moving(reference.size());
    // The reference starts 20 values into `right`, so `left + k` stands at shift k - 20 and k = 20
    // compares equal columns. Being 40 values shorter than the profile, the excerpts stay inside
    // it up to k = 40.
    centre(right - kCentredShifts.start, reference);
    const float referenceVariance = dot(reference, reference);

    ScoreCurve& curve = match.curve;
    for (int k = 0; k <= kSearchSpan; ++k) {
        centre(left + k, moving);
        const float covariance = dot(reference, moving);
        const float variance = dot(moving, moving);
        // Without variance on either side the quotient would be undefined, and the score is 1
        // instead. Squaring the covariance drops its sign, so inverted profiles score as high as
        // matching ones.
        curve.scores[k] = variance == 0 || referenceVariance == 0
                              ? 1
                              : covariance * covariance / (referenceVariance * variance);
    }
    curve.best = bestIndex(curve.scores);
    match.pd = curve.disparity(fit);
    match.corr = curve.peak();
    match.drop = dropAround(curve);
    return match;
}

float squaredCorrelation(const uint32_t* a, const uint32_t* b, int length)
{
    if (length < 1) {
        return 0;
    }
    const uint32_t meanA = roundedMean({a, a + length});
    const uint32_t meanB = roundedMean({b, b + length});
    uint64_t covariance = 0; // signed, in wrapping arithmetic
    uint64_t varianceA = 0;
    uint64_t varianceB = 0;
    for (int i = 0; i < length; ++i) {
        // The unsigned difference wraps and the cast restores its sign: 5 - 7 becomes 4294967294
        // and then -2.
        const int64_t x = static_cast<int32_t>(a[i] - meanA);
        const int64_t y = static_cast<int32_t>(b[i] - meanB);
        covariance += x * y;
        varianceA += x * x;
        varianceB += y * y;
    }

    uint64_t variances = 0;
    // When the product of the variances exceeds 64 bits, doubles take over, dividing between the
    // multiplications.
    if (__builtin_mul_overflow(varianceA, varianceB, &variances)) {
        const auto shared = static_cast<double>(static_cast<int64_t>(covariance));
        return static_cast<float>(shared / static_cast<double>(varianceA) * shared /
                                  static_cast<double>(varianceB));
    }

    // Scaled down until both products fit 32 bits.
    const int shift = (std::max(32 - std::countl_zero(variances), 0) + 1) / 2;
    // A product of 2^40 gives a shift of 5 for each factor, which takes 10 bits off it and leaves
    // 2^30.
    const auto scaled = [shift](uint64_t value) {
        return static_cast<uint32_t>(static_cast<int64_t>(value) >> shift);
    };
    const uint32_t divisor = scaled(varianceA) * scaled(varianceB);
    // A negative covariance may wrap in `scaled`, since its square is the same modulo 2^32.
    return divisor == 0 ? 0 : zv::share(scaled(covariance) * scaled(covariance), divisor);
}

} // namespace focus
