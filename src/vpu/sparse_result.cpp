// From the processor's curves and sums to the results of a sparse sensor's windows.
#include "vpu/vpu_af_assist.h"

#include <array>

namespace NS3A {
namespace {

// Per cent written to the output when a window's curve yields no fit.
constexpr int kFullySaturated = 100;

using Selection = std::array<bool, focus::DepthAnalysis::kMaxRegions>;

// Tells a window whose sums never arrived from one that can be fitted; the search ends at the
// first group with a block.
bool hasBlocks(const vpu::WindowResult& result)
{
    for (int group = 0; group < result.groupCount(); ++group) {
        if (!result.blocks(group).empty()) {
            return true;
        }
    }
    return false;
}

int saturatedSamples(const vpu::WindowResult& result)
{
    int64_t total = 0;
    // A result without sums is judged by its curve in group 0 alone, so just that group is
    // counted. The total is kept in 64 bits and clamped at the end, so large groups cannot wrap
    // the int.
    for (int group = 0; group < (result.hasSums() ? result.groupCount() : 1); ++group) {
        total += result.saturated(group);
    }
    return zv::saturate(total);
}

void logCell(const zv::Log& log, const vpu::WindowResult& result, int group, MEM_INFO_ROI& block,
             const wire::NccFit& fit, int decimals)
{
    LOGV_AT(2, log, "SubRng r%2d,g%d: [%2d/%2d] pd:%+.*f grad: %d (var:%d,count:%d)\n",
            result.index, group, block.header->subWindow, block.header->subWindowCount, decimals,
            fit.pd, fit.gradient, *block.gradientSum, *block.gradientCount);
}

/// The fits of a group's cells, unless the depth analysis has shown them, and of their sum.
void logGroup(const zv::Log& log, const vpu::WindowResult& result, int group,
              const Selection& selected, bool withCells)
{
    constexpr int kDecimals = 8;

    wire::NccAccumulator pool;
    for (int cell = 0; MEM_INFO_ROI & block : result.blocks(group)) {
        // The order of the conditions matters. The index advances for every block, selected or
        // not, which keeps the flags in step with the cells; the cell is then added to the pool
        // even when withCells is false, since the sum below needs it. Flags of {true, false, true}
        // pool cells 0 and 2.
        const auto fit = selected[cell++] && result.add(block, pool) && withCells
                             ? result.fit(block)
                             : std::nullopt;
        if (fit) {
            logCell(log, result, group, block, *fit, kDecimals);
        }
    }
    // With a single group its sum is the window's sum, so a line per group is logged just for
    // several groups.
    if (const auto fit = result.groupCount() > 1 ? result.fit(pool.sum()) : std::nullopt) {
        const wire::NccHeader& header = *pool.sum().header;
        LOGD(log, "SUMRng r%2d,g%d: [%2d/%2d] pd:%+.8f grad: %d\n", result.index, group,
             header.subWindow, header.subWindowCount, fit->pd, fit->gradient);
    }
}

} // namespace

void VPUAfAssist::logDecoded(const VPU_RESULT_INFO& result)
{
    LOGV_AT(1, vpuLog(), "DecodePDResult ncc %zu corr %zu\n", result.nccBlocks.size(),
            result.curves.size());
}

// Picks one fit for the window, from the pooled sums or else from the curve, turns it into a
// measurement, converts that with the calibration at the window's place, and writes the rated
// result to the output with the same index.
void VPUAfAssist::conclude(const vpu::Batch& batch, const vpu::WindowResult& result)
{
    const AF_ASSIST_INPUT_T& in = *batch.in[result.index];
    AF_ASSIST_OUTPUT_T& out = *batch.out[result.index];
    // Sums were due but no block came: the output keeps whatever it held before.
    if (result.hasSums() && !hasBlocks(result)) {
        return;
    }
    wire::NccFit fit;
    if (result.hasSums()) {
        // Pooled sums that give no curve yield an all-zero fit, which still passes through the
        // rating below. A failed curve fit instead ends here with full saturation as its only
        // change to the output.
        fit = fitPooledSums(batch, result);
    } else if (const auto curveFit = result.fitCurve(0, vpuLog())) {
        fit = {*curveFit, result.gradient(0)};
    } else {
        out.i4SatPercent = kFullySaturated;
        return;
    }

    // A copy, because it is rotated further down while the caller's input has to stay as it was.
    PD_AREA_T block = in.sExtract.sPDBlk;
    const int saturated = saturatedSamples(result);
    // Pixels divided by the density give PD samples: a block of 128 by 64 at a density of 16 both
    // ways has 8 * 4 = 32. This is taken before the rotation, while width and height still match
    // the layout's axes.
    const int64_t samples =
        int64_t{block.i4W / m_layout.i4DensityX} * (block.i4H / m_layout.i4DensityY);
    const sparse::Measurement measured{{withBinningCorrection(fit.pd), vpu::shapeOf(fit)},
                                       fit.gradient,
                                       zv::share(saturated, samples),
                                       block.i4Type};
    rotatePDWin(block);
    const sparse::Conversion conversion = conversionAt(block, in.i4CurLensPos);
    // The assignment replaces the whole output, so calFocusLensPosFIR, which works on the same
    // structure, has to come second.
    out = rate(in, measured, conversion);
    calFocusLensPosFIR(&in, conversion.slope, conversion.offset, measured.match.pd, &out);

    LOGV_AT(1, vpuLog(),
            "[cPD2D] pd=%+.5f, r.=%.5f, r var.=%.5f, minCrr=%.5f, rng=%.5f, str=%.3f(%d), peak=%d, "
            "dac(%d)=%d, conf=%d(%d), roi=%d,%d\n",
            measured.match.pd, fit.peak, fit.strength, fit.sideMin, measured.match.shape.range,
            measured.satRatio, saturated, fit.maxima, out.i4FocusDac, in.i4CurLensPos,
            out.i4Confidence, fit.gradient, result.index, batch.size());
    // Runs last, so that the depth analysis receives the output after rating and lens position are
    // done.
    if (analysesDepth(block)) {
        m_depth.deliver(out, batch.md);
    }
}

/// Over all cells, or the near ones of a multi-depth window; all zero when they give no curve.
wire::NccFit VPUAfAssist::fitPooledSums(const vpu::Batch& batch, const vpu::WindowResult& result)
{
    wire::NccAccumulator pool;
    for (int group = 0; group < result.groupCount(); ++group) {
        const std::span<MEM_INFO_ROI> cells = result.blocks(group);
        // The array starts uninitialised, so the fill is needed: a group of one cell skips the
        // selection and is pooled as it is. Flags are indexed by cell, which limits a group to
        // kMaxRegions cells.
        Selection selected;
        selected.fill(true);
        if (cells.size() > 1) {
            selectNearCells(batch, result, group, selected.data());
        }
        for (size_t cell = 0; cell < cells.size(); ++cell) {
            if (selected[cell]) {
                result.add(cells[cell], pool);
            }
        }
        // logGroup repeats the pooling and fitting for its own lines, so the level is tested
        // before that work is spent.
        if (vpuLog().level() >= 2) {
            logGroup(vpuLog(), result, group, selected, cells.size() == 1);
        }
    }
    return result.fit(pool.sum()).value_or(wire::NccFit{});
}

// Fits each cell on its own, works out which disparities the lens can still reach, and lets the
// clustering mark the cells to pool. Expects the flags to be all true on entry.
void VPUAfAssist::selectNearCells(const vpu::Batch& batch, const vpu::WindowResult& result,
                                  int group, bool* selected)
{
    constexpr int kDecimals = 2;

    const AF_ASSIST_INPUT_T& in = *batch.in[result.index];
    PD_AREA_T block = in.sExtract.sPDBlk;
    const std::span<MEM_INFO_ROI> cells = result.blocks(group);
    // Both lists start at zero, and a cell without a fit is skipped without being removed. It
    // therefore goes into the clustering with disparity 0 and confidence 0, and indices stay equal
    // to cell numbers.
    std::vector<float> disparities(cells.size());
    std::vector<int> confidences(cells.size());
    for (size_t cell = 0; cell < cells.size(); ++cell) {
        const auto fit = result.fit(cells[cell]);
        if (!fit) {
            continue;
        }
        logCell(vpuLog(), result, group, cells[cell], *fit, kDecimals);
        const float excluded =
            zv::share(vpu::excludedSamples(cells[cell], 0), *cells[cell].totalCount);
        disparities[cell] = fit->pd;
        confidences[cell] =
            calConf(fit->peak, fit->strength, fit->gradient, fit->range, zv::roiTypeOf(block),
                    excluded, batch.first().i4ISO, fit->maxima);
    }

    // Just this copy is rotated for the slope lookup; the clustering and the box below use the
    // unturned block.
    PD_AREA_T calibrated = block;
    rotatePDWin(calibrated);
    const auto [pdMax, pdMin] = focus::reachableDisparities(
        interpSlope(calibrated), in.i4CurLensPos, {in.i4LensPosMin, in.i4LensPosMax});
    const focus::ShiftRange shifts = result.mirrored ? result.shifts().mirrored() : result.shifts();
    genClusteringResult(shifts.start, shifts.end, result.roi.gridColumns, result.roi.gridRows,
                        pdMax, pdMin, disparities.data(), confidences.data(), block, selected);

    // The sub-windows are in PD samples and rows of the unturned block; the report is in pixels.
    const int density = m_layout.i4DensityX;
    // At a density of 16 both ways, a cell of 8 samples by 4 rows becomes a box of 128 by 64
    // pixels at the block's corner.
    const focus::RegionLayout laid = result.subWindows(false, density, result.roi.downscaleLR);
    m_depth.placeBox(
        {block.i4X, block.i4Y, laid.cellW * density, laid.cellH * m_layout.i4DensityY});
}

} // namespace NS3A
