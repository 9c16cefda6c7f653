/*
 * Turns a window's measurements into a confidence by looking them up in the tuning's table and
 * then scaling or cutting what it finds. rateConfidence picks the thresholds for the ROI type,
 * interpolates between table entries, applies the factors for ISO, score and peaks, and ends with
 * saturation, so the order of its steps matters. rateLegacyConfidence reads a single entry of the
 * table and either keeps it or replaces it by 0. Both take their saturation gate from
 * saturationLimit, and neither keeps state between calls.
 */
#include "focus/confidence.h"

#include "common/numeric.h"
#include "common/records.h"
#include "focus/breakpoints.h"
#include "focus/lens.h"

namespace focus {
namespace {

constexpr int kTableSize = 6;

float percent(int value)
{
    return static_cast<float>(value) / 100;
}

/// The tuning gives shares and legacy scores in 1/512.
float fraction(int value)
{
    return static_cast<float>(value) / 512;
}

// Refers to the tuning's own arrays, so the ConfidenceTuning given to axesFor must outlive the
// result.
struct Axes {
    const GradientAxis& gradient;
    const SharpnessAxis& sharpness;
    bool ignoresRange = false;
};

Axes axesFor(const ConfidenceTuning& tuning, const Conditions& conditions)
{
    // A first gradient threshold below 1 turns the touch axes off. The ISO bounds are included:
    // with 100 and 800, ISO 800 still qualifies and 801 goes on to the switch below.
    if (zv::isTouch(conditions.roiType) && tuning.TouchGradThd[0] >= 1 &&
        tuning.touchIsoLow <= conditions.iso && conditions.iso <= tuning.touchIsoHigh) {
        return {tuning.TouchGradThd, tuning.TouchCurvThd, true};
    }
    switch (conditions.roiType) {
    case eAF_ROI_TYPE_FACE:
        return {tuning.FaceGradThd, tuning.FaceCurvThd};
    case eAF_ROI_TYPE_SPOT:
        return {tuning.SpotGradThd, tuning.SpotCurvThd};
    case eAF_ROI_TYPE_COR:
        return {tuning.CorGradThd, tuning.CorCurvThd};
    default:
        return {tuning.GradThd, tuning.CurvThd};
    }
}

/// Where a value lies on an axis of the table: between two entries, or on an outer one alone.
/// Thresholds that do not ascend can give the two entries a length of 0 or less.
struct AxisPlace {
    // Members are initialised in the order of their declaration, so `level` has to stay declared
    // before `lower` and `upper`. Level 3 lies between entries 2 and 3, level 0 gives entry 0
    // twice, and level 6 gives entry 5 twice.
    template <class T>
    AxisPlace(const std::array<T, kTableSize>& axis, T value, Levels levels)
        : level(levelOf(axis, value, levels)), lower(std::max(level - 1, 0)),
          upper(std::min(level, kTableSize - 1))
    {
        // Each weight is the distance to the opposite entry, so the nearer entry counts more: 125
        // between 100 and 200 gets the weights 75 and 25 over a length of 100. On an outer entry
        // the defaults 1, 0 and 1 remain, which spares tableValue a special case.
        if (lower != upper) {
            lowerWeight = distance(value, axis[upper]);
            upperWeight = distance(axis[lower], value);
            length = distance(axis[lower], axis[upper]);
        }
    }

    int level;
    int lower;
    int upper;
    float lowerWeight = 1;
    float upperWeight = 0;
    float length = 1;
};

int tableValue(const PD_ALGO_TUNING_T& record, const AxisPlace& row, const AxisPlace& column)
{
    const auto entry = [&](int y, int x) { return static_cast<float>(record.i4ConfTbl[y][x]); };
    const float area = row.length * column.length;
    // The area is the divisor below, so it must be positive before anything is interpolated.
    if (area <= 0) {
        return record.i4ConfTbl[row.lower][column.lower];
    }
    // Bilinear interpolation with a single division at the end. With the column on an outer entry,
    // row weights 75 and 25 and entries 40 and 80, the sum is 5000, the area 100 and the result
    // 50.
    const float sum = row.lowerWeight * column.lowerWeight * entry(row.lower, column.lower) +
                      row.lowerWeight * column.upperWeight * entry(row.lower, column.upper) +
                      row.upperWeight * column.lowerWeight * entry(row.upper, column.lower) +
                      row.upperWeight * column.upperWeight * entry(row.upper, column.upper);
    return zv::truncate(sum / area);
}

// Ramps from CorrConfY percent up to 1 over the ten percent below CorrConfX. With 50 and 60, a
// score up to 0.40 gives 0.6, 0.45 gives 0.8, and 0.50 or more gives 1. Since CorrConfX is at
// least 1 when the ramp is used, `high` stays above `low` even where `low` is held at 0.
float scoreFactor(const ConfidenceTuning& tuning, float corr)
{
    constexpr int kRampPercent = 10;
    const float low = percent(std::max(tuning.CorrConfX - kRampPercent, 0));
    const float high = percent(tuning.CorrConfX);
    if (tuning.CorrConfX < 1 || tuning.CorrConfY < 1 || corr >= high) {
        return 1;
    }
    return corr <= low ? percent(tuning.CorrConfY)
                       : lineAt(corr, low, high, percent(tuning.CorrConfY), 1);
}

// A single peak leaves the factor at 0, which means no change, as does a tuned factor of 0 or
// less. A count of 0 gets the factor for many peaks only if the caller asks for LikeMany.
float peakFactor(const ConfidenceTuning& tuning, int peakCount, NoPeak noPeak)
{
    int factor = 0;
    if (peakCount == 2) {
        factor = tuning.TwoPeaksFctr;
    } else if (peakCount == 3) {
        factor = tuning.ThreePeaksFctr;
    } else if (peakCount > 3 || (peakCount < 1 && noPeak == NoPeak::LikeMany)) {
        factor = tuning.FourPeaksFctr;
    }
    return factor > 0 ? percent(factor) : 1;
}

/// ROI types 5 and 8 lose confidence gradually with their saturated share.
int fadeWithSaturation(const ConfidenceTuning& tuning, int confidence, float satRatio,
                       const zv::Log& log)
{
    // A start of the ramp below 1 turns the fading off.
    if (tuning.CorSaturX0 < 1) {
        return confidence;
    }
    const float x0 = fraction(tuning.CorSaturX0);
    const float x1 = fraction(tuning.CorSaturX1);
    auto factor = static_cast<float>(tuning.CorSaturY1);
    // With X0 = 128, X1 = 256 and Y1 = 20, a share up to 0.25 keeps 100 percent, 0.375 keeps 60
    // and more than 0.5 keeps 20. Testing x0 first means that the line is used only where x1
    // exceeds x0.
    if (satRatio <= x0) {
        factor = 100;
    } else if (satRatio <= x1) {
        factor = lineAt(satRatio, x0, x1, 100, factor);
    }
    // The bound holds up only a confidence that had reached it. With a bound of 30 and a factor of
    // 20, 80 falls to 16 and is lifted to 30, while 25 falls to 5.
    const int bound = confidence >= tuning.CorSaturConfBound ? tuning.CorSaturConfBound : 0;
    confidence = std::max(bound, zv::truncate(factor * static_cast<float>(confidence) / 100));
    LOGV(log, "[calConf] conf=%d (fact=%.1f, low bound=%d)\n", confidence, factor, bound);
    return confidence;
}

/// The other types lose it in one step.
int cutWithSaturation(const ConfidenceTuning& tuning, int confidence, float satRatio,
                      const zv::Log& log)
{
    const float threshold = fraction(tuning.SaturThr);
    if (tuning.SaturThr < 1 || !(satRatio > threshold)) {
        return confidence;
    }
    // The product is formed in 64 bits so that it cannot overflow before the division, which drops
    // the fraction: 75 at 50 percent gives 37.
    const auto reduced = static_cast<int>(int64_t{tuning.SaturFact} * confidence / 100);
    confidence = reducedConfidence(confidence, reduced, tuning.SaturConfBound);
    LOGV(log, "[calConf] conf=%d (satFact=%d, satRatio=%.3f, satThr=%.3f)\n", confidence,
         tuning.SaturFact, satRatio, threshold);
    return confidence;
}

/// The legacy words hold a breakpoint in their last three digits and a point of the drop threshold
/// above them.
constexpr int kLegacyFieldBase = 1000;
constexpr int kLegacyPoints = 5;

// Yields the least drop for this gradient, either one fixed value or a point on a curve packed
// into the legacy words.
float legacyDropThreshold(const PD_ALGO_TUNING_T& record, int gradVar, const zv::Log& log)
{
    constexpr float kUnit = 100000;
    // The first word alone decides: without digits above its last three there is no curve, and
    // i4ConfThr serves for every gradient.
    if (record.i4ConfIdx1[0] < kLegacyFieldBase) {
        return static_cast<float>(record.i4ConfThr) / kUnit;
    }
    Breakpoints<int, kLegacyPoints> curve;
    for (int k = 0; k < kLegacyPoints; ++k) {
        curve.X[k] = record.i4ConfIdx1[k] / kLegacyFieldBase;
        curve.Y[k] = record.i4ConfIdx2[k] / kLegacyFieldBase;
    }
    // Before the first point and after the last one the curve is flat. `segment` then stays all
    // zeros, and the log shows it so.
    const auto k = static_cast<int>(segmentOf(curve.X, gradVar));
    int value = k == 0 ? curve.Y.front() : curve.Y.back();
    std::array<int, 4> segment{};
    if (0 < k && k < kLegacyPoints) {
        segment = {curve.X[k - 1], curve.X[k], curve.Y[k - 1], curve.Y[k]};
        const auto [x0, x1, y0, y1] = segment;
        // Between X 10 and 20 with Y 300 and 500, a gradient of 15 gives (5 * 300 + 5 * 500) / 10
        // = 400, a threshold of 0.004. The products are summed in 64 bits.
        const int64_t sum = int64_t{x1 - gradVar} * y0 + int64_t{gradVar - x0} * y1;
        value = static_cast<int>(zv::divideRounded(sum, x1 - x0));
    }
    const float threshold = static_cast<float>(value) / kUnit;
    LOGV(log, "[calC] corrVar Thr = %f .%d %d, %d %d %d %d\n", threshold, k, value, segment[0],
         segment[1], segment[2], segment[3]);
    return threshold;
}

} // namespace

// An i4SaturateThr of 128 gives 0.25. Callers compare with a strict greater-than, so a share equal
// to the limit passes.
float saturationLimit(const PD_ALGO_TUNING_T& record)
{
    return fraction(record.i4SaturateThr);
}

int rateConfidence(const PD_ALGO_TUNING_T& record, const ConfidenceTuning& tuning,
                   const CurveShape& shape, const Conditions& conditions, NoPeak noPeak,
                   Levels levels, const zv::Log& log)
{
    const Axes axes = axesFor(tuning, conditions);
    // The factor is held within 0..1, so the range can lower the sharpness but never raise it.
    // Touch axes use the curvature as it is.
    const float byRange = axes.ignoresRange ? 1 : zv::limit(valueAt(tuning.R2F, shape.range), 0, 1);
    const float sharpness = byRange * shape.curvature;
    const AxisPlace row(axes.sharpness, sharpness, levels);
    const AxisPlace column(axes.gradient, conditions.gradient, levels);
    const int base = tableValue(record, row, column);

    const float byIso = valueAt(tuning.ISO2F, conditions.iso) / 100;
    const float byScore = scoreFactor(tuning, shape.peak);
    const float byPeaks = peakFactor(tuning, shape.peakCount, noPeak);
    const int scaled = reducedConfidence(
        base, zv::truncate(byIso * byScore * static_cast<float>(base)), tuning.ISOConfBound);
    // The peak factor comes after ISOConfBound has been applied, so that bound does not limit what
    // competing peaks take away.
    int confidence = zv::truncate(byPeaks * static_cast<float>(scaled));
    LOGV(log,
         "[calConf] conf=%d (=%.2f*%.2f*%.2f*%d), curv=%.5f (=%.2f*%.5f), grad=%d, idx=(%d,%d), "
         "ISO=%d, sat=%.3f\n",
         confidence, byIso, byScore, byPeaks, base, sharpness, byRange, shape.curvature,
         conditions.gradient, row.level, column.level, conditions.iso, conditions.satRatio);

    // The log above shows the confidence before saturation; this gate overrides it whatever the
    // bounds of the two functions below.
    if (conditions.satRatio > saturationLimit(record)) {
        LOGV(log, "[calConf] conf=0 (satRatio=%.3f > Thr (%.3f))\n", conditions.satRatio,
             saturationLimit(record));
        return 0;
    }
    const bool fades =
        conditions.roiType == eAF_ROI_TYPE_COR || conditions.roiType == eAF_ROI_TYPE_MULTI_DEPTH;
    confidence = fades ? fadeWithSaturation(tuning, confidence, conditions.satRatio, log)
                       : cutWithSaturation(tuning, confidence, conditions.satRatio, log);
    // The table and the factors come from tuning and may lead out of the range: a peak factor of
    // 150 percent turns 80 into 120.
    return std::clamp(confidence, 0, zv::kMaxConfidence);
}

int rateLegacyConfidence(const PD_ALGO_TUNING_T& record, const LegacyEvidence& evidence,
                         Levels levels, const zv::Log& log)
{
    std::array<float, kLegacyPoints> scores{};
    std::array<int, kLegacyPoints> gradients{};
    for (int k = 0; k < kLegacyPoints; ++k) {
        // A word of 12256 in i4ConfIdx2 holds the score 256 / 512 = 0.5 here, and 12 as a point
        // for legacyDropThreshold.
        scores[k] = fraction(record.i4ConfIdx2[k] % kLegacyFieldBase);
        gradients[k] = record.i4ConfIdx1[k] % kLegacyFieldBase;
    }
    // Five breakpoints part an axis into six levels, so a level serves directly as an index of the
    // table. The log prints the column before the row, the other way round from rateConfidence.
    const int row = levelOf(scores, evidence.corr, levels);
    const int column = levelOf(gradients, evidence.gradVar, levels);
    int level = record.i4ConfTbl[row][column];
    LOGV(log, "[calC] r = %f, rVar = %f, gVar = %d, idx = (%d,%d), l = %d\n", evidence.corr,
         evidence.drop, evidence.gradVar, column, row, level);

    const float satRatio = zv::share(evidence.satCount, evidence.samples);
    if (satRatio > saturationLimit(record)) {
        level = 0;
        LOGV(log, "[calC] conf. level = 0 due to satCnt = %d, satRatio = %f > Thr (%f)\n",
             evidence.satCount, satRatio, saturationLimit(record));
    }
    // This gate is tested even when saturation has already set the level to 0, so the log can name
    // both reasons.
    const float leastDrop = legacyDropThreshold(record, evidence.gradVar, log);
    if (evidence.drop < leastDrop) {
        level = 0;
        LOGV(log, "[calC] conf. level = 0 due to corrVar = %f < Thr (%f)\n", evidence.drop,
             leastDrop);
    }
    return level;
}

} // namespace focus
