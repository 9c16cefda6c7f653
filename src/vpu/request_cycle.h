// The way of a frame through the processor: describe, flush, check the queue, run, compute the
// CPU's windows, wait, decode; or fall back.
#pragma once

#include "vpu/offload.h"

#include "focus/window_check.h"
#include "vpu/batch.h"
#include "vpu/window_result.h"

#include <algorithm>

namespace vpu {

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::runCycle(const Batch& batch)
{
    // Whoever needs both mutexes must take them in this order, or two threads could each wait for
    // the other. They are held until the result is decoded, since the staging area, the descriptor
    // and the request are members that the next frame reuses.
    const std::lock_guard stagingLock(this->m_mutex);
    const std::lock_guard frameLock(m_FrameMutex);

    std::optional<Plan> plan = planRoads(batch);
    if (!plan) {
        return zv::kFailure;
    }
    // When all windows came with planes, no stream is opened and no descriptor is written. A
    // single window of another road sends the batch on through the cycle.
    if (std::ranges::count(plan->roads, Plan::Road::Cpu) == batch.size()) {
        return handleCpuWindows(batch, *plan);
    }
    // Any status ends the frame here, success included; only an empty result goes on to the
    // processor.
    if (const std::optional<int> status = engine().startRequest(batch)) {
        return *status;
    }
    listRois(batch, *plan);
    // No CPU window has been computed at this point, hence the false: the fallback must handle
    // those as well.
    if (!wire::canDescribe(plan->rois)) {
        return fallBack(batch, *plan, false);
    }
    if (!prepareDescriptor(*plan) || !fillHeader(*plan)) {
        return zv::kFailure;
    }
    if (vpuUnit().dumps()) {
        const uint32_t bytes = pVPUProcInfo->nVPUProcBytes;
        vpuUnit().dump(
            zv::format("/data/vendor/pd/pd_proc_%06d_len%d.raw", engine().dumpNumber(batch), bytes),
            m_pSettStaging.data(), bytes);
    }
    return runRequest(batch, *plan);
}

/// The door: nothing, with an error line, for a window that the CPU would refuse too.
template <class Derived, class Cpu>
std::optional<Plan> Offload<Derived, Cpu>::planRoads(const Batch& batch)
{
    Plan plan;
    plan.roads.reserve(batch.size());
    for (const AF_ASSIST_INPUT_T* in : batch.in) {
        const PD_EXTRACT_DATA_T& data = in->sExtract;
        const PD_AREA_T& block = data.sPDBlk;
        // One plane is enough for the CPU's road, whatever the block says. Only after that does an
        // empty block mean a refused window, which costs the batch nothing, whereas a sized block
        // that fails a test below fails the whole batch.
        if (data.pu2PDL || data.pu2PDR) {
            plan.roads.push_back(Plan::Road::Cpu);
        } else if (block.i4W == 0 && block.i4H == 0) {
            plan.roads.push_back(Plan::Road::None);
        } else if (!focus::acceptsWindow(*in, true, this->m_layout, vpuLog())) {
            return std::nullopt;
        } else if (!engine().holdsBlock(block)) {
            LOGE_IN(vpuLog(), kHandling, "PD block x:%d, y:%d, w:%d, h:%d is outside the PD plane",
                    block.i4X, block.i4Y, block.i4W, block.i4H);
            return std::nullopt;
        } else {
            plan.roads.push_back(Plan::Road::Processor);
        }
    }
    return plan;
}

template <class Derived, class Cpu>
void Offload<Derived, Cpu>::listRois(const Batch& batch, Plan& plan)
{
    // There is an entry for every window, also for those that the processor does not compute, so
    // that one index fits the roads, the entries and the records alike.
    plan.rois.assign(batch.size(), wire::kEmptyRoi);
    for (int i = 0; i < batch.size(); ++i) {
        if (plan.roads[i] == Plan::Road::Processor) {
            // The lens range is a single member for all windows, so it is set right before the
            // engine's step for each one. readResult sets it again, because by then it holds the
            // range of the last window.
            this->m_lensRange = focus::LensRange::of(*batch.in[i]);
            plan.rois[i] = engine().roiOf(batch, i);
            plan.disparities =
                std::max(plan.disparities, zv::saturate(wire::disparityCount(plan.rois[i])));
        }
    }
}

template <class Derived, class Cpu>
PD_ROI_INFO_T_ Offload<Derived, Cpu>::roiFor(const PD_AREA_T& area, focus::ShiftRange shifts) const
{
    const focus::Tuning& tuning = this->m_tuning;
    const focus::ShiftRange search = zv::mirrors(vpuOrientation()) ? shifts.mirrored() : shifts;
    const bool hasGrid = isNCCSumEnable && this->analysesDepth(area);
    // Without depth analysis the grid is 1 by 1, which is the window as a whole. DZFctr counts
    // only while KenrEn is exactly 1; otherwise the factor is 1.
    return {.x = area.i4X,
            .y = area.i4Y,
            .w = area.i4W,
            .h = area.i4H,
            .type = area.i4Type,
            .searchMin = search.start,
            .searchMax = search.end,
            .downscaleLR = tuning.KenrEn == 1 ? tuning.DZFctr : 1,
            .gridColumns = hasGrid ? tuning.subWindows.SubWinNumX : 1,
            .gridRows = hasGrid ? tuning.subWindows.SubWinNumY : 1};
}

/// Leaves pVPUProcInfo with all but the header fields that the engines fill.
template <class Derived, class Cpu>
bool Offload<Derived, Cpu>::prepareDescriptor(Plan& plan)
{
    constexpr int kTries = 3;

    const auto section = vpuUnit().section(kDescribe);
    pVPUProcInfo = nullptr;
    // With a buffer of 4096 bytes and 6000 needed, the first try enlarges it and the second one
    // writes the descriptor. The pointer is dropped after resizing, as it was obtained for the old
    // buffer. If the third try is still too small, the pointer stays null and the frame fails.
    for (int attempt = 0; attempt < kTries && !pVPUProcInfo; ++attempt) {
        unsigned int needed = 0;
        // Clears what an earlier frame or try left in the head, so that a field that nobody sets
        // reads as zero.
        std::fill_n(m_pSettStaging.begin(), wire::kHeadBytes, 0);
        pVPUProcInfo = engine().writeDescriptor(plan.rois, needed);
        if (m_pBufSettIn->size < needed) {
            LOGD(vpuLog(), "realloc setting buffers %zu < %d", m_pBufSettIn->size, needed);
            resizeSettings(Derived::kOffloadFamily.settingsUser, needed);
            pVPUProcInfo = nullptr;
        }
    }
    LOGV_AT(2, vpuLog(), "VPUProcBytes  %d / %zu\n",
            pVPUProcInfo ? static_cast<int>(pVPUProcInfo->nVPUProcBytes) : -1, m_pBufSettIn->size);

    if (!pVPUProcInfo) {
        LOGE_IN(vpuLog(), kHandling, "PreparePDInfo failed.");
        const PD_AREA_T plane = engine().processorPlane();
        for (int i = 0; const PD_ROI_INFO_T_& roi : plan.rois) {
            LOGD(vpuLog(), "%d %d %d %d %d / %dx%d", i++, roi.x, roi.y, roi.w, roi.h, plane.i4W,
                 plane.i4H);
        }
        return false;
    }
    // The loop compared the size that the writer asked for. This compares the size that the
    // descriptor itself states, which is the one runRequest publishes.
    if (const uint32_t bytes = pVPUProcInfo->nVPUProcBytes; bytes > m_pBufSettIn->size) {
        LOGE_IN(vpuLog(), kHandling, "The mem usage(%d) of PDInfo is larger then excepted(%zu).",
                bytes, m_pBufSettIn->size);
        LOGE_IN(vpuLog(), kHandling, "Error : procVPU memory out of range %d > max:%zu", bytes,
                m_pBufSettIn->size);
        return false;
    }
    PrintVPUProcINFO(pVPUProcInfo, vpuLog().level());
    return true;
}

template <class Derived, class Cpu>
bool Offload<Derived, Cpu>::fillHeader(const Plan& plan)
{
    // A search exactly as wide as the limit still passes. The test comes before the first header
    // field is written.
    if (plan.disparities > wire::kMaxDisparities) {
        LOGE_IN(vpuLog(), kHandling, "PD Search Range(%d) is larger then expected(%d)",
                plan.disparities, wire::kMaxDisparities);
        return false;
    }
    const focus::ClippingTuning& clipping = this->m_tuning.clipping;
    VPU_PROC_INFO& info = *pVPUProcInfo;
    info.geometry = wire::geometryOf(*m_pPDBufInfo);
    info.roiCount = static_cast<int>(plan.rois.size());
    info.disparities = plan.disparities;
    info.RjctClpPxlH = static_cast<uint16_t>(clipping.RjctClpPxlH);
    info.RjctClpPxlV = static_cast<uint16_t>(clipping.RjctClpPxlV);
    // Limited before narrowing: 70000 becomes 65535, where a bare cast would wrap it to 4464.
    info.GradDst = static_cast<uint16_t>(std::min<int>(this->m_tuning.GradDst, UINT16_MAX));

    // The counts are equal when every window has one slot. A difference means that some window was
    // divided, and the flags below announce that only together with the sums.
    const bool hasSubWindows = info.roiCount != info.slotTotal;
    if (hasSubWindows && !isNCCSumEnable) {
        LOGE_IN(vpuLog(), kHandling,
                "MutliDepth mode(or SubRng mode) should be enabled with NCCSum mode.");
    }
    info.iPDFlags = flagIf(isNCCSumEnable, wire::kFlagNccSums) |
                    flagIf(isNCCSumEnable && hasSubWindows, wire::kFlagSubWindows) |
                    flagIf(clipping.RjctClpPxlEn != 0, wire::kFlagRejectClip);

    engine().completeDescriptor(info);
    // Taken after completeDescriptor, so that it includes whatever that step leaves in
    // clipClusterV. With 4 there and 6 in RjctClpPxlV the result is 6.
    info.clipRows = std::max(info.clipClusterV, info.RjctClpPxlV);
    return true;
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::runRequest(const Batch& batch, Plan& plan)
{
    Unit& unit = vpuUnit();
    uint32_t resultBytes = 0;
    VpuRequest* request = engine().requestForFrame(resultBytes);
    if (!request) {
        return zv::kFailure;
    }
    if (!isValid(m_pBufSettIn) || !isValid(m_pBufResCorrOut)) {
        LOGE_IN(unit.log, kHandling, "Error : m_pBufSettIn or m_pBufResCorrOut is null (%d,%d)",
                m_pBufSettIn != nullptr, m_pBufResCorrOut != nullptr);
        return zv::kFailure;
    }
    // Settings and frame have to be in memory before the request starts, because the processor
    // reads them from the shared buffers and not from the CPU's cache.
    unit.profiled(kFlush, [this] {
        publishSettings(pVPUProcInfo->nVPUProcBytes);
        engine().flushFrame();
    });

    const int queued = unit.profiled(kReadQueue, [] { return getQueueLen(kVisionQueue); });
    LOGV_AT(1, unit.log, "getQueueLen %d / %d", queued, kBusyQueue);
    // With 2 tasks queued the request is tried; with 3 the comparison already fails and runReq is
    // not called. A request that cannot be started takes the same way to the CPU.
    if (!unit.profiled(kRun,
                       [&] { return queued < kBusyQueue && m_pVpuStream->runReq(request, 1); })) {
        return fallBack(batch, plan, false);
    }

    unit.profiled(kInvalidate, [&] { m_pBufResCorrOut->invalid(resultBytes); });
    // This uses the time in which the processor works. A failure is kept and not returned at once,
    // because the request must be waited for before the locks are released and its buffers are
    // used again.
    const int cpuStatus = handleCpuWindows(batch, plan);
    const int status = awaitRequest(batch, plan, *request);
    // The processor's failure comes first; the CPU windows' failure shows only when the
    // processor's part went well.
    return status != zv::kSuccess ? status : cpuStatus;
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::handleCpuWindows(const Batch& batch, const Plan& plan)
{
    const auto section = vpuUnit().section(kHandleOnCpu);
    int status = zv::kSuccess;
    // A failed window does not stop the loop, so the later windows still get their outputs.
    for (int i = 0; i < batch.size(); ++i) {
        if (plan.roads[i] == Plan::Road::Cpu &&
            Cpu::handleAFS(*batch.in[i], *batch.out[i], batch.md) != zv::kSuccess) {
            status = zv::kFailure;
        }
    }
    return status;
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::awaitRequest(const Batch& batch, Plan& plan, VpuRequest& request)
{
    const zv::Log& log = vpuLog();
    LOGV_AT(1, log, "waitReq start");
    // After a failed wait all outputs are neutral and the frame counts as handled, so handleKey
    // does not offer the key to the CPU.
    if (!vpuUnit().profiled(kWait, [&] { return m_pVpuStream->waitReq(&request); })) {
        fillNeutral(batch);
        LOGE_IN(log, kHandling, "fail to waitReq");
        return zv::kSuccess;
    }
    const bool hasResult = request.getResult();
    if (hasResult) {
        LOGV_AT(2, log, "Got result !!!\n");
    } else {
        LOGE_IN(log, kHandling, "fail to getResult\n");
        releaseVPURequest(); // it may lack a buffer, and would then fail every frame that reuses it
    }
    LOGV_AT(1, log, "waitReq end (%d)", hasResult);
    // runRequest has computed the CPU windows before it waits, hence the true. For a batch with
    // the roads Cpu and Processor, the fallback then passes over the first window and extracts and
    // handles only the second.
    return hasResult ? readResult(batch, plan) : fallBack(batch, plan, true);
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::readResult(const Batch& batch, Plan& plan)
{
    const auto section = vpuUnit().section(kPostProcess);
    VPU_RESULT_INFO result;
    // The result is read against the descriptor and the entries that this very request was made
    // from, so neither may change between publishing and decoding.
    if (!wire::decodeResult(bytesOf(*m_pBufResCorrOut), *pVPUProcInfo, plan.rois, result,
                            vpuLog().level())) {
        LOGE_IN(vpuLog(), kHandling, "Decode PD result failed.");
        releaseVPURequest(); // as for a missing result
        fillNeutral(batch);
        return Derived::kOffloadFamily.statusAfterBadResult;
    }
    engine().logDecoded(result);
    i4VPUElfVer = static_cast<int32_t>(result.main.trailer->version);

    for (int i = 0; i < batch.size(); ++i) {
        // These outputs were written while the processor ran, and the neutral output below would
        // erase them. A window of the road None keeps the neutral output, and one of the
        // processor's starts from it before conclude fills it in.
        if (plan.roads[i] == Plan::Road::Cpu) {
            logCpuWindow(vpuLog(), "Skip", batch, i);
            continue;
        }
        *batch.out[i] = zv::neutralOutput(*batch.in[i], eAF_ASSIST_TYPE_PD);
        if (plan.roads[i] == Plan::Road::Processor) {
            this->m_lensRange = focus::LensRange::of(*batch.in[i]);
            engine().conclude(batch, {result, i, plan.rois[i], this->m_tuning.CurvPntNum,
                                      zv::mirrors(vpuOrientation())});
        }
    }
    return zv::kSuccess;
}

/// Stops at the first window that fails. No window is computed twice: the lens filter would take it
/// for two frames.
template <class Derived, class Cpu>
int Offload<Derived, Cpu>::fallBack(const Batch& batch, const Plan& plan, bool cpuWindowsAreDone)
{
    Unit& unit = vpuUnit();
    LOGV_AT(1, unit.log, "VPU is busy, failback to SW PDAF.");
    AF_ASSIST_MD_OUTPUT_T* md = Derived::kOffloadFamily.fallbackReportsDepth ? batch.md : nullptr;
    for (int i = 0; i < batch.size(); ++i) {
        // Only a block noted for the processor needs this step, since the CPU's windows brought
        // their planes along. If it fails, the window is not handled at all.
        const auto extract = [&] { return engine().extractForFallback(batch, i); };
        const auto handle = [&] { return Cpu::handleAFS(*batch.in[i], *batch.out[i], md); };
        const Plan::Road road = plan.roads[i];
        if (road == Plan::Road::Cpu && cpuWindowsAreDone) {
            continue;
        }
        // A refused window has no planes, which handling reports.
        if ((road == Plan::Road::Processor && !unit.profiled(kExtractOnCpu, extract)) ||
            unit.profiled(kHandleOnCpu, handle) != zv::kSuccess) {
            return zv::kFailure;
        }
    }
    if (unit.log.level() < 0) {
        unit.printProfile(false);
    }
    return zv::kSuccess;
}

} // namespace vpu
