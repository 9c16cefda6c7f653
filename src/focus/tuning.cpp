/*
 * Repairs the caller's tuning record in place, then turns its packed integers into the parameters
 * that the engines use. correctTuning must run before decodeTuning: decoding takes the block sides
 * and the first confidence indices from the record as bounds and defaults without testing them
 * again. Correction reports what it resets through the log, while decoding replaces or clamps
 * silently and leaves the record unchanged. Within decoding, a word that is zero or negative often
 * stands for a missing value and takes a default; parameters that are not decoded here keep their
 * initial values.
 */
#include "focus/tuning.h"

#include "common/records.h"
#include "focus/configuration.h"

#include <algorithm>
#include <cstring>

namespace focus {
namespace {

constexpr const char* kOperation = "checkTuningParam";

constexpr int kMinBlockWidth = 20;
constexpr int kMinBlockHeight = 4;
constexpr int kPercent = 100;
constexpr int kMaxSubWindows = 16;

constexpr float kFactorScale = 1000;
constexpr float kSharpnessScale = 100'000;

using Indices = int32_t[5];

constexpr Indices kDefaultConfIdx1{30, 100, 200, 300, 400};
constexpr Indices kDefaultConfIdx2{384, 410, 435, 461, 486};
constexpr int32_t kDefaultConfTbl[6][6]{
    {0, 0, 0, 0, 0, 0},      {0, 0, 0, 0, 0, 0},      {0, 20, 20, 20, 20, 20},
    {0, 20, 60, 60, 60, 60}, {0, 20, 60, 60, 60, 60}, {0, 20, 60, 60, 60, 100},
};

/// No image is larger than kMaxImageSide, and a larger block would overflow the window geometry.
void correctBlockSide(int32_t& side, const char* name, int least, int code, const zv::Log& log)
{
    // Clamps to the nearest bound: a width of 10 becomes 20. Decoding relies on these minimums,
    // for instance when it divides the width by 4.
    const int corrected = std::clamp(side, least, kMaxImageSide);
    if (corrected != side) {
        LOGE_AT(log, kOperation, code, "m_tuningData.%s = %d, reset to %d\n", name, side,
                corrected);
        side = corrected;
    }
}

/// Logs every index outside 0..most, and tells whether there was none.
bool indicesInRange(const Indices& indices, const char* name, int most, int code,
                    const zv::Log& log)
{
    bool good = true;
    for (int k = 0; k < std::ssize(indices); ++k) {
        if (!within(indices[k], 0, most)) {
            LOGE_AT(log, kOperation, code, "m_tuningData.%s[%d] = %d, reset all %s\n", name, k,
                    indices[k], name);
            good = false;
        }
    }
    return good;
}

void correctIndices(PD_ALGO_TUNING_T& record, const TuningLimits& limits, const zv::Log& log)
{
    const bool firstGood = indicesInRange(record.i4ConfIdx1, "i4ConfIdx1", limits.maxConfIdx1,
                                          limits.codes.confIdx1, log);
    // Logged before the reset, so the line shows the words as received.
    LOGV(log, "m_tuningData.Cidx1 = %s\n", zv::join("%d ", record.i4ConfIdx1).c_str());
    if (!firstGood) {
        std::ranges::copy(kDefaultConfIdx1, record.i4ConfIdx1);
    }

    const bool secondGood = indicesInRange(record.i4ConfIdx2, "i4ConfIdx2", limits.maxConfIdx2,
                                           limits.codes.confIdx2, log);
    LOGV(log, "m_tuningData.CIdx2 = %s\n", zv::join("%d ", record.i4ConfIdx2).c_str());
    if (!secondGood) {
        std::ranges::copy(kDefaultConfIdx2, record.i4ConfIdx2);
    }
}

// One bad cell replaces all 36, so the table never mixes the caller's cells with defaults.
// Scanning goes on after a bad cell, and each row is logged as received before the copy.
void correctTable(int32_t (&table)[6][6], int code, const zv::Log& log)
{
    bool good = true;
    for (int row = 0; row < std::ssize(table); ++row) {
        for (int column = 0; column < std::ssize(table[row]); ++column) {
            if (!within(table[row][column], 0, zv::kMaxConfidence)) {
                LOGE_AT(log, kOperation, code,
                        "m_tuningData.i4ConfTbl[%d][%d] = %d, reset all i4ConfTbl\n", row, column,
                        table[row][column]);
                good = false;
            }
        }
        LOGV(log, "m_tuningData.CT[%d] = %s\n", row, zv::join("%d ", table[row]).c_str());
    }
    if (!good) {
        std::memcpy(table, kDefaultConfTbl, sizeof table);
    }
}

void correctThresholds(PD_ALGO_TUNING_T& record, const TuningErrorCodes& codes, const zv::Log& log)
{
    struct Rule {
        int most;
        int fallback;
    };
    // An out-of-range value goes to the fallback, not to the nearest bound: a saturation level of
    // 300 becomes 230, not 255.
    const auto correct = [&](int32_t& value, const char* name, Rule rule, int code) {
        if (!within(value, 0, rule.most)) {
            LOGE_AT(log, kOperation, code, "m_tuningData.%s = %d, reset to %d", name, value,
                    rule.fallback);
            value = rule.fallback;
        }
    };

    LOGV(log, "m_tuningData.SL = %d, m_tuningData.ST = %d\n", record.i4SaturateLevel,
         record.i4SaturateThr);
    correct(record.i4SaturateLevel, "i4SaturateLevel", {.most = 255, .fallback = 230},
            codes.saturateLevel);
    correct(record.i4SaturateThr, "i4SaturateThr", {.most = 512, .fallback = 8}, codes.saturateThr);
    LOGV(log, "m_tuningData.CT = %d\n", record.i4ConfThr);
    correct(record.i4ConfThr, "i4ConfThr", {.most = 100'000, .fallback = 10}, codes.confThr);
}

int positiveOr(int word, int fallback)
{
    return word > 0 ? word : fallback;
}

/// Each word in 1/scale, or its default where it is not positive.
template <class T, size_t N>
std::array<T, N> listOf(const int32_t (&words)[N], std::array<T, N> defaults, T scale = 1)
{
    // The defaults are given in the final unit and are not divided. At a scale of 1000 a word of
    // 80 gives 0.08, while 0 or -5 leaves the default.
    for (size_t k = 0; k < N; ++k) {
        if (words[k] > 0) {
            defaults[k] = static_cast<T>(words[k]) / scale;
        }
    }
    return defaults;
}

void decodeKernel(const PD_ALGO_TUNING_T& record, Tuning& tuning)
{
    constexpr int kDefaultRows = 2;
    constexpr int kMaxSampling = 32;

    // Rows are the hundreds and sampling the last two digits: 402 gives 4 rows and a divisor of 2.
    // A word of 0 switches the kernel off but still yields 2 rows and a divisor of 1.
    const int packedRows = record.i4KenrCfg / 100;
    const int rows = std::min(std::max(packedRows, kDefaultRows), record.i4FocusPDSizeY);
    tuning.KenrEn = record.i4KenrCfg > 0;
    // An odd count falls back to 2 and is not rounded to its neighbour: 500 gives 5 rows, then 2.
    // The same happens when the block's height caps the count at an odd number.
    tuning.DZFctr = rows % 2 == 0 ? rows : kDefaultRows;
    tuning.SmplFctr = std::clamp(record.i4KenrCfg % 100, 1, kMaxSampling);
}

ConfidenceTuning decodeConfidence(const PD_ALGO_TUNING_T& record)
{
    ConfidenceTuning tuning;
    // These two axes come first, because decodeAxes fills gaps in the face, touch, spot and cor
    // axes from them.
    tuning.GradThd = listOf(record.i4GradThd, GradientAxis{10, 40, 80, 160, 320, 640});
    tuning.CurvThd =
        listOf(record.i4CurvThd, SharpnessAxis{0.0005F, 0.006F, 0.012F, 0.024F, 0.036F, 0.048F},
               kSharpnessScale);
    decodeAxes(record.i4FaceThd, tuning, tuning.FaceGradThd, tuning.FaceCurvThd);
    decodeAxes(record.i4TouchThd, tuning, tuning.TouchGradThd, tuning.TouchCurvThd);
    decodeAxes(record.i4SpotThd, tuning, tuning.SpotGradThd, tuning.SpotCurvThd);
    decodeAxes(record.i4CorThd, tuning, tuning.CorGradThd, tuning.CorCurvThd);

    tuning.R2F.X = listOf(record.i4R2FX, {0.02F, 0.08F, 0.1F, 0.3F, 1}, kFactorScale);
    tuning.R2F.Y = listOf(record.i4R2FY, {1, 1, 1, 1, 1}, kFactorScale);
    tuning.ISO2F.X = listOf<int>(record.i4ISO2FX, {800, 1600, 3200});
    tuning.ISO2F.Y = listOf<int>(record.i4ISO2FY, {kPercent, kPercent, kPercent});

    tuning.ISOConfBound = std::clamp(record.i4ISOConfBound, 0, zv::kMaxConfidence);
    // Two fields share the word: 80050 gives 80 for X and 50 for Y. Each field can hold up to 999,
    // so each is clamped to a percentage afterwards.
    tuning.CorrConfX = std::clamp(record.i4CorrConf / 1000 % 1000, 0, kPercent);
    tuning.CorrConfY = std::clamp(record.i4CorrConf % 1000, 0, kPercent);
    tuning.TwoPeaksFctr = std::clamp(record.i4TwoPeaksFctr, 0, kPercent);
    tuning.ThreePeaksFctr = std::clamp(record.i4ThreePeaksFctr, 0, kPercent);
    tuning.FourPeaksFctr = std::clamp(record.i4FourPeaksFctr, 0, kPercent);
    return tuning;
}

TemporalTuning decodeTemporal(const PD_ALGO_TUNING_T& record)
{
    constexpr int kDefaultIso = 32000;
    constexpr int kDefaultTargets = 4;
    constexpr int kMaxTargets = 16;

    TemporalTuning tuning;
    // Values up to 1, and so 0 too, switch the blend on; 2 or more switches it off. A word left at
    // 0 thus means on.
    tuning.TempFiltEn = record.i4TempFiltEn <= 1;
    // Only a 0 is replaced by the default; other words, negative ones included, are copied.
    std::ranges::replace_copy(record.i4TempFiltISO, tuning.TempFiltISO.begin(), 0, kDefaultIso);
    tuning.TempFilt2En = record.i4TempFilt2En <= 1;
    // 0 is tested before the clamp, which would otherwise turn it into 1: 0 gives 4, -3 gives 1
    // and 40 gives 16.
    tuning.TempFilt2Sz = record.i4TempFilt2Sz == 0
                             ? kDefaultTargets
                             : std::clamp(record.i4TempFilt2Sz, 1, kMaxTargets);
    if (record.i4TempFilt2Typ == TemporalTuning::kConfidenceWeighted) {
        tuning.TempFilt2Typ = TemporalTuning::kConfidenceWeighted;
    }
    return tuning;
}

SubWindowTuning decodeSubWindows(const PD_ALGO_TUNING_T& record)
{
    constexpr int kMaxRejection = 60;
    constexpr int kIterations = 5;

    SubWindowTuning tuning;
    // Read from the raw word, since the clamped count is at least 1 and could no longer tell that
    // the grid is off.
    tuning.SubWinEn = record.i4SubWinNumX != 0;
    tuning.SubWinNumX = std::clamp(record.i4SubWinNumX, 1, kMaxSubWindows);
    tuning.SubWinNumY = std::clamp(record.i4SubWinNumY, 1, kMaxSubWindows);
    tuning.SubWinRjct = std::clamp(record.i4SubWinRjct, 0, kMaxRejection);
    // The stable difference follows the clamped column count in whole numbers: 16 columns give 4,
    // and fewer than 4 give 0.
    tuning.analysis = {.confThr = record.i4MdPara[0],
                       .minNearCount = record.i4MdPara[1],
                       .maxFrontPercent = record.i4MdPara[2],
                       .distThrLowPct = record.i4MdPara[3],
                       .distThrHighPct = record.i4MdPara[4],
                       .maxIter = kIterations,
                       .rangeLowPct = record.i4MdPara[5],
                       .rangeHighPct = record.i4MdPara[6],
                       .corrThr = record.i4MdPara[7],
                       .boxStableDiff = tuning.SubWinNumX / 4};
    return tuning;
}

} // namespace

void correctTuning(PD_ALGO_TUNING_T& record, const TuningLimits& limits, const zv::Log& log)
{
    const TuningErrorCodes& codes = limits.codes;
    LOGV(log, "m_tuningData.X = %d, m_tuningData.Y = %d\n", record.i4FocusPDSizeX,
         record.i4FocusPDSizeY);
    correctBlockSide(record.i4FocusPDSizeX, "i4FocusPDSizeX", kMinBlockWidth, codes.sizeX, log);
    correctBlockSide(record.i4FocusPDSizeY, "i4FocusPDSizeY", kMinBlockHeight, codes.sizeY, log);
    correctIndices(record, limits, log);
    correctTable(record.i4ConfTbl, codes.confTbl, log);
    correctThresholds(record, codes, log);
}

void decodeAxes(const int32_t (&words)[6], const ConfidenceTuning& defaults, GradientAxis& gradient,
                SharpnessAxis& sharpness)
{
    for (size_t k = 0; k < gradient.size(); ++k) {
        // A word packs the sharpness above four digits of gradient: 600080 gives 60 and 80, so a
        // sharpness of 0.0006 and a gradient of 80. Each half falls back by itself: 80 alone keeps
        // the sharpness default at the same place.
        const int upper = words[k] / 10'000;
        gradient[k] = positiveOr(words[k] % 10'000, defaults.GradThd[k]);
        sharpness[k] =
            upper > 0 ? static_cast<float>(upper) / kSharpnessScale : defaults.CurvThd[k];
    }
}

Tuning decodeTuning(const PD_ALGO_TUNING_T& record)
{
    constexpr int kLastAlgorithm = 4;
    constexpr int kDefaultCurvePoints = 3;
    constexpr int kMaxCurvePoints = 10;
    constexpr int kDefaultGradientDistance = 2;
    constexpr int kMaxClippedRows = 4;

    Tuning tuning;
    decodeKernel(record, tuning);
    tuning.DSREn = record.i4DSREn > 0;
    tuning.DefaultPDAlgo = std::clamp(record.i4DefaultPDAlgo, 0, kLastAlgorithm);

    tuning.SzAlignEn = record.i4SzAlignEn > 0;
    tuning.SzAlignMaxW =
        std::max(positiveOr(record.i4SzAlignMaxW, record.i4FocusPDSizeX), kMinBlockWidth);
    tuning.SzAlignMaxH =
        std::max(positiveOr(record.i4SzAlignMaxH, record.i4FocusPDSizeY), kMinBlockHeight);

    tuning.CurvPntNum =
        std::min(positiveOr(record.i4CurvPntNum, kDefaultCurvePoints), kMaxCurvePoints);
    // Correction leaves a width of at least 20, so the bound is at least 5 and the distance at
    // least 1; it cannot become 0.
    tuning.GradDst =
        std::min(positiveOr(record.i4GradDst, kDefaultGradientDistance), record.i4FocusPDSizeX / 4);
    // A missing coring threshold takes the confidence index at the same place, which correction
    // has already put in range.
    tuning.FaceCorThd = listOf(record.i4FaceCorThd, std::to_array(record.i4ConfIdx1));

    tuning.confidence = decodeConfidence(record);
    tuning.clipping.RjctClpPxlV = std::clamp(record.i4RjctClpPxlV, 0, kMaxClippedRows);
    tuning.temporal = decodeTemporal(record);
    tuning.subWindows = decodeSubWindows(record);
    return tuning;
}

} // namespace focus
