#include "host/camera/tuning.h"

#include <algorithm>
#include <array>

namespace host {
namespace {

void tuneBlocks(PD_ALGO_TUNING_T& tuning)
{
    tuning.i4FocusPDSizeX = 32;
    tuning.i4FocusPDSizeY = 24;
    tuning.i4SzAlignEn = 1;
    tuning.i4SzAlignMaxW = 160;
    tuning.i4SzAlignMaxH = 96;
    tuning.i4KenrCfg = 201; // two rows per group, every column
}

void tuneConfidence(PD_ALGO_TUNING_T& tuning)
{
    // By sharpness and gradient. The first row and column are what noise alone can reach.
    constexpr int32_t kTable[6][6] = {{0, 0, 0, 0, 0, 0},      {0, 10, 20, 20, 20, 20},
                                      {0, 20, 40, 50, 50, 50}, {0, 30, 60, 70, 75, 75},
                                      {0, 40, 70, 85, 90, 90}, {0, 40, 75, 90, 100, 100}};
    for (size_t row = 0; row < std::size(kTable); ++row) {
        std::ranges::copy(kTable[row], tuning.i4ConfTbl[row]);
    }
    std::ranges::copy(std::array{30, 50, 80, 140, 220, 320}, tuning.i4GradThd);
    std::ranges::copy(std::array{30, 60, 100, 150, 200}, tuning.i4ConfIdx1);
    std::ranges::copy(std::array{384, 410, 435, 461, 486}, tuning.i4ConfIdx2);
    tuning.i4ConfThr = 10;
}

void tuneSaturation(PD_ALGO_TUNING_T& tuning)
{
    tuning.i4SaturateLevel = 230;
    tuning.i4SaturateThr = 128;        // a quarter of the window
    tuning.i4RjctClpPxlEn = 4 * 1 + 1; // from the correlation and from the gradient
    tuning.i4RjctClpPxlH = 2;
    tuning.i4RjctClpPxlV = 1;
    tuning.i4RjctClpPxlTHDFix = 1;
}

void tuneMultiDepth(PD_ALGO_TUNING_T& tuning)
{
    tuning.i4SubWinNumX = 8;
    tuning.i4SubWinNumY = 8;
    // Cells count from confidence 20. The near layer takes from 3 cells up to 70 % of them, and
    // stands out by 3 to 6 % of the whole lens range. Successive depth maps agree to 0.3.
    std::ranges::copy(std::array{20, 3, 70, 3, 6, 0, 100, 300}, tuning.i4MdPara);
}

} // namespace

PD_ALGO_TUNING_T defaultTuning()
{
    PD_ALGO_TUNING_T tuning{};
    tuneBlocks(tuning);
    tuneConfidence(tuning);
    tuneSaturation(tuning);
    tuneMultiDepth(tuning);
    std::ranges::copy(std::array{800, 1600, 3200}, tuning.i4TempFiltISO);
    tuning.i4TempFilt2En = kFilterOff;
    tuning.i4PdOffsetMode = 4; // neither the sparse engine's diagnostics nor a single direction
    return tuning;
}

} // namespace host
