// Why the least record of docs/tuning.md holds the words that it holds: the same windows, drawn at
// random, measured with the record and with one word changed, give the page's figures for both.
#include "tests/sweeps/sweep.h"

#include <functional>

namespace {

using namespace sweeps;

/// What is counted of a kind's windows.
enum class Share { Confident, Focused, Off };

/// A word changed, the windows that show what it does, and the page's figures: shares in percent,
/// each between its bounds.
struct Change {
    const char* name;
    Mode mode;
    std::function<void(PD_ALGO_TUNING_T&)> change;
    Kind kind;
    bool leastAlone; ///< windows of the least block's size alone
    Share share;
    std::array<double, 2> record; ///< the share with the least record, from and to
    std::array<double, 2> other;  ///< the share with the word changed
    double rise = 0;              ///< above 0: the change raises the share by so much at least
    bool same = false;            ///< the change leaves the share as it was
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
     Share::Confident, {0, 0}, {0.5, 100}},
    {"CorrConf50001ClearsNoLessNoiseOffloaded", kBinning4Offloaded, halfScoreKeepsTheTable,
     Kind::Noise, true, Share::Confident, {0, 0}, {0.5, 100}},
    {"CorrConf50001ClearsNoLessHalfNoise", kBinning4, halfScoreKeepsTheTable, Kind::HalfNoise,
     true, Share::Confident, {0, 0}, {0.1, 100}},
    {"CorrConf50001ClearsNoLessHalfNoiseOffloaded", kBinning4Offloaded, halfScoreKeepsTheTable,
     Kind::HalfNoise, true, Share::Confident, {0, 0}, {0.1, 100}},
    {"SzAlignEn0MissesBroadTextures", kBinning4, blockOfTheLeastSize, Kind::Broad, false,
     Share::Off, {0, 14}, {20, 100}, 15},
    {"SzAlignEn0MissesBroadTexturesOnASparseSensor", kSparse, blockOfTheLeastSize, Kind::Broad,
     false, Share::Off, {0, 12}, {10, 100}, 4},
    {"PeakFactorsClearPeriodicTextures", kBinning4, onePeakAlone, Kind::Periodic, false,
     Share::Off, {20, 38}, {0, 0}},
    {"PeakFactorsClearPeriodicTexturesOnASparseSensor", kSparse, onePeakAlone, Kind::Periodic,
     false, Share::Off, {22, 40}, {0, 0}},
    {"PeakFactorsClearFineTexturesToo", kBinning4, onePeakAlone, Kind::Fine, false,
     Share::Focused, {90, 100}, {0, 12}},
    {"PeakFactorsClearFineTexturesOnASparseSensor", kSparse, onePeakAlone, Kind::Fine, false,
     Share::Focused, {82, 100}, {0, 12}},
    {"RangeFactorLeavesPeriodicTextures", kBinning4, rangeMatters, Kind::Periodic, false,
     Share::Off, {20, 38}, {20, 38}, 0, true},
    {"RangeFactorLeavesPeriodicTexturesOnASparseSensor", kSparse, rangeMatters, Kind::Periodic,
     false, Share::Off, {22, 40}, {22, 40}, 0, true},
    {"RangeFactorLeavesFineTextures", kBinning4, rangeMatters, Kind::Fine, false,
     Share::Focused, {90, 100}, {90, 100}, 0, true},
    {"RangeFactorLeavesFineTexturesOnASparseSensor", kSparse, rangeMatters, Kind::Fine, false,
     Share::Focused, {82, 100}, {82, 100}, 0, true},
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
    const Tally tally = sweep(*rig, test.mode, dice, counts, leastWindow(test.mode, tuning),
                              test.leastAlone)[static_cast<int>(test.kind)];
    host::takeLog();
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
    const auto expectWithin = [](double share, const std::array<double, 2>& bounds) {
        Tally sweep;
        sweep.windows = kWindows / kLength;
        EXPECT_GE(share, bounds[0] - allowance(sweep, bounds[0]));
        EXPECT_LE(share, bounds[1] + allowance(sweep, bounds[1]));
    };
    expectWithin(withRecord, test.record);
    expectWithin(withOther, test.other);
    if (test.rise > 0) {
        EXPECT_GE(withOther - withRecord, kLength == 1 ? test.rise : 0);
    }
    if (test.same) {
        EXPECT_EQ(withOther, withRecord);
    }
}

} // namespace
