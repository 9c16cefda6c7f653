#include "vpu/wire/descriptor.h"

#include "vpu/wire/bytes.h"
#include "vpu/wire/log.h"

#include <cstdio>
#include <numeric>
#include <utility>

namespace wire {
namespace {

bool isWordAligned(const void* address)
{
    return reinterpret_cast<uintptr_t>(address) % sizeof(uint32_t) == 0;
}

uint32_t checksumOf(std::span<const uint8_t> bytes)
{
    if (!isWordAligned(bytes.data())) {
        return 0;
    }
    const auto tail = bytes.last(bytes.size() % sizeof(uint32_t));
    uint32_t sum = std::accumulate(tail.begin(), tail.end(), 0U);
    for (size_t offset = 0; offset < bytes.size() - tail.size(); offset += sizeof(uint32_t)) {
        sum += load<uint32_t>(bytes, offset);
    }
    return sum;
}

/// Points the addresses in `info` and in the area entries at `image`. Returns where the image's
/// sections end, which lies beyond it when they do not fit.
size_t relocate(VPU_PROC_INFO& info, std::span<uint8_t> image)
{
    size_t cursor = kHeadBytes;
    // A negative count becomes one that no buffer holds.
    const auto take = [&]<class T>(std::type_identity<T>, uint32_t count) {
        return addressAt<T>(image.data(), std::exchange(cursor, cursor + count * sizeof(T)));
    };
    const auto takeBytes = [&](uint32_t count) {
        return count == 0 ? nullptr : take(std::type_identity<uint8_t>{}, count);
    };

    info.image = image.data();
    info.areaEntries = take(std::type_identity<AreaEntry>{}, info.areaCount);
    for (int i = 0; i < info.areaCount && cursor <= image.size(); ++i) {
        const size_t offset = kHeadBytes + i * sizeof(AreaEntry);
        auto area = load<AreaEntry>(image, offset);
        area.roiEntries = take(std::type_identity<RoiEntry>{}, area.nProcROI);
        area.queueEntries = take(std::type_identity<QueueEntry>{}, area.queueCount);
        store(image, offset, area);
    }
    info.flowData = takeBytes(info.flowBytes);
    info.tables = takeBytes(info.tableBytes);
    return cursor;
}

void printEntries(const AreaEntry& area)
{
    for (int i = 0; const RoiEntry& roi : area.rois()) {
        LOGD(kLog,
             "\t%d ROI[ds:lr%2d,tb%2d id:%2d pos:%3d qid: %d rid: %d size %3dx%3d flag 0x%X r%2d "
             "%2d slot: %3d] [%d,%d,%d,%d]\n",
             i++, roi.downscaleLR, roi.downscaleTB, roi.id, roi.x, roi.qid, roi.rid, roi.w,
             roi.rowsUsed, roi.flag, roi.searchMin, roi.searchMax, roi.slot, roi.gridColumns,
             roi.gridRows, roi.subWidth, roi.subRows);
    }
    for (int i = 0; const QueueEntry& queue : area.queues()) {
        LOGD(kLog, "\t%d ProcQueue[q: %d  ds: %d  posX: %d  sizeW: %d  flag: %X]\n", i++,
             queue.index, queue.downscaleLR, queue.x, queue.w, queue.flag);
    }
}

} // namespace

Geometry geometryOf(const PD_BUFFER_INFO& info)
{
    const auto direction = [](const PD_BUFFER_INFO::Direction& d) {
        return Geometry::Direction{static_cast<int32_t>(d.rawWidth),
                                   static_cast<int32_t>(d.rawHeight),
                                   static_cast<int32_t>(d.rawStride), static_cast<int32_t>(d.width),
                                   static_cast<int32_t>(d.height)};
    };
    Geometry geometry{};
    geometry.lr = direction(info.lr);
    geometry.tb = direction(info.tb);
    geometry.binningLR = info.lr.binning;
    geometry.binningTB = info.tb.binning;
    geometry.format = info.format;
    return geometry;
}

DescriptorCheck readDescriptor(std::span<uint8_t> image)
{
    if (const auto magic = load<uint32_t>(image); magic != kMagic) {
        return {DescriptorStatus::BadMagic, magic, kMagic};
    }
    auto info = load<VPU_PROC_INFO>(image, sizeof kMagic);
    if (info.checksum != 0 && (info.iPDFlags & kFlagChecksum) != 0) {
        const uint32_t stated = std::exchange(info.checksum, 0);
        store(image, sizeof kMagic, info);
        if (const uint32_t sum = checksumOf(image); sum != stated) {
            return {DescriptorStatus::BadChecksum, stated, sum};
        }
    }
    const size_t end = relocate(info, image);
    store(image, sizeof kMagic, info);
    if (end != info.nVPUProcBytes || end > image.size()) {
        return {DescriptorStatus::BadSize, info.nVPUProcBytes, static_cast<uint32_t>(end)};
    }
    return {.info = addressAt<VPU_PROC_INFO>(image.data(), sizeof kMagic)};
}

} // namespace wire

int CalPDInfoBytes(int, int n, int extra)
{
    const size_t count = wire::countOf(n);
    const size_t roiBytes = sizeof(wire::RoiEntry) + sizeof(wire::QueueEntry);
    const size_t areaBytes = sizeof(wire::AreaEntry) + count * roiBytes;
    return wire::sizeAsInt(wire::kHeadBytes + count * areaBytes + wire::countOf(extra));
}

unsigned int CalBufferCheckSum4Align(void* buffer, int length)
{
    return wire::checksumOf({static_cast<const uint8_t*>(buffer), wire::countOf(length)});
}

unsigned int CalBufferCheckSum4AlignTmp(void* buffer, int length)
{
    return CalBufferCheckSum4Align(buffer, length);
}

int UnpackVPUProcINFO2(void* buffer, unsigned int length, VPU_PROC_INFO** out)
{
    using enum wire::DescriptorStatus;
    const std::span image(static_cast<uint8_t*>(buffer), length);
    const wire::DescriptorCheck check = wire::readDescriptor(image);
    switch (check.status) {
    case Ok:
        *out = check.info;
        break;
    case BadMagic:
        std::printf("Error: Header is wrong. input(%X) != %X v2\n", check.stated, check.wanted);
        break;
    case BadChecksum:
        std::printf("Error: checkSum is wrong. CPU(%X) != VPU(%X)  %X %X\n", check.stated,
                    check.wanted, wire::load<VPU_PROC_INFO>(image, sizeof wire::kMagic).iPDFlags,
                    wire::kFlagChecksum);
        break;
    case BadSize:
        std::printf("Error: pProcVPU->nVPUProcBytes %d != nVPUProcBytes %d\n", check.stated,
                    check.wanted);
        break;
    }
    return static_cast<int>(check.status);
}

void CvtVPUProcINFO2ROIInfo(VPU_PROC_INFO* info, std::vector<PD_ROI_INFO_T_>& rois)
{
    rois.assign(std::min(wire::countOf(info->roiCount), wire::kMaxRois), {});
    for (const wire::AreaEntry& area : info->areas()) {
        for (const wire::RoiEntry& entry : area.rois()) {
            if (entry.id >= rois.size()) {
                continue;
            }
            PD_ROI_INFO_T_& roi = rois[entry.id];
            roi.x = entry.x;
            roi.y = area.y;
            roi.w = entry.w;
            roi.h = entry.rowsUsed;
            roi.gridColumns = entry.gridColumns;
            roi.gridRows = entry.gridRows;
            roi.searchMin = entry.searchMin;
            roi.searchMax = entry.searchMax;
        }
    }
}

void PrintVPUProcINFO(VPU_PROC_INFO* info, int level)
{
    using wire::kLog;
    if (!info) {
        __android_log_print(ANDROID_LOG_ERROR, kLog.tag,
                            "PrintVPUProcINFO Error: pProcVPU == NULL\n");
        return;
    }
    if (level < 1) {
        return;
    }
    LOGD_IF(level >= 2, kLog, "nQueueCount %d iPDFlags 0x%X\n", info->nQueueCount, info->iPDFlags);
    for (int i = 0; const wire::AreaEntry& area : info->areas()) {
        LOGD(kLog, "ProcInfo %2d : pos %d %d  size %d %d  nROI %d  nQueue %d  ds:%d,%d\n", i++,
             area.x, area.y, area.w, area.h, area.nProcROI, area.queueCount, area.rowsTaken,
             area.rowsSkipped);
        if (level >= 2) {
            wire::printEntries(area);
        }
    }
}
