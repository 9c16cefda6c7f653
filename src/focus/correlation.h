// The sums behind the correlation of a left and a right plane.
//
// The right plane is held still and the left one slides over it: at shift d, left[x + d] is paired
// with right[x]. All sums are exact integers, so that rows, regions and directions can be pooled by
// adding them, in any order, on any machine.
#pragma once

#include "common/plane.h"

#include <cstdint>
#include <vector>

namespace focus {

/// The shifts from `start` to `end`, both included, in raw pixels.
struct ShiftRange {
    int start = 0;
    int end = 0;

    constexpr int span() const { return end - start; }
    constexpr int count() const { return span() + 1; }
    constexpr ShiftRange mirrored() const { return {-end, -start}; }

    /// True when the range holds shift 0 and the three shifts that a parabola needs.
    constexpr bool usable() const { return start <= 0 && end >= 0 && span() >= 2; }

    bool operator==(const ShiftRange&) const = default;
};

/// Every search covers this many shifts beyond its first.
inline constexpr int kSearchSpan = 40;
inline constexpr ShiftRange kCentredShifts{-kSearchSpan / 2, kSearchSpan / 2};

using Sum = unsigned long long;

/// Sums from which the squared correlation at every shift follows.
struct CorrelationSums {
    explicit CorrelationSums(ShiftRange range);

    /// Pools sums over the same shifts.
    CorrelationSums& operator+=(const CorrelationSums& other);

    ShiftRange shifts;
    int count = 0;   ///< pairs that entered the sums
    int offered = 0; ///< pairs, the excluded ones included
    Sum right = 0;
    Sum rightSquares = 0;
    std::vector<Sum> left; ///< by shift, as the next two
    std::vector<Sum> leftSquares;
    std::vector<Sum> products;

    /// The share of the offered pairs that was not excluded.
    float usedRatio() const;
};

/// The columns per row that a window of `width` compares. Sampling shortens the run; it does not
/// skip columns.
int comparedColumns(int width, ShiftRange shifts, int sampling);

/// Correlates the samples of `right` with `left`, whose rows start at the partner of the first
/// right sample at the first shift and are `shifts.span()` longer. A non-zero entry of `excluded`,
/// shaped as `right`, removes that pair; `count` is then at least 1.
CorrelationSums correlate(zv::Plane<const uint32_t> left, zv::Plane<const uint32_t> right,
                          ShiftRange shifts, zv::Plane<const uint32_t> excluded = {});

/// Correlates the first `columns` comparable columns of whole planes of one shape.
CorrelationSums correlateWindow(zv::Plane<const uint32_t> left, zv::Plane<const uint32_t> right,
                                ShiftRange shifts, int columns,
                                zv::Plane<const uint32_t> excluded = {});

/// Where an exported operation wants its sums; the lists have an entry per shift.
struct SumOutputs {
    int& count;
    Sum& right;
    Sum& rightSquares;
    Sum* left;
    Sum* leftSquares;
    Sum* products;
};

void handOut(const CorrelationSums& sums, const SumOutputs& outputs);

/// Correlates one stretch of a row. `left` and `right` start at the same column; `mask`, if given,
/// starts at the first compared right sample.
void matchRow(const uint32_t* left, const uint32_t* right, const uint32_t* mask, int columns,
              ShiftRange shifts, const SumOutputs& outputs);

/// Marks in `mask` every right column that is flagged, or whose left partner is at some shift. A
/// flag stands for `factor` columns of the mask. Clears nothing.
template <class Flag>
void markExcluded(zv::Plane<const Flag> leftFlags, zv::Plane<const Flag> rightFlags, int factor,
                  ShiftRange shifts, zv::Plane<uint32_t> mask);

/// The mask of two flag planes of one shape; nothing for empty ones.
class ExclusionMask {
public:
    template <class Flag>
    ExclusionMask(zv::Plane<Flag> leftFlags, const Flag* rightFlags, int factor, ShiftRange shifts)
    {
        if (leftFlags) {
            const int width = leftFlags.width * factor;
            m_entries = zv::zeroedArray<uint32_t>(zv::area(width, leftFlags.height));
            m_plane = {m_entries.get(), width, leftFlags.height};
            markExcluded<Flag>(leftFlags, {rightFlags, leftFlags.width, leftFlags.height}, factor,
                               shifts, m_plane);
        }
    }

    zv::Plane<uint32_t> plane() const { return m_plane; }

private:
    zv::Array<uint32_t> m_entries;
    zv::Plane<uint32_t> m_plane;
};

} // namespace focus
