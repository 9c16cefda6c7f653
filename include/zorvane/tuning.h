// The tuning record: 327 little-endian words that steer all engines.
//
// A word of 0 selects the default, except in the first 204 bytes, which have no defaults and are
// only corrected when out of range. "Packed" words hold several decimal fields, written here as
// digit patterns: `ddss` is d * 100 + s. docs/tuning.md gives every rule in full.
#pragma once

#include <cstddef>
#include <cstdint>

/// Tuning of the AI engines' inference and post-processing.
struct PD_AI_TUNING_T {
    /// Packed `csphtx`, a digit per switch: c preprocessed PD data, s saturation from the model
    /// input, p long moves damped by the model's uncertainty, h history weight from that
    /// uncertainty, t two-depth clustering; x is not read.
    int32_t i4Switches;
    int32_t reserved0;
    int32_t i4CenterRoiConfIirRatio;  ///< weight of a model's earlier confidence, 1/100
    int32_t i4CenterRoiConfThreshold; ///< a detail model this confident, 0..100, is good
    int32_t i4RoiSwitchRatioMin; ///< share of the full field's confidence to keep the lead, 1/100
    int32_t i4RoiSwitchRatioMax; ///< the share to win it back, 1/100
    int32_t reserved1;
    int32_t i4ClusterMaxThd;      ///< near share from which there is one depth again, 1/100
    int32_t i4ClusterInThd;       ///< near share that begins the two-depth state, 1/100
    int32_t i4ClusterOutThd;      ///< near share that keeps it, 1/100
    int32_t i4ClusterDiffThd;     ///< least disparity between two clusters, 1/100 pixel
    int32_t i4IirSlope;           ///< slope reduction, 1/100
    int32_t i4MaxDisp;            ///< largest disparity, 1/100 pixel
    int32_t i4MedianLen;          ///< frames in the history's median
    int32_t i4AdaptLen;           ///< frames in the history's spread
    int32_t i4StdConfMergeWeight; ///< share of the raw targets' spread against the medians', 1/100
    int32_t i4StdConfWeight;      ///< only logged
    int32_t i4Conf3Weight;        ///< confidence lost per pixel of model uncertainty
    int32_t i4ConfTargetPdStd;    ///< spread that needs no filtering, 1/100 pixel
    int32_t i4IirMin;             ///< least history weight, 1/100
    int32_t i4IirMax;             ///< greatest history weight, 1/100
    int32_t i4UnstableCount;      ///< frames over which that weight recovers from a lens move
    int32_t i4DetailWeakThd;      ///< below this confidence the full field runs, 1/100
    int32_t i4FullWeakThd;        ///< below this confidence the full field is weak, 1/100
    int32_t i4DetailWeakCntThd;   ///< only logged
    int32_t i4DetailWeakStrongCntThd;   ///< strong detail frames after which the full field stops
    int32_t i4FullWeakCntThd;           ///< weak frames after which it runs on every other one
    int32_t i4FullWeakStrongCntThd;     ///< only logged
    int32_t i4RoiSwitToDetailThd;       ///< good frames that win the detail model the lead
    int32_t i4RoiSwitToFullThd;         ///< bad frames that lose it
    int32_t i4PdStdMovementStdRatio;    ///< uncertainties taken off a long move's disparity, 1/100
    int32_t i4PdStdMovementDacRatioThd; ///< share of the lens range that makes a move long, 1/100
    int32_t i4SatLevel;                 ///< saturation level of a 10-bit sample
    int32_t i4SmallFaceIsoThd;          ///< ISO from which small faces lose confidence
    int32_t i4SmallFaceConfPercent;     ///< confidence that they keep, percent
};

struct PD_ALGO_TUNING_T {
    int32_t i4FocusPDSizeX;  ///< least block width, PD samples, 20 or more
    int32_t i4FocusPDSizeY;  ///< least block height, PD rows, 4 or more
    int32_t i4ConfIdx1[5];   ///< legacy gradient breakpoints; also the coring thresholds
    int32_t i4ConfIdx2[5];   ///< legacy score breakpoints, 1/512
    int32_t i4ConfTbl[6][6]; ///< confidence 0..100 by [sharpness level][gradient level]
    int32_t i4SaturateLevel; ///< level of a saturated sample, 8-bit units
    int32_t i4SaturateThr;   ///< saturated share that clears the confidence, 1/512
    int32_t i4ConfThr;       ///< legacy least score drop, 1/100000
    int32_t reserved0[3];

    int32_t i4TouchISO;      ///< sparse, packed `hhhhllll`: ISO range of the touch thresholds
    int32_t i4GradCoringISO; ///< sparse: base ISO of gradient coring; 0 switches coring off
    int32_t i4CurvThd[6];    ///< sharpness axis of i4ConfTbl, 1/100000
    int32_t i4GradThd[6];    ///< gradient axis of i4ConfTbl, 1/16 sample value
    int32_t i4DSREn;         ///< above 0: move the search towards the reachable disparities
    int32_t i4DefaultPDAlgo; ///< 0..4; only 0 and 2 allow the vision processor
    int32_t i4KenrCfg;       ///< packed `ddss`: rows per group, sampling factor; 0: legacy road
    int32_t i4R2FX[5];       ///< range-to-factor curve: score ranges, 1/1000
    int32_t i4R2FY[5];       ///< range-to-factor curve: factors, 1/1000
    int32_t i4SzAlignEn;     ///< above 0: the block follows the window's size
    int32_t reserved1[2];
    int32_t i4SzAlignMaxW; ///< largest block width, PD samples
    int32_t i4SzAlignMaxH; ///< largest block height, PD rows
    int32_t reserved2[5];
    int32_t i4CurvPntNum;       ///< shifts on each side of the peak that measure its sharpness
    int32_t i4GradDst;          ///< column distance of the gradient, PD samples
    int32_t i4RjctClpPxlEn;     ///< leave clipped samples out; sparse: 4 * correlation + gradient
    int32_t i4RjctClpPxlH;      ///< reach of a clipped sample, PD columns
    int32_t i4RjctClpPxlV;      ///< reach of a clipped sample, rows
    int32_t i4RjctClpPxlTHDFix; ///< dual, above 0: the saturation level ignores the gain
    int32_t reserved3;
    int32_t i4FaceThd[6];     ///< packed `ccccgggg`: sharpness and gradient axes for faces
    int32_t i4TouchThd[6];    ///< the same for touch windows
    int32_t i4DefaultThd[6];  ///< the same, only logged by the dual engine
    int32_t i4TwoPeaksFctr;   ///< confidence kept by a curve with two peaks, percent
    int32_t i4ThreePeaksFctr; ///< the same for three peaks
    int32_t i4FourPeaksFctr;  ///< the same for four or more
    int32_t reserved4[4];
    uint32_t i4SmplFctrCfg;      ///< sparse, packed: log2 of the row step per ROI type
    int32_t i4FourCellBinPDComp; ///< sparse: disparity correction of fractional binning, 1/16
    int32_t i4SaturCfg;          ///< sparse, packed `tttfffbbb`: share in 1/512, percent, bound
    int32_t i4ISO2FX[3];         ///< ISO-to-factor curve: ISO values
    int32_t i4ISO2FY[3];         ///< ISO-to-factor curve: factors, percent
    int32_t i4ISOConfBound;      ///< confidence below which no factor pushes, 0..100
    int32_t i4CorrConf;          ///< packed `xxxyyy`: score without loss, factor below it; percent
    int32_t reserved5;
    int32_t i4TouchRgnFctr;      ///< sparse, above 0: touch windows keep more of their cells
    int32_t i4SpotThd[6];        ///< packed as i4FaceThd, for spot windows
    int32_t i4FaceCorThd[5];     ///< coring of faces at 1, 2, 4, 8 and 16 times the base ISO
    uint32_t i4TempFiltEn;       ///< sparse, 0 or 1: blend successive frames; else off
    int32_t i4TempFiltISO[3];    ///< ISO limits of that blend's strengths
    uint32_t i4TempFilt2En;      ///< 0 or 1: filter the lens target; else off
    int32_t i4TempFilt2Sz;       ///< targets in that filter, 1..16
    int32_t i4CorThd[6];         ///< packed as i4FaceThd, for ROI type 5
    int32_t i4CorSaturX0;        ///< sparse, ROI types 5 and 8: harmless saturated share, 1/512
    int32_t i4CorSaturX1;        ///< share at which the loss is complete, 1/512
    int32_t i4CorSaturY1;        ///< confidence kept from there on, percent
    int32_t i4CorSaturConfBound; ///< confidence below which that loss does not push
    int32_t i4TempFilt2Typ;      ///< 0: mean of the middle third; 1: confidence-weighted mean
    int32_t i4CompSlope[8];      ///< sparse: breakpoints and factors of the slope factor, 1/1000
    int32_t i4NESatRatio;        ///< sparse: saturated share that merges two exposures, 1/1000
    int32_t reserved6;
    int32_t i4SubWinNumX; ///< columns of the multi-depth grid, 1..16; 0 switches it off
    int32_t i4SubWinNumY; ///< rows of the multi-depth grid, 1..16
    int32_t i4SubWinRjct; ///< only logged
    int32_t i4MdPara[8];  ///< parameters of the multi-depth analysis
    int32_t reserved7[4];
    int32_t i4MultiExpSel; ///< dual: 0 merges two exposures, k uses the k-th shortest alone
    int32_t reserved8[24];

    // Offset compensation of the dual engine's top/bottom direction; fields as below.
    int32_t i4PdOffsetTBMask2;
    int32_t i4PdOffsetTBInfW;
    int32_t i4PdOffsetTBMask;
    int32_t i4PdOffsetTBWeight2;
    int32_t i4PdOffsetTBDecay; ///< only logged: both directions use i4PdOffsetDecay
    int32_t i4PdOffsetTBWeight;
    int32_t i4PdOffsetTBGrid; ///< not read: both directions use i4PdOffsetGrid
    int32_t i4PdOffsetTBCenter;
    int32_t i4PdOffsetTBMap[16];

    // Offset compensation, left/right. Set 1 serves the classic engines, set 2 the AI engines.
    int32_t i4PdOffsetMask2;   ///< set 2, packed as i4PdOffsetMask
    int32_t i4PdOffsetInfW;    ///< packed `222111`: weight at infinity per set, percent
    int32_t i4PdOffsetMask;    ///< packed `mmmsssccc`: middle, side and corner weights, percent
    int32_t i4PdOffsetWeight2; ///< set 2, packed as i4PdOffsetWeight
    int32_t i4PdOffsetMode;    ///< sparse: 0 packs diagnostics into f4Pd; dual: 1..3 one direction
    int32_t i4PdOffsetDecay;   ///< packed `ssee`: start and end of the lens ramp, percent
    int32_t i4PdOffsetWeight;  ///< packed `nbmmmccc`: bias sign and tenths, centre and map weight
    int32_t i4PdOffsetGrid;    ///< packed `xy`: columns and rows of the offset grid
    int32_t i4PdOffsetCenter;  ///< offset at the image centre, 1/1600 pixel
    int32_t i4PdOffsetMap[16]; ///< packed `22221111`: offset per cell and set, 1/1600 pixel

    PD_AI_TUNING_T sAI;
    int32_t reserved9[29];
};

static_assert(sizeof(PD_AI_TUNING_T) == 140);
static_assert(offsetof(PD_AI_TUNING_T, i4ClusterMaxThd) == 1080 - 1052);
static_assert(offsetof(PD_AI_TUNING_T, i4DetailWeakThd) == 1140 - 1052);

static_assert(sizeof(PD_ALGO_TUNING_T) == 1308);
static_assert(offsetof(PD_ALGO_TUNING_T, i4ConfTbl) == 48);
static_assert(offsetof(PD_ALGO_TUNING_T, i4TouchISO) == 216);
static_assert(offsetof(PD_ALGO_TUNING_T, i4KenrCfg) == 280);
static_assert(offsetof(PD_ALGO_TUNING_T, i4SzAlignMaxW) == 336);
static_assert(offsetof(PD_ALGO_TUNING_T, i4CurvPntNum) == 364);
static_assert(offsetof(PD_ALGO_TUNING_T, i4FaceThd) == 392);
static_assert(offsetof(PD_ALGO_TUNING_T, i4SmplFctrCfg) == 492);
static_assert(offsetof(PD_ALGO_TUNING_T, i4TouchRgnFctr) == 540);
static_assert(offsetof(PD_ALGO_TUNING_T, i4CorThd) == 612);
static_assert(offsetof(PD_ALGO_TUNING_T, i4SubWinNumX) == 696);
static_assert(offsetof(PD_ALGO_TUNING_T, i4MultiExpSel) == 756);
static_assert(offsetof(PD_ALGO_TUNING_T, i4PdOffsetTBMask2) == 856);
static_assert(offsetof(PD_ALGO_TUNING_T, i4PdOffsetMask2) == 952);
static_assert(offsetof(PD_ALGO_TUNING_T, i4PdOffsetMap) == 988);
static_assert(offsetof(PD_ALGO_TUNING_T, sAI) == 1052);
