// The smallest dual-pixel blocks of docs/tuning.md, per binning and crop: windows of the block's
// size alone, drawn at random, and what the least record makes of them.
#include "tests/sweeps/sweep.h"

namespace {

using namespace sweeps;

/// Windows of each kind: flat, noise, one half noise, broad, fine; none periodic, beyond or edged.
constexpr std::array<int, kKinds> kCounts{0, 60, 60, 80, 80, 0, 0, 0};

/// A block, and what docs/tuning.md gives for it: shares in percent.
struct Block {
    Mode mode;
    int width;           ///< i4FocusPDSizeX
    int height;          ///< i4FocusPDSizeY
    int noise;           ///< noise or one half noise with a confidence, at most
    int noiseConfidence; ///< the largest confidence there
    int focused;       ///< textures, broad or fine, on target with a confidence, at least; 0: none
    int off;           ///< off target with a confidence, at most
    int offConfidence; ///< the largest confidence there
    int offDac;        ///< the largest error there, DAC, at most; 700 is the search's whole span
};

void PrintTo(const Block& block, std::ostream* out)
{
    *out << block.mode.name << ", " << block.width << " x " << block.height;
}

// The last rows double both words of the least block in a cropped mode: the block, and the figures,
// are those of the mode without a crop.
// clang-format off
const Block kBlocks[] = {
    {{"Binning1OnCpu", ePD_SENSOR_DUAL, kCpu, 1},             42, 4, 80, 90, 4, 92, 90, 700},
    {{"Binning1OnCpu", ePD_SENSOR_DUAL, kCpu, 1},             80, 4, 0, 0, 38, 22, 90, 700},
    {{"Binning2Offloaded", ePD_SENSOR_DUAL, kVpu, 2},         22, 4, 45, 90, 11, 60, 90, 700},
    {{"Binning2OnCpu", ePD_SENSOR_DUAL, kCpu, 2},             22, 4, 45, 90, 11, 60, 90, 700},
    {{"Binning2Offloaded", ePD_SENSOR_DUAL, kVpu, 2},         40, 4, 0, 0, 44, 25, 90, 560},
    {{"Binning2OnCpu", ePD_SENSOR_DUAL, kCpu, 2},             40, 4, 0, 0, 44, 25, 90, 560},
    {{"Binning4Offloaded", ePD_SENSOR_DUAL, kVpu, 4},         20, 4, 0, 0, 45, 26, 90, 700},
    {{"Binning4OnCpu", ePD_SENSOR_DUAL, kCpu, 4},             20, 4, 0, 0, 45, 26, 90, 700},
    {{"Binning8Offloaded", ePD_SENSOR_DUAL, kVpu, 8},         20, 4, 0, 0, 67, 19, 90, 480},
    {{"Binning8OnCpu", ePD_SENSOR_DUAL, kCpu, 8},             20, 4, 0, 0, 67, 19, 90, 480},
    {{"Binning1CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 1, 2},   84, 4, 0, 0, 0, 0, 0, 0},
    {{"Binning1CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 1, 2},  160, 4, 0, 0, 38, 24, 90, 700},
    {{"Binning2CroppedOffloaded", ePD_SENSOR_DUAL, kVpu, 2, 2}, 44, 4, 78, 90, 3, 90, 90, 700},
    {{"Binning2CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 2, 2},     44, 4, 78, 90, 3, 90, 90, 700},
    {{"Binning2CroppedOffloaded", ePD_SENSOR_DUAL, kVpu, 2, 2}, 80, 4, 0, 0, 43, 29, 90, 600},
    {{"Binning2CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 2, 2},     80, 4, 0, 0, 43, 29, 90, 600},
    {{"Binning4CroppedOffloaded", ePD_SENSOR_DUAL, kVpu, 4, 2}, 24, 4, 72, 90, 4, 82, 90, 700},
    {{"Binning4CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 4, 2},     24, 4, 72, 90, 4, 82, 90, 700},
    {{"Binning4CroppedOffloaded", ePD_SENSOR_DUAL, kVpu, 4, 2}, 40, 4, 4, 70, 45, 32, 90, 650},
    {{"Binning4CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 4, 2},     40, 4, 4, 70, 45, 32, 90, 650},
    {{"Binning8CroppedOffloaded", ePD_SENSOR_DUAL, kVpu, 8, 2}, 20, 4, 25, 90, 38, 47, 90, 700},
    {{"Binning8CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 8, 2},     20, 4, 25, 90, 38, 47, 90, 700},
    {{"Binning1CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 1, 2},    160, 8, 0, 0, 38, 22, 90, 700},
    {{"Binning2CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 2, 2},     80, 8, 0, 0, 44, 25, 90, 560},
    {{"Binning4CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 4, 2},     40, 8, 0, 0, 45, 26, 90, 700},
    {{"Binning8CroppedOnCpu", ePD_SENSOR_DUAL, kCpu, 8, 2},     40, 8, 0, 0, 67, 19, 90, 480},
};
// clang-format on

class LeastBlock : public HostTest, public testing::WithParamInterface<Block> {};

INSTANTIATE_TEST_SUITE_P(, LeastBlock, testing::ValuesIn(kBlocks), [](const auto& test) {
    return std::string(test.param.mode.name) + std::to_string(test.param.width) + "By" +
           std::to_string(test.param.height);
});

TEST_P(LeastBlock, GivesThePagesFiguresOnWindowsOfItsSize)
{
    const Block& page = GetParam();
    const Mode& mode = page.mode;
    PD_ALGO_TUNING_T tuning = leastRecord(mode);
    tuning.i4FocusPDSizeX = page.width;
    tuning.i4FocusPDSizeY = page.height;
    const std::unique_ptr<Rig> rig = rigFor(mode, tuning);
    Dice dice(seed());
    SCOPED_TRACE(testing::Message() << "seed " << seed());
    const Tallies tallies = sweep(*rig, mode, dice, kCounts, leastWindow(mode, tuning), true);
    const Tally noise =
        merged(tallies[static_cast<int>(Kind::Noise)], tallies[static_cast<int>(Kind::HalfNoise)]);
    const Tally textured =
        merged(tallies[static_cast<int>(Kind::Broad)], tallies[static_cast<int>(Kind::Fine)]);
    std::printf("%s, %d x %d, seed %u\n%s", mode.name, page.width, page.height, seed(),
                table(tallies).c_str());
    std::printf("  noise %.1f %% (%d); textured focused %.1f %%, off %.1f %% (%d, %.0f DAC)\n",
                noise.share(noise.confident), noise.largest, textured.share(textured.focused),
                textured.share(textured.wrong), textured.largestWrong, textured.worstDac);

    expectAtMost(noise, noise.confident, page.noise, "noise with a confidence");
    EXPECT_LE(noise.largest, page.noiseConfidence) << noise.example;
    if (page.focused > 0) {
        expectAtLeast(textured, textured.focused, page.focused, "textures on target");
    } else {
        EXPECT_EQ(textured.focused, 0) << "textures on target";
    }
    expectAtMost(textured, textured.wrong, page.off, "textures off target");
    EXPECT_LE(textured.largestWrong, page.offConfidence) << textured.example;
    EXPECT_LE(textured.worstDac, page.offDac) << textured.example;
    host::takeLog();
}

} // namespace
