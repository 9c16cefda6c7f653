// Runs the multi-depth analysis on a window's regions, and turns its verdict into the caller's
// report.
#pragma once

#include "common/log.h"
#include "common/records.h"
#include "focus/lens.h"
#include "multidepth/multi_depth.h"

#include <zorvane/records.h>

#include <span>

namespace focus {

/// The disparity and the confidence of every region of a window, row by row.
struct RegionMeasurements {
    int numX;
    int numY;
    const float* pd;
    const int* confidence;
    DisparityRange reachable;
};

using PrintFunction = int (*)(const char* format, ...);

/// An engine's analysis, with what it carries from frame to frame.
class DepthAnalysis {
public:
    static constexpr int kMaxRegions = 256;

    /// `print` receives the analysis' own lines while `log` is on.
    DepthAnalysis(zv::Log log, PrintFunction print);

    void tune(const pd::MultiDepth::InitParam& parameters) { m_analysis.setPara(parameters); }

    /// Analyses at most kMaxRegions regions, and reports the grid, the near map and the near box.
    /// The regions are `cellW` x `cellH` each, from the corner of `window`.
    void run(const RegionMeasurements& regions, const PD_AREA_T& window, int cellW, int cellH);

    /// The whole of an engine's genClusteringResult: runs on a grid that fills `window`, reports
    /// the window too, and marks the regions to focus on.
    int cluster(const RegionMeasurements& regions, const PD_AREA_T& window, bool* selected);

    bool isMultiDepth() const { return m_output.isMultiDepth; }

    /// True for a near region, and for every region of a scene with one depth.
    bool selects(int region) const;

    /// Logs the last labels and the verdict, each line after `prefix`.
    void logLabels(const char* prefix) const;

    /// Adds the window's bounds and the verdict to the report.
    void reportWindow(const PD_AREA_T& window);

    /// Adds the window's result to the report, and copies that to `md`, if given.
    void deliver(const AF_ASSIST_OUTPUT_T& out, AF_ASSIST_MD_OUTPUT_T* md);

private:
    zv::Log m_log;
    PrintFunction m_print;
    pd::MultiDepth m_analysis;
    pd::MultiDepth::Input m_input{};
    pd::MultiDepth::Output m_output{};
    pd::MultiDepth::HistoryInfo m_history{};
    AF_ASSIST_MD_OUTPUT_T m_report{};
};

/// Tells the caller that this frame has no multi-depth report: every field 0. Every batch call that
/// is given a report starts with this, so that an earlier frame's never passes for this one's.
inline void clearReport(AF_ASSIST_MD_OUTPUT_T* md)
{
    if (md) {
        *md = {};
    }
}

/// Row `y` of a grid of values.
template <class T>
std::span<const T> gridRow(const T* values, int numX, int y)
{
    return zv::Plane<const T>{values, numX, y + 1}.row(y);
}

} // namespace focus
