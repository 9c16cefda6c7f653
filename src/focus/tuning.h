// The run-time parameters that the CPU engines derive from the caller's tuning record.
//
// Parameters that only one engine reads keep their zero in the other.
#pragma once

#include "common/log.h"
#include "focus/breakpoints.h"
#include "multidepth/multi_depth.h"

#include <zorvane/records.h>

#include <array>

namespace focus {

/// The axes of the confidence table.
using GradientAxis = std::array<int, 6>;
using SharpnessAxis = std::array<float, 6>;

struct ConfidenceTuning {
    GradientAxis GradThd{}, FaceGradThd{}, TouchGradThd{}, SpotGradThd{}, CorGradThd{};
    SharpnessAxis CurvThd{}, FaceCurvThd{}, TouchCurvThd{}, SpotCurvThd{}, CorCurvThd{};
    GradientAxis DefaultGradThd{};  ///< only logged
    SharpnessAxis DefalutCurvThd{}; ///< only logged
    int touchIsoLow = 0;            ///< the touch axes apply within this range
    int touchIsoHigh = 0;

    Breakpoints<float, 5> R2F; ///< score range to a factor on the sharpness
    Breakpoints<int, 3> ISO2F; ///< ISO to a factor, percent
    int ISOConfBound = 0;      ///< confidence below which no factor pushes
    int CorrConfX = 0;         ///< best score that costs nothing, percent
    int CorrConfY = 0;         ///< factor ten points below it, percent
    int TwoPeaksFctr = 0;      ///< percent; 0 costs nothing
    int ThreePeaksFctr = 0;
    int FourPeaksFctr = 0;

    int SaturThr = 0;  ///< saturated share that costs SaturFact, 1/512
    int SaturFact = 0; ///< percent
    int SaturConfBound = 0;
    int CorSaturX0 = 0; ///< ROI types 5 and 8: the factor falls from this share, 1/512,
    int CorSaturX1 = 0; ///< to this one,
    int CorSaturY1 = 0; ///< where it is this percentage
    int CorSaturConfBound = 0;
};

/// Which clipped samples are left out, and how far around them.
struct ClippingTuning {
    enum Rejection : int { kOff = 0, kDilated = 1, kInterior = 2 };

    int RjctClpPxlEn = kOff;  ///< of the correlation
    int RjctClpGradEn = 0;    ///< 1: of the gradient too
    int RjctClpPxlH = 0;      ///< columns
    int RjctClpPxlV = 0;      ///< rows
    int RjctClpPxlTHDFix = 0; ///< 1: the saturation level ignores the gain
};

struct TemporalTuning {
    enum Mean : int { kMiddleThird = 0, kConfidenceWeighted = 1 };

    int TempFiltEn = 0;               ///< blend the PD data of successive frames
    std::array<int, 3> TempFiltISO{}; ///< limits of the blend's strengths
    int TempFilt2En = 0;              ///< filter the lens target
    int TempFilt2Sz = 0;              ///< over this many targets, 1..16
    int TempFilt2Typ = kMiddleThird;
};

/// The region grid of multi-depth windows.
struct SubWindowTuning {
    bool SubWinEn = false;
    int SubWinNumX = 0; ///< 1..16
    int SubWinNumY = 0;
    int SubWinRjct = 0; ///< only logged
    pd::MultiDepth::InitParam analysis{};
};

struct Tuning {
    int KenrEn = 0;   ///< 1: two-dimensional correlation; else the legacy path
    int DZFctr = 0;   ///< PD rows summed per row group; a low window lowers it for good
    int SmplFctr = 0; ///< divides the number of compared columns
    int DSREn = 0;    ///< 1: search only the disparities that the lens can reach
    int DefaultPDAlgo = 0;

    int SzAlignEn = 0;   ///< 1: the block follows the window's size
    int SzAlignMaxW = 0; ///< PD samples
    int SzAlignMaxH = 0;
    std::array<int, eAF_ROI_TYPE_COUNT> RoiSmplFctr{}; ///< step between block rows, by ROI type

    int CurvPntNum = 0; ///< shifts on each side of the peak that measure its sharpness, 1..10
    int GradDst = 0;    ///< column distance of the gradient, at least 1
    int GradCoringEn = 0;
    int GradCoringISO = 0;
    std::array<int, 5> FaceCorThd{}; ///< coring at 1, 2, 4, 8 and 16 times GradCoringISO

    int TouchRgnFctr = 0;      ///< the PD image over this is the area that a touch window keeps
    int FourCellBinPDComp = 0; ///< disparity correction of fractional binning, 1/16 pixel
    std::array<float, 8> CompSlope{}; ///< 4 lens points, 2 end factors, 2 disparity points
    float NESatRatio = 0.01F;         ///< saturated share from which two exposures are merged
    int MultiExpSel = 0;              ///< 0: up to two exposures; k: the k-th shortest alone

    ConfidenceTuning confidence;
    ClippingTuning clipping;
    TemporalTuning temporal;
    SubWindowTuning subWindows;
};

/// The codes of an engine's error lines, by the field that was out of range.
struct TuningErrorCodes {
    int sizeX, sizeY, confIdx1, confIdx2, confTbl, saturateLevel, saturateThr, confThr;
};

/// How the engines' range tests differ.
struct TuningLimits {
    int maxConfIdx1;
    int maxConfIdx2;
    TuningErrorCodes codes;
};

/// Resets the fields without a default that are out of range, each with an error line.
void correctTuning(PD_ALGO_TUNING_T& record, const TuningLimits& limits, const zv::Log& log);

/// The parameters that both engines derive from a corrected record by the same rule.
Tuning decodeTuning(const PD_ALGO_TUNING_T& record);

/// A pair of axes from packed words; a missing field takes the value of GradThd or CurvThd.
void decodeAxes(const int32_t (&words)[6], const ConfidenceTuning& defaults, GradientAxis& gradient,
                SharpnessAxis& sharpness);

} // namespace focus
