// The dual engine's steps in the request cycle, up to the run.
#include "vpu/vpu_dual_af_assist.h"

#include "focus/clipping.h"

#include <algorithm>

namespace NS3A {

using vpu::kHandling;

// Brings a frame's focus windows from the staging slots to a request that the processor can run.
// Extraction first settles whether the slots hold the frame and otherwise marks them, so that
// stale planes are not taken for it. startRequest then checks the gain map, the processor and each
// direction's slot. roiOf, writeDescriptor and completeDescriptor describe the windows, while
// requestForFrame and flushFrame work on the planes themselves. Those steps reach the planes
// through framePlanes and rely on startRequest having found them, because some dereference the
// result without a test.
vpu::Extraction VPUDualAfAssist::stageForProcessor(const PD_EXTRACT_INPUT_T& in)
{
    const std::lock_guard lock(m_mutex);
    // Only the first direction's slot is asked for the frame number here; startRequest later looks
    // at the slot of each direction.
    if (m_staging.slots[0].latest().holds(in.u4FrameNum)) {
        return vpu::Extraction::Offloaded;
    }
    // No channels came with this frame, and an earlier one must not stand in for it.
    for (auto& [filling, handled] : m_staging.slots) {
        filling.mark(zv::kNoFrame);
        handled.mark(zv::kNoFrame);
    }
    // With pPDBuf set the CPU extracts the window. Without it the window still counts as
    // offloaded, although the slots were just marked, and startRequest then refuses the run for a
    // direction that framePlanes reports as null.
    return in.pPDBuf ? vpu::Extraction::OnCpu : vpu::Extraction::Offloaded;
}

void VPUDualAfAssist::noteWindow(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin)
{
    noteBlock(in.sAfWin, pdWin, data);
}

PD_AREA_T VPUDualAfAssist::processorPlane() const
{
    // The same extent that holdsBlock tests against, so a block that passes there lies within this
    // area.
    return {0, 0, m_geometry.pdWidth, m_geometry.pdHeight, 0};
}

bool VPUDualAfAssist::holdsBlock(const PD_AREA_T& block) const
{
    return zv::liesInside(block, m_geometry.pdWidth, m_geometry.pdHeight);
}

/// Null unless the direction's channel has arrived.
vpu::SharedBuffer VPUDualAfAssist::framePlanes(int direction) const
{
    // Null stands for two cases, a slot without a buffer and a slot that has one but counts as
    // empty. Callers need a single test, and startRequest looks at the buffer itself to tell the
    // two apart.
    const focus::Slot& slot = m_staging.slots[direction].latest();
    return slot.isEmpty() ? nullptr : slot.buffer;
}

// An empty optional lets the request go on; a value is the code it ends with.
std::optional<int> VPUDualAfAssist::startRequest(const vpu::Batch& batch)
{
    // The || stops at the first failure, so the processor is not initialised when there is no gain
    // map. A failed step also clears isVPUEnable through requireStep.
    if (!requireStep(CheckAndGenPDRatioFullMap(), "CheckAndGenPDRatioFullMap", kHandling) ||
        !requireStep(checkAndInitVPU(), "checkAndInitVPU", kHandling)) {
        return zv::kFailure;
    }
    for (int direction = 0; direction < m_channels.DirNum; ++direction) {
        if (!framePlanes(direction)) {
            // A channel that stays away costs its frame alone.
            isVPUEnable = m_staging.slots[direction].latest().buffer != nullptr;
            LOGE_IN(vpuLog(), kHandling,
                    "PD buffer for VPU is empty (0:%zu,1:%zu,cpu isnull:%d,%d,dirnum:%d)",
                    m_vBufPDRaw.size(), m_vBufPDRaw2.size(), !framePlanes(0), !framePlanes(1),
                    m_channels.DirNum);
            return zv::kFailure;
        }
    }
    // Must follow the loop above, since dumpFrame dereferences the planes of each direction.
    dumpFrame(batch.first());
    return std::nullopt;
}

void VPUDualAfAssist::dumpFrame(const AF_ASSIST_INPUT_T& in) const
{
    const vpu::Unit& unit = vpuUnit();
    // An unset target ends the dump. The target's value is only logged and is not compared with
    // the current lens position here.
    const std::optional<int> target = unit.dumpTarget();
    if (!target) {
        return;
    }
    LOGD(unit.log, "DUMP isDump %d tarDac %d curDac %d", 1, *target, in.i4CurLensPos);
    for (int direction = 0; direction < m_channels.DirNum; ++direction) {
        const vpu::SharedBuffer planes = framePlanes(direction);
        unit.dump(zv::format("/data/vendor/pd/pd_raw_%06d_dac%03d_w%zu_h%zu_u16_%s.raw",
                             in.u4FrameNum, in.i4CurLensPos, planes->w, planes->h,
                             direction == 0 ? "LR" : "TB"),
                  planes->va, planes->size);
    }
}

int VPUDualAfAssist::dumpNumber(const vpu::Batch& batch)
{
    return static_cast<int>(batch.first().u4FrameNum);
}

PD_ROI_INFO_T_ VPUDualAfAssist::roiOf(const vpu::Batch& batch, int index)
{
    const AF_ASSIST_INPUT_T& in = *batch.in[index];
    // A copy is rotated, because the search range is looked up for the rotated block while roiFor
    // gets the block as it was delivered.
    PD_AREA_T calibrated = in.sExtract.sPDBlk;
    rotatePDBlk(calibrated);
    focus::ShiftRange shifts;
    calSrchRng(calibrated, in.i4CurLensPos, shifts.start, shifts.end);

    PD_ROI_INFO_T_ roi = roiFor(in.sExtract.sPDBlk, shifts);
    // roiFor leaves the common factor in downscaleLR, so the top/bottom factor has to be taken
    // before the next line may overwrite it. With a factor of 4 and only left/right summed, TB
    // becomes 4 and LR 1; in the other order both would be 1.
    roi.downscaleTB = comesSummed(1) ? 1 : roi.downscaleLR;
    roi.downscaleLR = comesSummed(0) ? 1 : roi.downscaleLR;
    roi.flag = wire::kRoiLeftRight | wire::kRoiTopBottom;
    LOGV_AT(
        2, vpuLog(),
        "%2d  cal %4d %4d %3d %3d => raw %4d %4d %3d %3d  P:(%+2d,%+2d)->(%+2d,%+2d) M:%d dsmpl "
        "%2d,%2d ds %2d %2d co %d T %d lens %d %.4f",
        index, calibrated.i4X, calibrated.i4Y, calibrated.i4W, calibrated.i4H, roi.x, roi.y, roi.w,
        roi.h, shifts.start, shifts.end, roi.searchMin, roi.searchMax,
        zv::mirrors(vpuOrientation()), roi.rowsTaken, roi.rowsSkipped, roi.downscaleLR,
        roi.downscaleTB, roi.coring, roi.type, in.i4CurLensPos, interpSlope(calibrated, 0));
    return roi;
}

VPU_PROC_INFO* VPUDualAfAssist::writeDescriptor(std::vector<PD_ROI_INFO_T_>& rois,
                                                unsigned int& bytes)
{
    // The staging memory is passed with the size of m_pBufSettIn, so it must be at least as large
    // as that buffer.
    return PreparePDInfo(rois, m_geometry.pdWidth, m_geometry.pdHeight,
                         m_channels.format(0).binning_factor_x, PD_RAW_FMT_RAW10,
                         m_pSettStaging.data(), &bytes, m_pBufSettIn->size, nullptr, 0, nullptr, 0,
                         false, false);
}

void VPUDualAfAssist::completeDescriptor(VPU_PROC_INFO& info) const
{
    // The program's buffer for top/bottom rows.
    constexpr int kColumnsPerDownscale = 40;
    constexpr int kMostColumns = 80;
    constexpr int kRows = 64;
    // Of summed samples the program keeps the upper bits.
    constexpr int kSummedBits = 16 - wire::Geometry::kSummedRows;
    constexpr int kHighestLevel = 255;

    // Set before the next line, which derives the extra result flags from iPDFlags.
    info.iPDFlags |= wire::kFlagDual;
    info.extraFlags = GetExtraResultFlags(info.iPDFlags, info.geometry.format);
    info.geometry.optionLR = comesSummed(0) ? wire::Geometry::kSummedRows : 0;
    info.geometry.optionTB = comesSummed(1) ? wire::Geometry::kSummedRows : 0;

    // A downscale of 1 gives 40 columns and 2 gives 80; a downscale of 3 would give 120 and is
    // held to 80 below.
    const int columns = kColumnsPerDownscale * static_cast<uint16_t>(info.iMinROIDownscaleX);
    LOGV_AT(2, vpuLog(), "iPDRawBufWidthTB %d / %d  iMinROIDownscaleX %d\n", columns, kMostColumns,
            info.iMinROIDownscaleX);
    info.iPDRawBufWidthTB = std::min(columns, kMostColumns);
    info.rawBufHeightTB = kRows;

    // For summed samples the tuning's level is capped before it is converted, so 300 counts as
    // 255. Otherwise the level goes uncapped to the bit depth of the first format.
    const int level = m_tuningData.i4SaturateLevel;
    info.saturationLevel = comesSummed(0)
                               ? focus::levelAtDepth(std::min(level, kHighestLevel), kSummedBits)
                               : focus::levelAtDepth(level, m_channels.format(0).bits);
    info.densityLR = m_channels.format(0).binning_factor_x;
    // With one direction the index is 0, so the density comes from the format that exists.
    info.densityTB = m_channels.format(m_channels.DirNum - 1).binning_factor_y;
}

VpuRequest* VPUDualAfAssist::requestForFrame(uint32_t& resultBytes)
{
    const vpu::SharedBuffer across = framePlanes(0);
    // Null when the sensor has one direction, hence the -1 in the message below; the left/right
    // planes must be there.
    const vpu::SharedBuffer down = framePlanes(1);
    VpuRequest* request = getVPURequest(pVPUProcInfo, across, down, &resultBytes);
    if (!request) {
        LOGE_IN(vpuLog(), kHandling, "Error : Can not get VpuRequest for ionFD LR:%d, TB:%d",
                across->fd, down ? down->fd : -1);
    }
    return request;
}

/// The CPU may have unpacked the frame, through its cache.
void VPUDualAfAssist::flushFrame()
{
    for (int direction = 0; direction < m_channels.DirNum; ++direction) {
        framePlanes(direction)->flush(0);
    }
}

bool VPUDualAfAssist::extractForFallback(const vpu::Batch& batch, int index)
{
    PD_EXTRACT_DATA_T& data = batch.in[index]->sExtract;
    // The block is read from the same structure that takes the extracted data, so the window's own
    // input carries the result on.
    return extractFromSlots(m_staging.slots[0].latest().frame, data.sPDBlk, data);
}

} // namespace NS3A
