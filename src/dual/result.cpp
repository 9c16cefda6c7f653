// From a measurement to a window's result: confidence, lens target, temporal filter.
#include "dual/dual_af_assist.h"

#include "dual/settings.h"
#include "focus/confidence.h"

// Pools the counts before dividing, so the direction with more samples weighs more: 10 saturated
// of 100 and 0 of 300 give 10/400 = 0.025, not the 0.05 of averaged ratios. Widening first keeps
// the sums from overflowing int.
float dual::Measurement::satRatio() const
{
    return zv::share(int64_t{directions[0].saturated} + directions[1].saturated,
                     int64_t{directions[0].samples} + directions[1].samples);
}

namespace NS3A {

using dual::kLog;

// Both directions share the curve's shape, so only gradient and saturation tell their ratings
// apart. Each call also overwrites the recorded confidence through calConf, so the last call in
// rate decides which one stays.
int DualAfAssist::confidenceOf(const AF_ASSIST_INPUT_T& in, const dual::Measurement& measured,
                               int gradient, float satRatio)
{
    const focus::CurveShape& shape = measured.shape;
    return calConf(shape.peak, shape.curvature, gradient, shape.range,
                   zv::roiTypeOf(in.sExtract.sPDBlk), satRatio, in.i4ISO, shape.peakCount);
}

AF_ASSIST_OUTPUT_T DualAfAssist::rate(const AF_ASSIST_INPUT_T& in, PD_AREA_T& block,
                                      const dual::Measurement& measured, const zv::Log& log)
{
    // The disparity is the same for both directions; the direction only selects the offset table
    // that corrects it.
    const auto targetOf = [&](int direction) {
        return calFocusLensPos(block, measured.pd, in.i4CurLensPos, direction, false);
    };
    int target = 0;
    if (measured.directionCount < dual::kMaxDirections) {
        // A lone direction needs no merge, but its offset table must still match its phase.
        target = targetOf(measured.topBottom ? 1 : 0);
    } else {
        const auto& [across, down] = measured.directions;
        const float sat0 = zv::share(across.saturated, across.samples);
        const float sat1 = zv::share(down.saturated, down.samples);
        const int conf0 = confidenceOf(in, measured, across.gradient, sat0);
        const int conf1 = confidenceOf(in, measured, down.gradient, sat1);
        const int target0 = targetOf(0);
        const int target1 = targetOf(1);
        target = focus::mergeTargets(target0, conf0, target1, conf1);
        LOGV(log,
             "[handleAFS] conf %d %d pos %d %d sat %.3f(%d,%d) %.3f(%d,%d) grad %d(%d) %d(%d)\n",
             conf0, conf1, target0, target1, sat0, across.saturated, across.samples, sat1,
             down.saturated, down.samples, across.gradient, across.gradientCount, down.gradient,
             down.gradientCount);
    }

    // Rated last, from the pooled gradient and saturation, so that the window's confidence and not
    // a single direction's remains in the last values.
    const int confidence = confidenceOf(in, measured, measured.gradient, measured.satRatio());
    return {.u4FrameNum = in.u4FrameNum,
            .i4FocusDac = target,
            .i4Confidence = calConfWithPos(confidence, target),
            .f4Pd = measured.pd,
            .i4SatPercent = zv::truncate(measured.satRatio() * 100),
            .i4PeakCnt = measured.shape.peakCount,
            .i4AlgoType = eAF_ASSIST_TYPE_PD};
}

int DualAfAssist::calConf(float corr, float curv, int grad, float range, eAF_ROI_TYPE_T type,
                          float satRatio, int iso, int peakCount)
{
    // A level counts the thresholds up to the first that a value has not reached.
    const int confidence = focus::rateConfidence(
        m_tuningData, m_tuning.confidence, {corr, curv, range, peakCount},
        {grad, satRatio, type, iso}, focus::NoPeak::LikeMany, focus::Levels::Leading, kLog);
    dual::lastValues().confidence = confidence;
    return confidence;
}

// Takes a saturated count instead of a ratio, and relates it to the PD size in the tuning record,
// not to a window's block. The product is widened before multiplying so that it cannot overflow
// int.
int DualAfAssist::calConfidenceLevel(float corr, float curvVar, int gradVar, int satCount)
{
    const int64_t samples = int64_t{m_tuningData.i4FocusPDSizeX} * m_tuningData.i4FocusPDSizeY;
    const int level = focus::rateLegacyConfidence(
        m_tuningData, {corr, curvVar, gradVar, satCount, samples}, focus::Levels::Leading, kLog);
    dual::lastValues().confidence = level;
    return level;
}

// Depends on m_lensRange, which handleAFS sets for each window before any rating. The branches
// below only choose which limits to log; the result is already settled by confidenceAt.
int DualAfAssist::calConfWithPos(int conf, int pos)
{
    const focus::LensRange range = m_lensRange;
    const focus::LensRange outer = range.withMargin();
    const int bound = m_tuning.confidence.ISOConfBound;
    const int result = focus::confidenceAt(pos, conf, range, bound);
    if (!outer.contains(pos)) {
        LOGV(kLog, "[calConfWithPos] conf=%d (conf %d pos %d min %d max %d)\n", result, conf, pos,
             outer.MinPos, outer.MaxPos);
    } else if (!range.contains(pos)) {
        LOGV(kLog, "[calConfWithPos] conf=%d (conf %d bound %d pos %d min %d max %d)\n", result,
             conf, bound, pos, range.MinPos, range.MaxPos);
    }
    return result;
}

// Brings a block to PD samples of the full raw frame. A raw block gets the offset before the
// division, a block in PD samples after it: with offset 16 and binning 8, raw x 104 gives (104 +
// 16) / 8 = 15, and PD x 13 gives 16 / 8 + 13 = 15.
PD_AREA_T DualAfAssist::inFullRaw(const PD_AREA_T& block, bool rawCoordinates) const
{
    const int binX = m_channels.pdFormats[0].binning_factor_x;
    const int binY = m_channels.pdFormats[0].binning_factor_y;
    const int offsetX = m_layout.i4FullRawOffsetX;
    const int offsetY = m_layout.i4FullRawOffsetY;
    if (rawCoordinates) {
        return {zv::divide(block.i4X + offsetX, binX), zv::divide(block.i4Y + offsetY, binY),
                zv::divide(block.i4W, binX), zv::divide(block.i4H, binY), block.i4Type};
    }
    return {zv::divide(offsetX, binX) + block.i4X, zv::divide(offsetY, binY) + block.i4Y, block.i4W,
            block.i4H, block.i4Type};
}

int DualAfAssist::calFocusLensPos(PD_AREA_T& block, float pd, int curLens, int direction,
                                  bool rawCoordinates)
{
    PD_AREA_T area = inFullRaw(block, rawCoordinates);
    // Offset tables 1 and 2 serve PD coordinates, 3 and 4 raw ones, left/right first in each pair.
    // Top/bottom in raw coordinates gives 1 + 1 + 2 = 4. The slope comes from table 0 in every
    // case.
    const int index = 1 + (direction != 0 ? 1 : 0) + (rawCoordinates ? 2 : 0);
    const float slope = interpSlope(area, 0);
    const int plain = focus::lensTarget(curLens, slope, pd);
    // The offset is compensated for the uncorrected target, so that target must be known first.
    const float offset = compPDOffset(plain, interpPDOffset(area, index), index);
    // Clamped after the correction, since the offset can push a target past either end of the DAC
    // range.
    const int target =
        std::clamp(focus::withOffset(plain, focus::offsetSteps(offset, slope)), 0, zv::kMaxDac);

    LOGV(kLog, "[calF] cur.=%d, s=%.3f, foc.=%d, foc_c.=%d (%.3f)\n", curLens, slope, plain, target,
         offset * focus::kOffsetUnit);
    dual::lastValues().setLens(curLens, target, slope);
    return target;
}

// Like calFocusLensPos, but keeps the fraction of the target, takes raw coordinates only and
// leaves the choice of offset table to the caller.
float DualAfAssist::calFocusLensPosFP(PD_AREA_T& block, float pd, int curLens, int offsetIndex)
{
    PD_AREA_T area = inFullRaw(block, true);
    const float slope = interpSlope(area, 0);
    const float mapped = interpPDOffset(area, offsetIndex);
    // At lens position 500, a slope of 20 and a disparity of 1.5 give 500 - 30 = 470.
    const float plain = static_cast<float>(curLens) - slope * pd;
    const float steps =
        focus::offsetSteps(compPDOffset(zv::truncate(plain), mapped, offsetIndex), slope);
    const float target = zv::limit(plain + steps, 0, zv::kMaxDac);

    LOGV(kLog, "[calF] cur.=%d, s=%.3f, foc.=%.3f, foc_c.=%.3f (%f/%f)\n", curLens, slope, plain,
         target, mapped, steps);
    dual::lastValues().setLens(curLens, zv::truncate(target), slope);
    return target;
}

void DualAfAssist::filterFocusLensPos(const AF_ASSIST_INPUT_T* in, AF_ASSIST_OUTPUT_T* out)
{
    // Ageing comes before the switch is tested, so the history grows older even while the filter
    // is off.
    m_lensFilter.age();
    if (!m_tuning.temporal.TempFilt2En) {
        return;
    }
    // Without a history to follow there is nothing to smooth with, and that step is skipped.
    if (RGNData_T* history = m_lensFilter.follow(*in, *out, kLog)) {
        m_lensFilter.smooth(*history, m_tuning.temporal, *out, kLog,
                            [this](int* list, int size) { sortList(list, size); });
    }
}

} // namespace NS3A
