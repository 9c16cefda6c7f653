// The least record of docs/tuning.md on windows that nobody chose: textures, levels, noise, sizes
// and positions drawn at random, in every family, binning and road, and held to the figures
// of the page. A failure names the seed; ZORVANE_SWEEP_SEED replays or changes the course.
#include "tests/sweeps/sweep.h"

namespace {

using namespace sweeps;

/// Windows of each kind in a sweep: flat, noise, one half noise, broad, fine, periodic, beyond,
/// edged.
constexpr std::array<int, kKinds> kCounts{40, 150, 150, 150, 150, 120, 60, 100};

/// What docs/tuning.md gives for a mode and road: shares in percent.
struct Figures {
    Mode mode;
    int broadFocused; ///< broad textures on target with a confidence, at least
    int broadOff;     ///< off target with a confidence, at most
    int fineFocused;  ///< the same for fine textures
    int fineOff;
    int periodicOff; ///< periodic textures off target with a confidence, at most
    int beyond;      ///< broad textures shifted beyond the search, with a confidence, at most
    int largestOff;  ///< the largest confidence of a broad texture off target
    float waveShows; ///< the disparity that the example's wave shows, 10 or its inverse's -15
    int waveConfidence;
    int edgedFocused; ///< edged textures on target with a confidence, at least
    int edgedOff;     ///< off target with a confidence, at most
};

void PrintTo(const Figures& figures, std::ostream* out)
{
    *out << figures.mode.name;
}

// clang-format off
const Figures kFigures[] = {
    //                                                 broad   fine  periodic beyond broad's wave  edged
    {{"SparseOffloaded", ePD_SENSOR_SPARSE, kVpu},     72, 12, 82, 6, 45,     6,     45,  -15, 90, 40, 60},
    {{"SparseOnCpu", ePD_SENSOR_SPARSE, kCpu},         72, 12, 82, 6, 45,     6,     45,  -15, 90, 40, 60},
    {{"Binning1OnCpu", ePD_SENSOR_DUAL, kCpu, 1},      62, 12, 76, 5, 42,     6,     60,  -15, 54, 78,  4},
    {{"Binning2Offloaded", ePD_SENSOR_DUAL, kVpu, 2},  65, 13, 90, 3, 42,    12,     60,   10, 72, 78,  6},
    {{"Binning2OnCpu", ePD_SENSOR_DUAL, kCpu, 2},      65, 13, 90, 3, 42,    12,     60,   10, 72, 78,  6},
    {{"Binning4Offloaded", ePD_SENSOR_DUAL, kVpu, 4},  68, 14, 90, 3, 42,     6,     60,  -15, 88, 80,  6},
    {{"Binning4OnCpu", ePD_SENSOR_DUAL, kCpu, 4},      68, 14, 90, 3, 42,     6,     60,  -15, 88, 80,  6},
    {{"Binning8Offloaded", ePD_SENSOR_DUAL, kVpu, 8},  80,  9, 87, 3, 38,     4,     45,  -15, 90, 85, 10},
    {{"Binning8OnCpu", ePD_SENSOR_DUAL, kCpu, 8},      80,  9, 87, 3, 38,     4,     45,  -15, 90, 85, 10},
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
    const Tallies tallies = sweep(*rig, mode, dice, kCounts, leastWindow(mode, tuning));
    std::printf("%s, seed %u\n%s", mode.name, seed(), table(tallies).c_str());

    for (const Kind kind : {Kind::Flat, Kind::Noise, Kind::HalfNoise}) {
        const Tally& tally = tallies[static_cast<int>(kind)];
        EXPECT_EQ(tally.confident, 0) << nameOf(kind) << ": " << tally.example;
    }
    const Tally& broad = tallies[static_cast<int>(Kind::Broad)];
    const Tally& fine = tallies[static_cast<int>(Kind::Fine)];
    expectAtLeast(broad, broad.focused, page.broadFocused, "broad textures focused");
    expectAtMost(broad, broad.wrong, page.broadOff, "broad textures off target");
    expectAtLeast(fine, fine.focused, page.fineFocused, "fine textures focused");
    expectAtMost(fine, fine.wrong, page.fineOff, "fine textures off target");
    EXPECT_LE(broad.largestWrong, page.largestOff) << broad.example;
    const Tally& periodic = tallies[static_cast<int>(Kind::Periodic)];
    expectAtMost(periodic, periodic.wrong, page.periodicOff, "periodic textures off target");
    EXPECT_EQ(periodic.elsewhere, 0) << "off target by other than whole half periods";
    const Tally& beyond = tallies[static_cast<int>(Kind::Beyond)];
    expectAtMost(beyond, beyond.confident, page.beyond, "beyond the search");
    const Tally& edged = tallies[static_cast<int>(Kind::Edged)];
    expectAtLeast(edged, edged.focused, page.edgedFocused, "edged textures focused");
    expectAtMost(edged, edged.wrong, page.edgedOff, "edged textures off target");

    int windows = 0;
    for (const Tally& tally : tallies) {
        windows += tally.windows;
    }
    const bool offloads = mode.key == kVpu && (mode.sparse() || mode.binning != 1);
    EXPECT_EQ(rig->offloaded, offloads ? windows : 0) << "frames that the processor ran";
    host::takeLog(); // the lines of thousands of windows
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
    const AF_ASSIST_OUTPUT_T out = rig->measure(window, sceneOf(wave), mode.key);
    std::printf("%s: f4Pd %.2f, confidence %d, target %d\n", mode.name, out.f4Pd, out.i4Confidence,
                out.i4FocusDac);
    EXPECT_NEAR(out.f4Pd, page.waveShows, 0.1F);
    EXPECT_EQ(out.i4Confidence, page.waveConfidence);
    EXPECT_NEAR(out.i4FocusDac, kLens - kSlope * page.waveShows, 2);
}

} // namespace
