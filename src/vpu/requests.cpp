// Requests. Attaching buffers costs the driver a mapping each, so a request is kept for as long as
// the same buffers come again.
#include "common/numeric.h"
#include "vpu/vpu_af_base.h"
#include "vpu/wire/log.h"
#include "vpu/wire/result.h"

#include <algorithm>
#include <cstdlib>

namespace NS3A {
namespace {

using wire::kLog;
using Ports = std::map<uint32_t, VPUAfBase::BufInfo>;

uint64_t signExtended(uint32_t word)
{
    return static_cast<uint64_t>(int64_t{static_cast<int32_t>(word)});
}

uint64_t keyOf(int fd0, int fd1)
{
    constexpr int kSecondShift = 16;
    return signExtended(static_cast<uint32_t>(std::max(fd1, 0)) << kSecondShift |
                        static_cast<uint32_t>(fd0));
}

uint64_t keyOf(const Ports& ports)
{
    constexpr uint32_t kShiftPerPort = 4;
    uint64_t product = 1;
    uint64_t mixture = ~uint64_t{0};
    for (const auto& [port, buffer] : ports) {
        product *= std::max(buffer.fd, 1);
        mixture ^= signExtended(static_cast<uint32_t>(buffer.fd) << (kShiftPerPort * port % 32));
    }
    return product ^ mixture;
}

bool carries(const vpu::VpuReqItem& item, const Ports& ports)
{
    return std::ranges::equal(item.descriptors, ports, [](const auto& kept, const auto& wanted) {
        return kept.first == wanted.first && kept.second == wanted.second.fd;
    });
}

VPUAfBase::BufInfo rowsIn(int fd, uint32_t stride, uint32_t height)
{
    return {stride, height, stride * height, fd};
}

bool attach(VpuRequest& request, uint32_t port, const VPUAfBase::BufInfo& buffer)
{
    VPU_BUFFER_DESC description{};
    description.planeCount = 1;
    description.planes[0] = {buffer.fd, 0, buffer.stride, buffer.length};
    description.width = buffer.stride;
    description.height = buffer.height;
    description.port = port;
    return request.addBuffer(&description);
}

} // namespace

VPUAfBase::BufInfo VPUAfBase::bufInfoOf(const ImgBuf& buffer)
{
    return {static_cast<uint32_t>(zv::divide(buffer.size, buffer.h)),
            static_cast<uint32_t>(buffer.h), static_cast<uint32_t>(buffer.size), buffer.fd};
}

bool VPUAfBase::acceptsRequest(int secondFd)
{
    if (!m_pVpuStream || m_pVpuAlgo == 0 || !m_pBufSettIn || !m_pBufGain || !m_pBufResCorrOut ||
        !CheckPDBuferInfo(m_pPDBufInfo.get())) {
        return false;
    }
    if (secondFd >= 0 && m_pPDBufInfo->rawBuffers < 2) {
        LOGE_IN(kLog, "getVPURequest",
                "The PD raw count(%d) stored in the PD buffer info is not matched with "
                "getVPURequest input ionFD1(%d)",
                m_pPDBufInfo->rawBuffers, secondFd);
        return false;
    }
    return true;
}

VpuRequest* VPUAfBase::getVPURequest(VPU_PROC_INFO* proc, int fd0, int fd1, uint32_t* resBytes)
{
    if (fd0 < 0 || !acceptsRequest(fd1)) {
        return nullptr;
    }
    checkBufResCorrSize(proc, resBytes);

    const PD_BUFFER_INFO& info = *m_pPDBufInfo;
    const auto raw = [&info](int fd) {
        return rowsIn(fd, info.rawBytes * info.lr.rawStride, info.lr.rawHeight);
    };
    Ports ports{{wire::kPortSettings, bufInfoOf(*m_pBufSettIn)},
                {wire::kPortRaw, raw(fd0)},
                {wire::kPortGain, rowsIn(m_pBufGain->fd, info.unpackedBytes * info.lr.width,
                                         info.planes * info.lr.height)},
                {wire::kPortResult, bufInfoOf(*m_pBufResCorrOut)}};
    if (fd1 >= 0) {
        ports[wire::kPortRaw2] = raw(fd1);
    }
    return cachedRequest(keyOf(fd0, fd1), ports, VPU_POWER_PARAM::kAnyOppStep);
}

VpuRequest* VPUAfBase::getVPURequest(VPU_PROC_INFO* proc, std::shared_ptr<ImgBuf> raw0,
                                     std::shared_ptr<ImgBuf> raw1, uint32_t* resBytes)
{
    if (!vpu::isValid(raw0) || !acceptsRequest(vpu::isValid(raw1) ? raw1->fd : -1)) {
        return nullptr;
    }
    checkBufResCorrSize(proc, resBytes);

    std::map<uint32_t, vpu::SharedBuffer> ports{{wire::kPortSettings, m_pBufSettIn},
                                                {wire::kPortRaw, std::move(raw0)},
                                                {wire::kPortGain, m_pBufGain},
                                                {wire::kPortResult, m_pBufResCorrOut}};
    if (vpu::isValid(raw1)) {
        ports[wire::kPortRaw2] = std::move(raw1);
    }
    return getVPURequest(ports);
}

VpuRequest* VPUAfBase::getVPURequest(const std::map<uint32_t, std::shared_ptr<ImgBuf>>& ports)
{
    Ports described;
    for (const auto& [port, buffer] : ports) {
        if (!buffer) {
            return nullptr;
        }
        const BufInfo& info = described[port] = bufInfoOf(*buffer);
        LOGD_IF(m_i4LogLevel >= 2, kLog, "PORT %d: fd:%d,w:%d,h:%d,len:%d,valid:%d", port, info.fd,
                info.stride, info.height, info.length, buffer->is_valid());
    }
    return getVPURequest(described);
}

VpuRequest* VPUAfBase::getVPURequest(const std::map<uint32_t, BufInfo>& ports)
{
    const auto lacksBuffer = [](const auto& port) { return port.second.fd < 0; };
    if (!m_pVpuStream || std::ranges::any_of(ports, lacksBuffer)) {
        return nullptr;
    }
    return cachedRequest(keyOf(ports), ports, static_cast<uint8_t>(m_u4OppStep));
}

VpuRequest* VPUAfBase::cachedRequest(uint64_t key, const Ports& ports, uint8_t oppStep)
{
    // Different descriptors can make the same key, and the request would read another frame.
    if (const auto kept = m_mapVpuReq.find(key);
        kept != m_mapVpuReq.end() && !carries(kept->second, ports)) {
        releaseVPURequest();
    }
    if (!m_mapVpuReq.contains(key)) {
        VpuRequest* fresh = m_pVpuStream->acquire(m_pVpuAlgo, 0);
        if (!fresh) {
            return nullptr;
        }
        // A request without one of its buffers would run on what that port held before, or on
        // nothing, and it would be kept for every frame that brings the same buffers.
        for (const auto& [port, buffer] : ports) {
            if (!attach(*fresh, port, buffer)) {
                LOGE_IN(kLog, "getVPURequest", "fail to add the buffer of port %u (fd %d)", port,
                        buffer.fd);
                m_pVpuStream->release(fresh);
                return nullptr;
            }
        }
        eraseOldestVpuReq();
        vpu::VpuReqItem& entry = m_mapVpuReq[key];
        entry.request = fresh;
        for (const auto& [port, buffer] : ports) {
            entry.descriptors[port] = buffer.fd;
        }
    }
    vpu::VpuReqItem& item = m_mapVpuReq[key];
    item.stamp = m_u4ReqCounter++;

    const VPU_POWER_PARAM power{.opp_step = oppStep,
                                .boost = static_cast<uint8_t>(m_u4PowerBoost),
                                .softLimit = m_u4PowerSoftLimit};
    if (!item.request->setProperty(&power)) {
        LOGD(kLog, "Fail to set reqeuset's opp_step (%d,boost%d,sl%d)", oppStep, m_u4PowerBoost,
             m_u4PowerSoftLimit);
    }
    return item.request;
}

bool VPUAfBase::eraseOldestVpuReq()
{
    const auto age = [this](const auto& entry) {
        return std::abs(int64_t{static_cast<int32_t>(m_u4ReqCounter - entry.second.stamp)});
    };
    const auto oldest = std::ranges::max_element(m_mapVpuReq, {}, age);
    if (m_pVpuStream && oldest != m_mapVpuReq.end() && age(*oldest) > 0) {
        m_pVpuStream->release(oldest->second.request);
        m_mapVpuReq.erase(oldest);
    }
    return true;
}

bool VPUAfBase::releaseVPURequest()
{
    for (const auto& [key, item] : m_mapVpuReq) {
        m_pVpuStream->release(item.request); // no request outlives its stream
    }
    m_mapVpuReq.clear();
    m_u4ReqCounter = 0;
    return true;
}

void VPUAfBase::checkBufResCorrSize(VPU_PROC_INFO* proc, uint32_t* resBytes)
{
    constexpr size_t kSlackBytes = 1024;

    const wire::ResultBytes bytes = wire::resultBytes(*proc);
    if (resBytes) {
        *resBytes = bytes.total() <= INT32_MAX ? static_cast<uint32_t>(bytes.total()) : 0;
    }
    if (!m_pBufResCorrOut ||
        (m_pBufResCorrOut->is_valid() && m_pBufResCorrOut->size >= bytes.total())) {
        return;
    }
    const size_t before = m_pBufResCorrOut->size;
    const size_t created = resizeResult("VPUAfAssist480", bytes.total() + kSlackBytes);
    LOGD(kLog,
         "proc:%d res_total:%zu (%zu=>%zu==%zu) (main:%d ext(ncc_sum):%.2f/%d "
         "roi%d,slot%d,subx%d)\n",
         proc->nVPUProcBytes, bytes.total(), before, m_pBufResCorrOut->size, created, bytes.main,
         zv::share(bytes.ncc, proc->slotTotal), bytes.ncc, proc->roiCount, proc->slotTotal,
         proc->maxGridColumns);
}

void VPUAfBase::resizeSettings(const std::string& user, size_t bytes)
{
    releaseVPURequest();
    m_pBufSettIn->create_buf(user, bytes, 1, 1, 1, false);
    m_pSettStaging.assign(std::max(bytes, wire::kHeadBytes), 0);
}

size_t VPUAfBase::resizeResult(const std::string& user, size_t bytes)
{
    releaseVPURequest();
    return m_pBufResCorrOut->create_buf(user, bytes, 1, 1, 1, true);
}

void VPUAfBase::publishSettings(size_t bytes)
{
    std::copy_n(m_pSettStaging.data(), bytes, m_pBufSettIn->as<uint8_t>());
    if (m_pBufResCorrOut->is_valid()) {
        std::fill_n(m_pBufResCorrOut->as<uint8_t>(), wire::kResultStampBytes, 0);
        m_pBufResCorrOut->flush(wire::kResultStampBytes);
    }
}

} // namespace NS3A
