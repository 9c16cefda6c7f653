// Diagnostics for results: a bit-true comparison, and a listing of every ROI's fit.

#include "common/numeric.h"
#include "vpu/wire/bytes.h"
#include "vpu/wire/curve_fit.h"
#include "vpu/wire/log.h"
#include "vpu/wire/result.h"

#include <cstdio>

namespace wire {
namespace {

// The limit is shared by the gradients, saturations and scores of one comparison. Mismatches past
// it are still counted, and reaching it brings up the closing summary.
constexpr int kListedMismatches = 16;
// This is what disparityCount gives for the default search range: 20 - (-20) + 1 = 41, both ends
// included.
constexpr int kUsualDisparities = 41;
// Passed to fitCurve and fitSums alike, so that both listings are fitted with the same setting.
constexpr int kListingHalfWindow = 3;

// Prints the first difference it finds and stops there. CheckPDResult relies on the agreement: it
// builds one layout and takes one byte size for both buffers, which would misplace the lists of
// the second if the headers differed.
bool haveOneShape(const ResultHeader& cur, const ResultHeader& ref)
{
    if (cur.nResBytes != ref.nResBytes) {
        std::printf("Not bit-true in result size (cur: %d, bt: %d)\n", cur.nResBytes,
                    ref.nResBytes);
    } else if (cur.nROI != ref.nROI) {
        std::printf("Not bit-true in the number of ROIs (cur: %hd, bt: %hd)\n", cur.nROI, ref.nROI);
    } else if (cur.curveLength != ref.curveLength) {
        std::printf("Not bit-true in the search range (cur: %hd, bt: %hd)\n", cur.curveLength,
                    ref.curveLength);
    } else {
        return true;
    }
    return false;
}

/// Compares two results list by list.
class Comparison {
public:
    // The spans refer to the caller's buffers, which must outlive the comparison.
    Comparison(std::span<const uint8_t> cur, std::span<const uint8_t> ref) : m_cur(cur), m_ref(ref)
    {}

    /// The mismatches among `count` words from `offset` on; the first few overall are reported.
    template <class Report>
    int compare(size_t offset, size_t count, Report report)
    {
        // The total runs on over all calls, so the difference from its value here is this list's
        // own share.
        const int before = m_mismatches;
        // A list that would run past the buffer is cut at its end. The bound looks at m_cur alone,
        // so both spans must have the same length.
        for (size_t i = 0; i < count && offset + i * sizeof(uint32_t) < m_cur.size(); ++i) {
            const auto cur = load<uint32_t>(m_cur, offset + i * sizeof(uint32_t));
            const auto ref = load<uint32_t>(m_ref, offset + i * sizeof(uint32_t));
            // The increment is reached only for unequal words, and the value before it is tested:
            // the 16th mismatch sees 15 and is reported, the 17th sees 16 and is just counted.
            if (cur != ref && m_mismatches++ < kListedMismatches) {
                report(static_cast<int>(i), cur, ref);
            }
        }
        return m_mismatches - before;
    }

    int mismatches() const { return m_mismatches; }

private:
    std::span<const uint8_t> m_cur;
    std::span<const uint8_t> m_ref;
    int m_mismatches = 0;
};

/// Lists one ROI.
class RoiListing {
public:
    // The index must be valid in `rois`. The result is held by reference, while the search range
    // is copied, so the list of ROIs is not needed after construction.
    RoiListing(std::span<const PD_ROI_INFO_T_> rois, int index, VPU_RESULT_INFO& result, int level,
               int offset)
        : m_result(result), m_index(index), m_roiCount(static_cast<int>(rois.size())),
          m_level(level), m_offset(static_cast<float>(offset)), m_searchMin(rois[index].searchMin),
          m_disparities(sizeAsInt(countOf(disparityCount(rois[index]))))
    {}

    // For results that hold finished correlation curves, one per group. A group without a curve is
    // passed over silently.
    void listCurves() const
    {
        const auto& curves = m_result.curves[m_index];
        for (int group = 0; group < std::ssize(curves); ++group) {
            // The curve is a bare pointer, and its length below is taken from the ROI's search
            // range. That range must therefore not exceed the curve length of the result, and an
            // empty one would leave listCurve without a value to take the maximum of.
            if (curves[group] && m_disparities > 0 && m_disparities <= *m_result.main.curveLength) {
                listCurve({curves[group], static_cast<size_t>(m_disparities)}, group);
            }
        }
    }

    // For results that hold sums per sub-window. The sub-windows add up to a sum per direction,
    // and these to the sum of the whole ROI, so each level is fitted anew from sums instead of
    // averaging the fits below it.
    void listSums() const
    {
        auto& groups = m_result.nccBlocks[m_index];
        NccAccumulator whole;
        std::array<NccAccumulator, 2> directions;
        // Groups past the second have no accumulator and are not listed. With a single group, the
        // second accumulator stays as constructed.
        for (int group = 0; group < std::min(std::ssize(groups), std::ssize(directions)); ++group) {
            listSubWindows(groups[group], group, directions[group]);
            whole.add(m_disparities, directions[group].sum());
            // With a single group its sum is already that of the whole ROI, listed below, so the
            // line per direction is left out.
            const auto sum = groups.size() > 1 ? fit(directions[group].sum()) : std::nullopt;
            LOGD_IF(sum && m_level > 0, kLog, "SUMRng r%2d,g%d: [%2d/%2d] pd:%+.8f grad: %d\n",
                    m_index, group, group, static_cast<int>(groups.size()), sum->pd, sum->gradient);
        }
        if (const auto f = fit(whole.sum())) {
            // A positive level gives readable lines, a negative one comma-separated values, and 0
            // neither. Below -1 the sub-windows are added to the values.
            LOGD_IF(m_level > 0, kLog,
                    "[cPD2D] pd=%+.8f, r.=%.5f, r var.=%.5f, minCrr=%.5f, rng=%.5f, sat=NA, "
                    "str=NA(%d), peak=%d, dac=NA, conf=NA, grad=%d, count=%d, roi=%d,%d\n",
                    f->pd, f->peak, f->strength, f->sideMin, zv::limit(f->range, 0, 1),
                    m_result.main.saturations[m_index], f->maxima, f->gradient, countAt(m_index),
                    m_index, m_roiCount);
            // The -1 stands in the column where listSubWindows writes the index of the sub-window,
            // which tells the rows of a whole ROI apart.
            LOGD_IF(m_level < 0, kLog, "%d,%d,-1,%f,%d\n", m_index, 0, f->pd, f->gradient);
        }
        if (m_level > 0) {
            // The order matters: listShares prints the three under Base, LR and TB by position.
            listShares({whole.sum(), directions[0].sum(), directions[1].sum()});
        }
    }

private:
    // Gives -1 when the result carries no counts, so that the listing keeps its columns.
    int countAt(int entry) const
    {
        return m_result.counts ? static_cast<int>(m_result.counts[entry]) : -1;
    }

    // Adds the caller's offset to the fitted position, so callers must not add it again. listCurve
    // calls fitCurve directly and adds it itself.
    std::optional<NccFit> fit(MEM_INFO_ROI& block) const
    {
        auto figures = fitSums(block, m_disparities, m_searchMin, kListingHalfWindow);
        if (figures) {
            figures->pd += m_offset;
        }
        return figures;
    }

    void listCurve(std::span<const uint32_t> curve, int group) const
    {
        const auto f = fitCurve(curve, m_searchMin, kListingHalfWindow);
        if (!f) {
            // Logged at any level, 0 included. The largest score helps to tell an empty curve from
            // one that could not be fitted.
            LOGD(kLog, "Error correlation %u count %d/%d roi %d\n", std::ranges::max(curve), 0,
                 m_disparities, m_index);
            return;
        }
        // Entries run through all ROIs of group 0, then all of group 1: with 10 ROIs, ROI 2 of
        // group 1 is entry 2 + 1 * 10 = 12.
        const int entry = m_index + group * m_roiCount;
        const uint32_t gradient = m_result.main.gradients[entry];
        LOGD_IF(
            m_level > 0, kLog,
            "[cPD2D] pd=%+.5f, r.=%.5f, r var.=%.5f, minCrr=%.5f, rng=%.5f, sat=NA, str=NA(%d), "
            "peak=%d, dac=NA, conf=NA, grad=%d, count=%d, roi=%d,%d,%d\n",
            f->pd + m_offset, f->peak, f->strength, f->sideMin, zv::limit(f->range, 0, 1),
            m_result.main.saturations[entry], f->maxima, gradient, countAt(entry), m_index,
            m_roiCount, group);
        LOGD_IF(m_level < 0, kLog, "%d,%d,-1,%f,%d,%d\n", m_index, group, f->pd + m_offset,
                gradient, countAt(entry));
    }

    void listSubWindows(std::span<MEM_INFO_ROI> blocks, int group, NccAccumulator& sum) const
    {
        for (int i = 0; i < std::ssize(blocks); ++i) {
            // Added before the fit and whatever its outcome, so a sub-window that cannot be fitted
            // alone still contributes to its direction.
            sum.add(m_disparities, blocks[i]);
            const auto f = fit(blocks[i]);
            LOGD_IF(f && m_level > 0, kLog,
                    "SubRng r%2d,g%d: [%2d/%2d] pd:%+.8f grad: %d (var:%d,count:%d)\n", m_index,
                    group, i, static_cast<int>(blocks.size()), f->pd, f->gradient,
                    *blocks[i].gradientSum, *blocks[i].gradientCount);
            LOGD_IF(f && m_level < -1, kLog, "%d,%d,%d,%f,%d\n", m_index, group, i, f->pd,
                    f->gradient);
        }
    }

    /// Of the whole ROI, and of each direction.
    void listShares(const std::array<MEM_INFO_ROI, 3>& sums) const
    {
        // Gives the ratio with its two counts, as in "0.2500 1/4". A ratio of -1 marks an empty
        // whole, which also avoids a division by zero.
        const auto share = [](uint32_t part, uint32_t whole) {
            return zv::format("%.4f %d/%d", whole == 0 ? -1.0 : 1.0 * part / whole, part, whole);
        };
        // The index of disparity 0 within the search range: 20 for a range that starts at -20. A
        // range that starts above 0 uses its first entry. Negating in 64 bits keeps the smallest
        // int from overflowing.
        const int zero = static_cast<int>(zv::limit(-int64_t{m_searchMin}, 0, kMaxDisparities - 1));
        std::array<std::string, 3> saturated;
        std::array<std::string, 3> gradient;
        for (size_t i = 0; i < sums.size(); ++i) {
            // The samples valid at disparity 0 are those common to all disparities plus the extra
            // ones of that disparity. What the total has beyond them is listed as saturated.
            const uint32_t valid = *sums[i].commonCount + sums[i].extraCount[zero];
            saturated[i] = share(*sums[i].totalCount - valid, *sums[i].totalCount);
            gradient[i] = share(*sums[i].gradientSum, *sums[i].gradientCount);
        }
        LOGD(kLog, "satRatio Base : %s, LR: %s, TB: %s\n", saturated[0].c_str(),
             saturated[1].c_str(), saturated[2].c_str());
        LOGD(kLog, "gradRatio Base: %s, LR: %s, TB: %s\n", gradient[0].c_str(), gradient[1].c_str(),
             gradient[2].c_str());
    }

    VPU_RESULT_INFO& m_result;
    int m_index;
    int m_roiCount;
    int m_level;
    float m_offset;
    int m_searchMin;
    int m_disparities;
};

} // namespace
} // namespace wire

// Both buffers must hold a whole header, and then as many bytes as nResBytes in it says. A
// difference in shape ends the check at once, while the words of the three lists are all compared,
// so the log shows how far a mismatch spreads.
bool CheckPDResult(unsigned char* cur, unsigned char* ref)
{
    using namespace wire;
    LOGD(kLog, "CheckPDResult %p %p\n", static_cast<void*>(cur), static_cast<void*>(ref));
    const auto head = load<ResultHeader>({cur, sizeof(ResultHeader)});
    const auto refHead = load<ResultHeader>({ref, sizeof(ResultHeader)});
    if (!haveOneShape(head, refHead)) {
        return false;
    }
    for (int i = 0; i < std::ssize(head.cycles); ++i) {
        // Cycle counts are logged for information and have no influence on the verdict. Counters
        // that are zero on both sides are skipped.
        LOGD_IF((head.cycles[i] | refHead.cycles[i]) != 0, kLog,
                "cycle %d bt:%8d  cur:%8d  diff:%8d\n", i, refHead.cycles[i], head.cycles[i],
                head.cycles[i] - refHead.cycles[i]);
    }

    const ResultLayout layout(head.nROI, head.curveLength, false);
    // The size of one header serves both spans, since haveOneShape has found the sizes equal.
    Comparison words({cur, head.nResBytes}, {ref, head.nResBytes});
    const int gradients = words.compare(layout.gradients, head.nROI, [](int i, auto a, auto b) {
        LOGD(kLog, "Not bit-true in grad value @ ROI %d  (cur: %hd, bt: %hd, diff: %d)\n", i,
             static_cast<short>(a), static_cast<short>(b), a - b);
    });
    const int saturations = words.compare(layout.saturations, head.nROI, [](int i, auto a, auto b) {
        LOGD(kLog, "Not bit-true in sat value @ ROI %d  (cur: %hd, bt: %hd)\n", i,
             static_cast<short>(a), static_cast<short>(b));
    });
    const size_t scoreCount = layout.entries * head.curveLength;
    const int scores = words.compare(layout.curves, scoreCount, [&](int i, auto a, auto b) {
        // The curves lie one after another, so the word's index splits into curve and disparity:
        // with a curve length of 41, word 85 is disparity 3 of curve 2.
        LOGD(kLog, "Not bit-true in corr value @ ROI %d and Disp %d  (cur: %d, bt: %d, diff: %d)\n",
             i / head.curveLength, i % head.curveLength, a, b, a - b);
    });
    LOGD_IF(words.mismatches() >= kListedMismatches, kLog,
            "... %d errors generated. (sat:%d/%d, grad:%d/%d, corr:%d/%d)\n", words.mismatches(),
            saturations, head.nROI, gradients, head.nROI, scores, head.nROI * kUsualDisparities);
    return words.mismatches() == 0;
}

void PrintPDResult(std::vector<PD_ROI_INFO_T_>& rois, VPU_RESULT_INFO* result, int level,
                   int offset)
{
    // Each listing indexes the curves by ROI, so a result whose curves do not match the list in
    // number is not listed at all.
    if (!result || result->curves.size() != rois.size()) {
        return;
    }
    for (int i = 0; i < std::ssize(rois); ++i) {
        const wire::RoiListing listing(rois, i, *result, level, offset);
        // Sums take precedence over curves where the ROI has them. The list of sums may be shorter
        // than that of the ROIs, or empty.
        if (i < std::ssize(result->nccBlocks)) {
            listing.listSums();
        } else {
            listing.listCurves();
        }
    }
}
