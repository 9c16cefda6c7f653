// The least record of docs/tuning.md on windows that nobody chose: textures, levels, noise, sizes
// and positions drawn at random, in every family, binning and road, and held to the figures
// of the page. A failure names the seed; ZORVANE_SWEEP_SEED replays or changes the course.
#include "tests/sweeps/sweep.h"

namespace {

using namespace sweeps;

/// Windows of each kind in a sweep: flat, noise, one half noise, broad, fine, periodic, beyond,
/// edged.
constexpr std::array<int, kKinds> kCounts{40, 150, 150, 150, 150, 120, 60, 100};

/// What docs/tuning.md gives for a mode and road: shares in percent, from the least to the largest
/// that seeds 1 to 120 gave, both roads together, and the largest confidences there.
struct Figures {
    Mode mode;
    Range broadFocused; ///< broad textures on target with a confidence
    Range broadOff;     ///< off target with a confidence
    int largestOff;     ///< the largest confidence of a broad texture off target
    Range fineFocused;  ///< the same for fine textures
    Range fineOff;
    Range periodicOff; ///< periodic textures off target with a confidence
    Range beyond;      ///< broad textures shifted beyond the search, with a confidence
    float waveShows;   ///< the disparity that the example's wave shows, 10 or its inverse's -15
    int waveConfidence;
    Range edgedFocused;  ///< edged textures on target with a confidence
    Range edgedOff;      ///< off target with a confidence
    int edgedLargestOff; ///< the largest confidence there
};

void PrintTo(const Figures& figures, std::ostream* out)
{
    *out << figures.mode.name;
}

// clang-format off
const Figures kFigures[] = {
    //                                                broad                fine               periodic  beyond   wave       edged
    {{"SparseOffloaded", ePD_SENSOR_SPARSE, kVpu},    {73, 90}, {1, 10}, 40, {86, 95}, {0, 4},  {21, 41}, {0, 5}, -15, 90, {43, 70},  {28, 55}, 90},
    {{"SparseOnCpu", ePD_SENSOR_SPARSE, kCpu},        {73, 90}, {1, 10}, 40, {86, 95}, {0, 4},  {21, 41}, {0, 5}, -15, 90, {43, 70},  {28, 55}, 90},
    {{"Binning1OnCpu", ePD_SENSOR_DUAL, kCpu, 1},     {63, 82}, {1, 10}, 54, {80, 92}, {0, 4},  {19, 39}, {0, 5}, -15, 54, {83, 96},  {0, 3},   68},
    {{"Binning2Offloaded", ePD_SENSOR_DUAL, kVpu, 2}, {68, 89}, {2, 12}, 55, {90, 100}, {0, 2}, {18, 39}, {0, 9},  10, 72, {82, 97},  {0, 4},   90},
    {{"Binning2OnCpu", ePD_SENSOR_DUAL, kCpu, 2},     {68, 89}, {2, 12}, 55, {90, 100}, {0, 2}, {18, 39}, {0, 9},  10, 72, {82, 97},  {0, 4},   90},
    {{"Binning4Offloaded", ePD_SENSOR_DUAL, kVpu, 4}, {72, 87}, {2, 14}, 55, {92, 100}, {0, 1}, {19, 40}, {0, 7}, -15, 88, {83, 98},  {0, 5},   90},
    {{"Binning4OnCpu", ePD_SENSOR_DUAL, kCpu, 4},     {72, 87}, {2, 14}, 55, {92, 100}, {0, 1}, {19, 40}, {0, 7}, -15, 88, {83, 98},  {0, 5},   90},
    {{"Binning8Offloaded", ePD_SENSOR_DUAL, kVpu, 8}, {81, 95}, {0, 11}, 37, {90, 100}, {0, 2}, {12, 34}, {0, 4}, -15, 90, {91, 100}, {0, 7},   90},
    {{"Binning8OnCpu", ePD_SENSOR_DUAL, kCpu, 8},     {81, 95}, {0, 11}, 37, {90, 100}, {0, 2}, {12, 34}, {0, 4}, -15, 90, {91, 100}, {0, 7},   90},
};
// clang-format on

class LeastRecord : public HostTest, public testing::WithParamInterface<Figures> {};

INSTANTIATE_TEST_SUITE_P(, LeastRecord, testing::ValuesIn(kFigures),
                         [](const auto& test) { return std::string(test.param.mode.name); });

TEST_P(LeastRecord, HoldsThePagesFiguresOnWindowsDrawnAtRandom)
{
    const Figures& page = GetParam();
    const Mode& mode = page.mode;
    const PD_ALGO_TUNING_T tuning = leastRecord(mode);
    const std::unique_ptr<Rig> rig = rigFor(mode, tuning);
    Dice dice(seed());
    SCOPED_TRACE(testing::Message() << "seed " << seed());
    const Tallies tallies = sweep(*rig, mode, tuning, dice, kCounts);
    std::printf("seed %u\n%s", seed(),
                table(std::string("LeastRecord/") + mode.name, tallies).c_str());

    for (const Kind kind : {Kind::Flat, Kind::Noise, Kind::HalfNoise}) {
        const Tally& tally = tallies[static_cast<int>(kind)];
        EXPECT_EQ(tally.confident, 0) << nameOf(kind) << ": " << tally.example;
    }
    const Tally& broad = tallies[static_cast<int>(Kind::Broad)];
    const Tally& fine = tallies[static_cast<int>(Kind::Fine)];
    expectWithin(broad, broad.focused, page.broadFocused, "broad textures focused");
    expectWithin(broad, broad.wrong, page.broadOff, "broad textures off target");
    expectLargestAtMost(broad.largestWrong, page.largestOff, broad.example);
    expectWithin(fine, fine.focused, page.fineFocused, "fine textures focused");
    expectWithin(fine, fine.wrong, page.fineOff, "fine textures off target");
    const Tally& periodic = tallies[static_cast<int>(Kind::Periodic)];
    expectWithin(periodic, periodic.wrong, page.periodicOff, "periodic textures off target");
    EXPECT_EQ(periodic.elsewhere, 0) << "off target by other than whole half periods";
    const Tally& beyond = tallies[static_cast<int>(Kind::Beyond)];
    expectWithin(beyond, beyond.confident, page.beyond, "beyond the search");
    const Tally& edged = tallies[static_cast<int>(Kind::Edged)];
    expectWithin(edged, edged.focused, page.edgedFocused, "edged textures focused");
    expectWithin(edged, edged.wrong, page.edgedOff, "edged textures off target");
    expectLargestAtMost(edged.largestWrong, page.edgedLargestOff, edged.example);

    int windows = 0;
    for (const Tally& tally : tallies) {
        windows += tally.windows;
    }
    const bool offloads = mode.key == kVpu && (mode.sparse() || mode.binning != 1);
    EXPECT_EQ(rig->offloaded, offloads ? windows : 0) << "frames that the processor ran";
}

// The example of docs/tuning.md: a wave of 50 raw pixels, shifted by 10, matches its inverse half a
// period away, at -15, as well as itself; which of the two wins depends on the samples at the ends.
TEST_P(LeastRecord, MatchesTheInverseOfAWaveHalfAPeriodAway)
{
    const Figures& page = GetParam();
    const Mode& mode = page.mode;
    const std::unique_ptr<Rig> rig = rigFor(mode, leastRecord(mode));
    Texture wave = noiseAbout(500, 0, 0);
    wave.waves = {{1.0 / 50, 0, 0, 150}};
    wave.disparity = 10;
    const PD_AREA_T window{rig->width / 4, rig->height / 4, rig->width / 2, rig->height / 2,
                           eAF_ROI_TYPE_NORMAL};
    const Outcome outcome = rig->measure(window, sceneOf(wave), mode.key);
    ASSERT_TRUE(outcome.served) << outcome.calls;
    const AF_ASSIST_OUTPUT_T& out = outcome.out;
    std::printf("%s: f4Pd %.2f, confidence %d, target %d\n", mode.name, out.f4Pd, out.i4Confidence,
                out.i4FocusDac);
    EXPECT_NEAR(out.f4Pd, page.waveShows, 0.1F);
    EXPECT_EQ(out.i4Confidence, page.waveConfidence);
    EXPECT_NEAR(out.i4FocusDac, kLens - kSlope * page.waveShows, 2);
}

} // namespace
