// The sparse engine's own part of the tuning; the rest is in focus/tuning.h.
#include "sparse/af_assist.h"

#include "common/properties.h"
#include "common/records.h"
#include "focus/tuning_listing.h"
#include "sparse/settings.h"

#include <algorithm>
#include <climits>

namespace NS3A {

using sparse::kLog;

namespace {

// INT_MAX leaves the two indices without an upper limit of their own.
constexpr focus::TuningLimits kLimits{.maxConfIdx1 = INT_MAX,
                                      .maxConfIdx2 = INT_MAX,
                                      .codes = {6509, 6514, 6531, 6552, 6575, 6598, 6604, 6611}};

constexpr int kPercent = 100;
constexpr int kWholeShare = 512;

/// From this value on, the row-step word has a digit for each of some ROI types.
constexpr uint32_t kStepsByType = 10'000;

// A word of 350 gives 0.35. Zero means that the value is not tuned, so a factor of exactly 0
// cannot be asked for.
float thousandthsOr(int word, float fallback)
{
    return word != 0 ? static_cast<float>(word) / 1000 : fallback;
}

void decodeCoring(const PD_ALGO_TUNING_T& record, focus::Tuning& tuning)
{
    constexpr int kLeastIso = 50;
    constexpr int kDefaultIso = 800;

    tuning.GradCoringEn = record.i4GradCoringISO > 0;
    // Values from 1 to 49 switch coring on but count as no usable ISO: 30 gives coring at ISO 800,
    // 200 gives coring at ISO 200.
    tuning.GradCoringISO =
        record.i4GradCoringISO >= kLeastIso ? record.i4GradCoringISO : kDefaultIso;
    // Each threshold can be overridden by a property of its own. An absent property leaves the
    // tuned value, which must therefore be decoded before this.
    for (size_t k = 0; k < tuning.FaceCorThd.size(); ++k) {
        const std::string key = zv::format("vendor.debug.pd.c%zu", k);
        tuning.FaceCorThd[k] = zv::intProperty(key.c_str(), tuning.FaceCorThd[k]);
    }
}

void decodeClipping(const PD_ALGO_TUNING_T& record, focus::ClippingTuning& tuning)
{
    constexpr int kLastMode = focus::ClippingTuning::kInterior;
    constexpr int kMaxColumns = 4;

    // One word holds both modes, as four times the pixel mode plus the gradient mode: 6 gives 1
    // for pixels and 2 for the gradient. A negative word gives 0 for both.
    tuning.RjctClpPxlEn = std::clamp(record.i4RjctClpPxlEn / 4, 0, kLastMode);
    tuning.RjctClpGradEn = std::clamp(record.i4RjctClpPxlEn % 4, 0, kLastMode);
    tuning.RjctClpPxlH = std::clamp(record.i4RjctClpPxlH, 0, kMaxColumns);
}

void decodeConfidence(const PD_ALGO_TUNING_T& record, focus::ConfidenceTuning& tuning)
{
    // Two ISO values share one word, the lower one in the last four digits: 8000200 gives 200 and
    // 800.
    tuning.touchIsoLow = record.i4TouchISO % 10'000;
    tuning.touchIsoHigh = record.i4TouchISO / 10'000;

    // Three fields of three digits each. 128050060 splits into a threshold of 128, a factor of 50
    // and a confidence bound of 60. Each is limited after the split, so a threshold field of 900
    // becomes 512.
    tuning.SaturThr = std::clamp(record.i4SaturCfg / 1'000'000 % 1000, 0, kWholeShare);
    tuning.SaturFact = std::clamp(record.i4SaturCfg / 1000 % 1000, 0, kPercent);
    tuning.SaturConfBound = std::clamp(record.i4SaturCfg % 1000, 0, zv::kMaxConfidence);
    tuning.CorSaturX0 = std::clamp(record.i4CorSaturX0, 0, kWholeShare);
    tuning.CorSaturX1 = std::clamp(record.i4CorSaturX1, 0, kWholeShare);
    tuning.CorSaturY1 = std::clamp(record.i4CorSaturY1, 0, kPercent);
    tuning.CorSaturConfBound = std::clamp(record.i4CorSaturConfBound, 0, zv::kMaxConfidence);
}

// The last four digits are the exponent of the common step; the digits above them, if there are
// any, are exponents for single ROI types. Types outside the ranges written below keep the common
// step.
void decodeRowSteps(uint32_t word, focus::Tuning& tuning)
{
    // The step is a power of two and at most 16: an exponent of 2 gives 4, and 4 or more gives 16.
    const auto step = [](uint32_t exponent) { return 1 << std::min(exponent, 4U); };

    auto& steps = tuning.RoiSmplFctr;
    steps.fill(step(word % kStepsByType));
    if (word < kStepsByType) {
        return;
    }
    uint32_t digits = word / kStepsByType;
    // The lowest digit belongs to the highest type. Missing leading digits read as 0, which means
    // a step of 1 and not the common step: 30002 sets the common step to 4, eAF_ROI_TYPE_TOUCH_ALT
    // to 8 and the other types of this loop to 1.
    for (int type = eAF_ROI_TYPE_TOUCH_ALT; type >= eAF_ROI_TYPE_FACE; --type, digits /= 10) {
        steps[type] = step(digits % 10);
    }
    // The types from touch up to face have no digit and share the face step, so this has to follow
    // the loop.
    std::fill(&steps[eAF_ROI_TYPE_TOUCH], &steps[eAF_ROI_TYPE_FACE], steps[eAF_ROI_TYPE_FACE]);
}

void decodeConversion(const PD_ALGO_TUNING_T& record, focus::Tuning& tuning)
{
    constexpr int kMaxCorrection = 64;
    constexpr std::array kDefaultSlopeFactor{0.2F, 0.35F, 0.65F, 0.8F, 1.0F, 1.0F, 2.5F, 4.0F};

    tuning.FourCellBinPDComp =
        std::clamp(record.i4FourCellBinPDComp, -kMaxCorrection, kMaxCorrection);
    // Each entry falls back on its own default: a first word of 0 and a second of 500 give 0.2 and
    // 0.5.
    std::ranges::transform(record.i4CompSlope, kDefaultSlopeFactor, tuning.CompSlope.begin(),
                           thousandthsOr);
}

// The shared decoding comes first, since the steps after it overwrite parts of its result and use
// others, such as FaceCorThd and NESatRatio, as fallbacks.
focus::Tuning decode(const PD_ALGO_TUNING_T& record, uint32_t rowSteps)
{
    constexpr int kLargeTouchRegion = 16;
    constexpr int kSmallTouchRegion = 96;

    focus::Tuning tuning = focus::decodeTuning(record);
    decodeCoring(record, tuning);
    decodeClipping(record, tuning.clipping);
    decodeConfidence(record, tuning.confidence);
    decodeRowSteps(rowSteps, tuning);
    decodeConversion(record, tuning);
    // calPDRgn divides by this factor, so the smaller number keeps a larger share of a touch
    // window's cells.
    tuning.TouchRgnFctr = record.i4TouchRgnFctr > 0 ? kLargeTouchRegion : kSmallTouchRegion;
    tuning.NESatRatio = thousandthsOr(record.i4NESatRatio, tuning.NESatRatio);
    return tuning;
}

void listCorrelation(const focus::Tuning& tuning)
{
    const focus::TuningListing listing{tuning, kLog};
    const focus::ClippingTuning& clipping = tuning.clipping;
    const focus::ConfidenceTuning& confidence = tuning.confidence;

    listing.kernelAndAxes();
    LOGV(kLog, "DSREn = %d\n", tuning.DSREn);
    listing.algorithm();
    listing.rangeFactor();
    // This one is listed with an always-on log, whatever the log level.
    focus::TuningListing{tuning, focus::alwaysOn(kLog)}.blockSize();
    LOGV(kLog,
         "CurvPntNum = %d, GradDst = %d, GradCoringEn = %d, GradCoringISO = %d, RjctClpPxlEn = %d, "
         "RjctClpPxlH = %d, RjctClpPxlV = %d, RjctClpGradEn=%d\n",
         tuning.CurvPntNum, tuning.GradDst, tuning.GradCoringEn, tuning.GradCoringISO,
         clipping.RjctClpPxlEn, clipping.RjctClpPxlH, clipping.RjctClpPxlV, clipping.RjctClpGradEn);
    listing.faceAxes();
    LOGV(kLog, "TouchGradThd = %s, ISO = [%d, %d]\n",
         zv::join("%d ", confidence.TouchGradThd).c_str(), confidence.touchIsoLow,
         confidence.touchIsoHigh);
    listing.list("TouchCurvThd", confidence.TouchCurvThd);
    listing.peakFactors();
}

// The word shown is the one from the tuning record, even when a property overrides it, while the
// steps are those in force. The two can therefore disagree.
void listRowSteps(const focus::Tuning& tuning, int tunedWord, bool byType)
{
    const auto& steps = tuning.RoiSmplFctr;
    if (byType) {
        LOGD(kLog, "SmplFctr(Config=%d) Common=%d AP,FD,OT=%d,%d,%d Center=%d CUS1,2,3=%d,%d,%d",
             tunedWord, steps[0], steps[1], steps[2], steps[3], steps[4], steps[5], steps[6],
             steps[7]);
    } else {
        LOGD(kLog, "SmplFctr(Config=%d) Common(LSB)=%d, MSB=%d", tunedWord, steps[0], 0);
    }
}

void listRating(const focus::Tuning& tuning)
{
    const focus::TuningListing listing{tuning, kLog};
    const focus::ConfidenceTuning& confidence = tuning.confidence;
    const auto& slope = tuning.CompSlope;

    LOGV(kLog, "FourCellBinPDComp=%d\n", tuning.FourCellBinPDComp);
    listing.isoFactor();
    LOGV(kLog, "TouchRgnFctr = %d\n", tuning.TouchRgnFctr);
    listing.spotAxes();
    listing.faceCoring();
    listing.temporalFilters();
    listing.corAxes();
    LOGV(kLog,
         "SaturThr = %d, SaturFact = %d, SaturConfBound = %d, CorSaturX0 = %d, CorSaturX1 = %d, "
         "CorSaturY1 = %d, CorSaturConfBound = %d\n",
         confidence.SaturThr, confidence.SaturFact, confidence.SaturConfBound,
         confidence.CorSaturX0, confidence.CorSaturX1, confidence.CorSaturY1,
         confidence.CorSaturConfBound);
    LOGV(kLog, "CompSlope = %.3f %.3f %.3f %.3f, %.3f %.3f, %.3f %.3f\n", slope[0], slope[1],
         slope[2], slope[3], slope[4], slope[5], slope[6], slope[7]);
    listing.subWindows();
}

} // namespace

// Corrects the raw record in place, decodes it into m_tuning, and passes the result on to the
// flow, the log and the depth analysis. The correction must come first, as decoding reads the
// corrected record.
int AfAssist::checkTuningParam()
{
    // Zero is a valid override, a step of 1 for all types, so absence needs a value of its own.
    constexpr int kNotOverridden = -1;

    focus::correctTuning(m_tuningData, kLimits, kLog);
    const int overridden = zv::intProperty("vendor.debug.pd.downsampling", kNotOverridden);
    const uint32_t rowSteps =
        overridden == kNotOverridden ? m_tuningData.i4SmplFctrCfg : overridden;
    m_tuning = decode(m_tuningData, rowSteps);
    // Both shortcuts are only switched off here, never on again. The gain map serves the fast path
    // alone, so its memory is freed with it.
    if (m_tuning.KenrEn != 1) {
        m_flow = {.isSkipRotBuf = false, .isEnableFastPDRatio = false};
        m_pattern.PDRatioFullMap.reset();
    }

    listCorrelation(m_tuning);
    // Whether steps are listed by type depends on the word in force, which may be the override.
    listRowSteps(m_tuning, static_cast<int>(m_tuningData.i4SmplFctrCfg), rowSteps >= kStepsByType);
    listRating(m_tuning);
    // Needs the newly decoded tuning, so it follows the assignment to m_tuning.
    m_depth.tune(m_tuning.subWindows.analysis);
    return zv::kSuccess;
}

} // namespace NS3A
