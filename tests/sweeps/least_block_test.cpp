// The smallest dual-pixel blocks of docs/tuning.md, per binning and crop: windows of the block's
// size alone, drawn at random, and what the least record makes of them.
#include "tests/sweeps/sweep.h"

namespace {

using namespace sweeps;

/// Windows of each kind: flat, noise, one half noise, broad, fine; none periodic, beyond or edged.
constexpr std::array<int, kKinds> kCounts{0, 60, 60, 80, 80, 0, 0, 0};

/// A block, and what docs/tuning.md gives for it: shares in percent, from the least to the largest
/// that seeds 1 to 120 gave, both roads together, and the largest confidences there.
struct Block {
    Mode mode;
    int width;                 ///< i4FocusPDSizeX
    int height;                ///< i4FocusPDSizeY
    Range noise;               ///< noise or one half noise with a confidence
    int noiseConfidence;       ///< the largest confidence there
    Range focused;             ///< textures, broad or fine, on target with a confidence
    Range off;                 ///< off target with a confidence
    int offConfidence;         ///< the largest confidence there
    std::array<int, 2> offDac; ///< the largest error there, DAC; 700 is the search's whole span
    int kernel = 201;          ///< i4KenrCfg
};

void PrintTo(const Block& block, std::ostream* out)
{
    *out << block.mode.name << ", " << block.width << " x " << block.height;
}

std::string rowName(const Block& block)
{
    return std::string(block.mode.name) + std::to_string(block.width) + "By" +
           std::to_string(block.height);
}

// clang-format off
const Block kBlocks[] = {
    {{"Binning1OnCpu", ePD_SENSOR_DUAL, kCpu, 1},                 42,  4, {51, 72},  90, {8, 22},   {70, 87},  90, {577, 685}},
    {{"Binning1OnCpu", ePD_SENSOR_DUAL, kCpu, 1},                 80,  4, {0, 0},    0, {41, 56},  {5, 19},   90, {166, 652}},
    {{"Binning2Offloaded", ePD_SENSOR_DUAL, kVpu, 2},             22,  4, {16, 39},  90, {15, 32},  {36, 58},  90, {509, 676}},
    {{"Binning2OnCpu", ePD_SENSOR_DUAL, kCpu, 2},                 22,  4, {16, 39},  90, {15, 32},  {36, 58},  90, {509, 676}},
    {{"Binning2Offloaded", ePD_SENSOR_DUAL, kVpu, 2},             40,  4, {0, 0},    0, {48, 62},  {5, 21},   90, {190, 678}},
    {{"Binning2OnCpu", ePD_SENSOR_DUAL, kCpu, 2},                 40,  4, {0, 0},    0, {48, 62},  {5, 21},   90, {190, 678}},
    {{"Binning4Offloaded", ePD_SENSOR_DUAL, kVpu, 4},             20,  4, {0, 0},    0, {46, 62},  {9, 22},   90, {214, 671}},
    {{"Binning4OnCpu", ePD_SENSOR_DUAL, kCpu, 4},                 20,  4, {0, 0},    0, {46, 62},  {9, 22},   90, {214, 671}},
    {{"Binning8Offloaded", ePD_SENSOR_DUAL, kVpu, 8},             20,  4, {0, 0},    0, {68, 84},  {4, 15},   90, {76, 601}},
    {{"Binning8OnCpu", ePD_SENSOR_DUAL, kCpu, 8},                 20,  4, {0, 0},    0, {68, 84},  {4, 15},   90, {76, 601}},
    {{"Binning1CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 1, 2},       84,  4, {0, 0},    0, {0, 0},    {0, 0},     0, {0, 0}},
    {{"Binning1CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 1, 2},      160,  4, {0, 0},    0, {41, 56},  {6, 20},   90, {238, 681}},
    {{"Binning2CroppedOffloaded", ePD_SENSOR_DUAL, kVpu, 2, 2},   44,  4, {46, 71},  90, {5, 22},   {66, 87},  90, {499, 671}},
    {{"Binning2CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 2, 2},       44,  4, {46, 71},  90, {5, 22},   {66, 87},  90, {499, 671}},
    {{"Binning2CroppedOffloaded", ePD_SENSOR_DUAL, kVpu, 2, 2},   80,  4, {0, 0},    0, {47, 61},  {10, 25},  90, {255, 668}},
    {{"Binning2CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 2, 2},       80,  4, {0, 0},    0, {47, 61},  {10, 25},  90, {255, 668}},
    {{"Binning4CroppedOffloaded", ePD_SENSOR_DUAL, kVpu, 4, 2},   24,  4, {40, 65},  90, {7, 25},   {59, 76},  90, {511, 686}},
    {{"Binning4CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 4, 2},       24,  4, {40, 65},  90, {7, 25},   {59, 76},  90, {511, 686}},
    {{"Binning4CroppedOffloaded", ePD_SENSOR_DUAL, kVpu, 4, 2},   40,  4, {0, 2.5},  89, {47, 60},  {13, 30},  90, {307, 663}},
    {{"Binning4CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 4, 2},       40,  4, {0, 2.5},  89, {47, 60},  {13, 30},  90, {307, 663}},
    {{"Binning8CroppedOffloaded", ePD_SENSOR_DUAL, kVpu, 8, 2},   20,  4, {4, 20},   90, {41, 58},  {20, 42},  90, {389, 677}},
    {{"Binning8CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 8, 2},       20,  4, {4, 20},   90, {41, 58},  {20, 42},  90, {389, 677}},
    // Both words of the least block doubled in a cropped mode: the block, and the figures on the
    // CPU, are those of the mode without a crop.
    {{"Binning1CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 1, 2},      160,  8, {0, 0},    0, {41, 56},  {5, 19},   90, {166, 652}},
    {{"Binning2CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 2, 2},       80,  8, {0, 0},    0, {48, 62},  {5, 21},   90, {218, 670}},
    {{"Binning4CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 4, 2},       40,  8, {0, 0},    0, {46, 62},  {9, 22},   90, {253, 671}},
    {{"Binning8CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 8, 2},       40,  8, {0, 0},    0, {68, 83},  {5, 15},   90, {76, 601}},
    // Blocks without a PD row or column, which every road refuses: in a mode of a third of the
    // image, 4 / 3 rows are less than a group of 2; in one of half of it, 20 / 2 samples are less
    // than a group of 12 rows, which the block's width is rounded down to as well.
    {{"Binning1ThirdOnCpu", ePD_SENSOR_DUAL, kCpu, 1, 3},        240,  4, {0, 0},    0, {0, 0},    {0, 0},     0, {0, 0}},
    {{"Binning4ThirdOffloaded", ePD_SENSOR_DUAL, kVpu, 4, 3},     60,  4, {0, 0},    0, {0, 0},    {0, 0},     0, {0, 0}},
    {{"Binning4ThirdOnCpu", ePD_SENSOR_DUAL, kCpu, 4, 3},         60,  4, {0, 0},    0, {0, 0},    {0, 0},     0, {0, 0}},
    {{"Binning8ThirdOffloaded", ePD_SENSOR_DUAL, kVpu, 8, 3},     60,  4, {0, 0},    0, {0, 0},    {0, 0},     0, {0, 0}},
    {{"Binning8ThirdOnCpu", ePD_SENSOR_DUAL, kCpu, 8, 3},         60,  4, {0, 0},    0, {0, 0},    {0, 0},     0, {0, 0}},
    {{"Binning4CroppedOffloaded", ePD_SENSOR_DUAL, kVpu, 4, 2},   20, 24, {0, 0},    0, {0, 0},    {0, 0},     0, {0, 0}, 1201},
    {{"Binning4CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 4, 2},       20, 24, {0, 0},    0, {0, 0},    {0, 0},     0, {0, 0}, 1201},
};
// clang-format on

class LeastBlock : public HostTest, public testing::WithParamInterface<Block> {};

INSTANTIATE_TEST_SUITE_P(, LeastBlock, testing::ValuesIn(kBlocks),
                         [](const auto& test) { return rowName(test.param); });

TEST_P(LeastBlock, GivesThePagesFiguresOnWindowsOfItsSize)
{
    const Block& page = GetParam();
    const Mode& mode = page.mode;
    PD_ALGO_TUNING_T tuning = leastRecord(mode);
    tuning.i4FocusPDSizeX = page.width;
    tuning.i4FocusPDSizeY = page.height;
    tuning.i4KenrCfg = page.kernel;
    const std::unique_ptr<Rig> rig = rigFor(mode, tuning);
    Dice dice(seed());
    SCOPED_TRACE(testing::Message() << "seed " << seed());
    // Each window is measured, or refused where its block holds no PD sample.
    const Tallies tallies = sweep(*rig, mode, tuning, dice, kCounts, true);
    const Tally noise =
        merged(tallies[static_cast<int>(Kind::Noise)], tallies[static_cast<int>(Kind::HalfNoise)]);
    const Tally textured =
        merged(tallies[static_cast<int>(Kind::Broad)], tallies[static_cast<int>(Kind::Fine)]);
    const std::string row = "LeastBlock/" + rowName(page);
    std::printf("seed %u\n%s%s%s", seed(), table(row, tallies).c_str(),
                figureLine(row, "noise-or-one-half-noise", noise).c_str(),
                figureLine(row, "textured", textured).c_str());

    expectWithin(noise, noise.confident, page.noise, "noise with a confidence");
    expectLargestAtMost(noise.largest, page.noiseConfidence, noise.example);
    expectWithin(textured, textured.focused, page.focused, "textures on target");
    expectWithin(textured, textured.wrong, page.off, "textures off target");
    expectLargestAtMost(textured.largestWrong, page.offConfidence, textured.example);
    if (isOnThePage()) { // another seed, or a shorter sweep, may miss the window of that error
        EXPECT_GE(textured.worstDac, page.offDac[0]) << textured.example;
    }
    expectLargestAtMost(textured.worstDac, page.offDac[1], textured.example);
    int windows = 0;
    int refused = 0;
    for (const Tally& tally : tallies) {
        windows += tally.windows;
        refused += tally.refused;
    }
    const bool offloads = mode.key == kVpu && mode.binning != 1;
    EXPECT_EQ(rig->offloaded, offloads ? windows - refused : 0) << "frames that the processor ran";
}

} // namespace
