#include "focus/gradient.h"

#include "common/numeric.h"
#include "focus/breakpoints.h"
#include "focus/clipping.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace focus {
namespace {

int meanGradient(int64_t sum, int64_t count)
{
    return count > 0 ? static_cast<int>(zv::divideRounded(sum * kGradientScale, count)) : 0;
}

/// One row's absolute differences between samples `distance` apart.
class RowDifferences {
public:
    RowDifferences(int width, int distance)
        : m_distance(distance), m_length(std::max(width - distance, 0)),
          m_values(zv::uninitialisedArray<int>(m_length)),
          m_used(zv::uninitialisedArray<int>(m_length))
    {
        std::fill_n(m_used.get(), m_length, ~0);
    }

    /// Takes the differences of `row`, except where either end has a flag; `flags` may be null.
    /// Returns how many it took.
    template <class Sample, class Flag>
    [[gnu::always_inline]] int take(const Sample* row, const Flag* flags)
    {
        const int length = m_length;
        const int distance = m_distance;
        int* values = m_values.get();
        int* used = m_used.get();
        if (flags) {
            for (int x = 0; x < length; ++x) {
                used[x] = (flags[x] | flags[x + distance]) == 0 ? ~0 : 0;
            }
        }
        int count = 0;
        uint64_t sum = 0;
        for (int x = 0; x < length; ++x) {
            values[x] = std::abs(row[x] - row[x + distance]) & used[x];
            sum += static_cast<uint32_t>(values[x]);
            count -= used[x];
        }
        m_mean = static_cast<int>(zv::divideRounded<uint64_t>(sum, count));
        return count;
    }

    /// The sum of the differences' distances from their mean, each shifted down by `shift` and kept
    /// in `map`. A difference that was not taken counts as 0 with `untakenToo`, else not at all.
    [[gnu::always_inline]] int64_t deviate(bool untakenToo, int shift, uint16_t* map) const
    {
        const int always = untakenToo ? ~0 : 0;
        uint64_t sum = 0;
        for (int x = 0; x < m_length; ++x) {
            const int deviation = (std::abs(m_values[x] - m_mean) >> shift) & (m_used[x] | always);
            map[x] = static_cast<uint16_t>(deviation);
            sum += static_cast<uint32_t>(deviation);
        }
        return static_cast<int64_t>(sum);
    }

private:
    int m_distance;
    int m_length;
    zv::Array<int> m_values;
    zv::Array<int> m_used; ///< all ones where the difference was taken
    int m_mean = 0;
};

/// Weights 1 2 1, except at the ends and beside a spoilt sample; `clipMap` may be null.
inline void smooth(std::span<const uint16_t> row, const uint16_t* clipMap, uint16_t* __restrict out)
{
    const int last = static_cast<int>(row.size()) - 1;
    out[0] = row.front();
    out[last] = row.back();
    for (int x = 1; x < last; ++x) {
        out[x] = static_cast<uint16_t>((row[x - 1] + 2 * row[x] + row[x + 1] + 2) >> 2);
    }
    for (int x = 1; clipMap && x < last; ++x) {
        if ((clipMap[x - 1] | clipMap[x] | clipMap[x + 1]) & kSpoilsGradient) {
            out[x] = row[x];
        }
    }
}

ZV_VECTORISED Deviations deviate(zv::Plane<const int> sums, zv::Plane<const int> flags,
                                 int distance, bool flaggedToo, int shift, zv::Plane<uint16_t> map)
{
    Deviations total;
    RowDifferences differences(sums.width, distance);
    for (int y = 0; y < sums.height; ++y) {
        if (const int count = differences.take(sums[y], flags[y]); count > 0) {
            total.count += count;
            total.sum += differences.deviate(flaggedToo, shift, map[y]);
        }
    }
    return total;
}

} // namespace

ZV_VECTORISED int coredGradient(zv::Plane<const uint16_t> plane, zv::Plane<const uint16_t> clipMap,
                                int distance, int coring, zv::Plane<uint16_t> map)
{
    const int length = plane.width - distance;
    int64_t sum = 0;
    for (int y = 1; y + 1 < plane.height; ++y) {
        const uint16_t* above = plane[y - 1];
        const uint16_t* row = plane[y];
        const uint16_t* below = plane[y + 1];
        const auto column = [&](int x) { return above[x] + 2 * row[x] + below[x]; };
        uint16_t* __restrict out = map[y];
        for (int x = 0; x < length; ++x) {
            const int difference = std::abs(column(x) - column(x + distance)) >> 2;
            out[x] = static_cast<uint16_t>(std::max(difference - coring, 0));
        }
        const auto flags = [&](int x) {
            return clipMap[y - 1][x] | clipMap[y][x] | clipMap[y + 1][x];
        };
        for (int x = 0; clipMap && x < length; ++x) {
            out[x] = (flags(x) | flags(x + distance)) & kSpoilsGradient ? 0 : out[x];
        }
        sum += std::accumulate(out, out + std::max(length, 0), 0U);
    }
    return meanGradient(sum, static_cast<int64_t>(zv::area(length, plane.height - 2)));
}

ZV_VECTORISED int deviationGradient(zv::Plane<const uint16_t> plane,
                                    zv::Plane<const uint16_t> clipMap, int distance,
                                    zv::Plane<uint16_t> map)
{
    if (plane.width <= distance) {
        return 0;
    }
    int64_t sum = 0;
    std::vector<uint16_t> smoothed(plane.width);
    RowDifferences differences(plane.width, distance);
    for (int y = 0; y < plane.height; ++y) {
        const uint16_t* flags = clipMap ? clipMap[y] : nullptr;
        smooth(plane.row(y), flags, smoothed.data());
        differences.take(smoothed.data(), flags);
        sum += differences.deviate(false, 0, map[y]);
    }
    return meanGradient(sum, static_cast<int64_t>(zv::area(plane.width - distance, plane.height)));
}

int Deviations::gradient(int groupSize) const
{
    return meanGradient(sum, int64_t{groupSize} * count);
}

Deviations sumDeviations(zv::Plane<const int> sums, zv::Plane<const int> flags, int distance)
{
    std::vector<uint16_t> discarded(std::max(sums.width, 0));
    return deviate(sums, flags, distance, false, 0, {discarded.data(), sums.width, sums.height, 0});
}

Deviations mapDeviations(zv::Plane<const int> sums, zv::Plane<const int> flags, int distance,
                         int shift, zv::Plane<uint16_t> map)
{
    return deviate(sums, flags, distance, true, shift, map);
}

int coringThreshold(const PD_ALGO_TUNING_T& record, const Tuning& tuning, int roiType, int iso,
                    int baseIso)
{
    constexpr int kMaxThreshold = 1023;
    const int* values = roiType == eAF_ROI_TYPE_FACE ? tuning.FaceCorThd.data() : record.i4ConfIdx1;
    Breakpoints<int64_t, 5> curve;
    for (size_t k = 0; k < curve.X.size(); ++k) {
        curve.X[k] = int64_t{baseIso} << k;
        curve.Y[k] = std::clamp(values[k], 0, kMaxThreshold);
    }
    return zv::truncate(valueAt(curve, iso));
}

void sumCells(zv::Plane<const uint16_t> map, const CellGrid& grid, uint32_t* sums)
{
    for (int row = 0; row < grid.numY && grid.cellW > 0; ++row) {
        const int bottom = std::min((row + 1) * grid.cellH, map.height);
        for (int y = std::max(bottom - grid.cellH, 0); y < bottom; ++y) {
            const uint16_t* cell = map[y];
            for (int column = 0; column < grid.numX; ++column, cell += grid.cellW) {
                sums[row * grid.numX + column] += std::accumulate(cell, cell + grid.cellW, 0U);
            }
        }
    }
}

} // namespace focus
