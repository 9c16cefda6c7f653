/*
 * Sums, stretches, smooths and transposes rows of samples, keeping no state between calls. The
 * public functions settle group bounds, padding and degenerate sizes first, and the inner loops
 * rely on that. Sums come back in a new array, while the other results go into memory that the
 * caller has sized.
 */
#include "focus/rows.h"

#include "common/numeric.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace {

// Also the band height in transpose, so a whole tile passes through as one band.
constexpr int kTile = 8;

} // namespace

void transpose_8x8(unsigned short* src, int srcStride, unsigned short* dst, int dstStride)
{
    focus::transpose({src, kTile, kTile, srcStride}, {dst, kTile, kTile, dstStride});
}

namespace focus {
namespace {

template <class Total>
ZV_VECTORISED void sumRows(zv::Plane<const uint16_t> rows, Total* __restrict totals)
{
    // The first pass takes two rows where it can: groups of two are the rule.
    const uint16_t* first = rows[0];
    const uint16_t* second = rows[rows.height > 1 ? 1 : 0];
    // All ones, or zero for a single row: second then repeats the first row and the mask drops it,
    // which spares the loop a branch.
    const Total weight = rows.height > 1 ? static_cast<Total>(~Total{0}) : 0;
    for (int x = 0; x < rows.width; ++x) {
        // Assigns, because the totals arrive uninitialised. 16-bit totals can wrap: 64 rows of
        // samples up to 1023 reach 65472 and fit, 65 rows may not.
        totals[x] = static_cast<Total>(first[x] + (second[x] & weight));
    }
    for (int y = 2; y < rows.height; ++y) {
        const uint16_t* row = rows[y];
        for (int x = 0; x < rows.width; ++x) {
            totals[x] += row[x];
        }
    }
}

/// `Factor` is the power of two that `factor` equals, or 0 for the general rule.
template <unsigned Factor>
ZV_VECTORISED void upsample(zv::Plane<const uint32_t> in, int factor, zv::Plane<uint32_t> out)
{
    const uint32_t steps = Factor != 0 ? Factor : factor;
    for (int y = 0; y < in.height; ++y) {
        const uint32_t* from = in[y];
        uint32_t* to = out[y];
        for (int x = 0; x + 1 < in.width; ++x, to += steps) {
            const uint32_t start = from[x];
            const uint32_t rise = from[x + 1] - start;
#pragma GCC unroll 1 // unrolled, the steps would not become one vector
            for (uint32_t j = 0; j < steps; ++j) {
                // A falling rise wraps as unsigned and the cast restores its sign, as long as the
                // product fits an int32_t. From 10 to 7 in 4 steps, j = 1 gives -3 + 2 = -1: the
                // shift keeps -1 and yields 9, where a division would yield 10.
                const auto scaled = static_cast<int32_t>(j * rise + steps / 2);
                if constexpr (Factor != 0) {
                    to[j] = start + (scaled >> std::countr_zero(Factor));
                } else {
                    to[j] = start + scaled / factor;
                }
            }
        }
        std::fill_n(to, steps, from[in.width - 1]);
    }
}

// The taps add up to 128, which the shift by 7 takes out again, so a flat row keeps its value.
// Samples below 2^25 cannot overflow the sum.
constexpr std::array<uint32_t, 15> kGaussian{1, 2, 4, 7, 11, 14, 16, 18, 16, 14, 11, 7, 4, 2, 1};
constexpr int kGaussianShift = 7;

ZV_VECTORISED void convolve(const uint32_t* __restrict padded, std::span<uint32_t> row)
{
    for (size_t x = 0; x < row.size(); ++x) {
        uint32_t sum = 1U << (kGaussianShift - 1);
        for (size_t tap = 0; tap < kGaussian.size(); ++tap) {
            sum += kGaussian[tap] * padded[x + tap];
        }
        row[x] = sum >> kGaussianShift;
    }
}

} // namespace

template <class Total>
zv::Array<Total> sumRowGroups(zv::Plane<const uint16_t> plane, int groupSize)
{
    const int groups = zv::divideUp(plane.height, groupSize);
    auto totals = zv::uninitialisedArray<Total>(zv::area(plane.width, groups));
    const zv::Plane<Total> out{totals.get(), plane.width, groups};
    const int rows = std::min(groupSize, plane.height);
    for (int group = 0; group < groups && rows > 0; ++group) {
        // Ten rows in groups of 4 start at 0, 4 and 6, so rows 6 and 7 count twice. Three rows
        // make one group of 3.
        const int top = std::min(group * groupSize, plane.height - rows);
        sumRows(plane.crop(0, top, plane.width, rows), out[group]);
    }
    return totals;
}

// The template is defined here, so a further total type needs its own line to link.
template zv::Array<uint16_t> sumRowGroups(zv::Plane<const uint16_t>, int);
template zv::Array<uint32_t> sumRowGroups(zv::Plane<const uint16_t>, int);
template zv::Array<int> sumRowGroups(zv::Plane<const uint16_t>, int);

void upsampleRows(zv::Plane<const uint32_t> in, int factor, zv::Plane<uint32_t> out)
{
    if (in.width < 1 || factor < 1) {
        return;
    }
    switch (factor) {
    case 1:
        return upsample<1>(in, factor, out);
    case 2:
        return upsample<2>(in, factor, out);
    case 4:
        return upsample<4>(in, factor, out);
    case 8:
        return upsample<8>(in, factor, out);
    default:
        return upsample<0>(in, factor, out);
    }
}

void stretchProfile(std::span<const uint32_t> in, std::span<uint32_t> out)
{
    // Four values stretched into nine places give a factor of 2: the three gaps fill six places
    // and the last value takes the other three.
    const auto factor = static_cast<uint32_t>(zv::divide(out.size(), in.size()));
    auto next = out.begin();
    for (size_t i = 0; i + 1 < in.size(); ++i) {
        for (uint32_t j = 0; j < factor; ++j) {
            *next++ = ((factor - j) * in[i] + j * in[i + 1] + factor / 2) / factor;
        }
    }
    std::fill(next, out.end(), in.empty() ? 0 : in.back());
}

void smoothRows(zv::Plane<uint32_t> plane)
{
    if (plane.width < 1) {
        return;
    }
    constexpr size_t kReach = kGaussian.size() / 2;
    // Seven extra places at each end repeat the border samples, so that the edges are not pulled
    // toward zero. Convolving from this copy lets the row be overwritten in place.
    std::vector<uint32_t> padded(plane.width + 2 * kReach);
    for (int y = 0; y < plane.height; ++y) {
        const auto row = plane.row(y);
        auto next = std::fill_n(padded.begin(), kReach, row.front());
        next = std::ranges::copy(row, next).out;
        std::fill_n(next, kReach, row.back());
        convolve(padded.data(), row);
    }
}

// The planes must not share memory, or a write could replace a sample that is still to be read.
void transpose(zv::Plane<const uint16_t> in, zv::Plane<uint16_t> out)
{
    // Bands of rows, so that both sides stay in the cache.
    for (int top = 0; top < in.height; top += kTile) {
        const int bottom = std::min(top + kTile, in.height);
        for (int x = 0; x < in.width; ++x) {
            for (int y = top; y < bottom; ++y) {
                out[x][y] = in[y][x];
            }
        }
    }
}

} // namespace focus
