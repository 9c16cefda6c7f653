// Has the processor unpack a frame's channels straight into the CPU engine's slots. Whatever goes
// wrong only costs time: the CPU then unpacks them.
#include "vpu/vpu_dual_af_assist.h"

#include "common/trace.h"
#include "vpu/wire/bytes.h"
#include "vpu/wire/unpack_request.h"

namespace NS3A {
namespace {

// Unpacks a frame's raw channels on the processor and answers false whenever the CPU has to do it
// instead. unpackRAW10_HW collects the planes and channels in a map of ports, then derives the
// channels' layout from it, because the strides are read from those ports. Under m_FrameMutex it
// adds the settings and result buffers, stores the request's head and runs it. runUnpacking judges
// the result by its version word and its counts, and success also needs the run itself to have
// ended well.
constexpr char kOperation[] = "unpackRAW10_HW";

// By direction, and then by exposure.
constexpr const char* kDirectionNames[] = {"LR", "TB"};
constexpr uint32_t kOutputPorts[] = {wire::kPortUnpackedLR, wire::kPortUnpackedTB};
constexpr uint32_t kChannelPorts[][dual::kMaxExposures] = {
    {wire::kPortNormalLR, wire::kPortShortLR}, {wire::kPortNormalTB, wire::kPortShortTB}};

void logBuffers(const zv::Log& log, int slotFormat, const PD_BUFFER_INFO& info)
{
    LOGD(log, "FMT %d => %d", slotFormat, info.format);
    const auto logDirection = [&](const char* name, const PD_BUFFER_INFO::Direction& size,
                                  const char* gap) {
        LOGD(log,
             "    Raw       %s w:%4d x h:%4d in %d bytes, buf  count: %d stride: %4d (%4d)%sbin: "
             "%2d",
             name, size.rawWidth, size.rawHeight, info.rawBytes, info.rawBuffers, size.rawStride,
             size.rawStride * info.rawBytes, gap, size.binning);
        LOGD(log, "    Unpacked  %s w:%4d x h:%4d in %d bytes, gain count: %d", name, size.width,
             size.height, info.unpackedBytes, info.planes);
    };
    logDirection("LR", info.lr, " ");
    logDirection("TB", info.tb, "  ");
}

bool allHaveDescriptors(const zv::Log& log, const std::map<uint32_t, VPUAfBase::BufInfo>& ports)
{
    for (const auto& [port, buffer] : ports) {
        // Zero is refused along with negative values. The search ends at the first bad port, so
        // those after it are not logged.
        const bool valid = buffer.fd >= 1;
        LOGV_AT(valid ? 2 : 1, log, "%s%2d : w:%5d h:%5d len:%7d fd: %4d",
                valid ? "" : "Invalid FD ", port, buffer.stride, buffer.height, buffer.length,
                buffer.fd);
        if (!valid) {
            return false;
        }
    }
    return true;
}

/// True when the request has run and left a result.
bool runToEnd(vpu::Unit& unit, VpuStream& stream, VpuRequest& request)
{
    const bool queued =
        unit.profiled(vpu::kRunUnpacking, [&] { return stream.runReq(&request, 1); });
    const zv::TraceSection trace("runReq", queued);
    // The || keeps waitReq from being called for a request that was not queued. The trace above
    // starts after queueing and so covers the wait and the fetching of the result.
    if (!queued ||
        !unit.profiled(vpu::kWaitForUnpacking, [&] { return stream.waitReq(&request); })) {
        LOGE_IN(unit.log, kOperation, "fail to enque");
        return false;
    }
    if (!unit.profiled(vpu::kUnpackingResult, [&] { return request.getResult(); })) {
        LOGE_IN(unit.log, kOperation, "fail to getResult");
        return false;
    }
    return true;
}

/// The samples of an output port; 0 for a direction that is not unpacked.
size_t samplesAt(const std::map<uint32_t, VPUAfBase::BufInfo>& ports, uint32_t port)
{
    // The length is in bytes: 4096 make 2048 samples. The port is looked up first because at()
    // throws for a missing key.
    return ports.contains(port) ? ports.at(port).length / sizeof(uint16_t) : 0;
}

/// A result that the processor overwrote after a failed run can pass for a version word. Its
/// counts then exceed the planes, and the planes are not this frame's.
bool countsFitPlanes(const zv::Log& log, const wire::UnpackResult& result,
                     const std::map<uint32_t, VPUAfBase::BufInfo>& ports)
{
    const size_t acrossSamples = samplesAt(ports, wire::kPortUnpackedLR);
    const size_t downSamples = samplesAt(ports, wire::kPortUnpackedTB);
    // The bound is inclusive, since a plane may be saturated throughout. A direction that is not
    // unpacked has 0 samples, so a count other than 0 for it is refused.
    if (result.saturatedLR <= acrossSamples && result.saturatedTB <= downSamples) {
        return true;
    }
    LOGE_IN(log, kOperation, "VPU result is out of range: saturated LR %u of %zu, TB %u of %zu",
            result.saturatedLR, acrossSamples, result.saturatedTB, downSamples);
    return false;
}

} // namespace

bool VPUDualAfAssist::unpackRAW10_HW(eAF_ASSIST_EXPOSURE_T /*expo*/, int satLevel,
                                     float satRatioThr, QUAD_PD_INPUT_T* quad,
                                     std::shared_ptr<ImgBuf> dir0Buf,
                                     std::shared_ptr<ImgBuf> dir1Buf, int frame)
{
    // These refusals come before a buffer is touched; the channels are indexed through quad
    // further on without another test.
    if (!isVPUPreUnpack || !offloads() || !quad) {
        return false;
    }
    const zv::TraceSection trace(kOperation);
    // Holds the planes until the method returns and thus past the run, as the ports carry only
    // descriptors and sizes. With one direction the second may be null, because only DirNum
    // outputs are looked at.
    const std::array outputs{std::move(dir0Buf), std::move(dir1Buf)};
    Ports ports;
    if (!addFramePorts(ports, quad, outputs)) {
        return false;
    }
    const std::optional<PD_BUFFER_INFO> channels = channelBufferInfo(ports);
    if (!channels) {
        return false;
    }

    // The settings staging, the settings and result buffers and the stream are also replaced or
    // used by other steps of the engine, so the lock is kept until the result has been read.
    const std::lock_guard lock(m_FrameMutex);
    // The two failures differ in cost: a processor that does not start turns offloading off
    // through requireStep, while a missing request buffer only loses this unpacking.
    if (!requireStep(checkAndInitVPU(), "checkAndInitVPU", kOperation) || !addRequestPorts(ports)) {
        return false;
    }
    // The level is narrowed to 16 bits, so it has to lie between 0 and 65535 to arrive unchanged.
    const wire::UnpackRequest head{.orientation = static_cast<uint32_t>(m_orientation),
                                   .geometry = wire::geometryOf(*channels),
                                   .saturationLevel = static_cast<uint16_t>(satLevel),
                                   .mergeThreshold = satRatioThr};
    // The head goes to the staging memory first and is then published with its exact size; both
    // must happen before the run.
    wire::store(m_pSettStaging, 0, head);
    publishSettings(sizeof head);
    if (vpuUnit().dumps()) {
        vpuUnit().dump(
            zv::format("/data/vendor/pd/pd_proc_pre_%06d_len%zu.raw", frame, sizeof head), &head,
            sizeof head);
    }
    // The request is not built if one of the ports lacks a valid descriptor.
    return allHaveDescriptors(vpuLog(), ports) && runUnpacking(ports);
}

bool VPUDualAfAssist::addFramePorts(Ports& ports, const QUAD_PD_INPUT_T* quad,
                                    std::span<const vpu::SharedBuffer> outputs) const
{
    const auto& types = m_channels.dirDataType;
    // The request has one format for both directions, which channelBufferInfo picks from the
    // first, so the two must agree. With a single direction the test compares it with itself and
    // passes.
    if (comesSummed(0) != comesSummed(m_channels.DirNum - 1)) {
        LOGV_AT(1, vpuLog(),
                "The combination of datatpye 0x%X and 0x%X is not supported yet. (dirNum:%d)",
                types[0][0], types[1][0], m_channels.DirNum);
        return false;
    }
    for (int exposure = 0; exposure < m_channels.nQPDExp; ++exposure) {
        for (int direction = 0; direction < m_channels.DirNum; ++direction) {
            // Output ports are added in the first round only, as the exposures of a direction
            // share one plane. The channel ports are added for each exposure.
            if ((exposure == 0 && !addOutputPort(ports, direction, outputs[direction])) ||
                !addChannelPort(ports, quad, direction, exposure)) {
                return false;
            }
        }
    }
    return true;
}

bool VPUDualAfAssist::addOutputPort(Ports& ports, int direction, const vpu::SharedBuffer& planes)
{
    if (!vpu::isValid(planes)) {
        LOGE_IN(vpuLog(), kOperation, "Invaild pPDUnpacked%s %d", kDirectionNames[direction],
                !planes);
        return false;
    }
    ports[kOutputPorts[direction]] = bufInfoOf(*planes);
    // Drops what the CPU's cache holds of the plane, so that old lines do not hide the samples the
    // processor is about to write.
    planes->invalid(0);
    return true;
}

bool VPUDualAfAssist::addChannelPort(Ports& ports, const QUAD_PD_INPUT_T* quad, int direction,
                                     int exposure) const
{
    const int index = m_channels.dirFmtIdx[direction][exposure];
    const QUAD_PD_INPUT_T& channel = quad[index];
    // A summed channel has two rows for each row of its format, so a height of 100 means 200 rows.
    const int rows = m_channels.pdFormats[index].height * (comesSummed(direction) ? 2 : 1);
    const int64_t bytes = int64_t{channel.i4Stride} * rows;
    // The product is formed in 64 bits and checked before the casts below, where a negative size
    // would turn into a huge one. A stride or height of zero fails here as well.
    if (channel.i4Fd < 1 || bytes < 1 || bytes > INT32_MAX) {
        LOGV_AT(1, vpuLog(), "Invalid %sExp%c %d FD %d", kDirectionNames[direction],
                exposure == 0 ? 'M' : 'S', index, channel.i4Fd);
        return false;
    }
    ports[kChannelPorts[direction][exposure]] = {static_cast<uint32_t>(channel.i4Stride),
                                                 static_cast<uint32_t>(rows),
                                                 static_cast<uint32_t>(bytes), channel.i4Fd};
    return true;
}

/// The layout of the channels as they come, where the base's is that of the slots.
std::optional<PD_BUFFER_INFO> VPUDualAfAssist::channelBufferInfo(const Ports& ports) const
{
    const PD_BUFFER_INFO& slots = *m_pPDBufInfo;
    // Only the two plane formats have a packed counterpart to choose from below.
    if (slots.format != PD_RAW_FMT_PLANES && slots.format != PD_RAW_FMT_PLANES_TWO_DIR) {
        LOGE_IN(vpuLog(), kOperation, "Unsupport fmt %d", slots.format);
        return std::nullopt;
    }
    const PD_RAW_PIXEL_FORMAT packed =
        slots.format == PD_RAW_FMT_PLANES ? PD_RAW_FMT_RAW10 : PD_RAW_FMT_RAW10_TWO_DIR;
    // Summed channels already come as 16-bit samples and keep the slots' format; the others arrive
    // packed as RAW10.
    const PD_RAW_PIXEL_FORMAT format = comesSummed(0) ? slots.format : packed;
    const auto strideOf = [&](uint32_t port) {
        // Strides are given in elements. A port of 4096 bytes per row yields 2048 for summed
        // samples and 4096 for packed data, which is counted in bytes; a missing port yields -1.
        const uint32_t elementBytes = comesSummed(0) ? sizeof(uint16_t) : 1;
        return ports.contains(port) ? static_cast<int>(ports.at(port).stride / elementBytes) : -1;
    };

    const wire::Geometry size = wire::geometryOf(slots);
    PD_BUFFER_INFO channels{};
    // The slots' planes are scaled back to the raw extent before the layout is computed,
    // left/right in rows and top/bottom in columns, the same axes as in describeBuffers.
    if (!CalPDBuferInfo(size.lr.width, size.binningLR * size.lr.height,
                        size.binningTB * size.tb.width, size.tb.height, size.binningLR,
                        size.binningTB, format, &channels, strideOf(wire::kPortNormalLR),
                        strideOf(wire::kPortNormalTB))) {
        LOGE_IN(vpuLog(), kOperation, "CalPDBuferInfo failed %d", format);
        return std::nullopt;
    }
    if (vpuLog().level() >= 3) {
        logBuffers(vpuLog(), slots.format, channels);
    }
    return channels;
}

bool VPUDualAfAssist::addRequestPorts(Ports& ports)
{
    if (!vpu::isValid(m_pBufSettIn)) {
        LOGE_IN(vpuLog(), kOperation, "the setting buffer is %s.",
                m_pBufSettIn ? "not valid" : "nullptr");
        return false;
    }
    // Enlarging comes before the port is recorded, because the port must carry the descriptor and
    // length of the buffer that is really used.
    if (m_pBufResCorrOut->size < wire::kUnpackResultBytes) {
        resizeResult("VPUDualAfAssist2335", wire::kUnpackResultBytes);
    }
    ports[wire::kPortSettings] = bufInfoOf(*m_pBufSettIn);
    ports[wire::kPortResult] = bufInfoOf(*m_pBufResCorrOut);
    return true;
}

bool VPUDualAfAssist::runUnpacking(const Ports& ports)
{
    vpu::Unit& unit = vpuUnit();
    const int queued = unit.profiled(vpu::kReadQueue, [] { return getQueueLen(kVisionQueue); });
    LOGV_AT(1, unit.log, "[unpackRAW10_HW] getQueueLen %d / %d", queued, vpu::kBusyQueue);
    // A queue that has reached kBusyQueue gets no request, and the CPU unpacks the frame rather
    // than waiting behind the others.
    VpuRequest* request = queued < vpu::kBusyQueue ? getVPURequest(ports) : nullptr;
    if (!request) {
        return false;
    }
    // Kept instead of returning at once: the result is read after a failed run too, so that the
    // error the processor left can be logged.
    const bool hasResult = runToEnd(unit, *m_pVpuStream, *request);

    // The processor wrote the result to memory, and the CPU must not read older bytes from its
    // cache.
    m_pBufResCorrOut->invalid(wire::kUnpackResultBytes);
    const std::span<const uint8_t> bytes = vpu::bytesOf(*m_pBufResCorrOut);
    const auto result = wire::load<wire::UnpackResult>(bytes);
    // A version of 0 marks a failure, and the same bytes then describe the error.
    if (result.version == 0) {
        LOGE_IN(unit.log, kOperation, "%s", wire::describeError(bytes).c_str());
        return false;
    }
    if (!countsFitPlanes(unit.log, result, ports)) {
        return false;
    }
    // Stored only after both checks, so the words of a failed result do not pass for a program
    // version.
    i4VPUElfVer = static_cast<int32_t>(result.version);
    LOGV_AT(2, unit.log, "satCount RL %d  TB %d", result.saturatedLR, result.saturatedTB);
    // A plausible result does not make up for a failed run: the planes count as unpacked only if
    // queueing, waiting and fetching succeeded too.
    return hasResult;
}

} // namespace NS3A
