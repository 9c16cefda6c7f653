// Runs the multi-depth analysis on a window's regions, and turns its verdict into the caller's
// report.
#pragma once

#include "common/log.h"
#include "common/numeric.h"
#include "common/records.h"
#include "focus/lens.h"
#include "focus/regions.h"
#include "multidepth/multi_depth.h"

#include <zorvane/records.h>

#include <algorithm>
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

/// Where the regions of a window lie in the image, in the units of its report (pixels on a sparse
/// sensor, PD samples on a dual-pixel one): the corner of the first region, and the size of each.
/// The report names the regions that the engine measured, so these are the cells of its grid, which
/// need not fill the window.
struct RegionLayout {
    int x = 0;
    int y = 0;
    int cellW = 0;
    int cellH = 0;
};

/// How the dual-pixel engine and the processor share a window of `columns` PD columns and `rows`
/// rows out to `numX` x `numY` regions: whole columns, once the search span is taken off, and whole
/// rows. What is left at the right and at the bottom belongs to no region.
constexpr CellGrid evenGrid(int columns, int rows, int numX, int numY, int factor)
{
    return {numX, numY, zv::divide(std::max(regionColumns(columns, factor), 0), numX),
            zv::divide(rows, numY)};
}

/// The layout of a grid of `cellW` x `cellH` cells that cover the area `cells` of the planes, whose
/// `width` x `height` frame is turned against the image by `turned`. The regions are listed as they
/// lie in the image, from the top left corner of that area once it is turned back.
constexpr RegionLayout layOutRegions(PD_AREA_T cells, int cellW, int cellH,
                                     ePDWIN_ORIENTATION_T turned, int width, int height)
{
    const PD_AREA_T inImage = zv::reoriented(cells, turned, width, height);
    return {inImage.i4X, inImage.i4Y, cellW, cellH};
}

using PrintFunction = int (*)(const char* format, ...);

/// An engine's analysis, with what it carries from frame to frame.
class DepthAnalysis {
public:
    static constexpr int kMaxRegions = 256;

    /// `print` receives the analysis' own lines while `log` is on.
    DepthAnalysis(zv::Log log, PrintFunction print);

    void tune(const pd::MultiDepth::InitParam& parameters) { m_analysis.setPara(parameters); }

    /// Analyses at most kMaxRegions regions, given row by row as they lie in the image, and reports
    /// the grid, the near map and the near box where `layout` puts the regions.
    void run(const RegionMeasurements& regions, const RegionLayout& layout);

    /// The whole of an engine's genClusteringResult: runs on a grid that fills `window`, reports
    /// the window too, and marks the regions to focus on. An engine that knows where its regions
    /// lie places the box on them afterwards.
    int cluster(const RegionMeasurements& regions, const PD_AREA_T& window, bool* selected);

    /// Reports the last near box on the regions of `layout`.
    void placeBox(const RegionLayout& layout) { placeBox(std::span(&layout, 1)); }

    /// The same for regions that each direction of a window lays out a little differently: the box
    /// covers the near regions of all of them.
    void placeBox(std::span<const RegionLayout> layouts);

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
