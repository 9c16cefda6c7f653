// Smooths a window's lens target over time.
//
// A history is kept per window, keyed by its geometry. Face and body windows move with their
// subject, so a new one inherits the history of the old one that it overlaps most.
#pragma once

#include "common/log.h"
#include "focus/tuning.h"

#include <zorvane/records.h>

#include <array>
#include <map>

namespace focus {

/// One window's past; every list has its newest entry first.
struct RGNData_T {
    static constexpr int kLength = 16;
    using List = std::array<int, kLength>;

    List lens{};
    List target{};
    List confidence{};
    PD_AREA_T window{};
    uint32_t frame = 0; ///< of the last use
    int age = 0;        ///< windows handled since then

    /// The lens position that PD data blended at `blendLevel` over the last frames was seen from.
    int blendedLens(int blendLevel) const;
};

class LensFilter {
public:
    /// Ages the histories by one window, and drops the first that has gone unused for too long.
    void age();

    /// The window's history with this frame's lens position added. For a window without one, starts
    /// it from `out` and returns null.
    RGNData_T* follow(const AF_ASSIST_INPUT_T& in, const AF_ASSIST_OUTPUT_T& out,
                      const zv::Log& log);

    /// Adds `out` to the history and, if the tuning says so, replaces its target by a robust mean
    /// of the recent ones. `sort` sorts a list in descending order.
    template <class Sort>
    void smooth(RGNData_T& history, const TemporalTuning& tuning, AF_ASSIST_OUTPUT_T& out,
                const zv::Log& log, Sort sort) const
    {
        record(history, out);
        if (tuning.TempFilt2En) {
            RGNData_T::List sorted = history.target;
            sort(sorted.data(), tuning.TempFilt2Sz);
            out.i4FocusDac = mean(history, sorted, tuning, log);
        }
    }

    void clear() { m_histories.clear(); }

private:
    static void record(RGNData_T& history, const AF_ASSIST_OUTPUT_T& out);
    int mean(const RGNData_T& history, const RGNData_T::List& sorted, const TemporalTuning& tuning,
             const zv::Log& log) const;
    RGNData_T* inherit(const PD_AREA_T& window, const zv::Log& log);

    std::map<uint32_t, RGNData_T> m_histories;
};

} // namespace focus
