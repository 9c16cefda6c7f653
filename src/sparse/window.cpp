// The road of one window, from its extracted planes to its result.
#include "sparse/af_assist.h"

#include "common/records.h"
#include "common/trace.h"
#include "focus/batch.h"
#include "focus/confidence.h"
#include "focus/window_check.h"
#include "sparse/debug_ring.h"
#include "sparse/settings.h"

namespace sparse {

/// A window's planes with their rows stretched to raw pixels and summed in groups.
struct SummedPlanes {
    zv::Array<uint32_t> left, right;
    zv::Array<uint16_t> leftClipMap, rightClipMap; ///< only when clipped samples are left out
};

/// What the steps of one window hand to each other.
struct Window {
    PD_AREA_T delivered; ///< as extraction left it, where the planes lie
    PD_AREA_T area;      ///< as the calibration saw it
    PD_AREA_T block;     ///< the same, but only as high as the rows that extraction kept
    Conversion conversion;
    focus::ShiftRange shifts;
    int satCount;
    float satRatio;
    int isMultiDepth;

    struct Buffers {
        zv::Array<uint16_t> leftClipMap, rightClipMap, gradientMap;
        SummedPlanes summed;
    } buffers;
};

} // namespace sparse

namespace NS3A {

using sparse::kLog;
using sparse::profiler;

int AfAssist::handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out, AF_ASSIST_MD_OUTPUT_T* md)
{
    const zv::TraceSection trace("handleAFS", sparse::tracesWindows());
    if (!focus::admitsHandling(kLog, __func__, m_released, in, out)) {
        return zv::kFailure;
    }
    PD_EXTRACT_DATA_T& data = in.sExtract;
    const bool hasPlanes = data.pu2PDL && data.pu2PDR && data.pu2PosL && data.pu2PosR;
    if (!requireConfiguration(__func__) || !focus::acceptsWindow(in, hasPlanes, m_layout, kLog) ||
        !focus::isCurrent(in, data.sPDWin, out, m_planes, kLog)) {
        return zv::kFailure;
    }

    {
        const zv::ProfiledSection section(profiler(), "handlePD", 12);
        const PD_AREA_T sizedBy = data.sPDWin;
        if (m_tuning.KenrEn == 1) {
            handleWindow(in, out, md);
        } else {
            handleLegacy(in, out);
        }
        m_planes.release(data, sizedBy);
        if (sparse::finishRecord(in.i4CurLensPos)) {
            return zv::kFailure; // how a tuning tool learns that its sweep is on file
        }
    }
    sparse::printProfile(false);
    gPdDbgExifDataCnt++;
    return zv::kSuccess;
}

void AfAssist::handleWindow(const AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out,
                            AF_ASSIST_MD_OUTPUT_T* md)
{
    sparse::Window window = prepareWindow(in);
    out = zv::neutralOutput(in, eAF_ASSIST_TYPE_PD);

    const float limit = focus::saturationLimit(m_tuningData);
    if (window.satRatio > limit) {
        out.i4SatPercent = zv::truncate(window.satRatio * 100);
        LOGV(kLog,
             "[handleAFS] cur.=%d, foc.=%d, conf=%d (satCnt=%d, satRatio=%.3f > Thr (%.3f)), "
             "Type = %d\n",
             in.i4CurLensPos, out.i4FocusDac, out.i4Confidence, window.satCount, window.satRatio,
             limit, window.block.i4Type);
    } else if (const sparse::Measurement measured = measure(in, window); measured.match.found()) {
        out = rate(in, measured, window.conversion);
        if (analysesDepth(window.block)) {
            out.i4PeakCnt = window.isMultiDepth;
            m_depth.reportWindow(zv::reoriented(window.delivered, planesTurn(), m_layout.i4RawWidth,
                                                m_layout.i4RawHeight));
            m_depth.deliver(out, md);
        }
        calFocusLensPosFIR(&in, window.conversion.slope, window.conversion.offset,
                           measured.match.pd, &out);
    }

    const zv::ProfiledSection section(profiler(), "delete buf", 60);
    window.buffers = {};
}

void AfAssist::compensateGain(PD_AREA_T& window, PD_AREA_T& block, unsigned short* right)
{
    const zv::ProfiledSection section(profiler(), "compPdRatio", 16);
    if (m_flow.isEnableFastPDRatio || m_flow.isSkipRotBuf) {
        CheckAndGenPDRatioFullMap();
    }
    compPdRatio(window, block, right);
}

sparse::Window AfAssist::prepareWindow(const AF_ASSIST_INPUT_T& in)
{
    const PD_EXTRACT_DATA_T& data = in.sExtract;
    sparse::Window window{};
    PD_AREA_T& block = window.block;
    window.delivered = window.area = block = data.sPDWin;
    compensateGain(window.area, block, data.pu2PDR);

    const auto whole = planeOf(data.pu2PDL, block);
    if (m_flow.isSkipRotBuf) {
        rotatePDWin(window.area);
        block = window.area;
    }
    m_lensRange = focus::LensRange::of(in);
    window.conversion = zv::profiled(profiler(), "interpSlope", 20,
                                     [&] { return conversionAt(block, in.i4CurLensPos); });

    const int blockRows = zv::divide(block.i4H, m_layout.i4PitchY);
    const int keptRows = zv::divideUp(blockRows, rowStep(block.i4Type, "handleAFS"));
    block.i4H = m_layout.i4DensityY * m_grid.PDNumPerPitchY * std::max(keptRows, 1);

    zv::profiled(profiler(), "calSrchRng", 24, [&] {
        calSrchRng(window.conversion.slope, in.i4CurLensPos, window.shifts.start,
                   window.shifts.end);
    });
    if (planesAreMirrored()) {
        window.shifts = window.shifts.mirrored();
    }

    // The block starts where the window does and is as wide, so it needs no planes of its own.
    const zv::ProfiledSection section(profiler(), "identClipPxl", 28);
    identClipPxl(data.pu2PDL, data.pu2PDR, block, window.satCount,
                 zv::into(window.buffers.leftClipMap), zv::into(window.buffers.rightClipMap));
    window.satRatio = zv::share(window.satCount, int64_t{whole.width} * whole.height);
    return window;
}

sparse::Measurement AfAssist::measure(const AF_ASSIST_INPUT_T& in, sparse::Window& window)
{
    PD_AREA_T& block = window.block;
    sparse::Measurement measured{{}, 0, window.satRatio, block.i4Type};
    if (planeOf(nullptr, block).width * m_window.ItrpFctrX <= window.shifts.span()) {
        return measured;
    }

    const int coring = getCoringThr(in.i4ISO, m_tuning.GradCoringISO, zv::roiTypeOf(block));
    zv::profiled(profiler(), "calGrad", 32, [&] {
        calGrad(in.sExtract.pu2PDL, window.buffers.leftClipMap.get(), block, m_tuning.GradCoringEn,
                coring, measured.gradient, zv::into(window.buffers.gradientMap));
    });

    // A touch window with little texture gets finer cells, to find what texture there is.
    int groupSize = m_tuning.DZFctr;
    if (zv::isTouch(block.i4Type) && measured.gradient <= m_tuning.confidence.GradThd[4]) {
        groupSize = std::max(groupSize / 2, 1);
    }
    sumPlanes(in.sExtract, window, groupSize);
    correlate(in, window, groupSize, measured);

    const auto& [pd, shape, usedRatio] = measured.match;
    LOGV(kLog,
         "[handleAFS] type=%d, pd=%.5f, r.=%.5f, r var.=%.5f, rng=%.5f, ClcltRt=%.3f, PeakCnt=%d, "
         "Thr=%d\n",
         block.i4Type, pd, shape.peak, shape.curvature, shape.range, usedRatio, shape.peakCount,
         coring);
    return measured;
}

void AfAssist::sumPlanes(const PD_EXTRACT_DATA_T& data, sparse::Window& window, int groupSize)
{
    // Stretching samples this far apart leaves corners that the correlation would lock on to.
    constexpr int kSmoothedDensity = 16;

    sparse::SummedPlanes& summed = window.buffers.summed;
    zv::Array<uint16_t> left, right;
    int width = 0;
    int height = 0;
    int leftToSum = groupSize; // the interpolation may sum a part of each group itself
    zv::profiled(profiler(), "interpPD", 36, [&] {
        interpPD(zv::into(left), zv::into(right), width, height, window.area, window.block,
                 data.pu2PDL, data.pu2PDR, data.pu2PosL, data.pu2PosR, &leftToSum);
    });
    zv::profiled(profiler(), "sumItrpData", 40, [&] {
        sumItrpData(zv::into(summed.left), left.get(), width, height, leftToSum);
        sumItrpData(zv::into(summed.right), right.get(), width, height, leftToSum);
    });

    if (m_window.RjctClpPxlFlag) {
        sumClipMaps(data, window, groupSize);
    } else if (m_layout.i4DensityX == kSmoothedDensity) {
        const zv::ProfiledSection section(profiler(), "applyGaussFilt", 44);
        applyGaussFilt(summed.left.get(), window.block);
        applyGaussFilt(summed.right.get(), window.block);
    }
}

void AfAssist::sumClipMaps(const PD_EXTRACT_DATA_T& data, sparse::Window& window, int groupSize)
{
    auto& buffers = window.buffers;
    zv::Array<uint16_t> left, right;
    int width = 0;
    int height = 0;
    zv::profiled(profiler(), "interpMap", 48, [&] {
        interpMap(zv::into(left), width, height, window.block, buffers.leftClipMap.get(),
                  data.pu2PosL);
        interpMap(zv::into(right), width, height, window.block, buffers.rightClipMap.get(),
                  data.pu2PosR);
    });
    const zv::ProfiledSection section(profiler(), "sumItrpMap", 52);
    sumItrpMap(zv::into(buffers.summed.leftClipMap), left.get(), width, height, groupSize);
    sumItrpMap(zv::into(buffers.summed.rightClipMap), right.get(), width, height, groupSize);
}

void AfAssist::correlate(const AF_ASSIST_INPUT_T& in, sparse::Window& window, int groupSize,
                         sparse::Measurement& measured)
{
    const auto& [left, right, leftMap, rightMap] = window.buffers.summed;
    const auto [start, end] = window.shifts;
    auto& [pd, shape, usedRatio] = measured.match;
    const bool masked = m_window.RjctClpPxlFlag;
    uint16_t* gradientMap = window.buffers.gradientMap.get();

    if (zv::isTouch(window.block.i4Type)) {
        const zv::ProfiledSection section(profiler(), "calPDRgn", masked ? 54 : 55);
        calPDRgn(left.get(), right.get(), masked, leftMap.get(), rightMap.get(), window.block,
                 start, end, gradientMap, groupSize, pd, shape.peak, shape.curvature, shape.range,
                 usedRatio, shape.peakCount, measured.gradient);
    } else if (analysesDepth(window.block)) {
        const auto [pdMax, pdMin] =
            focus::reachableDisparities(window.conversion.slope, in.i4CurLensPos, m_lensRange);
        // The regions are placed on the planes, so the block is given where those lie.
        PD_AREA_T laid = window.block;
        laid.i4X = window.delivered.i4X;
        laid.i4Y = window.delivered.i4Y;
        calPDMD(left.get(), right.get(), masked, leftMap.get(), rightMap.get(), laid, start, end,
                pdMax, pdMin, gradientMap, groupSize, in.i4ISO, pd, shape.peak, shape.curvature,
                shape.range, usedRatio, shape.peakCount, measured.gradient, window.isMultiDepth);
    } else {
        const zv::ProfiledSection section(profiler(), "calPD2D", masked ? 56 : 57);
        calPD2D(left.get(), right.get(), masked, leftMap.get(), rightMap.get(), window.block, start,
                end, pd, shape.peak, shape.curvature, shape.range, usedRatio, shape.peakCount);
    }
}

ePDWIN_ORIENTATION_T AfAssist::planesTurn() const
{
    return m_flow.isSkipRotBuf ? ePDWIN_ORIENTATION_NONE : m_orientation;
}

bool AfAssist::analysesDepth(const PD_AREA_T& block) const
{
    return block.i4Type == eAF_ROI_TYPE_MULTI_DEPTH && m_tuning.subWindows.SubWinEn;
}

} // namespace NS3A
