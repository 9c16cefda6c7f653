/*
 * Computes, for every shift of a range, the sums from which a correlation of two planes follows.
 * correlateWindow and matchRow line the planes up and pass them to correlate, which picks narrow
 * or wide arithmetic by the largest possible sample and lets accumulate do the work. Excluded
 * pairs come from a mask that markExcluded can fill beforehand. Left sums slide from shift to
 * shift, whereas products are dot products over flat copies of both planes, with excluded right
 * samples set to zero.
 */
#include "focus/correlation.h"

#include "common/numeric.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>

namespace focus {
namespace {

using Samples = zv::Plane<const uint32_t>;

/// Calls `visit(first, last)` for every run [first, last) of entries that are set, or clear.
template <class Flag, class Visit>
void forEachRun(std::span<const Flag> flags, bool set, Visit visit)
{
    // For the flags 0 1 1 0 1, the set runs are [1, 3) and [4, 5). An empty span, or one without a
    // match, causes no visit.
    const auto inRun = [set](Flag flag) { return (flag != 0) == set; };
    auto first = std::ranges::find_if(flags, inRun);
    while (first != flags.end()) {
        const auto last = std::find_if_not(first, flags.end(), inRun);
        visit(static_cast<int>(first - flags.begin()), static_cast<int>(last - flags.begin()));
        first = std::find_if(last, flags.end(), inRun);
    }
}

/// A value that no sample exceeds.
ZV_VECTORISED uint32_t ceilingOf(Samples plane)
{
    // The OR of all samples is never below the largest one and has no more bits than it: 5 and 8
    // give 13. Being too high costs only a shorter batch.
    uint32_t bits = 0;
    for (int y = 0; y < plane.height; ++y) {
        for (const uint32_t sample : plane.row(y)) {
            bits |= sample;
        }
    }
    return bits;
}

// Small samples multiply in 16-bit lanes, and a limited batch of their products adds up exactly in
// 32 bits. Any other samples take the wide lanes.
struct NarrowLanes {
    using Sample = int16_t;
    using Product = int32_t;
    using Total = uint32_t;
};

struct WideLanes {
    using Sample = uint32_t;
    using Product = Sum;
    using Total = Sum;
};

/// Lengths are multiples of this, so that the vector loops have no tails.
constexpr size_t kVectorLength = 32;

// Narrowing to int16_t loses nothing, because correlate picks the narrow lanes only for ceilings
// up to 11585.
template <class Sample>
ZV_VECTORISED void copyRows(Samples from, zv::Plane<Sample> to)
{
    for (int y = 0; y < from.height; ++y) {
        std::ranges::copy(from.row(y), to[y]);
    }
}

/// The products of `right` with `left` at `Shifts` successive shifts.
template <class Lanes, size_t Shifts>
ZV_VECTORISED void addProducts(const typename Lanes::Sample* left,
                               const typename Lanes::Sample* right, size_t length, size_t batch,
                               Sum* products)
{
    using Product = typename Lanes::Product;
    // Each batch ends before its 32-bit totals can overflow, and then moves into the 64-bit sums.
    for (size_t first = 0; first < length; first += batch) {
        const size_t last = std::min(first + batch, length);
        std::array<typename Lanes::Total, Shifts> totals{};
        for (size_t i = first; i < last; ++i) {
            for (size_t k = 0; k < Shifts; ++k) {
                // `left` must be readable for Shifts - 1 samples beyond `length`.
                totals[k] += static_cast<Product>(left[i + k]) * static_cast<Product>(right[i]);
            }
        }
        for (size_t k = 0; k < Shifts; ++k) {
            products[k] += totals[k];
        }
    }
}

/// Adds the samples to `sum` and their squares to `squares`.
template <class Lanes>
ZV_VECTORISED void addMoments(const typename Lanes::Sample* samples, size_t length, size_t batch,
                              Sum& sum, Sum& squares)
{
    using Product = typename Lanes::Product;
    for (size_t first = 0; first < length; first += batch) {
        const size_t last = std::min(first + batch, length);
        typename Lanes::Total plain = 0;
        typename Lanes::Total squared = 0;
        for (size_t i = first; i < last; ++i) {
            plain += samples[i];
            squared += static_cast<Product>(samples[i]) * static_cast<Product>(samples[i]);
        }
        sum += plain;
        squares += squared;
    }
}

/// From one shift to the next, a run of left samples gains one and loses one.
ZV_VECTORISED void addSlidingSteps(const uint32_t* leaving, const uint32_t* entering, int span,
                                   Sum* steps, Sum* squareSteps)
{
    // Entry k is the step from shift k to shift k + 1. A step may be negative and wraps as an
    // unsigned number; the running sums in accumulate wrap back to the exact value. For left
    // samples 4 7 5 9 and a run of three, 16 plus the step 9 - 4 gives 21.
    for (int k = 0; k < span; ++k) {
        const Sum in = entering[k];
        const Sum out = leaving[k];
        steps[k] += in - out;
        squareSteps[k] += in * in - out * out;
    }
}

/// Lays the rows of both planes end to end, with zeros for every right sample that is not compared.
/// The products at one shift are then a single long dot product.
template <class Lanes>
void accumulate(Samples left, Samples right, Samples excluded, size_t batch, CorrelationSums& sums)
{
    using Sample = typename Lanes::Sample;
    constexpr int kShiftsPerPass = 4;
    const int span = sums.shifts.span();
    // The length ends with the last right sample, then rounds up. Right rows of 100 with a span of
    // 40 make left rows of 140; three of them give 420 - 40 = 380, rounded to 384.
    const size_t length = zv::alignUp(zv::area(left.width, left.height) - span, kVectorLength);

    // The vector starts out as zeros, so the gaps between right rows and the padding add nothing
    // to any sum. The left copy lies last, with `span` extra entries for the reads at the highest
    // shift.
    std::vector<Sample> storage(2 * length + span);
    // The right rows take the left width as their stride, so that one index addresses partners in
    // both copies.
    const zv::Plane<Sample> flatRight{storage.data(), right.width, right.height, left.width};
    const zv::Plane<Sample> flatLeft{storage.data() + length, left.width, left.height};
    copyRows(left, flatLeft);
    copyRows(right, flatRight);

    for (int y = 0; y < right.height; ++y) {
        const auto addRun = [&](int first, int last) {
            sums.count += last - first;
            addMoments<Lanes>(flatLeft[y] + first, last - first, batch, sums.left[0],
                              sums.leftSquares[0]);
            addSlidingSteps(left[y] + first, left[y] + last, span, sums.left.data() + 1,
                            sums.leftSquares.data() + 1);
        };
        if (!excluded) {
            addRun(0, right.width);
            continue;
        }
        // Clear runs feed the left sums and the count; set runs are blanked in the right copy. The
        // left copy stays whole, since a left sample excluded from one pair may belong to another
        // pair at a different shift.
        forEachRun(excluded.row(y), false, addRun);
        forEachRun(excluded.row(y), true, [&](int first, int last) {
            std::fill(flatRight[y] + first, flatRight[y] + last, Sample{0});
        });
    }
    // Turns the steps of all rows and runs into totals for each shift, starting from the sums at
    // the first one.
    for (int k = 1; k <= span; ++k) {
        sums.left[k] += sums.left[k - 1];
        sums.leftSquares[k] += sums.leftSquares[k - 1];
    }

    // Has to follow the loop above, because it runs over the whole right copy and relies on the
    // excluded samples being zero by now.
    addMoments<Lanes>(flatRight.data, length, batch, sums.right, sums.rightSquares);
    int k = 0;
    // Four shifts share one pass over the right samples. A span of 40 has 41 shifts: ten passes
    // here and one single shift below.
    for (; k + kShiftsPerPass <= span + 1; k += kShiftsPerPass) {
        addProducts<Lanes, kShiftsPerPass>(flatLeft.data + k, flatRight.data, length, batch,
                                           &sums.products[k]);
    }
    for (; k <= span; ++k) {
        addProducts<Lanes, 1>(flatLeft.data + k, flatRight.data, length, batch, &sums.products[k]);
    }
}

void addLists(std::vector<Sum>& total, const std::vector<Sum>& part)
{
    std::ranges::transform(total, part, total.begin(), std::plus{});
}

} // namespace

// A range that runs backwards gets empty lists instead of a negative size. `left` must stay
// declared before the two lists that copy its size.
CorrelationSums::CorrelationSums(ShiftRange range)
    : shifts(range), left(std::max(range.count(), 0)), leftSquares(left.size()),
      products(left.size())
{}

// The shifts must match, since the lists are added by position and `shifts` is not checked.
// Pooling weighs by pairs: 10 used of 40 and 60 of 60 make a ratio of 0.7.
CorrelationSums& CorrelationSums::operator+=(const CorrelationSums& other)
{
    count += other.count;
    offered += other.offered;
    right += other.right;
    rightSquares += other.rightSquares;
    addLists(left, other.left);
    addLists(leftSquares, other.leftSquares);
    addLists(products, other.products);
    return *this;
}

float CorrelationSums::usedRatio() const
{
    return zv::limit(zv::share(count, offered), 0, 1);
}

// Rounds up: width 101, span 40 and sampling 2 give 62 / 2 = 31 columns. A width no larger than
// the span leaves none, which correlateWindow answers with empty sums.
int comparedColumns(int width, ShiftRange shifts, int sampling)
{
    return zv::divide(width - shifts.span() - 1 + sampling, sampling);
}

CorrelationSums correlate(Samples left, Samples right, ShiftRange shifts, Samples excluded)
{
    CorrelationSums sums(shifts);
    sums.offered = static_cast<int>(zv::area(right.width, right.height));
    if (sums.offered == 0 || shifts.count() < 1) {
        return sums;
    }

    // Keeps samples that have no partner at any shift out of the ceiling and the copies.
    left.width = right.width + shifts.span();
    // The 1 keeps the division below valid for planes of zeros.
    const Sum ceiling = std::max({ceilingOf(left), ceilingOf(right), 1U});
    // The number of squares of the ceiling that fit in 32 bits, rounded down to whole vectors. A
    // ceiling of 1023 allows 4104, hence 4096; from 11586 on fewer than 32 fit and the batch
    // becomes 0.
    const size_t narrowBatch =
        std::numeric_limits<uint32_t>::max() / (ceiling * ceiling) / kVectorLength * kVectorLength;
    if (narrowBatch > 0) {
        accumulate<NarrowLanes>(left, right, excluded, narrowBatch, sums);
    } else {
        accumulate<WideLanes>(left, right, excluded, std::numeric_limits<uint32_t>::max(), sums);
    }
    // With every pair excluded, count is 1 and all sums are 0, so usedRatio gives 1 / offered
    // instead of 0.
    sums.count = std::max(sums.count, 1);
    return sums;
}

CorrelationSums correlateWindow(Samples left, Samples right, ShiftRange shifts, int columns,
                                Samples excluded)
{
    if (!shifts.usable() || columns < 1) {
        return CorrelationSums(shifts);
    }
    // The first comparable right column is the one whose partner at the first shift is left column
    // 0. For shifts -20..20 that is column 20, which meets left columns 0 to 40.
    const auto compared = [&](Samples plane) {
        return plane ? plane.crop(-shifts.start, 0, columns, plane.height) : plane;
    };
    return correlate(left, compared(right), shifts, compared(excluded));
}

// The lists must have room for shifts.count() entries each.
void handOut(const CorrelationSums& sums, const SumOutputs& outputs)
{
    outputs.count = sums.count;
    outputs.right = sums.right;
    outputs.rightSquares = sums.rightSquares;
    std::ranges::copy(sums.left, outputs.left);
    std::ranges::copy(sums.leftSquares, outputs.leftSquares);
    std::ranges::copy(sums.products, outputs.products);
}

void matchRow(const uint32_t* left, const uint32_t* right, const uint32_t* mask, int columns,
              ShiftRange shifts, const SumOutputs& outputs)
{
    // Moves `right` to its first compared sample but not `mask`, which already starts there.
    // `left` must hold columns + span samples.
    handOut(correlate({left, columns + shifts.span(), 1}, {right - shifts.start, columns, 1},
                      shifts, {mask, columns, 1}),
            outputs);
}

template <class Flag>
void markExcluded(zv::Plane<const Flag> leftFlags, zv::Plane<const Flag> rightFlags, int factor,
                  ShiftRange shifts, zv::Plane<uint32_t> mask)
{
    for (int y = 0; y < mask.height; ++y) {
        const auto mark = [&](int first, int last) {
            first = std::clamp(first, 0, mask.width);
            // Clamping `last` to no less than `first` makes a run outside the mask empty: [-30,
            // -5) becomes [0, 0).
            std::fill(mask[y] + first, mask[y] + std::clamp(last, first, mask.width), 1U);
        };
        // Right column x meets left column x + d, so a left flag spoils the columns from its start
        // less the last shift to its end less the first. With factor 2 and shifts -20..20, flag 10
        // covers left columns 20 and 21 and marks [0, 42).
        forEachRun(leftFlags.row(y), true, [&](int first, int last) {
            mark(factor * first - shifts.end, factor * last - shifts.start);
        });
        forEachRun(rightFlags.row(y), true,
                   [&](int first, int last) { mark(factor * first, factor * last); });
    }
}

// The template is defined in this source file, so another flag type needs its own instantiation
// here to link.
template void markExcluded(zv::Plane<const uint16_t>, zv::Plane<const uint16_t>, int, ShiftRange,
                           zv::Plane<uint32_t>);
template void markExcluded(zv::Plane<const int>, zv::Plane<const int>, int, ShiftRange,
                           zv::Plane<uint32_t>);

} // namespace focus
