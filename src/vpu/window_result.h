// One window's part of a decoded result. It comes in groups, one per direction: each with a curve
// and, if they were asked for, a block of sums per sub-window.
#pragma once

#include "common/log.h"
#include "focus/correlation.h"
#include "focus/curve.h"
#include "focus/depth_report.h"
#include "vpu/wire/curve_fit.h"
#include "vpu/wire/result.h"

#include <optional>
#include <span>

namespace vpu {

struct WindowResult {
    VPU_RESULT_INFO& frame;
    int index;
    const PD_ROI_INFO_T_& roi;
    int halfWindow; ///< shifts on each side of the peak that measure its sharpness
    bool mirrored;  ///< the fits negate their disparity, to give it as the calibration saw it

    /// Of the whole frame.
    int windowCount() const { return static_cast<int>(frame.curves.size()); }
    int groupCount() const { return static_cast<int>(frame.curves[index].size()); }

    /// As the buffers lie.
    focus::ShiftRange shifts() const { return {roi.searchMin, roi.searchMax}; }

    bool hasSums() const { return !frame.nccBlocks.empty(); }

    /// Row by row; none for a group that the result lacks.
    std::span<MEM_INFO_ROI> blocks(int group) const;

    /// False, and `pool` unchanged, for a block without sums.
    bool add(MEM_INFO_ROI& block, wire::NccAccumulator& pool) const
    {
        return pool.add(shifts().count(), block);
    }

    std::optional<wire::NccFit> fit(MEM_INFO_ROI& block) const;

    /// Nothing for a curve that is all zero, or higher than any correlation.
    std::optional<wire::CurveFit> fitCurve(int group, const zv::Log& log) const;

    int gradient(int group) const;
    int saturated(int group) const; ///< samples

    /// Where the processor's sub-windows lie, from the ROI's corner and in its units. It shares the
    /// window out as the dual-pixel engine does, along the rows of a direction's planes: across
    /// them with `density` raw pixels per sample, down them in groups of `groupSize` rows.
    focus::RegionLayout subWindows(bool transposed, int density, int groupSize) const;
};

focus::CurveShape shapeOf(const wire::CurveFit& fit);

/// The samples of a block that did not count at the disparity of index `at`.
int excludedSamples(const MEM_INFO_ROI& block, int at);

} // namespace vpu
