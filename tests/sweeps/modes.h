// The sensor modes and roads that the sweeps cover, and the least record of docs/tuning.md in each.
#pragma once

#include "tests/sweeps/rigs.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace sweeps {

/// The course of the sweeps; ZORVANE_SWEEP_SEED chooses another.
inline uint32_t seed()
{
    const char* value = std::getenv("ZORVANE_SWEEP_SEED");
    return value != nullptr ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : 21;
}

/// Under the sanitizers a sweep is a fifth as long.
#ifdef ZORVANE_SWEEPS_LEAN
inline constexpr int kLength = 5;
#else
inline constexpr int kLength = 1;
#endif

/// Whether this is a whole sweep at one of the seeds whose figures docs/tuning.md gives, 1 to
/// 120: the tests then hold each figure as the page gives it, and at any other seed within what
/// chance allows.
inline bool isOnThePage()
{
    return kLength == 1 && seed() >= 1 && seed() <= 120;
}

struct Mode {
    const char* name;
    ePD_SENSOR_TYPE_T family;
    eAF_ASSIST_TYPE_T key;
    int binning = 1; ///< dual: raw pixels per PD sample, on both axes
    int crop = 1;    ///< dual: the full image is so many times as wide and as high as the mode's

    bool sparse() const { return family == ePD_SENSOR_SPARSE; }
    /// Raw pixels between two PD samples of a row.
    int pitch() const { return sparse() ? SparseRig::kDensity : binning; }
    /// The largest slant of a wave: the halves of a sparse pair lie three rows apart.
    double slant() const { return sparse() ? 0 : 0.78; }
};

inline void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.name;
}

inline std::string modeName(const testing::TestParamInfo<Mode>& test)
{
    return test.param.name;
}

inline constexpr auto kVpu = eAF_ASSIST_TYPE_PD, kCpu = eAF_ASSIST_TYPE_DEFAULT;

/// The least block of docs/tuning.md, i4FocusPDSizeX: one that compares 40 columns.
inline int leastWidth(const Mode& mode)
{
    if (mode.sparse()) {
        return 20;
    }
    return (mode.binning == 1 ? 80 : mode.binning == 2 ? 40 : 20) * mode.crop;
}

/// The least record, with the least block of the mode.
inline PD_ALGO_TUNING_T leastRecord(const Mode& mode)
{
    PD_ALGO_TUNING_T tuning = buffers::leastTuning();
    tuning.i4FocusPDSizeX = leastWidth(mode);
    tuning.i4FocusPDSizeY = 4 * mode.crop;
    return tuning;
}

inline std::unique_ptr<Rig> rigFor(const Mode& mode, const PD_ALGO_TUNING_T& tuning)
{
    if (mode.sparse()) {
        return std::make_unique<SparseRig>(tuning);
    }
    return std::make_unique<DualRig>(mode.binning, mode.crop, tuning);
}

/// PD rows summed into a group, `dd` of i4KenrCfg: at least 2, at most i4FocusPDSizeY, 2 if odd.
inline int rowsPerGroup(const PD_ALGO_TUNING_T& tuning)
{
    const int rows = std::min(std::max(tuning.i4KenrCfg / 100, 2), tuning.i4FocusPDSizeY);
    return rows % 2 == 0 ? rows : 2;
}

/// Whether the least block of `tuning` holds a PD column and a PD row, counted from the layout: a
/// sparse block spans whole pitches, each of pitch / density samples across and down; a dual-pixel
/// one is i4FocusPDSizeX / r samples by i4FocusPDSizeY / r rows, r being the crop, both rounded
/// down to whole groups of rows. The block of a larger window is no smaller.
inline bool leastBlockHoldsSamples(const Mode& mode, const PD_ALGO_TUNING_T& tuning)
{
    if (mode.sparse()) {
        constexpr int kPerPitch = SparseRig::kPitch / SparseRig::kDensity;
        const auto samples = [](int least) { return least / kPerPitch * kPerPitch; };
        return samples(tuning.i4FocusPDSizeX) >= 1 && samples(tuning.i4FocusPDSizeY) >= 1;
    }
    const int group = rowsPerGroup(tuning);
    const auto samples = [&](int least) { return least / mode.crop / group * group; };
    return samples(tuning.i4FocusPDSizeX) >= 1 && samples(tuning.i4FocusPDSizeY) >= 1;
}

/// The raw size of the block that `tuning` gives the smallest window: wider or higher windows
/// have blocks of their own size.
inline std::pair<int, int> leastWindow(const Mode& mode, const PD_ALGO_TUNING_T& tuning)
{
    if (mode.sparse()) {
        return {tuning.i4FocusPDSizeX * SparseRig::kDensity,
                tuning.i4FocusPDSizeY * SparseRig::kDensity};
    }
    return {tuning.i4FocusPDSizeX / mode.crop * mode.binning,
            tuning.i4FocusPDSizeY / mode.crop * mode.binning};
}

} // namespace sweeps
