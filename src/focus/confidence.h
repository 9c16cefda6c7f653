// How far a disparity can be trusted, 0..100.
//
// The base value comes from the tuning's 6 x 6 table, indexed by the sharpness of the correlation
// peak and by the window's texture. Factors for the ISO, a low best score and competing peaks scale
// it, and saturated samples cut it.
#pragma once

#include "common/log.h"
#include "focus/breakpoints.h"
#include "focus/curve.h"
#include "focus/tuning.h"

#include <zorvane/records.h>

namespace focus {

/// What is known about a window besides its score curve.
struct Conditions {
    int gradient;
    float satRatio; ///< saturated share, 0..1
    int roiType;
    int iso;
};

/// What a curve whose best score lies at an end, and nowhere between, counts as.
enum class NoPeak { LikeOne, LikeMany };

/// `levels` places the sharpness and the gradient on the table's axes; where thresholds that do
/// not ascend put a value between two entries that are not, the lower entry serves.
int rateConfidence(const PD_ALGO_TUNING_T& record, const ConfidenceTuning& tuning,
                   const CurveShape& shape, const Conditions& conditions, NoPeak noPeak,
                   Levels levels, const zv::Log& log);

/// The saturated share above which a window has no confidence.
float saturationLimit(const PD_ALGO_TUNING_T& record);

/// What the legacy path knows about a window.
struct LegacyEvidence {
    float corr; ///< the best score
    float drop; ///< how far its neighbours lie below it
    int gradVar;
    int satCount;
    int64_t samples; ///< what satCount is a share of
};

/// The legacy path's plain look-up in the same table, behind two gates; `levels` places the score
/// and the gradient on its axes.
int rateLegacyConfidence(const PD_ALGO_TUNING_T& record, const LegacyEvidence& evidence,
                         Levels levels, const zv::Log& log);

} // namespace focus
