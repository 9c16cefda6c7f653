// Why the least record of docs/tuning.md holds the words that it holds: the same windows, drawn at
// random, measured with the record and with one word changed, give the page's figures for both.
#include "tests/sweeps/sweep.h"

#include <functional>

namespace {

using namespace sweeps;

/// What is counted of a kind's windows.
enum class Share { Confident, Focused, Off };

/// A word changed, the windows that show what it does, and the page's figures: shares in percent,
/// from the least to the largest that seeds 1 to 120 gave, on the CPU and the vision processor
/// alike where the page names both.
struct Change {
    const char* name;
    Mode mode;
    std::function<void(PD_ALGO_TUNING_T&)> change;
    Kind kind;
    bool leastAlone; ///< windows of the least block's size alone
    Share share;
    Range record;      ///< the share with the least record
    Range other;       ///< the share with the word changed
    Range rise{};      ///< where it is not {0, 0}: what the change adds to the share
    bool same = false; ///< the change leaves the share as it was
};

void PrintTo(const Change& change, std::ostream* out)
{
    *out << change.name;
}

const Mode kSparse{"SparseOnCpu", ePD_SENSOR_SPARSE, kCpu};
const Mode kBinning4{"Binning4OnCpu", ePD_SENSOR_DUAL, kCpu, 4};
const Mode kBinning4Offloaded{"Binning4Offloaded", ePD_SENSOR_DUAL, kVpu, 4};

void halfScoreKeepsTheTable(PD_ALGO_TUNING_T& tuning)
{
    tuning.i4CorrConf = 50001;
}

void blockOfTheLeastSize(PD_ALGO_TUNING_T& tuning)
{
    tuning.i4SzAlignEn = 0;
}

/// A factor on the sharpness that falls with the curve's range, from 1 at 0.8 to 0.001 at 0.2 and
/// below, which truncates the confidence to 0. A Y of 0 would take the default of 1000.
void rangeMatters(PD_ALGO_TUNING_T& tuning)
{
    std::ranges::copy(std::array{200, 400, 600, 800, 1000}, tuning.i4R2FX);
    std::ranges::copy(std::array{1, 333, 667, 1000, 1000}, tuning.i4R2FY);
}

void onePeakAlone(PD_ALGO_TUNING_T& tuning)
{
    tuning.i4TwoPeaksFctr = tuning.i4ThreePeaksFctr = tuning.i4FourPeaksFctr = 1;
}

// clang-format off
const Change kChanges[] = {
    {"CorrConf50001ClearsNoLessNoise", kBinning4, halfScoreKeepsTheTable, Kind::Noise, true,
     Share::Confident, {0, 0}, {1, 6}},
    {"CorrConf50001ClearsNoLessNoiseOffloaded", kBinning4Offloaded, halfScoreKeepsTheTable,
     Kind::Noise, true, Share::Confident, {0, 0}, {1, 6}},
    {"CorrConf50001ClearsNoLessHalfNoise", kBinning4, halfScoreKeepsTheTable, Kind::HalfNoise,
     true, Share::Confident, {0, 0}, {0.3, 5.4}},
    {"CorrConf50001ClearsNoLessHalfNoiseOffloaded", kBinning4Offloaded, halfScoreKeepsTheTable,
     Kind::HalfNoise, true, Share::Confident, {0, 0}, {0.3, 5.4}},
    {"SzAlignEn0MissesBroadTextures", kBinning4, blockOfTheLeastSize, Kind::Broad, false,
     Share::Off, {2, 11}, {22, 36}, {17, 30}},
    {"SzAlignEn0MissesBroadTexturesOnASparseSensor", kSparse, blockOfTheLeastSize, Kind::Broad,
     false, Share::Off, {3, 10}, {12, 21}, {5, 16}},
    {"PeakFactorsClearPeriodicTextures", kBinning4, onePeakAlone, Kind::Periodic, false,
     Share::Off, {21, 35}, {0, 0}},
    {"PeakFactorsClearPeriodicTexturesOnASparseSensor", kSparse, onePeakAlone, Kind::Periodic,
     false, Share::Off, {24, 39}, {0, 0}},
    {"PeakFactorsClearFineTexturesToo", kBinning4, onePeakAlone, Kind::Fine, false,
     Share::Focused, {93, 100}, {2, 10}},
    {"PeakFactorsClearFineTexturesOnASparseSensor", kSparse, onePeakAlone, Kind::Fine, false,
     Share::Focused, {85, 95}, {3, 10}},
    {"RangeFactorLeavesPeriodicTextures", kBinning4, rangeMatters, Kind::Periodic, false,
     Share::Off, {21, 35}, {21, 35}, {}, true},
    {"RangeFactorLeavesPeriodicTexturesOnASparseSensor", kSparse, rangeMatters, Kind::Periodic,
     false, Share::Off, {24, 39}, {24, 39}, {}, true},
    {"RangeFactorLeavesFineTextures", kBinning4, rangeMatters, Kind::Fine, false,
     Share::Focused, {93, 100}, {93, 100}, {}, true},
    {"RangeFactorLeavesFineTexturesOnASparseSensor", kSparse, rangeMatters, Kind::Fine, false,
     Share::Focused, {85, 95}, {85, 95}, {}, true},
};
// clang-format on

constexpr int kWindows = 300;

/// The share of a sweep of kind `kind` alone with `tuning`.
double shareOf(const Change& test, const PD_ALGO_TUNING_T& tuning)
{
    std::array<int, kKinds> counts{};
    counts[static_cast<int>(test.kind)] = kWindows;
    const std::unique_ptr<Rig> rig = rigFor(test.mode, tuning);
    Dice dice(seed());
    const Tally tally =
        sweep(*rig, test.mode, tuning, dice, counts, test.leastAlone)[static_cast<int>(test.kind)];
    switch (test.share) {
    case Share::Confident:
        return tally.share(tally.confident);
    case Share::Focused:
        return tally.share(tally.focused);
    case Share::Off:
        return tally.share(tally.wrong);
    }
    return 0;
}

class LeastRecordWords : public HostTest, public testing::WithParamInterface<Change> {};

INSTANTIATE_TEST_SUITE_P(, LeastRecordWords, testing::ValuesIn(kChanges),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_P(LeastRecordWords, EarnTheirPlace)
{
    const Change& test = GetParam();
    SCOPED_TRACE(testing::Message() << "seed " << seed());
    const PD_ALGO_TUNING_T record = leastRecord(test.mode);
    PD_ALGO_TUNING_T other = record;
    test.change(other);
    // The same windows for both: a sweep's course follows from its seed alone.
    const double withRecord = shareOf(test, record);
    const double withOther = shareOf(test, other);
    std::printf("%s: %.1f %% with the least record, %.1f %% with the word changed\n", test.name,
                withRecord, withOther);
    std::printf("figure Words/%s share record=%.2f other=%.2f rise=%.2f\n", test.name, withRecord,
                withOther, withOther - withRecord);
    const auto expectShareWithin = [](double share, const Range& range, const char* what) {
        Tally sweep;
        sweep.windows = kWindows / kLength;
        EXPECT_GE(share, range[0] - allowance(sweep, range[0])) << what;
        EXPECT_LE(share, range[1] + allowance(sweep, range[1])) << what;
    };
    expectShareWithin(withRecord, test.record, "with the least record");
    expectShareWithin(withOther, test.other, "with the word changed");
    if (test.rise != Range{}) {
        // Another seed, or a shorter sweep, tells only the direction.
        EXPECT_GE(withOther - withRecord, isOnThePage() ? test.rise[0] : 0);
        if (isOnThePage()) {
            EXPECT_LE(withOther - withRecord, test.rise[1]);
        }
    }
    if (test.same) {
        EXPECT_EQ(withOther, withRecord);
    }
}

} // namespace
