// A sparse sensor's window: clipped pixels, gradient, row groups and upsampling.

#include "common/numeric.h"
#include "focus/clipping.h"
#include "focus/gradient.h"
#include "focus/rows.h"
#include "host/vpu/row_patterns.h"

#include <map>
#include <numeric>

namespace host::vpu {
namespace {

/// The focus::ClipBit of every sample.
Image<uint16_t> clipMapOf(const Image<uint16_t>& samples, const VPU_PROC_INFO& info)
{
    Image<uint16_t> map(samples.width(), samples.height());
    // The bits share one map: markCrosses and markInteriors read kClipped, so it has to be set
    // first, and their own marks go to other bits.
    focus::flagClipped<uint16_t>(samples.view(), info.saturationLevel, 1, map.plane(),
                                 focus::kClipped);
    const auto markCrosses = [&](focus::ClipBit bit) {
        focus::markCrosses<uint16_t>(map.view(), focus::kClipped, info.RjctClpPxlH,
                                     info.RjctClpPxlV, map.plane(), bit);
    };
    if ((info.iPDFlags & wire::kFlagRejectClipGradient) != 0) {
        markCrosses(focus::kSpoilsGradient);
    }
    // The flag replaces the crosses by markInteriors as the judge of what spoils the correlation;
    // the gradient's bit is unaffected.
    if ((info.iPDFlags & wire::kFlagRejectClipDense) != 0) {
        focus::markInteriors(map.plane(), focus::kClipped, info.clipClusterH,
                             focus::kSpoilsCorrelation);
    } else {
        markCrosses(focus::kSpoilsCorrelation);
    }
    return map;
}

void measureTexture(const Window& window, const Image<uint16_t>& clipMap, const VPU_PROC_INFO& info,
                    int coring, Signals& signals)
{
    const zv::Plane<const uint16_t> samples = window.left.view();
    // Sized before the early return, so that the map can be read by sub-window even when there is
    // no gradient.
    signals.textureMap = {samples.width, samples.height};
    // The map has a row per sample row, not per group. With groups of 4, a sub-window of 3 signal
    // rows covers 12 map rows.
    signals.mapRowsPerRow = signals.groupSize;
    if (info.GradDst >= samples.width) {
        return;
    }
    const bool skipsClipped = (info.iPDFlags & wire::kFlagRejectClipGradient) != 0;
    // An empty plane stands for no clipped samples to skip; the clip map itself is empty too when
    // nothing was clipped.
    const auto clipped = skipsClipped ? clipMap.view() : zv::Plane<const uint16_t>{};
    const bool cored = (info.iPDFlags & wire::kFlagGradientCoring) != 0 && samples.height >= 3;
    const zv::Plane<uint16_t> map = signals.textureMap.plane();
    signals.gradient = cored ? focus::coredGradient(samples, clipped, info.GradDst, coring, map)
                             : focus::deviationGradient(samples, clipped, info.GradDst, map);
    const auto values = signals.textureMap.values();
    // The 64-bit start value makes the whole addition 64 bits wide. Coring takes 2 rows off the
    // count: 64 samples by 10 rows at distance 2 give 62 * 8 = 496.
    signals.texture = {std::accumulate(values.begin(), values.end(), uint64_t{0}),
                       zv::area(samples.width - info.GradDst, samples.height - (cored ? 2 : 0))};
}

/// Adds the upsampled row to `sums`. `pixels` is scratch, as long as the plan's weights: each gap
/// writes whole vectors, and the next one overwrites what overhangs.
ZV_VECTORISED void addUpsampled(const int* samples, const RowPlan& plan, int* __restrict pixels,
                                std::span<uint32_t> sums)
{
    constexpr int kBits = UPSAMPLE_1D::kWeightBits;
    for (const RowPlan::Gap& gap : plan.gaps) {
        const int first = samples[gap.sample];
        // In two parts, so that the products stay within 32 bits.
        const int high = (samples[gap.next] - first) >> kBits;
        // The parts recombine for falling steps too. A difference of -100 splits into high -1 and
        // low 3996; at weight 2048 they give -2048 + 1998 = -50.
        const int low = (samples[gap.next] - first) & ((1 << kBits) - 1);
        for (ptrdiff_t x = gap.begin; x < gap.end; x += RowPlan::kLanes) {
            const int* __restrict weights = &plan.weights[x];
#pragma GCC unroll 1
            for (int i = 0; i < RowPlan::kLanes; ++i) {
                pixels[x + i] =
                    first + high * weights[i] + ((low * weights[i] + (1 << (kBits - 1))) >> kBits);
            }
        }
    }
    // Stops at the length of `sums`, so what the last gap writes past the row is dropped.
    std::transform(sums.begin(), sums.end(), pixels, sums.begin(), std::plus{});
}

/// Sums one side's groups of rows on the raw-pixel grid.
class Stretcher {
public:
    Stretcher(const Window& window, const RowPatterns& patterns, Side side, const Signals& signals)
        : m_window(window), m_patternCount(patterns.count()), m_groupSize(signals.groupSize),
          m_width(window.left.width() * signals.density),
          m_height(zv::divideUp(window.left.height(), m_groupSize))
    {
        // Plans are made just for the patterns that occur in this window, and one plan serves all
        // rows of its pattern.
        for (int y = 0; y < window.left.height(); ++y) {
            if (!m_plans.contains(patternOf(y))) {
                m_plans[patternOf(y)] =
                    patterns.plan(side, patternOf(y), window.x, window.left.width());
            }
        }
    }

    /// Rows of one pattern are summed first, and upsampled once.
    Image<uint32_t> sum(zv::Plane<const uint16_t> samples) const
    {
        Image<uint32_t> sums(m_width, m_height);
        std::vector<int> merged(samples.width);
        std::vector<int> scratch(m_width + RowPlan::kLanes);
        for (int group = 0; group < m_height; ++group) {
            for (const auto& [pattern, plan] : m_plans) {
                // With 2 patterns and groups of 4 consecutive rows, two rows are merged for each
                // pattern, and the group takes two upsamplings instead of four.
                std::ranges::fill(merged, 0);
                bool any = false;
                for (int y = firstRow(group); y < firstRow(group) + m_groupSize; ++y) {
                    if (patternOf(y) == pattern) {
                        std::ranges::transform(merged, samples.row(y), merged.begin(), std::plus{});
                        any = true;
                    }
                }
                // A group can lack a pattern that occurs elsewhere in the window; upsampling its
                // zeros would add nothing.
                if (any) {
                    addUpsampled(merged.data(), plan, scratch.data(), sums.plane().row(group));
                }
            }
        }
        return sums;
    }

    /// Non-zero where a sum draws on a sample that spoils the correlation.
    Image<uint16_t> spoiled(zv::Plane<const uint16_t> clipMap) const
    {
        Image<uint16_t> flags(m_width, m_height);
        for (int group = 0; group < m_height; ++group) {
            // One spoiled row is enough to flag a pixel of the group, because the sum mixes all
            // its rows.
            for (int y = firstRow(group); y < firstRow(group) + m_groupSize; ++y) {
                uint16_t* const row = flags.plane()[group];
                for (const RowPlan::Gap& gap : m_plans.at(patternOf(y)).gaps) {
                    // Pixels of a gap are interpolated from both its samples, so either one spoils
                    // the whole gap.
                    const int bits = clipMap[y][gap.sample] | clipMap[y][gap.next];
                    if ((bits & focus::kSpoilsCorrelation) != 0) {
                        std::fill(row + gap.begin, row + gap.end, 1);
                    }
                }
            }
        }
        return flags;
    }

private:
    // Patterns follow the row's number in the plane, not in the window: with 4 patterns, plane row
    // 13 has pattern 1.
    int patternOf(int y) const { return m_window.rows[y] % m_patternCount; }

    /// The last group overlaps the one before it, so that all are full.
    int firstRow(int group) const
    {
        // A height of 10 in groups of 4 gives starts of 0, 4 and 6, so rows 6 and 7 count twice.
        // The group size must not exceed the height, or the start would be negative; prepareSparse
        // limits it.
        return std::min(group * m_groupSize, m_window.left.height() - m_groupSize);
    }

    // Held by reference, so the window must outlive the Stretcher.
    const Window& m_window;
    int m_patternCount;
    // Has to stay declared ahead of m_height, whose initialiser reads it.
    int m_groupSize;
    int m_width;
    int m_height;
    std::map<int, RowPlan> m_plans; ///< by pattern
};

} // namespace

Signals prepareSparse(const Window& window, const VPU_PROC_INFO& info, const wire::RoiEntry& roi,
                      const RowPatterns& patterns)
{
    Signals signals;
    signals.density = info.densityLR;
    // Density and group size must be set before measureTexture and the Stretchers, which read them
    // from `signals`.
    signals.groupSize = zv::limit<int>(roi.downscaleLR, 1, window.left.height());
    signals.saturated =
        focus::countClippedPairs(window.left.view(), window.right.view(), info.saturationLevel);
    // Without a clipped pair the map stays empty and its cost is saved. The right side's map is
    // made further down, and just when clipped pixels are to be rejected.
    const Image<uint16_t> leftClipMap =
        signals.saturated != 0 ? clipMapOf(window.left, info) : Image<uint16_t>{};
    measureTexture(window, leftClipMap, info, roi.coring, signals);

    const Stretcher left(window, patterns, Side::Left, signals);
    const Stretcher right(window, patterns, Side::Right, signals);
    signals.left = left.sum(window.left.view());
    signals.right = right.sum(window.right.view());
    if (signals.saturated != 0 && (info.iPDFlags & wire::kFlagRejectClip) != 0) {
        signals.excluded = {signals.left.width(), signals.left.height()};
        // The flags already lie on the raw-pixel grid, so the density passed here is 1.
        focus::markExcluded(left.spoiled(leftClipMap.view()).view(),
                            right.spoiled(clipMapOf(window.right, info).view()).view(), 1,
                            shiftsOf(roi), signals.excluded.plane());
    } else if ((info.iPDFlags & wire::kFlagDensity16) != 0) {
        // Reached just when no pixels were excluded: a window with an `excluded` map keeps its
        // rows unsmoothed, even with the density flag set.
        focus::smoothRows(signals.left.plane());
        focus::smoothRows(signals.right.plane());
    }
    return signals;
}

} // namespace host::vpu
