// From the processor's curves and sums to the results of a dual-pixel sensor's windows.
#include "vpu/vpu_dual_af_assist.h"

#include "focus/gradient.h"

#include <algorithm>
#include <array>

namespace vpu {

/// What the directions of a window, or of some of its regions, add up to.
struct Evidence {
    /// The counts are a processor's, and may be anything that fits 32 bits.
    struct Part {
        int group = 0; ///< of the result
        int shift = 0; ///< takes the gradient to the unit of the tuning's thresholds
        int64_t gradientSum = 0;
        int64_t gradientCount = 0;
        int64_t saturated = 0;
        int64_t samples = 0;

        // The product is formed before the shift, so the low bits still count; a shift of 2 then
        // divides the scaled sum by 4.
        int64_t scaledSum() const { return gradientSum * focus::kGradientScale >> shift; }
    };

    // Only the directions in use. Parts beyond directionCount stay zero, which lets measurement
    // add both entries without asking how many there are.
    std::span<Part> parts() { return std::span(all).first(directionCount); }

    /// Adds the region's sums of every direction to `pool`.
    void addRegion(const WindowResult& result, size_t region, wire::NccAccumulator& pool);

    dual::Measurement measurement(const wire::CurveFit& fit) const;

    int directionCount;
    bool topBottom;
    std::array<Part, dual::kMaxDirections> all{};
};

namespace {

int excludedInFocus(const WindowResult& result, const MEM_INFO_ROI& block)
{
    // The negated lower end of the search range is the index of zero shift. A range that starts at
    // -8 has it at index 8. One that starts at 3 would give -3, which is clamped to 0, the nearest
    // shift there is.
    return excludedSamples(block, std::clamp(-result.roi.searchMin, 0, result.shifts().span()));
}

int meanGradient(int64_t scaledSum, int64_t count)
{
    // A count of 0 is replaced by 1, so a direction without samples yields 0 from its empty sum
    // instead of a division by zero.
    return zv::saturate(scaledSum / std::max<int64_t>(count, 1));
}

// One direction with blocks is enough. The evidence is taken by value because parts() is not
// const.
bool hasBlocks(const WindowResult& result, Evidence evidence)
{
    return std::ranges::any_of(evidence.parts(), [&](const Evidence::Part& part) {
        return !result.blocks(part.group).empty();
    });
}

/// Each direction of a region on its own.
void logDirections(const zv::Log& log, const WindowResult& result, size_t region, Evidence evidence)
{
    for (int slot = 0; slot < evidence.directionCount; ++slot) {
        const std::span<MEM_INFO_ROI> blocks = result.blocks(evidence.all[slot].group);
        // A direction may have fewer blocks than the region's index, so the size is tested before
        // the block is read. A direction without a fit is left out of the log.
        const auto fit = region < blocks.size() ? result.fit(blocks[region]) : std::nullopt;
        if (!fit) {
            continue;
        }
        const MEM_INFO_ROI& block = blocks[region];
        LOGD(log,
             "[cPD2D][dir%d] pd=%.5f, r.=%.5f, r var.=%.5f, minCrr=%.5f, rng=%.5f, fClcltRt=%.5f, "
             "PeakCnt=%d, Grad=%d, roi=%d,%d",
             slot, fit->pd, fit->peak, fit->strength, fit->sideMin, fit->range,
             1 - zv::share(excludedInFocus(result, block), *block.totalCount), fit->maxima,
             fit->gradient >> evidence.all[slot].shift, result.index, result.windowCount());
    }
}

} // namespace

void Evidence::addRegion(const WindowResult& result, size_t region, wire::NccAccumulator& pool)
{
    for (Part& part : parts()) {
        const std::span<MEM_INFO_ROI> blocks = result.blocks(part.group);
        // The part grows only when the pool has taken the block, which keeps the counts in step
        // with the curve fitted from that pool. Repeated calls accumulate, so several regions can
        // be added to one evidence.
        if (region < blocks.size() && result.add(blocks[region], pool)) {
            const MEM_INFO_ROI& block = blocks[region];
            part.gradientSum += *block.gradientSum;
            part.gradientCount += *block.gradientCount;
            part.saturated += excludedInFocus(result, block);
            part.samples += *block.totalCount;
        }
    }
}

dual::Measurement Evidence::measurement(const wire::CurveFit& fit) const
{
    // The overall gradient is weighted by counts. Scaled sums of 900 over 3 samples and 100 over 1
    // give 1000 / 4 = 250, although the directions alone have means of 300 and 100.
    dual::Measurement measured{.pd = fit.pd,
                               .shape = shapeOf(fit),
                               .gradient =
                                   meanGradient(all[0].scaledSum() + all[1].scaledSum(),
                                                all[0].gradientCount + all[1].gradientCount),
                               .directionCount = directionCount,
                               .topBottom = topBottom};
    // Unused parts are converted too and come out as zeros.
    std::ranges::transform(all, measured.directions.begin(), [](const Part& part) {
        return dual::DirectionEvidence{meanGradient(part.scaledSum(), part.gradientCount),
                                       zv::saturate(part.gradientCount),
                                       zv::saturate(part.saturated), zv::saturate(part.samples)};
    });
    return measured;
}

} // namespace vpu

namespace NS3A {

void VPUDualAfAssist::logDecoded(const VPU_RESULT_INFO& result)
{
    LOGV_AT(1, vpuLog(), "DecodePDResult ncc %zu corr %zu infoNumROI %d\n", result.nccBlocks.size(),
            result.curves.size(), *result.main.nROI);
}

void VPUDualAfAssist::conclude(const vpu::Batch& batch, const vpu::WindowResult& result)
{
    // The processor delivered sums, but none for the chosen directions of this window. Its output
    // is then left untouched.
    if (result.hasSums() && !vpu::hasBlocks(result, startEvidence())) {
        return;
    }
    const AF_ASSIST_INPUT_T& in = *batch.in[result.index];
    AF_ASSIST_OUTPUT_T& out = *batch.out[result.index];
    // A copy, because the rotation must not reach the input: selectNearRegions still reads the
    // block as delivered from there.
    PD_AREA_T block = in.sExtract.sPDBlk;
    rotatePDBlk(block);

    // Sums are preferred where the result has them, since regions can then be pooled before
    // fitting; curves are the other path.
    const dual::Measurement measured =
        result.hasSums() ? measureSums(in, result, block) : measureCurves(result, block);
    out = rate(in, block, measured, vpuLog());
    // Works on the output that rate has just filled, so it has to come after it, and the log then
    // shows the filtered position.
    filterFocusLensPos(&in, &out);
    LOGV_AT(1, vpuLog(),
            "[handleAFS][hv] pos %3d/%3d conf %3d pd %+.6f sat %3d peak %d roi %2d,%2d",
            out.i4FocusDac, in.i4CurLensPos, out.i4Confidence, out.f4Pd, out.i4SatPercent,
            out.i4PeakCnt, result.index, batch.size());
    // Follows the measurement, because measureSums may have placed the box of the depth analysis
    // on the way.
    if (analysesDepth(block)) {
        m_depth.deliver(out, batch.md);
    }
}

vpu::Evidence VPUDualAfAssist::startEvidence() const
{
    // Summed samples have six bits to spare, of which the processor drops four.
    constexpr int kSummedShift = 2;

    // The first direction need not be 0. With first 1 and count 1 the only part gets group 1, so a
    // part's position in the array is not its direction.
    const auto [first, count] = chooseDirections();
    vpu::Evidence evidence{count, m_channels.dirTransposed[first] != dual::kLeftRight};
    for (int direction = first; vpu::Evidence::Part & part : evidence.parts()) {
        part = {direction, comesSummed(direction) ? kSummedShift : 0};
        ++direction;
    }
    return evidence;
}

/// Curves do not add up as sums do: the last direction's is the window's.
dual::Measurement VPUDualAfAssist::measureCurves(const vpu::WindowResult& result,
                                                 const PD_AREA_T& block) const
{
    vpu::Evidence evidence = startEvidence();
    wire::CurveFit fit;
    for (vpu::Evidence::Part& part : evidence.parts()) {
        // A direction without a result group keeps a zero part and leaves the fit of the direction
        // before it in place.
        if (part.group >= result.groupCount()) {
            continue;
        }
        // A failed fit becomes an empty one and replaces that of the earlier direction.
        fit = result.fitCurve(part.group, vpuLog()).value_or(wire::CurveFit{});
        part.gradientSum = result.gradient(part.group);
        // The rows are divided by DZFctr and rounded up: a block of 40 by 30 with a factor of 4
        // counts 40 * 8 = 320 gradients. The product is formed in 64 bits.
        part.gradientCount = int64_t{block.i4W} * zv::divideUp(block.i4H, m_tuning.DZFctr);
        part.saturated = result.saturated(part.group);
        part.samples = int64_t{block.i4W} * block.i4H;
    }
    fit.strength = zv::limit(fit.strength, 0, 1);

    dual::Measurement measured = evidence.measurement(fit);
    // Replaces the mean that measurement computed by one built from the directions' own means,
    // weighted by their counts. Means of 300 and 100 over 320 gradients each give 128000 / 640 =
    // 200.
    const auto& [across, down] = measured.directions;
    measured.gradient = vpu::meanGradient(int64_t{across.gradient} * across.gradientCount +
                                              int64_t{down.gradient} * down.gradientCount,
                                          int64_t{across.gradientCount} + down.gradientCount);
    return measured;
}

dual::Measurement VPUDualAfAssist::measureSums(const AF_ASSIST_INPUT_T& in,
                                               const vpu::WindowResult& result, PD_AREA_T& block)
{
    const auto regions = static_cast<size_t>(wire::subWindowCount(result.roi));
    // Only the first element starts as true, the rest as false, so a window with a single region
    // is selected without further work. The number of regions must not exceed kMaxRegions.
    std::array<bool, focus::DepthAnalysis::kMaxRegions> selected{true};
    vpu::Evidence evidence = startEvidence();
    if (regions > 1) {
        selectNearRegions(in, result, block, selected.data());
    } else if (vpuLog().level() >= 1) {
        vpu::logDirections(vpuLog(), result, 0, evidence);
    }

    wire::NccAccumulator pool;
    for (size_t region = 0; region < regions; ++region) {
        if (selected[region]) {
            evidence.addRegion(result, region, pool);
        }
    }
    // The selected regions are added up first and fitted once, rather than averaging their
    // disparities. Without a usable sum an empty fit is rated.
    return evidence.measurement(result.fit(pool.sum()).value_or(wire::NccFit{}));
}

void VPUDualAfAssist::selectNearRegions(const AF_ASSIST_INPUT_T& in,
                                        const vpu::WindowResult& result, PD_AREA_T& block,
                                        bool* selected)
{
    const auto regions = static_cast<int>(wire::subWindowCount(result.roi));
    // Both vectors start at zero, which is what a region without a fit passes on to the
    // clustering.
    std::vector<float> disparities(regions);
    std::vector<int> confidences(regions);
    wire::NccAccumulator pool;
    for (int region = 0; region < regions; ++region) {
        // Evidence and pool start afresh for each region, otherwise a region would be rated with
        // the sums of those before it.
        vpu::Evidence evidence = startEvidence();
        pool.clear();
        evidence.addRegion(result, region, pool);
        const auto fit = result.fit(pool.sum());
        if (!fit) {
            continue;
        }
        LOGV_AT(2, vpuLog(), "SubRng r%2d,rr%d: [%2d/%2d] pd:%+.8f gradNum: %d (var:%d,count:%d)\n",
                result.index, region, region, regions, fit->pd, fit->gradient,
                *pool.sum().gradientSum, *pool.sum().gradientCount);
        const dual::Measurement measured = evidence.measurement(*fit);
        disparities[region] = measured.pd;
        confidences[region] = confidenceOf(in, measured, measured.gradient, measured.satRatio());
    }

    // Again a copy, so the window's input stays as it is whatever the clustering does with the
    // area. The slope below is taken at the rotated block instead.
    PD_AREA_T asDelivered = in.sExtract.sPDBlk;
    const auto [pdMax, pdMin] = focus::reachableDisparities(interpSlope(block, 0), in.i4CurLensPos,
                                                            {in.i4LensPosMin, in.i4LensPosMax});
    genClusteringResult(result.roi.searchMin, result.roi.searchMax, result.roi.gridColumns,
                        result.roi.gridRows, pdMax, pdMin, disparities.data(), confidences.data(),
                        asDelivered, selected);

    // As on the CPU, the box covers the sub-windows of every direction.
    const auto [first, count] = chooseDirections();
    std::array<focus::RegionLayout, dual::kMaxDirections> layouts{};
    // The layouts are packed from index 0, while channels are indexed from the first chosen
    // direction. Top/bottom data takes its binning from Y and its own downscale factor.
    for (int slot = 0; slot < count; ++slot) {
        const bool transposed = m_channels.dirTransposed[first + slot] != dual::kLeftRight;
        const DUAL_PD_FORMAT_T& format = m_channels.format(first + slot);
        layouts[slot] = result.subWindows(
            transposed, transposed ? format.binning_factor_y : format.binning_factor_x,
            transposed ? result.roi.downscaleTB : result.roi.downscaleLR);
        // The sub-windows are placed at the position of the unrotated area, replacing the one that
        // subWindows gave.
        layouts[slot].x = asDelivered.i4X;
        layouts[slot].y = asDelivered.i4Y;
    }
    // Only the layouts filled above are passed on; with one direction the second is left out.
    m_depth.placeBox(std::span(layouts).first(count));
}

} // namespace NS3A
