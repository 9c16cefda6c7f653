// The correlation of a whole window.
#include "sparse/af_assist.h"

#include "sparse/debug_ring.h"
#include "sparse/settings.h"

namespace NS3A {
namespace {

/// How far the peak stands above the higher mean of its three neighbours on either side.
float peakOverHigherSide(const focus::ScoreCurve& curve)
{
    constexpr int kNeighbours = 3;
    return curve.peak() -
           std::max(focus::meanScore(curve.scores, curve.best - kNeighbours, kNeighbours),
                    focus::meanScore(curve.scores, curve.best + 1, kNeighbours));
}

} // namespace

bool AfAssist::planesAreMirrored() const
{
    return m_flow.isSkipRotBuf && zv::mirrors(m_orientation);
}

float AfAssist::withBinningCorrection(float pd) const
{
    const int correction = m_calibration.binsByFraction() ? m_tuning.FourCellBinPDComp : 0;
    return pd + static_cast<float>(correction) * focus::kOffsetUnit;
}

focus::Match AfAssist::evaluate(const focus::CorrelationSums& sums,
                                const focus::ScoreCurve& curve) const
{
    focus::Match match = focus::evaluate(sums, curve, calSubPixelPeak, m_tuning.CurvPntNum);
    match.pd = withBinningCorrection(planesAreMirrored() ? -match.pd : match.pd);
    return match;
}

void AfAssist::calSrchRng(float slope, int curLens, int& start, int& end)
{
    const auto shifts =
        focus::searchRange(slope, curLens, m_lensRange, m_tuning.DSREn == 1, sparse::kLog);
    start = shifts.start;
    end = shifts.end;
}

focus::CorrelationSums AfAssist::correlateBlock(const uint32_t* left, const uint32_t* right,
                                                uint16_t* leftClipMap, uint16_t* rightClipMap,
                                                PD_AREA_T& block, focus::ShiftRange shifts)
{
    const int width = planeOf(nullptr, block).width * m_window.ItrpFctrX;
    const int rows = m_window.SumRowNum;
    const focus::ExclusionMask mask(zv::Plane{leftClipMap, width, rows}, rightClipMap, 1, shifts);
    return focus::correlateWindow({left, width, rows}, {right, width, rows}, shifts,
                                  focus::comparedColumns(width, shifts, m_tuning.SmplFctr),
                                  mask.plane());
}

int AfAssist::calPD2D(unsigned int* left, unsigned int* right, bool useClipMap,
                      unsigned short* leftClipMap, unsigned short* rightClipMap, PD_AREA_T& block,
                      int start, int end, float& pd, float& corr, float& curvature, float& range,
                      float& usedRatio, int& peakCount)
{
    const auto sums = correlateBlock(left, right, useClipMap ? leftClipMap : nullptr, rightClipMap,
                                     block, {start, end});
    focus::handOut(evaluate(sums, focus::scoreCurve(sums)),
                   {pd, corr, curvature, range, usedRatio, peakCount});
    sparse::lastValues().setMatch(pd, corr, curvature);
    return zv::kSuccess;
}

int AfAssist::calPD2D(unsigned int* left, unsigned int* right, PD_AREA_T& block, int start, int end,
                      float& pd, float& corr, float& curvature, float& range)
{
    const auto sums = correlateBlock(left, right, nullptr, nullptr, block, {start, end});
    const focus::ScoreCurve curve = focus::scoreCurve(sums);
    const focus::Match match = evaluate(sums, curve);
    pd = match.pd;
    corr = match.shape.peak;
    curvature = match.found() ? peakOverHigherSide(curve) : 0;
    range = zv::limit(corr - curve.lowest(), 0, 1);

    LOGV(sparse::kLog, "[cPD2D] pd=%.5f, r.=%.5f, r var.=%.5f, minCrr=%.5f, rng=%.5f\n", pd, corr,
         curvature, curve.lowest(), range);
    recordCurve(curve, pd, corr, curvature);
    return zv::kSuccess;
}

void AfAssist::calCurveProp(float* curve, int from, int to, float& peak, float& curvature,
                            float& range, int& peakCount)
{
    focus::handOut(focus::describeCurve(curve, from, to, m_tuning.CurvPntNum), peak, curvature,
                   range, peakCount);
}

void AfAssist::recordCurve(const focus::ScoreCurve& curve, float pd, float corr, float drop)
{
    sparse::lastValues().setMatch(pd, corr, drop);
    sparse::record([&](PdDbgRecord& record) {
        for (size_t k = 0; k < std::min(curve.scores.size(), std::size(record.scores)); ++k) {
            record.shifts[k] = curve.shifts.start + static_cast<int>(k);
            record.scores[k] = curve.scores[k];
        }
        record.pd = pd;
        record.corr = corr;
        record.drop = drop;
    });
}

} // namespace NS3A
