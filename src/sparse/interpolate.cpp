// Stretches the sparse engine's PD rows to one value per raw pixel.
//
// Rows whose PD pixels sit in the same columns are of one kind. Rows of one kind that will be
// summed anyway are summed first, which saves stretching each of them.
#include "focus/clipping.h"
#include "focus/gain.h"
#include "focus/spread.h"
#include "sparse/af_assist.h"
#include "sparse/axis.h"

#include <algorithm>
#include <functional>

namespace NS3A {
namespace {

using sparse::Axis;
using Samples = zv::Plane<uint16_t>;

// A negative count would turn into a huge length when converted to size_t.
size_t lengthOf(int count)
{
    return static_cast<size_t>(std::max(count, 0));
}

/// How the rows of a block are summed before they are stretched.
struct RowPlan {
    int kinds;
    int depth; ///< rows per sum

    int outputRows(int rows) const
    {
        // Each full group of kinds * depth rows yields one sum per kind, and a started group
        // yields one for each kind it still reaches. With 2 kinds and depth 2, 10 rows give 4 + 2
        // = 6 sums and 9 rows give 4 + 1 = 5.
        const int group = kinds * depth;
        return rows / group * kinds + std::min(rows % group, kinds);
    }

    /// The sum for output row `row`, in `scratch` if there is anything to add.
    uint16_t* sum(Samples samples, int row, uint16_t* scratch) const
    {
        // The caller gets the plane's own row without a copy; `scratch` is null in this case.
        if (depth == 1) {
            return samples[row];
        }
        // Finds the first source row of the sum. With 2 kinds and depth 2, output row 3 starts at
        // 3 / 2 * 2 * 2 + 1 = 5, and row 7 is added to it.
        int source = row / kinds * kinds * depth + row % kinds;
        std::ranges::copy(samples.row(source), scratch);
        // The height check lets the last group be short, so its sums may cover fewer rows than the
        // others.
        for (int added = 1; added < depth && (source += kinds) < samples.height; ++added) {
            std::transform(scratch, scratch + samples.width, samples[source], scratch, std::plus{});
        }
        return scratch;
    }
};

RowPlan planRows(int kinds, const int* groupSize, int bits)
{
    // Rows can be summed ahead only if a group holds equally many of every kind: a group of 8 with
    // 2 kinds gives depth 4, while a group of 7 gives 1.
    const int depth = groupSize && *groupSize % kinds == 0 ? *groupSize / kinds : 1;
    // The sums stay in 16 bits, so depth times the full scale must not exceed 65535; otherwise no
    // rows are summed.
    const bool sumsFit = depth <= UINT16_MAX / focus::fullScale(bits);
    return {kinds, depth >= 2 && sumsFit ? depth : 1};
}

/// A kind of row, as its table stretches it.
struct TableRow {
    // Borrowed from the pattern's UpsampleTbl, which must outlive this row.
    sparse::Upsampler* table = nullptr;
    int before = 0; ///< columns before the first PD pixel
    int after = 0;  ///< columns from the last one on

    void stretch(uint16_t* samples, int count, std::span<uint16_t> row) const
    {
        // Outside the outermost PD pixels there is nothing to interpolate between, so the nearest
        // sample is repeated. This reads samples[0] and samples[count - 1], so `count` must be at
        // least 1.
        std::ranges::fill(row.first(before), samples[0]);
        std::ranges::fill(row.last(after), samples[count - 1]);
        uint16_t* out = row.data() + before;
        table->UpsampleXOnlyIntCh1(count, static_cast<int>(row.size()) - before - after, &samples,
                                   &out);
    }
};

TableRow tableRow(const PD_CONFIG_T& layout, const sparse::Pattern& pattern, int kind)
{
    const Axis x = Axis::x(layout);
    // The list runs row by row, so a kind's first and last pairs bound its columns within one
    // pitch. With offset 0, pitch 16 and pixels at 5 and 13, `before` is 5 and `after` is 3; a row
    // of 32 leaves 24 columns for the table.
    const int first = layout.i4PosL[kind * x.samples()][0] - x.offset;
    const int last = layout.i4PosL[(kind + 1) * x.samples() - 1][0] - x.offset;
    // The remainder lets a single table serve every kind.
    return {pattern.UpsampleTbl[kind % pattern.UpsampleTbl.size()].get(), first, x.pitch - last};
}

} // namespace

int AfAssist::interpPD(unsigned short** outLeft, unsigned short** outRight, int& width, int& height,
                       PD_AREA_T& window, PD_AREA_T& block, unsigned short* left,
                       unsigned short* right, unsigned short* leftPos, unsigned short* rightPos,
                       int* groupSize)
{
    const Axis x = Axis::x(m_layout);
    const Axis y = Axis::y(m_layout);
    const int offset = block.i4X - window.i4X;
    const int columns = std::max(x.samplesIn(block.i4W), 0);
    const int rows = std::max(y.samplesIn(block.i4H), 0);
    // The planes cover the whole window; this cuts out the block's samples without copying them.
    const auto blockOfWindow = [&](uint16_t* plane) {
        return Samples{plane, x.samplesIn(window.i4W), y.samplesIn(window.i4H)}.crop(
            x.samplesIn(offset), y.samplesIn(block.i4Y - window.i4Y), columns, rows);
    };
    // A pitch of 8 rows with an exponent of 2 has 2 kinds. The lower bound keeps the kind count
    // usable as a divisor.
    const int kinds = std::max(y.samples() >> m_pattern.RowRepeatExp, 1);
    const RowPlan plan = planRows(kinds, groupSize, m_layout.i4RawBits);
    width = x.density * columns;
    height = plan.outputRows(rows);

    // The tables describe rows that lie as they were extracted.
    const bool byTable = columns > 0 && m_flow.isSkipRotBuf && !m_pattern.UpsampleTbl.empty();
    // One row is enough, because each sum is stretched before the next one overwrites it.
    const auto scratch = plan.depth > 1 ? zv::uninitialisedArray<uint16_t>(columns) : nullptr;
    const auto stretch = [&](Samples samples, Samples positions) {
        auto stretched = zv::uninitialisedArray<uint16_t>(zv::area(width, height));
        const Samples out{stretched.get(), width, height};
        // Going kind by kind means the table's bounds are worked out once, not for every row.
        for (int kind = 0; kind < kinds; ++kind) {
            const TableRow table = byTable ? tableRow(m_layout, m_pattern, kind) : TableRow{};
            for (int row = kind; row < out.height; row += kinds) {
                uint16_t* source = plan.sum(samples, row, scratch.get());
                if (byTable) {
                    table.stretch(source, columns, out.row(row));
                } else {
                    // A summed row has no position row of its own, so the first row of its kind
                    // stands in; their columns are the same. The samples start with the block but
                    // the positions refer to the window, hence `offset`.
                    interpPDLine(out[row], out.width, positions[plan.depth > 1 ? kind : row],
                                 source, columns, offset);
                }
            }
        }
        return stretched.release();
    };
    *outRight = stretch(blockOfWindow(right), blockOfWindow(rightPos));
    *outLeft = stretch(blockOfWindow(left), blockOfWindow(leftPos));
    // Each group now has one row per kind left, so the caller's further summing has to use the
    // smaller group. Without sums the value stays as it came.
    if (plan.depth > 1) {
        *groupSize = kinds;
    }
    return zv::kSuccess;
} // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the planes are the caller's now

int AfAssist::interpPDLine(unsigned short* dst, int dstWidth, unsigned short* positions,
                           unsigned short* samples, int count, int offset)
{
    focus::spreadSamples({{positions, lengthOf(count)}, offset}, samples,
                         {dst, lengthOf(dstWidth)});
    return zv::kSuccess;
}

// The new plane in `out` belongs to the caller.
int AfAssist::interpMap(unsigned short** out, int& width, int& height, PD_AREA_T& block,
                        unsigned short* clipMap, unsigned short* positions)
{
    int columns = 0;
    getPDSize(block, columns, height);
    width = m_layout.i4DensityX * columns;
    *out = zv::uninitialisedArray<uint16_t>(zv::area(width, height)).release();
    for (int row = 0; row < height; ++row) {
        // The flags and positions are packed at the block's width, not the window's, which is also
        // why the offset passed on is 0.
        const size_t first = zv::area(columns, row);
        interpMapLine(*out + zv::area(width, row), width, positions + first, clipMap + first,
                      columns, 0);
    }
    return zv::kSuccess;
}

int AfAssist::interpMapLine(unsigned short* dst, int dstWidth, unsigned short* positions,
                            unsigned short* map, int count, int offset)
{
    // Only flags covered by kSpoilsCorrelation are asked for.
    focus::spreadFlags({{positions, lengthOf(count)}, offset}, map, focus::kSpoilsCorrelation,
                       {dst, lengthOf(dstWidth)});
    return zv::kSuccess;
}

} // namespace NS3A
