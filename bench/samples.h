// Input for the benchmarks whose time does not depend on what the samples show.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

namespace bench {

inline constexpr int kSampleBits = 10;

/// The PD planes of the dual reference frame.
inline constexpr int kPlaneWidth = 504;
inline constexpr int kPlaneHeight = 378;
inline constexpr int kFrameSamples = 2 * kPlaneWidth * kPlaneHeight;

template <class Sample>
std::vector<Sample> noise(int count, int bits = kSampleBits)
{
    std::vector<Sample> samples(count);
    std::minstd_rand random;
    std::ranges::generate(samples, [&] { return static_cast<Sample>(random() % (1U << bits)); });
    return samples;
}

} // namespace bench
