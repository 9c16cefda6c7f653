// From a measurement to a window's result: confidence, lens target, temporal filter.
#include "sparse/af_assist.h"

#include "focus/confidence.h"
#include "sparse/debug_ring.h"
#include "sparse/settings.h"

#include <cmath>

namespace sparse {

/// The steps from a disparity to a target. Positions are not yet limited to 0..1023.
struct LensMove {
    float slope; ///< with its factor
    // The target before the PD offset is applied, kept for the log.
    int uncompensated;
    // The target with the offset. It stays unlimited because calFocusLensPosConf compares it with
    // the lens range, and a limited value would hide how far outside it lies.
    int target;
};

} // namespace sparse

namespace NS3A {
namespace {

using sparse::kLog;

int toDac(int position)
{
    // For example, -20 becomes 0 and 1100 becomes 1023.
    return std::clamp(position, 0, zv::kMaxDac);
}

// Returns its argument, so that both ways of rating can record their result as they return it.
int recordConfidence(int confidence)
{
    sparse::lastValues().confidence = confidence;
    sparse::record([&](PdDbgRecord& record) { record.confidence = confidence; });
    return confidence;
}

// The target must already be limited. The slope is the one before compSlope's factor, and it goes
// to the last values only, not to the debug record.
void recordTarget(int curLens, int target, float slope)
{
    sparse::lastValues().setLens(curLens, target, slope);
    sparse::record([&](PdDbgRecord& record) {
        record.curLens = curLens;
        record.target = target;
    });
}

void logMove(const sparse::LensMove& move, int curLens, float slope, float offset)
{
    // The mode only chooses the wording here. The target already includes the offset in either
    // case.
    if (sparse::gPdOffsetCompMode < 1) {
        LOGV(kLog, "[calF] cur.=%d, s=%.3f(%.3f), foc.=%d\n", curLens, move.slope, slope,
             toDac(move.target));
    } else {
        LOGV(kLog, "[calF] cur.=%d, s=%.3f(%.3f), foc.=%d, foc_c.=%d (%.3f)\n", curLens, move.slope,
             slope, toDac(move.uncompensated), toDac(move.target), offset * focus::kOffsetUnit);
    }
}

void logMove(const sparse::LensMove& move, int curLens, float slope, float offset, int confidence)
{
    if (sparse::gPdOffsetCompMode < 1) {
        LOGV(kLog, "[calF] cur.=%d, s=%.3f(%.3f), foc.=%d, conf=%d\n", curLens, move.slope, slope,
             toDac(move.target), confidence);
    } else {
        LOGV(kLog, "[calF] cur.=%d, s=%.3f(%.3f), foc.=%d, conf=%d, foc_c.=%d (%.3f)", curLens,
             move.slope, slope, toDac(move.uncompensated), confidence, toDac(move.target),
             offset * focus::kOffsetUnit);
    }
}

/// Three values in one, for tuning tools: ggg ccc . pd, of gradient, curvature and disparity.
float packDiagnostics(const sparse::Measurement& measured)
{
    // Caps the two whole-number fields at three digits, so that a large curvature cannot carry
    // into the gradient.
    constexpr int kFieldMax = 999;
    const int64_t gradient = std::min(measured.gradient, kFieldMax);
    const int curvature =
        std::min(zv::truncate(measured.match.shape.curvature * 100000), kFieldMax);
    // A gradient of 123, a curvature of 0.0078125 and a disparity of -25 give 123000 + 781 + 0.25
    // = 123781.25. The sign of the disparity is lost, and the fraction can hold it only below 100.
    return std::abs(measured.match.pd / 100) + static_cast<float>(gradient * 1000 + curvature);
}

} // namespace

sparse::Conversion AfAssist::conversionAt(PD_AREA_T& block, int curLens)
{
    return {interpSlope(block), interpPDOffset(block, curLens, 1)};
}

// Turns a measurement into the window's output. The confidence is rated first, because the step to
// a lens position needs it and may change it.
AF_ASSIST_OUTPUT_T AfAssist::rate(const AF_ASSIST_INPUT_T& in, const sparse::Measurement& measured,
                                  sparse::Conversion conversion)
{
    const focus::CurveShape& shape = measured.match.shape;
    AF_ASSIST_OUTPUT_T out = zv::neutralOutput(in, eAF_ASSIST_TYPE_PD);
    out.i4Confidence = calConf(shape.peak, shape.curvature, measured.gradient, shape.range,
                               static_cast<eAF_ROI_TYPE_T>(measured.roiType), measured.satRatio,
                               in.i4ISO, shape.peakCount);
    // i4Confidence goes in by reference and can come back changed when the target lies outside the
    // lens range.
    out.i4FocusDac = calFocusLensPosConf(conversion.slope, conversion.offset, measured.match.pd,
                                         in.i4CurLensPos, out.i4Confidence);
    // With the offset mode at 0 this field carries the packed diagnostics, so its reader must know
    // the mode before using it as a disparity.
    out.f4Pd = m_tuningData.i4PdOffsetMode != 0 ? measured.match.pd : packDiagnostics(measured);
    out.i4SatPercent = zv::truncate(measured.satRatio * 100);
    // The real peak count is reported only below one percent of saturation. A ratio of 0.25 gives
    // 25 percent and a count of 1, while 0.005 truncates to 0 and keeps the count. The confidence
    // above was rated with the real count in both cases.
    out.i4PeakCnt = out.i4SatPercent == 0 ? shape.peakCount : 1;
    return out;
}

int AfAssist::calConf(float corr, float curv, int grad, float range, eAF_ROI_TYPE_T type,
                      float satRatio, int iso, int peakCount)
{
    // Every threshold that a value has reached raises its level, in order or not.
    return recordConfidence(focus::rateConfidence(
        m_tuningData, m_tuning.confidence, {corr, curv, range, peakCount},
        {grad, satRatio, type, iso}, focus::NoPeak::LikeOne, focus::Levels::Reached, kLog));
}

int AfAssist::calConfidenceLevel(PD_AREA_T& block, float corr, float drop, int gradVar,
                                 int satCount)
{
    // Only the window's size is needed, so no data is passed. The area is multiplied in 64 bits to
    // keep it from overflowing.
    const auto size = planeOf(nullptr, block);
    return recordConfidence(focus::rateLegacyConfidence(
        m_tuningData, {corr, drop, gradVar, satCount, int64_t{size.width} * size.height},
        focus::Levels::Reached, kLog));
}

// The position is the target that the plain slope leads to, not where the lens is now; the callers
// work it out first.
float AfAssist::compSlope(int lensPos, float pd, float slope)
{
    return slope * focus::slopeFactor(m_tuning.CompSlope, lensPos, pd, m_lensRange);
}

sparse::LensMove AfAssist::lensMove(float slope, float offset, float pd, int curLens)
{
    // Takes two passes: the unscaled slope gives a first target, which selects the factor, and the
    // scaled slope then gives the real one.
    const float scaled = compSlope(focus::lensTarget(curLens, slope, pd), pd, slope);
    const int plain = focus::lensTarget(curLens, scaled, pd);
    // The offset is converted with the scaled slope too, so that it matches the disparity's part
    // of the move.
    const int target = focus::withOffset(plain, focus::offsetSteps(offset, scaled));
    recordTarget(curLens, toDac(target), slope);
    return {scaled, plain, target};
}

int AfAssist::calFocusLensPos(float slope, float offset, float pd, int curLens)
{
    const sparse::LensMove move = lensMove(slope, offset, pd, curLens);
    logMove(move, curLens, slope, offset);
    return toDac(move.target);
}

// Like calFocusLensPos, but conf is both input and output: it must hold the rated confidence on
// entry and is adjusted for where the target falls.
int AfAssist::calFocusLensPosConf(float slope, float offset, float pd, int curLens, int& conf)
{
    const sparse::LensMove move = lensMove(slope, offset, pd, curLens);
    const focus::LensRange range = m_lensRange;
    // Uses the unlimited target; after toDac, one beyond the end of the scale would look as if it
    // lay on it.
    conf = focus::confidenceAt(move.target, conf, range, m_tuning.confidence.ISOConfBound);
    LOGD_IF(kLog.on() && !range.contains(move.target), kLog,
            "[calF] conf=%d (foc. is out of bounds)\n", conf);
    logMove(move, curLens, slope, offset, conf);
    return toDac(move.target);
}

// Keeps the fraction of the target. Truncated values serve only the factor's lookup, the log and
// the record.
float AfAssist::calFocusLensPosFP(float slope, float offset, float pd, int curLens)
{
    const auto lens = static_cast<float>(curLens);
    // From position 500 with a slope of 10 and a disparity of 8, the factor is looked up for 500 -
    // 80 = 420. If it is 0.5, the scaled slope is 5 and the target before the offset is 500 - 40 =
    // 460.
    const float scaled = compSlope(zv::truncate(lens - slope * pd), pd, slope);
    const float plain = lens - scaled * pd;
    const float target = zv::limit(focus::offsetSteps(offset, scaled) + plain, 0, zv::kMaxDac);
    logMove({scaled, zv::truncate(plain), zv::truncate(target)}, curLens, slope, offset);
    recordTarget(curLens, zv::truncate(target), slope);
    return target;
}

void AfAssist::calFocusLensPosFIR(const AF_ASSIST_INPUT_T* in, float slope, float offset, float pd,
                                  AF_ASSIST_OUTPUT_T* out)
{
    const focus::TemporalTuning& tuning = m_tuning.temporal;
    // Runs on every call, before the early returns, so the history ages even while both filters
    // are off.
    m_lensFilter.age();
    if (!tuning.TempFiltEn && !tuning.TempFilt2En) {
        return;
    }
    RGNData_T* history = m_lensFilter.follow(*in, *out, kLog);
    // Without a history to follow, the output stays as it came in.
    if (!history) {
        return;
    }
    if (tuning.TempFiltEn) {
        // Blended PD data shows the disparity of the same blend of lens positions.
        const int lens = history->blendedLens(m_staging.state.BlendLevel);
        // Replaces the target that was computed from the current lens position, and passes the
        // confidence through the range check again. This must come before smooth, which works on
        // the output.
        out->i4FocusDac = calFocusLensPosConf(slope, offset, pd, lens, out->i4Confidence);
        LOGV_AT(2, kLog, "[FIR1] rec %d in %d \n", lens, in->i4CurLensPos);
    }
    m_lensFilter.smooth(*history, tuning, *out, kLog,
                        [this](int* list, int size) { sortList(list, size); });
}

} // namespace NS3A
