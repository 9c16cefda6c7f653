/*
 * Estimates a disparity for each cell by matching the two phases of an input tensor. run() turns
 * each phase into band-passed rows, builds one grid of costs per shift, and then gathers each
 * cell's costs into a curve that is fitted and written to the output. Samples are converted on
 * reading and on writing, and all the work between is in floats. No state outlives a call. The
 * network must have passed isRunnable(), whose limits the divisions, margins and array sizes rest
 * on.
 */
#include "host/inference/estimator.h"

#include "ai/kernels/half.h"
#include "common/numeric.h"
#include "common/plane.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace host {
namespace {

constexpr int kCell = Network::kCell;
constexpr int kMaxSide = 4096;
constexpr int kMaxShift = 16;
constexpr int kMaxWindowRadius = 8;

// Positions within an output pixel. Channel 1 has no estimate and stays zero.
constexpr int kDisparityChannel = 0;
constexpr int kUncertaintyChannel = 2;

struct Estimate {
    float disparity;
    float uncertainty;
};

/// A plane of floats that owns them.
class Grid {
public:
    // The values start at zero, which featuresOf() needs for its margins and costsAt() for its
    // running sums.
    Grid(int width, int height) : m_width(width), m_values(zv::area(width, height)) {}

    float* operator[](int y) { return m_values.data() + ptrdiff_t{y} * m_width; }
    const float* operator[](int y) const { return m_values.data() + ptrdiff_t{y} * m_width; }

private:
    int m_width;
    std::vector<float> m_values;
};

template <class T>
float decode(const T& sample)
{
    if constexpr (std::is_same_v<T, uint8_t>) {
        // Maps 0 to -1, 128 to 0 and 255 to just under 1.
        return static_cast<float>(sample) / Network::kByteOffset - 1;
    } else {
        return ai::toFloat(sample);
    }
}

template <class T>
T encode(float value, int byteOffset)
{
    if constexpr (std::is_same_v<T, uint8_t>) {
        // A disparity of 1.5 is 24 steps and is stored as 24 + 128 = 152. An uncertainty has no
        // sign, so it is passed an offset of 0 and is stored as 24.
        return zv::truncate<uint8_t>(std::round(value / Network::kByteStep) + byteOffset);
    } else {
        return ai::fromFloat<T>(value);
    }
}

/// One band-passed row per row of cells, with a margin of `maxShift` zeros on each side.
template <class T>
Grid featuresOf(const Network& network, const T* phase, ptrdiff_t channels)
{
    const int width = network.width;
    const auto reach = static_cast<int>(network.bandPass.size() / 2);
    Grid features(width + 2 * network.maxShift, network.height / kCell);
    std::vector<float> padded(width + 2 * reach);
    // Lets x count from the first real pixel, with `reach` entries of padding before it.
    float* const means = &padded[reach];
    for (int y = 0; y < network.height / kCell; ++y) {
        const T* top = phase + y * kCell * width * channels;
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int row = 0; row < kCell; ++row) {
                sum += decode(top[(row * width + x) * channels]);
            }
            means[x] = sum / kCell;
        }
        // The edge values are repeated outwards, because zeros there would look like an edge in
        // the scene to the band-pass.
        std::fill_n(padded.begin(), reach, means[0]);
        std::fill_n(padded.rbegin(), reach, means[width - 1]);

        float* const out = features[y] + network.maxShift;
        for (int x = 0; x < width; ++x) {
            // With 7 taps, the window that starts at padded[x] covers pixels x - 3 to x + 3, so
            // the result is centred on x.
            out[x] = std::inner_product(network.bandPass.begin(), network.bandPass.end(),
                                        padded.data() + x, 0.0F);
        }
    }
    return features;
}

/// Per cell, the squared differences of its window when left[x + shift] is paired with right[x].
Grid costsAt(const Network& network, const Grid& left, const Grid& right, int shift)
{
    const int columns = network.width / kCell;
    const int rows = network.height / kCell;
    const int radius = network.windowRadius;
    const int rightShare = shift >> 1; // rounded down also when negative, for the symmetry

    Grid costs(columns, rows);
    std::vector<float> cells(columns + 2 * radius);
    std::vector<float> across(columns);
    for (int y = 0; y < rows; ++y) {
        // Shift 3 moves left by 2 and right by -1; shift -3 moves left by -1 and right by 2, the
        // same pair with the phases exchanged. Neither share exceeds maxShift, so reads stay
        // within the margins.
        const float* a = left[y] + network.maxShift + shift - rightShare;
        const float* b = right[y] + network.maxShift - rightShare;
        float* const cell = &cells[radius];
        for (int column = 0; column < columns; ++column) {
            float sum = 0;
            for (int x = 0; x < kCell; ++x) {
                const float difference = a[column * kCell + x] - b[column * kCell + x];
                sum += difference * difference;
            }
            cell[column] = sum;
        }
        // Sums each cell with `radius` neighbours on both sides: `across` starts with the cells
        // `radius` to the left and adds one further column per step. The zeros around `cells`
        // stand for neighbours outside the image.
        std::copy_n(cells.begin(), columns, across.begin());
        for (int step = 1; step <= 2 * radius; ++step) {
            std::transform(across.data(), across.data() + columns, &cells[step], across.data(),
                           std::plus{});
        }
        // Adds this row to each output row whose window contains it, so the vertical sum needs no
        // second pass. With a radius of 1, row 0 goes to rows 0 and 1.
        for (int row = std::max(y - radius, 0); row <= std::min(y + radius, rows - 1); ++row) {
            std::transform(across.data(), across.data() + columns, costs[row], costs[row],
                           std::plus{});
        }
    }
    return costs;
}

/// `curve` holds the cost of every shift from -maxShift on.
Estimate fit(const Network& network, std::span<const float> curve)
{
    const int side = 2 * network.windowRadius + 1;
    // Differences in a full window, four per cell as the rows are already averaged: a radius of 1
    // gives 9 * 4 = 36.
    const auto samples = static_cast<float>(side * side * kCell);
    const float floor = samples * network.noiseFloor * network.noiseFloor;
    const float mean = std::reduce(curve.begin(), curve.end()) / static_cast<float>(curve.size());
    const auto best = std::ranges::min_element(curve);
    const auto shift = static_cast<float>(best - curve.begin() - network.maxShift);
    // Written as a negation so that a NaN also counts as no match. So does a featureless curve of
    // zeros, as nothing is less than a mean of 0.
    if (!(*best + floor < network.worstMatch * mean)) {
        return {0, network.maxUncertainty};
    }
    // At either end a neighbour is missing, so no parabola can be fitted and the true minimum may
    // lie beyond the search.
    if (best == curve.begin() || best == curve.end() - 1) {
        return {shift, network.maxUncertainty};
    }

    // min_element() returns the first minimum, so the cost before it is strictly greater and the
    // curvature is positive. Costs of 7, 1 and 3 give a curvature of 4, a fraction of 4 / 16 =
    // 0.25 and a least cost of 1 - 4 * 0.0625 = 0.75 before the floor.
    const float curvature = ((best[-1] - best[0]) + (best[1] - best[0])) / 2;
    const float fraction = (best[-1] - best[1]) / (4 * curvature);
    const float residual = std::max(best[0] - curvature * fraction * fraction, 0.0F) + floor;
    // Above zero thanks to the test for a match, and close to it for a poor one, which drives the
    // error up to its limit.
    const float distinctness = 1 - residual / (network.worstMatch * mean);
    const float error = std::sqrt(residual / (curvature * samples)) / distinctness;
    return {shift + fraction, std::min(error, network.maxUncertainty)};
}

template <class T>
void storeCell(const Network& network, Estimate estimate, zv::Plane<T> output, int channels,
               int column, int row)
{
    // Starts at zero, so padding channels that the caller's buffer has beyond the network's own
    // are written as zeros.
    std::array<T, Network::kPaddedChannels> pixel{};
    pixel[kDisparityChannel] = encode<T>(estimate.disparity, Network::kByteOffset);
    if (network.outputChannels > kUncertaintyChannel) {
        pixel[kUncertaintyChannel] = encode<T>(estimate.uncertainty, 0);
    }
    // At a step of 1 the estimate is repeated over 4 x 4 pixels; at a step of kCell it fills one.
    const int side = kCell / network.outputStep;
    for (int y = row * side; y < (row + 1) * side; ++y) {
        for (int x = column * side; x < (column + 1) * side; ++x) {
            std::copy_n(pixel.begin(), channels, output[y] + x * channels);
        }
    }
}

template <class T>
void run(const Network& network, const void* input, int inputChannels, void* output, int channels)
{
    const Grid right = featuresOf(network, static_cast<const T*>(input), inputChannels);
    // The phases are interleaved, right in channel 0 and left in channel 1.
    const Grid left = featuresOf(network, static_cast<const T*>(input) + 1, inputChannels);
    std::vector<Grid> costs;
    // The order matters: fit() takes the index in the curve, less maxShift, as the shift.
    for (int shift = -network.maxShift; shift <= network.maxShift; ++shift) {
        costs.push_back(costsAt(network, left, right, shift));
    }

    const zv::Plane<T> map{static_cast<T*>(output), network.outputWidth() * channels,
                           network.outputHeight()};
    std::vector<float> curve(costs.size());
    for (int row = 0; row < network.height / kCell; ++row) {
        for (int column = 0; column < network.width / kCell; ++column) {
            std::ranges::transform(costs, curve.begin(),
                                   [&](const Grid& grid) { return grid[row][column]; });
            storeCell(network, fit(network, curve), map, channels, column, row);
        }
    }
}

} // namespace

// A shift of at least 1 gives the curve three costs or more, and the channel limit matches the
// pixel array in storeCell().
bool isRunnable(const Network& network)
{
    const auto isSide = [](int side) { return side > 0 && side <= kMaxSide && side % kCell == 0; };
    return network.magic == Network::kMagic && network.sampleBytes() != 0 &&
           isSide(network.width) && isSide(network.height) &&
           (network.outputStep == 1 || network.outputStep == kCell) &&
           network.outputChannels >= 1 && network.outputChannels <= Network::kPaddedChannels &&
           network.maxShift >= 1 && network.maxShift <= kMaxShift && network.windowRadius >= 0 &&
           network.windowRadius <= kMaxWindowRadius;
}

void estimateDisparity(const Network& network, const void* input, int inputChannels, void* output,
                       int outputChannels)
{
    // isRunnable() has ruled out unknown types, so what remains is float.
    const auto typed = network.type == AI_PDAF_BUFFER_UINT8  ? run<uint8_t>
                       : network.type == AI_PDAF_BUFFER_HALF ? run<ai::Half>
                                                             : run<float>;
    typed(network, input, inputChannels, output, outputChannels);
}

} // namespace host
