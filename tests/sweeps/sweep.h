// A sweep: windows of every kind, drawn at random in one sensor mode and measured on one road, and
// what came of them.
#pragma once

#include "tests/sweeps/modes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace sweeps {

inline constexpr int kKinds = 8;

/// A texture's target counts as found within two raw pixels of its disparity: 40 DAC.
inline constexpr double kOnTarget = 2;

/// What the windows of one kind gave.
struct Tally {
    int windows = 0;
    int refused = 0;             ///< at extraction, as holding no PD sample
    int confident = 0;           ///< with a confidence above 0
    int largest = 0;             ///< the largest confidence
    int focused = 0;             ///< textures: confident, and on target
    int wrong = 0;               ///< textures: confident, and off target
    int largestWrong = 0;        ///< the largest confidence of a wrong target
    double worstDac = 0;         ///< the largest error of a confident target, DAC
    std::array<int, 6> errors{}; ///< confident windows by error: 20, 40, 80, 160, 320 DAC, more
    int inverse = 0;             ///< periodic: confident at the inverse match, half a period away
    int elsewhere = 0;           ///< periodic: off target by other than whole half periods
    std::string example; ///< the window that gave the largest confidence where none, or a wrong
                         ///< target, was due

    double share(int count) const { return windows > 0 ? 100.0 * count / windows : 0; }
};

using Tallies = std::array<Tally, kKinds>;

inline bool measurable(Kind kind)
{
    return kind == Kind::Broad || kind == Kind::Fine || kind == Kind::Periodic ||
           kind == Kind::Edged;
}

/// Counts one window's result.
inline void count(Tally& tally, const Sight& sight, const PD_AREA_T& window, const Outcome& outcome)
{
    ++tally.windows;
    if (!outcome.served) {
        tally.refused += outcome.refused ? 1 : 0;
        return;
    }
    const AF_ASSIST_OUTPUT_T& out = outcome.out;
    const int confidence = out.i4Confidence;
    if (confidence <= 0) {
        return;
    }
    ++tally.confident;
    const double error = std::abs(out.f4Pd - sight.disparity);
    const bool right = measurable(sight.kind) && error <= kOnTarget;
    const auto describe = [&] {
        char text[320];
        std::snprintf(text, sizeof text, "%s in (%d, %d, %d, %d): f4Pd %.2f, confidence %d",
                      sight.text.c_str(), window.i4X, window.i4Y, window.i4W, window.i4H, out.f4Pd,
                      confidence);
        return std::string(text);
    };
    if (measurable(sight.kind)) {
        const double dac = kSlope * error;
        ++tally.errors[dac <= 20    ? 0
                       : dac <= 40  ? 1
                       : dac <= 80  ? 2
                       : dac <= 160 ? 3
                       : dac <= 320 ? 4
                                    : 5];
    }
    if (right) {
        ++tally.focused;
    } else {
        ++tally.wrong;
        if (confidence > tally.largestWrong) {
            tally.example = describe();
        }
        tally.largestWrong = std::max(tally.largestWrong, confidence);
        if (measurable(sight.kind) || sight.kind == Kind::Beyond) {
            tally.worstDac = std::max(tally.worstDac, kSlope * error);
        }
        if (sight.kind == Kind::Periodic) {
            const double halves = std::round(error / sight.halfPeriod);
            const bool repeat =
                halves >= 1 && std::abs(error - halves * sight.halfPeriod) <= kOnTarget;
            tally.inverse += repeat && halves == 1 ? 1 : 0;
            tally.elsewhere += repeat ? 0 : 1;
        }
    }
    tally.largest = std::max(tally.largest, confidence);
}

/// Measures `counts[k]` windows of kind k with `tuning`, from its least block's size up to half
/// the image, or of that size alone. Expects each window to be measured where that block holds a
/// PD sample, and refused where it does not, as the layout tells.
inline Tallies sweep(Rig& rig, const Mode& mode, const PD_ALGO_TUNING_T& tuning, Dice& dice,
                     const std::array<int, kKinds>& counts, bool leastAlone = false)
{
    const std::pair<int, int> least = leastWindow(mode, tuning);
    const std::pair<int, int> most = leastAlone ? least : std::pair{rig.width / 2, rig.height / 2};
    const bool holds = leastBlockHoldsSamples(mode, tuning);
    // A larger window's block may hold samples where the least one holds none.
    EXPECT_TRUE(holds || leastAlone) << "a sweep of larger windows with a least block that holds "
                                        "no PD sample";
    Tallies tallies;
    int unexpected = 0;
    std::string example;
    for (int k = 0; k < kKinds; ++k) {
        for (int i = 0; i < counts[k] / kLength; ++i) {
            const PD_AREA_T window = rig.drawWindow(dice, least, most);
            const Sight sight = drawSight(static_cast<Kind>(k), dice, mode.pitch(), mode.slant());
            const Outcome outcome = rig.measure(window, sight.scene, mode.key);
            if (!(holds ? outcome.served : outcome.refused) && unexpected++ == 0) {
                char text[320];
                std::snprintf(text, sizeof text, "(%d, %d, %d, %d): %s", window.i4X, window.i4Y,
                              window.i4W, window.i4H,
                              outcome.served    ? "measured"
                              : outcome.refused ? "refused"
                                                : outcome.calls.c_str());
                example = text;
            }
            count(tallies[k], sight, window, outcome);
        }
    }
    EXPECT_EQ(unexpected, 0) << (holds ? "windows not measured, although their block holds PD "
                                         "samples; the first "
                                       : "windows not refused, although their block holds no PD "
                                         "sample; the first ")
                             << example;
    return tallies;
}

/// Two tallies as one.
inline Tally merged(const Tally& a, const Tally& b)
{
    Tally sum = a;
    sum.windows += b.windows;
    sum.refused += b.refused;
    sum.confident += b.confident;
    sum.largest = std::max(a.largest, b.largest);
    sum.focused += b.focused;
    sum.wrong += b.wrong;
    sum.largestWrong = std::max(a.largestWrong, b.largestWrong);
    sum.worstDac = std::max(a.worstDac, b.worstDac);
    sum.inverse += b.inverse;
    sum.elsewhere += b.elsewhere;
    for (size_t i = 0; i < sum.errors.size(); ++i) {
        sum.errors[i] += b.errors[i];
    }
    if (b.largestWrong > a.largestWrong) {
        sum.example = b.example;
    }
    return sum;
}

/// How far chance may carry a share of `tally` beyond a page's figure of `percent`: nowhere at a
/// seed of the page, nor beyond a figure of 0; three standard errors at any other seed, and in a
/// shorter sweep.
inline double allowance(const Tally& tally, double percent)
{
    if (isOnThePage() || tally.windows == 0 || percent <= 0) {
        return 0;
    }
    const double p = percent / 100;
    return 300 * std::sqrt(p * (1 - p) / tally.windows);
}

inline void expectAtMost(const Tally& tally, int count, double percent, const char* what)
{
    EXPECT_LE(tally.share(count), percent + allowance(tally, percent)) << what;
}

inline void expectAtLeast(const Tally& tally, int count, double percent, const char* what)
{
    EXPECT_GE(tally.share(count), percent - allowance(tally, percent)) << what;
}

/// Holds a largest value of a sweep, a confidence or an error, to the page's `figure` at a seed of
/// the page, and to a figure of 0 at any seed. Elsewhere one window more or less moves a largest
/// value by any amount, and nothing holds it.
inline void expectLargestAtMost(double value, double figure, const std::string& example)
{
    if (isOnThePage() || figure == 0) {
        EXPECT_LE(value, figure) << example;
    }
}

/// A share in percent, from and to: the least and the largest that seeds 1 to 120 gave, as
/// docs/tuning.md gives it.
using Range = std::array<double, 2>;

inline void expectWithin(const Tally& tally, int count, const Range& range, const char* what)
{
    expectAtLeast(tally, count, range[0], what);
    expectAtMost(tally, count, range[1], what);
}

/// A tally as one line, "figure <row> <what> <name>=<value>...", shares in percent; scripts/sweeps
/// gathers these lines over seeds.
inline std::string figureLine(const std::string& row, const std::string& what, const Tally& t)
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "figure %s %s windows=%d refused=%d confident=%.2f largest=%d focused=%.2f "
                  "wrong=%.2f largestWrong=%d worstDac=%.1f inverse=%d elsewhere=%d e20=%d e40=%d "
                  "e80=%d e160=%d e320=%d emore=%d\n",
                  row.c_str(), what.c_str(), t.windows, t.refused, t.share(t.confident), t.largest,
                  t.share(t.focused), t.share(t.wrong), t.largestWrong, t.worstDac, t.inverse,
                  t.elsewhere, t.errors[0], t.errors[1], t.errors[2], t.errors[3], t.errors[4],
                  t.errors[5]);
    return line;
}

/// The figures of every kind swept, each with the window that gave the largest confidence where
/// none, or a wrong target, was due.
inline std::string table(const std::string& row, const Tallies& tallies)
{
    std::string text;
    for (int k = 0; k < kKinds; ++k) {
        if (tallies[k].windows == 0) {
            continue;
        }
        std::string kind = nameOf(static_cast<Kind>(k));
        std::ranges::replace(kind, ' ', '-');
        text += figureLine(row, kind, tallies[k]);
        if (!tallies[k].example.empty()) {
            text += "    " + tallies[k].example + "\n";
        }
    }
    return text;
}

} // namespace sweeps
