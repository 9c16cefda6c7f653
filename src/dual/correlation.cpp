// The correlation of one direction, and the operations on its score curve.
#include "dual/dual_af_assist.h"

#include "dual/settings.h"

namespace NS3A {

// Matches a left plane against a right one over a range of shifts and reduces the score curve to a
// phase difference with quality figures. calSrchRng derives the shifts from slope and lens
// position; correlateRows then runs mask, sums, curve and peak in that order. calPDStat and
// calPD2D wrap it for raw pointers, and the remaining operations expose single steps. The planes
// must already be stretched by m_window.ItrpFctrX, since their width is computed from it.
void DualAfAssist::calSrchRng(PD_AREA_T& block, int curLens, int& start, int& end)
{
    // The slope is taken for direction 0 whichever direction is matched, and the block must be in
    // the coordinates that interpSlope expects.
    const auto shifts = focus::searchRange(interpSlope(block, 0), curLens, m_lensRange,
                                           m_tuning.DSREn == 1, dual::kLog);
    start = shifts.start;
    end = shifts.end;
}

// leftFlags carries the unstretched size even when its data pointer is null, which is how callers
// ask for no mask. A flag width of 64 at a factor of 2 means planes of 128 columns.
focus::CorrelationSums DualAfAssist::correlateRows(const uint32_t* left, const uint32_t* right,
                                                   zv::Plane<int> leftFlags, const int* rightFlags,
                                                   focus::ShiftRange shifts,
                                                   const focus::MatchOutputs& outputs) const
{
    const int width = m_window.ItrpFctrX * leftFlags.width;
    const int rows = leftFlags.height;
    const focus::ExclusionMask mask(leftFlags, rightFlags, m_window.ItrpFctrX, shifts);
    auto sums = focus::correlateWindow({left, width, rows}, {right, width, rows}, shifts,
                                       focus::comparedColumns(width, shifts, m_tuning.SmplFctr),
                                       mask.plane());

    const focus::ScoreCurve curve = focus::scoreCurve(sums);
    focus::Match match = focus::evaluate(sums, curve, focus::fitPeak, m_tuning.CurvPntNum);
    focus::CurveShape& shape = match.shape;
    // A mirrored orientation reverses the sign, so 1.5 becomes -1.5. This has to precede handOut,
    // or callers would get the unmirrored value.
    match.pd = zv::mirrors(m_orientation) ? -match.pd : match.pd;
    // A peak of 0.95 over a lowest score of 0.30 gives 0.65; a difference above 1 is cut to 1.
    shape.range = zv::limit(shape.peak - curve.lowest(), 0, 1); // over the whole curve
    focus::handOut(match, outputs);

    LOGV(dual::kLog,
         "[cPD2D] pd=%.5f, r.=%.5f, r var.=%.5f, minCrr=%.5f, rng=%.5f, fClcltRt=%.5f, "
         "PeakCnt=%d\n",
         match.pd, shape.peak, shape.curvature, curve.lowest(), shape.range, match.usedRatio,
         shape.peakCount);
    // Kept outside the engine object, so this const method still has a side effect: a later
    // correlation sets these values anew.
    dual::lastValues().setMatch(match.pd, shape.peak, shape.curvature);
    return sums;
}

int DualAfAssist::calPDStat(unsigned int* left, unsigned int* right, bool useMask, int* leftFlags,
                            int* rightFlags, PD_AREA_T& block, int start, int end, float& pd,
                            float& corr, float& curvature, float& range, float& usedRatio,
                            int& peakCount, int& count, unsigned long long& sumR,
                            unsigned long long& sumR2, unsigned long long* sumL,
                            unsigned long long* sumL2, unsigned long long* sumLR)
{
    const int rows = zv::divideUp(block.i4H, m_tuning.DZFctr);
    const auto sums =
        correlateRows(left, right, {useMask ? leftFlags : nullptr, block.i4W, rows}, rightFlags,
                      {start, end}, {pd, corr, curvature, range, usedRatio, peakCount});
    focus::handOut(sums, {count, sumR, sumR2, sumL, sumL2, sumLR});
    return zv::kSuccess;
}

int DualAfAssist::calPD2D(unsigned int* left, unsigned int* right, bool useMask, int* leftFlags,
                          int* rightFlags, PD_AREA_T& block, int start, int end, float& pd,
                          float& corr, float& curvature, float& range, float& usedRatio,
                          int& peakCount)
{
    correlateRows(left, right, {useMask ? leftFlags : nullptr, block.i4W, m_window.SumRowNum},
                  rightFlags, {start, end}, {pd, corr, curvature, range, usedRatio, peakCount});
    return zv::kSuccess;
}

// Works on one row without building a curve; a mask, when used, must cover the same cols as the
// data.
int DualAfAssist::perfMatching(unsigned int* left, unsigned int* right, bool useMask,
                               unsigned int* mask, int cols, int start, int end, int& count,
                               unsigned long long& sumR, unsigned long long& sumR2,
                               unsigned long long* sumL, unsigned long long* sumL2,
                               unsigned long long* sumLR)
{
    focus::matchRow(left, right, useMask ? mask : nullptr, cols, {start, end},
                    {count, sumR, sumR2, sumL, sumL2, sumLR});
    return zv::kSuccess;
}

// The caller provides room for factor * w * rows mask entries. The return value is the mask's row
// width, 128 for a w of 64 and a factor of 2.
int DualAfAssist::scaleMap(int* leftFlags, int* rightFlags, int w, int rows, int factor, int start,
                           int end, unsigned int* mask)
{
    focus::markExcluded<int>({leftFlags, w, rows}, {rightFlags, w, rows}, factor, {start, end},
                             {mask, factor * w, rows});
    return factor * w;
}

// Any nonzero peakMode looks for a maximum, zero for a minimum.
float DualAfAssist::curveFit(int* x, float* y, int peakMode)
{
    return focus::fitParabola(x, y, peakMode ? focus::Extremum::Maximum : focus::Extremum::Minimum);
}

// The range here comes from describeCurve with the given bounds, while correlateRows sets its own
// from the whole curve.
void DualAfAssist::calCurveProp(float* curve, int from, int to, float& peak, float& curvature,
                                float& range, int& peakCount)
{
    focus::handOut(focus::describeCurve(curve, from, to, m_tuning.CurvPntNum), peak, curvature,
                   range, peakCount);
}

} // namespace NS3A
