// A sweep: windows of every kind, drawn at random in one sensor mode and measured on one road, and
// what came of them.
#pragma once

#include "tests/sweeps/modes.h"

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
inline void count(Tally& tally, const Sight& sight, const PD_AREA_T& window,
                  const AF_ASSIST_OUTPUT_T& out)
{
    ++tally.windows;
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

/// Measures `counts[k]` windows of kind k, from `least` raw pixels wide and high up to half the
/// image, or of that size alone.
inline Tallies sweep(Rig& rig, const Mode& mode, Dice& dice, const std::array<int, kKinds>& counts,
                     std::pair<int, int> least, bool leastAlone = false)
{
    const std::pair<int, int> most = leastAlone ? least : std::pair{rig.width / 2, rig.height / 2};
    Tallies tallies;
    for (int k = 0; k < kKinds; ++k) {
        for (int i = 0; i < counts[k] / kLength; ++i) {
            const PD_AREA_T window = rig.drawWindow(dice, least, most);
            const Sight sight = drawSight(static_cast<Kind>(k), dice, mode.pitch(), mode.slant());
            count(tallies[k], sight, window, rig.measure(window, sight.scene, mode.key));
        }
    }
    return tallies;
}

/// Two tallies as one.
inline Tally merged(const Tally& a, const Tally& b)
{
    Tally sum = a;
    sum.windows += b.windows;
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

/// How far chance may carry a share of `tally` beyond a page's figure of `percent`: nowhere in a
/// full sweep, whose figures hold across seeds, nor beyond a figure of 0; three standard errors in
/// a shorter one.
inline double allowance(const Tally& tally, double percent)
{
    if (kLength == 1 || tally.windows == 0 || percent <= 0) {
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

inline std::string table(const Tallies& tallies)
{
    std::string text;
    for (int k = 0; k < kKinds; ++k) {
        const Tally& t = tallies[k];
        char line[512];
        std::snprintf(line, sizeof line,
                      "  %-18s %4d windows: confident %5.1f %% (largest %3d), focused %5.1f %%, "
                      "wrong %5.1f %% (largest %3d, %4.0f DAC), inverse %d, elsewhere %d [%d %d %d "
                      "%d %d %d]\n      %s\n",
                      nameOf(static_cast<Kind>(k)), t.windows, t.share(t.confident), t.largest,
                      t.share(t.focused), t.share(t.wrong), t.largestWrong, t.worstDac, t.inverse,
                      t.elsewhere, t.errors[0], t.errors[1], t.errors[2], t.errors[3], t.errors[4],
                      t.errors[5], t.example.c_str());
        text += line;
    }
    return text;
}

} // namespace sweeps
