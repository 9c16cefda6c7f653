// The legacy road of docs/tuning.md with its three words, on windows drawn at random: it clears
// flat windows, and noise but for a few small windows. A dual-pixel sensor's scenes are dimmed
// below the halved saturation level that this road compares with.
#include "tests/sweeps/sweep.h"

#include <tuple>

namespace {

using namespace sweeps;

/// Windows of each kind: flat, noise, one half noise.
constexpr std::array<int, kKinds> kCounts{100, 200, 200, 0, 0, 0, 0, 0};

/// What docs/tuning.md gives for noise or one half noise: a share in percent, and a confidence,
/// the largest that seeds 1 to 120 gave.
constexpr double kNoise = 0.5;
constexpr int kNoiseConfidence = 72;

class LegacyRoad : public HostTest, public testing::WithParamInterface<Mode> {};

INSTANTIATE_TEST_SUITE_P(, LegacyRoad,
                         testing::Values(Mode{"Sparse", ePD_SENSOR_SPARSE, kCpu},
                                         Mode{"Binning2", ePD_SENSOR_DUAL, kCpu, 2},
                                         Mode{"Binning4", ePD_SENSOR_DUAL, kCpu, 4},
                                         Mode{"Binning8", ePD_SENSOR_DUAL, kCpu, 8}),
                         modeName);

TEST_P(LegacyRoad, ClearsFlatWindowsAndMostNoise)
{
    const Mode& mode = GetParam();
    PD_ALGO_TUNING_T tuning = buffers::legacyTuning(true);
    tuning.i4FocusPDSizeX = leastWidth(mode);
    const std::unique_ptr<Rig> rig = rigFor(mode, tuning);
    rig->brightness = mode.sparse() ? 1 : 0.5;
    Dice dice(seed());
    SCOPED_TRACE(testing::Message() << "seed " << seed());
    const Tallies tallies = sweep(*rig, mode, tuning, dice, kCounts);
    const std::string row = std::string("Legacy/") + mode.name;
    EXPECT_EQ(tallies[static_cast<int>(Kind::Flat)].confident, 0);
    const Tally noise =
        merged(tallies[static_cast<int>(Kind::Noise)], tallies[static_cast<int>(Kind::HalfNoise)]);
    std::printf("seed %u\n%s%s", seed(), table(row, tallies).c_str(),
                figureLine(row, "noise-or-one-half-noise", noise).c_str());
    expectAtMost(noise, noise.confident, kNoise, "noise with a confidence");
    expectLargestAtMost(noise.largest, kNoiseConfidence, noise.example);
}

// The legacy road's profile is as long as the kernel road's rows: on either road, on the CPU and on
// the vision processor, 40 raw pixels or less compare nothing, and give f4Pd 0, confidence 0 and
// the lens as the target.
TEST_F(HostTest, BlockOf40PixelsGivesNothingOnEveryRoad)
{
    enum Road { Legacy, KernelOnCpu, KernelOffloaded };
    for (const Road road : {Legacy, KernelOnCpu, KernelOffloaded}) {
        for (const auto& [binning, width, nothing] :
             {std::tuple{1, 40, true}, {1, 42, false}, {2, 20, true}, {2, 22, false}}) {
            SCOPED_TRACE(testing::Message()
                         << "road " << road << ", binning " << binning << ", width " << width);
            PD_ALGO_TUNING_T tuning =
                road == Legacy ? buffers::legacyTuning(false) : buffers::leastTuning();
            tuning.i4FocusPDSizeX = width;
            tuning.i4SzAlignEn = 0;
            DualRig rig(binning, 1, tuning);
            const PD_AREA_T window{320, 240, 640, 480, eAF_ROI_TYPE_NORMAL};
            const AF_ASSIST_OUTPUT_T out =
                rig.measure(window, buffers::dimmed(buffers::shifted(-6), 0.5),
                            road == KernelOffloaded ? kVpu : kCpu)
                    .out;
            if (nothing) {
                EXPECT_EQ(out.f4Pd, 0);
                EXPECT_EQ(out.i4Confidence, 0);
                EXPECT_EQ(out.i4FocusDac, kLens);
            } else {
                EXPECT_NE(out.f4Pd, 0);
            }
            // The processor ran the frame where it takes the layout: at binning 2.
            EXPECT_EQ(rig.offloaded, road == KernelOffloaded && binning == 2 ? 1 : 0);
            // Only the lines of a layout at binning 1, which the vision processor does not take.
            EXPECT_THAT(rig.errors,
                        testing::Each(testing::AnyOf(
                            testing::HasSubstr("Unsupported PD BinningX 1"),
                            testing::HasSubstr("[Failback CPU] VPU compatibility check failed."))));
        }
    }
}

} // namespace
