// The road of one window, from its extracted planes to its result.
#include "dual/window.h"

#include "common/records.h"
#include "common/trace.h"
#include "dual/settings.h"
#include "focus/batch.h"
#include "focus/clipping.h"
#include "focus/window_check.h"

#include <array>
#include <utility>

namespace NS3A {

using dual::kLog;

// Checks the window, measures it by the path the tuning selects, then releases its planes. A
// refused window returns failure before any measuring and leaves the count of last values where it
// was.
int DualAfAssist::handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out,
                            AF_ASSIST_MD_OUTPUT_T* md)
{
    const zv::TraceSection trace("Dual_handlePD", dual::tracesWindows());
    if (!focus::admitsHandling(kLog, __func__, m_released, in, out)) {
        return zv::kFailure;
    }
    PD_EXTRACT_DATA_T& data = in.sExtract;
    m_lensRange = focus::LensRange::of(in);
    if (!requireConfiguration(__func__) ||
        !focus::acceptsWindow(in, data.pu2PDL && data.pu2PDR, m_layout, kLog) ||
        !focus::isCurrent(in, data.sPDBlk, out, m_planes, kLog)) {
        return zv::kFailure;
    }

    // Kept because the planes were sized by the block as delivered, while rotatePDBlk changes the
    // working copy. The release must use the original size.
    const PD_AREA_T sizedBy = data.sPDBlk;
    PD_AREA_T block = sizedBy;
    rotatePDBlk(block);
    if (m_tuning.KenrEn == 1) {
        handleWindow(in, block, out, md);
    } else {
        handleLegacy(in, block, out);
    }

    // Only these two: the position planes are the sparse engine's, and may hold anything.
    m_planes.release(data, sizedBy);
    // Moves on only once the window is finished: lastValues picks its slot by this count, so an
    // earlier step would scatter one window's values over two slots.
    gDPdDbgExifDataCnt++;
    return zv::kSuccess;
}

void DualAfAssist::handleWindow(const AF_ASSIST_INPUT_T& in, PD_AREA_T block,
                                AF_ASSIST_OUTPUT_T& out, AF_ASSIST_MD_OUTPUT_T* md)
{
    dual::Window window{in, block, chooseDirections(), {}, saturationLevel(dual::gainOf(in))};
    calSrchRng(block, in.i4CurLensPos, window.shifts.start, window.shifts.end);
    // The search range was computed for the calibration's orientation, but the planes lie as the
    // sensor delivered them. Searching them needs the mirrored range, and describe turns the
    // disparity's sign back.
    if (zv::mirrors(m_orientation)) {
        window.shifts = window.shifts.mirrored();
    }

    const auto measured = analysesDepth(block) ? measureRegions(window) : measureDirections(window);
    if (!measured) {
        // With nothing measured, the neutral result goes out unfiltered and the lens filter does
        // not age.
        out = zv::neutralOutput(in, eAF_ASSIST_TYPE_PD);
        return;
    }
    out = rate(in, block, *measured, kLog);
    filterFocusLensPos(&in, &out);
    LOGV(kLog, "[handleAFS][hv] pos %d conf %d pd %.3f sat %d peak %d \n", out.i4FocusDac,
         out.i4Confidence, out.f4Pd, out.i4SatPercent, out.i4PeakCnt);
    // Delivered after the filter, so the depth output is built from the smoothed result.
    if (analysesDepth(block)) {
        m_depth.deliver(out, md);
    }
}

bool DualAfAssist::analysesDepth(const PD_AREA_T& block) const
{
    return block.i4Type == eAF_ROI_TYPE_MULTI_DEPTH && m_tuning.subWindows.SubWinEn;
}

// Returns the first direction and how many to use. Offset modes 1 to 3 use a single one when two
// exist: PD_OFFSET_TYPE 1 gives {1, 1}, other values {0, 1}. Otherwise all of them are used, from
// 0.
dual::DirectionChoice DualAfAssist::chooseDirections() const
{
    const bool single = m_tuningData.i4PdOffsetMode >= 1 && m_tuningData.i4PdOffsetMode <= 3;
    if (!single || m_channels.DirNum < dual::kMaxDirections) {
        return {0, m_channels.DirNum};
    }
    return {PD_OFFSET_TYPE == 1 ? 1 : 0, 1};
}

int DualAfAssist::sampleBits() const
{
    return m_channels.separatePlanes() ? 16 : m_channels.pdFormats[0].bits;
}

// The level is fitted either to the format's bit depth alone or to the sample depth and the
// frame's gain. Both start from the same tuned level.
int DualAfAssist::saturationLevel(int gainQ10) const
{
    const int level = m_tuningData.i4SaturateLevel;
    return m_tuning.clipping.RjctClpPxlTHDFix == 1
               ? focus::levelAtDepth(level, m_channels.pdFormats[0].bits)
               : focus::levelAtGain(level, sampleBits(), gainQ10);
}

dual::Direction DualAfAssist::layOutDirection(const dual::Window& window, int index) const
{
    const PD_EXTRACT_DATA_T& data = window.in.sExtract;
    const PD_AREA_T first = m_channels.directionBlock(data.sPDBlk, 0);
    // Direction 1's samples follow direction 0's in the same buffers, so its start depends on
    // direction 0's size, not its own: a first block of 64 by 12 puts it at sample 768. Index 0
    // gives offset 0.
    const size_t offset = index * zv::area(first.i4W, first.i4H);
    const bool transposed = m_channels.dirTransposed[index] == 1;
    const DUAL_PD_FORMAT_T& format = m_channels.format(index);

    PD_AREA_T block = m_channels.directionBlock(data.sPDBlk, index);
    if (transposed) {
        std::swap(block.i4W, block.i4H);
    }
    // Binning along the phase: vertical for top/bottom data. It is at least 1 because
    // prepareDirection uses it as the upper bound of a clamp.
    const int factor = transposed ? format.binning_factor_y : format.binning_factor_x;
    return {m_channels.dirFmtIdx[index][0], transposed,          std::max(factor, 1), block,
            data.pu2PDL + offset,           data.pu2PDR + offset};
}

// Turns top/bottom planes in place, so it may run only once for a direction of a window; a second
// call would turn them again. The block must not be empty.
dual::Direction DualAfAssist::prepareDirection(const dual::Window& window, int index)
{
    dual::Direction direction = layOutDirection(window, index);
    PD_AREA_T& block = direction.block;
    if (direction.transposed) {
        const size_t samples = zv::area(block.i4W, block.i4H);
        const auto turned = zv::uninitialisedArray<uint16_t>(samples);
        for (uint16_t* plane : {direction.left, direction.right}) {
            // The block's sides are already swapped, so its height is the delivered width. Planes
            // delivered as 64 by 12 have a block 12 wide and 64 high here, and are read with a
            // stride of 64 and written with one of 12.
            transpose(plane, block.i4H, block.i4H, block.i4W, turned.get(), block.i4W, 0, 0);
            std::copy_n(turned.get(), samples, plane);
        }
    }

    // std::clamp needs its lower bound not to exceed the upper one, which is why hasSamples must
    // have ruled out a height of 0.
    m_tuning.DZFctr = m_channels.separatePlanes() ? 1 : std::clamp(m_tuning.DZFctr, 1, block.i4H);
    m_tuning.SmplFctr = std::clamp(m_tuning.SmplFctr, 1, direction.factor);
    // Rounded up so that leftover rows still form a sum: 50 rows by a factor of 4 make 13.
    m_window.SumRowNum = direction.rows = zv::divideUp(block.i4H, m_tuning.DZFctr);
    m_window.ItrpFctrX = direction.factor;

    countStrangePair(direction.left, direction.right, block, window.satLevel, &direction.saturated,
                     zv::into(direction.leftFlags), zv::into(direction.rightFlags));
    sumPDData(zv::into(direction.leftSums), direction.left, block);
    sumPDData(zv::into(direction.rightSums), direction.right, block);
    return direction;
}

void DualAfAssist::stretchDirection(dual::Direction& direction)
{
    const PD_AREA_T& block = direction.block;
    int rows = 0;
    // The sums are read as uint32_t, which C++ permits for int objects.
    interpPD(zv::into(direction.leftStretched), zv::into(direction.rightStretched), direction.width,
             rows, block.i4W, direction.rows, reinterpret_cast<uint32_t*>(direction.leftSums.get()),
             reinterpret_cast<uint32_t*>(direction.rightSums.get()));

    const DUAL_PD_FORMAT_T& format = m_channels.pdFormats[direction.formatIndex];
    LOGV(kLog,
         "[handleAFS] %c %d dt %d exp %d bx %d by %d x %d y %d w %d h %d t %d pl %p pr %p -> w %d "
         "h %d bx %d rn %d iw %d ih %d\n",
         direction.transposed ? 'v' : 'h', direction.formatIndex, format.data_type, format.exp_lvl,
         format.binning_factor_x, format.binning_factor_y, block.i4X, block.i4Y, block.i4W,
         block.i4H, block.i4Type, static_cast<void*>(direction.left),
         static_cast<void*>(direction.right), block.i4W, block.i4H, direction.factor,
         direction.rows, direction.width, rows);
}

// Looks at every chosen direction before the first is prepared, so a window is refused before any
// of its planes are turned.
bool DualAfAssist::hasSamples(const dual::Window& window) const
{
    for (int slot = 0; slot < window.directions.count; ++slot) {
        const PD_AREA_T block = layOutDirection(window, window.directions.first + slot).block;
        if (zv::area(block.i4W, block.i4H) == 0) {
            return false;
        }
    }
    return true;
}

// Correlates each direction separately but adds up the sums, so that one curve yields one
// disparity for the window. Gradients and saturation are also kept apart, for rate to weigh the
// directions against each other.
std::optional<dual::Measurement> DualAfAssist::measureDirections(const dual::Window& window)
{
    if (!hasSamples(window)) {
        return std::nullopt;
    }
    const auto [start, end] = window.shifts;
    const int gradientShift = m_channels.separatePlanes() ? dual::kWideGradientShift : 0;
    std::array<dual::DirectionEvidence, dual::kMaxDirections> evidence{};
    focus::CorrelationSums total(window.shifts);
    focus::CorrelationSums sums(window.shifts);
    int64_t weightedGradient = 0;

    for (int slot = 0; slot < window.directions.count; ++slot) {
        dual::Direction direction = prepareDirection(window, window.directions.first + slot);
        PD_AREA_T& block = direction.block;
        // Gradients are counted on summed rows, saturation on single samples: a block of 64 by 48
        // with 12 summed rows counts 768 and 3072. Entries go by slot, so a lone top/bottom
        // direction sits in entry 0.
        evidence[slot] = {0, block.i4W * direction.rows, direction.saturated,
                          block.i4W * block.i4H};
        calGrad(direction.leftSums.get(), direction.leftFlags.get(), block, evidence[slot].gradient,
                gradientShift);
        weightedGradient += int64_t{evidence[slot].gradient} * evidence[slot].gradientCount;
        stretchDirection(direction);

        focus::Match own; // the directions are rated together, from their pooled sums
        calPDStat(direction.leftStretched.get(), direction.rightStretched.get(),
                  m_window.strangePairs, direction.leftFlags.get(), direction.rightFlags.get(),
                  block, start, end, own.pd, own.shape.peak, own.shape.curvature, own.shape.range,
                  own.usedRatio, own.shape.peakCount, sums.count, sums.right, sums.rightSquares,
                  sums.left.data(), sums.leftSquares.data(), sums.products.data());
        total += sums;
    }
    if (total.count == 0) {
        return std::nullopt;
    }

    dual::Measurement measured = describe(window, total, focus::Precision::Double);
    measured.directions = evidence;
    // A mean weighted by sample count: gradient 100 over 300 samples and 200 over 100 give (30000
    // + 20000) / 400 = 125. An unused second entry adds zero to both sums.
    measured.gradient = static_cast<int>(
        weightedGradient / (int64_t{evidence[0].gradientCount} + evidence[1].gradientCount));
    return measured;
}

// Turns pooled sums into a measurement. topBottom describes the first direction only, which
// suffices because rate reads it only when a single direction was used.
dual::Measurement DualAfAssist::describe(const dual::Window& window,
                                         const focus::CorrelationSums& sums,
                                         focus::Precision precision) const
{
    const focus::ScoreCurve curve = focus::scoreCurve(sums, precision);
    const float pd = curve.disparity(focus::fitPeak);
    return {.pd = zv::mirrors(m_orientation) ? -pd : pd,
            .shape = focus::describeCurve(curve.scores, focus::bestIndex(curve.scores),
                                          m_tuning.CurvPntNum),
            .directionCount = window.directions.count,
            .topBottom = m_channels.dirTransposed[window.directions.first] != 0};
}

} // namespace NS3A
