// The dual engine's own part of the tuning; the rest is in focus/tuning.h.
#include "dual/dual_af_assist.h"

#include "common/records.h"
#include "dual/settings.h"
#include "focus/tuning_listing.h"

#include <algorithm>

namespace NS3A {

using dual::kLog;

namespace {

constexpr focus::TuningLimits kLimits{.maxConfIdx1 = 1000,
                                      .maxConfIdx2 = 512,
                                      .codes = {6148, 6153, 6168, 6187, 6208, 6230, 6236, 6243}};

// Starts from the decoding that the engines share, then sets the fields the dual engine reads its
// own way, so decodeTuning must come first. Switches count as on only when positive.
focus::Tuning decode(const PD_ALGO_TUNING_T& record)
{
    constexpr int kMaxClippedColumns = 16;

    focus::Tuning tuning = focus::decodeTuning(record);
    focus::ConfidenceTuning& confidence = tuning.confidence;
    focus::decodeAxes(record.i4DefaultThd, confidence, confidence.DefaultGradThd,
                      confidence.DefalutCurvThd);
    tuning.clipping.RjctClpPxlEn = record.i4RjctClpPxlEn > 0;
    // Limited to 0 through 16: a record asking for 20 columns gets 16, and -3 gets 0.
    tuning.clipping.RjctClpPxlH = std::clamp(record.i4RjctClpPxlH, 0, kMaxClippedColumns);
    tuning.clipping.RjctClpPxlTHDFix = record.i4RjctClpPxlTHDFix > 0;
    tuning.MultiExpSel = std::max(record.i4MultiExpSel, 0);
    return tuning;
}

void list(const focus::Tuning& tuning)
{
    // Two listings of the same tuning: this one prints whatever the debug property says, the other
    // follows kLog's switch.
    const focus::TuningListing always{tuning, focus::alwaysOn(kLog)};
    const focus::TuningListing optional{tuning, kLog};
    const focus::ClippingTuning& clipping = tuning.clipping;
    const focus::ConfidenceTuning& confidence = tuning.confidence;

    always.kernelAndAxes();
    LOGD(kLog, "[DSR] En=%d\n", tuning.DSREn);
    optional.algorithm();
    always.rangeFactor();
    always.blockSize();
    LOGD(kLog,
         "CurvPntNum = %d, GradDst = %d, RjctClpPxlEn = %d, RjctClpPxlH = %d, RjctClpPxlV = %d, "
         "RjctClpPxlTHDFix = %d\n",
         tuning.CurvPntNum, tuning.GradDst, clipping.RjctClpPxlEn, clipping.RjctClpPxlH,
         clipping.RjctClpPxlV, clipping.RjctClpPxlTHDFix);
    always.faceAxes();
    always.list("TouchGradThd", confidence.TouchGradThd);
    always.list("TouchCurvThd", confidence.TouchCurvThd);
    always.list("DefaultGradThd", confidence.DefaultGradThd);
    always.list("DefalutCurvThd", confidence.DefalutCurvThd);
    always.peakFactors();

    optional.isoFactor();
    optional.spotAxes();
    optional.faceCoring();
    optional.corAxes();
    optional.temporalFilters();
    optional.subWindows();
}

} // namespace

// The steps build on each other: the record is corrected in place, decoded into m_tuning, then
// listed and handed to the depth analysis. Decoding first would carry uncorrected values into
// every later window.
int DualAfAssist::checkTuningParam()
{
    focus::correctTuning(m_tuningData, kLimits, focus::alwaysOn(kLog));
    m_tuning = decode(m_tuningData);
    // Back to the default range; handleAFS replaces it with the window's own.
    m_lensRange = focus::LensRange{};
    list(m_tuning);
    // The depth analysis gets its settings here, so it must be tuned again whenever m_tuning is
    // decoded anew.
    m_depth.tune(m_tuning.subWindows.analysis);
    LOGV(kLog, "MultiExpSel = %d\n", m_tuning.MultiExpSel);
    return zv::kSuccess;
}

} // namespace NS3A
