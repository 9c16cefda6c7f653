// The sparse engine's steps in the request cycle, up to the run.
#include "vpu/vpu_af_assist.h"

#include "focus/clipping.h"
#include "sparse/axis.h"

#include <algorithm>

namespace NS3A {
namespace {

using sparse::Axis;
using vpu::kHandling;

// The countdown of raw dumps at the lens position that a tuning tool has asked for.
zv::Relaxed<int32_t> gVpuDumpTargetDac;
zv::Relaxed<int32_t> gVpuDumpCountdown;

bool isDumpDue(int target, int lens, int framesPerTarget)
{
    if (target == 0) {
        return true;
    }
    if (target != gVpuDumpTargetDac) {
        gVpuDumpTargetDac = target;
        gVpuDumpCountdown = framesPerTarget;
        return false;
    }
    const int left = gVpuDumpCountdown;
    if (lens != target || left < 1) {
        return false;
    }
    gVpuDumpCountdown = left - 1;
    return true;
}

bool isInOwnBuffer(const focus::Slot& slot)
{
    return slot.holds(slot.frame);
}

/// The samples that the processor reads; null for an empty slot.
void* samplesOf(const focus::Slot& slot)
{
    return isInOwnBuffer(slot) ? slot.buffer->va : slot.source;
}

} // namespace

vpu::Extraction VPUAfAssist::stageForProcessor(const PD_EXTRACT_INPUT_T& in)
{
    constexpr char kOperation[] = "extractAllAFS";

    const std::lock_guard lock(m_mutex);
    auto& [slot, otherSlot] = m_staging.slots;
    if (!in.pPDBuf) {
        LOGE_IN(vpuLog(), kOperation, "PD buffer is null");
        return vpu::Extraction::Failed;
    }
    if (!slot.buffer || !otherSlot.buffer) {
        LOGE_IN(vpuLog(), kOperation, "PD buffer for VPU is null (%d,%d)", !slot.buffer,
                !otherSlot.buffer);
        return vpu::Extraction::Failed;
    }
    if (pPDPos.empty()) {
        LOGE_IN(vpuLog(), kOperation, "PD px position is empty");
        return vpu::Extraction::Failed;
    }

    if (slot.holds(in.u4FrameNum)) {
        return vpu::Extraction::Offloaded; // blended or merged by the preprocessing
    }
    if (in.i4PDBufFd >= 1) {
        slot.mark(zv::kNoFrame, in.i4PDBufFd, in.pPDBuf);
        return vpu::Extraction::Offloaded;
    }
    std::copy_n(static_cast<const uint16_t*>(in.pPDBuf), slot.samples().size(),
                slot.samples().data());
    slot.mark(in.u4FrameNum);
    return slot.isEmpty() ? vpu::Extraction::OnCpu : vpu::Extraction::Offloaded;
}

void VPUAfAssist::noteWindow(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin)
{
    // Only the CPU can pick the textured cells of a touch window.
    if (zv::isTouch(in.sAfWin.i4Type) && m_tuning.DefaultPDAlgo != 0) {
        const auto section = vpuUnit().section(vpu::kExtractOnCpu);
        data = {};
        extractWindow(in, data, pdWin);
        return;
    }
    ScaleFocusWindowForBinning(in);
    noteBlock(in.sAfWin, pdWin, data);
}

bool VPUAfAssist::holdsBlock(const PD_AREA_T& block) const
{
    return zv::startsInside(block, m_layout) && canExtract(block, false);
}

std::optional<int> VPUAfAssist::startRequest(const vpu::Batch& batch)
{
    CheckAndGenPDRatioFullMap();
    if (!checkAndInitVPU()) {
        isVPUEnable = false;
        LOGD(vpuLog(), "checkAndInitVPU failed. %d %d 0x%04X", m_pPDBufInfo->lr.width,
             m_pPDBufInfo->lr.height, m_pPDBufInfo->format);
        giveUp(batch);
        return zv::kSuccess;
    }
    dumpFrame(batch.first().i4CurLensPos);
    return std::nullopt;
}

void VPUAfAssist::dumpFrame(int lens)
{
    const vpu::Unit& unit = vpuUnit();
    const std::optional<int> target = unit.dumpTarget();
    if (!target) {
        return;
    }
    const bool due = isDumpDue(*target, lens, unit.gVpuDumpCount);
    LOGD(unit.log, "DUMP isDump %d tarDac %d curDac %d", due, *target, lens);
    if (due) {
        unit.dump(zv::format("/data/vendor/pd/pd_raw_%06d_dac%03d_w%d_h%d.raw", ++i4VPUDumpIdx,
                             lens, i4VPURawW, i4VPURawH),
                  samplesOf(m_staging.slots.latest()),
                  zv::area(i4VPURawW, i4VPURawH) * sizeof(uint16_t));
    }
}

PD_ROI_INFO_T_ VPUAfAssist::roiOf(const vpu::Batch& batch, int index)
{
    const AF_ASSIST_INPUT_T& in = *batch.in[index];
    const PD_AREA_T& block = in.sExtract.sPDBlk;
    PD_AREA_T calibrated = block;
    rotatePDWin(calibrated);
    focus::ShiftRange shifts;
    calSrchRng(interpSlope(calibrated), in.i4CurLensPos, shifts.start, shifts.end);

    const Axis x = Axis::x(m_layout);
    const Axis y = Axis::y(m_layout);
    PD_ROI_INFO_T_ roi = roiFor({x.sampleAt(block.i4X), y.sampleAt(block.i4Y),
                                 block.i4W / x.density, block.i4H / y.density, block.i4Type},
                                shifts);
    roi.coring = getCoringThr(batch.first().i4ISO, m_tuning.GradCoringISO, zv::roiTypeOf(block));
    if (const int step = rowStep(block.i4Type, kHandling); step > 1) {
        roi.rowsTaken = y.samples();
        roi.rowsSkipped = (step - 1) * y.samples();
    }
    LOGV_AT(
        2, vpuLog(),
        "%2d  cal %4d %4d %3d %3d => raw %4d %4d %3d %3d  P:(%+2d,%+2d)->(%+2d,%+2d) M:%d dsmpl "
        "%2d,%2d dsY %2d co %d T %d",
        index, calibrated.i4X, calibrated.i4Y, calibrated.i4W, calibrated.i4H, roi.x, roi.y, roi.w,
        roi.h, shifts.start, shifts.end, roi.searchMin, roi.searchMax,
        zv::mirrors(vpuOrientation()), roi.rowsTaken, roi.rowsSkipped, roi.downscaleLR, roi.coring,
        roi.type);
    return roi;
}

VPU_PROC_INFO* VPUAfAssist::writeDescriptor(std::vector<PD_ROI_INFO_T_>& rois, unsigned int& bytes)
{
    return PreparePDInfo(rois, i4VPURawW, i4VPURawH / 2, m_layout.i4DensityX, PD_RAW_FMT_SPARSE,
                         m_pSettStaging.data(), &bytes, m_pBufSettIn->size,
                         reinterpret_cast<uint16_t*>(pPDPos.data()), std::span(pPDPos).size_bytes(),
                         &vUpsample1D, i4Upsample1DOffset, false, false);
}

void VPUAfAssist::completeDescriptor(VPU_PROC_INFO& info) const
{
    constexpr int kClusterReach = 3;
    constexpr int kSmoothedDensity = 16;

    const focus::ClippingTuning& clipping = m_tuning.clipping;
    const bool clustersOnly = clipping.RjctClpPxlEn == focus::ClippingTuning::kInterior;
    info.iPDFlags |= wire::kFlagSparse | vpu::flagIf(clustersOnly, wire::kFlagRejectClipDense) |
                     vpu::flagIf(clipping.RjctClpGradEn != 0, wire::kFlagRejectClipGradient) |
                     vpu::flagIf(m_layout.i4DensityX == kSmoothedDensity, wire::kFlagDensity16) |
                     vpu::flagIf(m_tuning.GradCoringEn != 0, wire::kFlagGradientCoring) |
                     vpu::flagIf(isPitchBinningEnable, wire::kFlagPitchBinning);
    info.geometry.lr.height = i4VPURawH; // the sparse program counts the rows of both planes
    info.clipClusterH = info.clipClusterV = clustersOnly ? kClusterReach : 0;
    info.saturationLevel = focus::levelAtDepth(m_tuningData.i4SaturateLevel, m_layout.i4RawBits);
    info.densityLR = m_layout.i4DensityX;
    info.blockColumns = Axis::x(m_layout).samples();
    info.blockRows = Axis::y(m_layout).samples() >> i4PitchBinShift;
}

VpuRequest* VPUAfAssist::requestForFrame(uint32_t& resultBytes)
{
    const focus::Slot& slot = m_staging.slots.latest();
    const int fd = isInOwnBuffer(slot) ? slot.buffer->fd : slot.sourceFd;
    LOGV_AT(1, vpuLog(), "%s %3d  iso %5d (%5d,%d)  fltStr %d  magic %8X",
            isInOwnBuffer(slot) ? "fd-mode1 : from tmlFlt      " : "fd-mode0 : from mgr directly",
            fd, m_staging.state.iso, m_tuning.temporal.TempFiltISO[0], m_tuning.temporal.TempFiltEn,
            m_staging.state.BlendLevel, slot.frame);

    VpuRequest* request = getVPURequest(pVPUProcInfo, fd, -1, &resultBytes);
    if (!request) {
        LOGE_IN(vpuLog(), kHandling, "Error : Can not get VpuRequest for ionFD %d", fd);
    }
    return request;
}

void VPUAfAssist::flushFrame()
{
    if (const focus::Slot& slot = m_staging.slots.latest(); isInOwnBuffer(slot)) {
        slot.buffer->flush(0);
    }
}

bool VPUAfAssist::extractForFallback(const vpu::Batch& batch, int index)
{
    PD_EXTRACT_DATA_T& data = batch.in[index]->sExtract;
    PD_EXTRACT_INPUT_T in{};
    in.u4FrameNum = zv::kNoFrame; // no slot may answer in place of the samples
    in.pPDBuf = samplesOf(m_staging.slots.latest());
    if (!in.pPDBuf) {
        LOGE_IN(vpuLog(), kHandling, "Unknown status to fallback to cpu (%d/%d)", index,
                batch.size());
        return false;
    }
    return extractWindow(in, data, &data.sPDBlk) == zv::kSuccess;
}

} // namespace NS3A
