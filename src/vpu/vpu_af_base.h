// What an offloading engine holds of the vision processor: the driver with its stream, the ION
// buffers of a request, and the request that was used last. The engines decide when to use them.
//
// Locks are taken in one order: the CPU engine's, m_FrameMutex, m_IONMutex, ImgBuf's. The engines
// hold m_FrameMutex around every operation here.
#pragma once

#include "common/files.h"
#include "common/img_buf.h"
#include "platform/visdra.h"
#include "vpu/wire/descriptor.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vpu {

using SharedBuffer = std::shared_ptr<NS3A::ImgBuf>;

inline bool isValid(const SharedBuffer& buffer)
{
    return buffer && buffer->is_valid();
}

inline std::span<uint8_t> bytesOf(const NS3A::ImgBuf& buffer)
{
    return {buffer.as<uint8_t>(), buffer.size};
}

struct VpuLibHandle {
    zv::SharedLibrary library;
    visdra::CreateInstance* createInstanceDLOpen = nullptr;
    visdra::DestroyInstance* destroyInstanceDLOpen = nullptr;
    visdra::GetVersion* getVPUVersionDLOpen = nullptr;
};

struct VpuReqItem {
    VpuRequest* request;
    uint32_t stamp;                          ///< the request counter at its last use
    std::map<uint32_t, int32_t> descriptors; ///< of the attached buffers, by port
};

} // namespace vpu

namespace NS3A {

class ZORVANE_API VPUAfBase {
public:
    /// The buffer on one port of a request.
    struct BufInfo {
        uint32_t stride; ///< bytes per row
        uint32_t height; ///< rows
        uint32_t length; ///< bytes
        int32_t fd;
    };

    /// The accelerators, as getQueueLen knows them.
    enum QueueType : int { kVisionQueue = 8, kInferenceQueue = 16 };

    VPUAfBase();
    VPUAfBase(const VPUAfBase&) = delete;
    VPUAfBase& operator=(const VPUAfBase&) = delete;
    ~VPUAfBase();

    /// Drops buffers and requests, and takes a new layout; the arguments are CalPDBuferInfo's.
    bool initPDInfo(int lrWidth, int lrHeight, int tbWidth, int tbHeight, int lrBin, int tbBin,
                    PD_RAW_PIXEL_FORMAT fmt, int lrMinStride, int tbMinStride);

    /// Makes the buffers of that layout. A raw buffer that is not given is made only on `allocate`.
    bool initION(const char* name, std::shared_ptr<ImgBuf> raw0, std::shared_ptr<ImgBuf> raw1,
                 bool allocate);
    bool releaseION();

    /// Opens a new stream. The driver is loaded by the first call, and stays.
    bool initVPU();
    /// True when all is there for a request; opens a stream if there is none.
    bool checkAndInitVPU();
    bool releaseVPU();

    // A request belongs to the cache, and lasts until one with other buffers is asked for. The
    // forms with a descriptor make room for its result, whose size goes to `resBytes`.

    VpuRequest* getVPURequest(VPU_PROC_INFO* proc, int fd0, int fd1, uint32_t* resBytes);
    VpuRequest* getVPURequest(VPU_PROC_INFO* proc, std::shared_ptr<ImgBuf> raw0,
                              std::shared_ptr<ImgBuf> raw1, uint32_t* resBytes);
    VpuRequest* getVPURequest(const std::map<uint32_t, std::shared_ptr<ImgBuf>>& ports);
    VpuRequest* getVPURequest(const std::map<uint32_t, BufInfo>& ports);

    void checkBufResCorrSize(VPU_PROC_INFO* proc, uint32_t* resBytes);
    bool eraseOldestVpuReq();
    bool releaseVPURequest();

    /// The tasks that wait at an accelerator; -1 when that cannot be told.
    static int getQueueLen(int type);

protected:
    ZORVANE_LOCAL static BufInfo bufInfoOf(const ImgBuf& buffer);

    // Both drop the cached request, which carries the old buffer.
    ZORVANE_LOCAL void resizeSettings(const std::string& user, size_t bytes);
    ZORVANE_LOCAL size_t resizeResult(const std::string& user, size_t bytes);

    /// Copies the start of the staging area to the processor, and wipes the last result's stamp.
    ZORVANE_LOCAL void publishSettings(size_t bytes);

    std::vector<uint8_t> m_pSettStaging; ///< the descriptor is built here, in cached memory
    vpu::SharedBuffer m_pBufSettIn;
    std::vector<vpu::SharedBuffer> m_vBufPDRaw;
    std::vector<vpu::SharedBuffer> m_vBufPDRaw2;
    vpu::SharedBuffer m_pBufGain;
    vpu::SharedBuffer m_pBufResCorrOut; ///< without memory until a request needs it

    std::optional<vpu::VpuLibHandle> m_pVpuLib;
    VpuStream* m_pVpuStream = nullptr;
    uint64_t m_pVpuAlgo = 0;

    uint32_t m_u4PowerBoost = 50;
    uint32_t m_u4PowerSoftLimit = 50;
    uint32_t m_u4OppStep = 9;
    std::string m_strAlgoName = visdra::kPdAlgorithm;
    const std::unique_ptr<PD_BUFFER_INFO> m_pPDBufInfo = std::make_unique<PD_BUFFER_INFO>();

    std::mutex m_FrameMutex;
    std::mutex m_IONMutex; ///< guards the set of buffers

    uint32_t m_u4ReqCounter = 0;
    std::map<uint64_t, vpu::VpuReqItem> m_mapVpuReq; ///< by a key made of the descriptors
    int32_t m_i4LogLevel = 0;

private:
    ZORVANE_LOCAL void dropBuffers();
    ZORVANE_LOCAL bool matchesRawSize(const vpu::SharedBuffer& given) const;
    ZORVANE_LOCAL bool addRawBuffer(std::vector<vpu::SharedBuffer>& list, vpu::SharedBuffer given,
                                    const std::string& user, bool allocate);
    ZORVANE_LOCAL bool acceptsRequest(int secondFd);
    ZORVANE_LOCAL VpuRequest* cachedRequest(uint64_t key, const std::map<uint32_t, BufInfo>& ports,
                                            uint8_t oppStep);
};

} // namespace NS3A
