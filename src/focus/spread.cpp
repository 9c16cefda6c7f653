// Rows from samples at listed columns.
#include "focus/spread.h"

#include <algorithm>

namespace focus {
namespace {

/// `at(i)` is the value at sample i. `between(i, step, gap)` is the value `step` columns after
/// sample i, where the next sample lies `gap` columns after it.
template <class At, class Between>
void spread(const Columns& columns, std::span<uint16_t> row, At at, Between between)
{
    // Must come first: mirrored() reads the front and back positions, and the index of the last
    // sample would wrap.
    if (columns.positions.empty()) {
        std::ranges::fill(row, 0);
        return;
    }
    const int64_t width = std::ssize(row);
    const bool mirrored = columns.mirrored();
    // Makes the first column no greater than the last. With width 100 and offset 10, positions 90,
    // 50, 10 become columns 19, 59, 99.
    const auto columnOf = [&](size_t i) {
        const int64_t x = int64_t{columns.positions[i]} - columns.offset;
        return mirrored ? width - 1 - x : x;
    };
    const auto inRow = [width](int64_t x) { return std::clamp<int64_t>(x, 0, width); };

    const size_t last = columns.positions.size() - 1;
    for (size_t i = 0; i < last; ++i) {
        const int64_t from = columnOf(i);
        const int64_t to = columnOf(i + 1);
        // Steps count from the unclamped column, so a sample outside the row still shapes the
        // slope. Pairs that coincide or run backwards write nothing, which also keeps the gap
        // above zero.
        for (int64_t x = inRow(from), end = inRow(to); x < end; ++x) {
            row[x] = between(i, static_cast<uint32_t>(x - from), static_cast<uint32_t>(to - from));
        }
    }
    std::ranges::fill(row.first(inRow(columnOf(0))), at(0));
    std::ranges::fill(row.subspan(inRow(columnOf(last))), at(last));
}

} // namespace

void spreadSamples(const Columns& columns, const uint16_t* samples, std::span<uint16_t> row)
{
    const auto at = [samples](size_t i) { return samples[i]; };
    spread(columns, row, at, [at](size_t i, uint32_t step, uint32_t gap) {
        // Positions are 16-bit, so the gap is at most 65535 and the sum fits 32 bits. Values 20
        // and 30 with gap 4 give (60 + 30 + 2) / 4 = 23 at step 1.
        return static_cast<uint16_t>(((gap - step) * at(i) + step * at(i + 1) + gap / 2) / gap);
    });
}

void spreadFlags(const Columns& columns, const uint16_t* flags, uint16_t bit,
                 std::span<uint16_t> row)
{
    const auto at = [flags, bit](size_t i) -> uint16_t { return (flags[i] & bit) != 0; };
    // The step is ignored, so a flag covers the whole gap on both sides of its sample.
    spread(columns, row, at,
           [at](size_t i, uint32_t, uint32_t) -> uint16_t { return at(i) | at(i + 1); });
}

} // namespace focus
