// The driver, its stream, and the buffers that every request carries.
#include "vpu/vpu_af_base.h"

#include "common/numeric.h"
#include "common/properties.h"
#include "common/trace.h"
#include "platform/device.h"
#include "vpu/unit.h"
#include "vpu/wire/log.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace NS3A {
namespace {

using wire::kLog;

constexpr char kDriverTag[] = "VpuStream";

// The numbers by which field logs know the buffers.
constexpr char kSettingsLabel[] = "211";
constexpr char kFirstRawLabel[] = "252";
constexpr char kSecondRawLabel[] = "273";
constexpr char kGainLabel[] = "286";

// Sized once for SIZE_QUEUE_ROI_INFO entries and rounded up to a multiple of 64, so 1000 bytes
// would become 1024.
size_t settingsBytes()
{
    constexpr int kSpareBytes = 128;
    constexpr int kAlignment = 64;
    return zv::alignUp(CalPDInfoBytes(kSpareBytes, SIZE_QUEUE_ROI_INFO, kSpareBytes), kAlignment);
}

// Returns the object even when the allocation fails; callers have to ask is_valid().
vpu::SharedBuffer makeBuffer(const std::string& user, size_t width, size_t height, size_t bytes,
                             bool cached)
{
    auto buffer = std::make_shared<ImgBuf>();
    buffer->create_buf(user, width, height, 1, bytes, cached);
    return buffer;
}

template <class Function>
bool lookUp(const zv::SharedLibrary& library, const char* name, Function*& entry)
{
    entry = library.find<Function>(name);
    if (!entry) {
        __android_log_print(ANDROID_LOG_ERROR, kDriverTag, "Cannot load symbol %s: %s\n", name,
                            zv::SharedLibrary::lastError());
    }
    return entry != nullptr;
}

// Gives a driver only with all three entry points resolved, so its users need not test them. The
// chain of lookups stops at the first missing symbol, which is then the one logged.
std::optional<vpu::VpuLibHandle> loadDriver()
{
    vpu::VpuLibHandle driver{{visdra::kLibrary, RTLD_LAZY}};
    if (!driver.library) {
        __android_log_print(ANDROID_LOG_ERROR, kDriverTag, "Check %s Fail\n", visdra::kLibrary);
    } else if (lookUp(driver.library, visdra::kCreateInstance, driver.createInstanceDLOpen) &&
               lookUp(driver.library, visdra::kDestroyInstance, driver.destroyInstanceDLOpen) &&
               lookUp(driver.library, visdra::kGetVersion, driver.getVPUVersionDLOpen)) {
        return driver;
    }
    LOGD(kLog, "vpu dlopen failed.");
    return std::nullopt;
}

} // namespace

// Out of line, so that an engine built on the library constructs the base with its values.
VPUAfBase::VPUAfBase() = default;

// The requests and the stream go first because the requests carry the buffers.
VPUAfBase::~VPUAfBase()
{
    releaseVPU();
    releaseION();
}

// The buffers are sized from the description that is about to be overwritten, and the requests
// carry them, so both are dropped first. The stream survives, but initION has to run again before
// checkAndInitVPU can succeed.
bool VPUAfBase::initPDInfo(int lrWidth, int lrHeight, int tbWidth, int tbHeight, int lrBin,
                           int tbBin, PD_RAW_PIXEL_FORMAT fmt, int lrMinStride, int tbMinStride)
{
    releaseION();
    releaseVPURequest();
    return CalPDBuferInfo(lrWidth, lrHeight, tbWidth, tbHeight, lrBin, tbBin, fmt,
                          m_pPDBufInfo.get(), lrMinStride, tbMinStride);
}

bool VPUAfBase::initION(const char* name, std::shared_ptr<ImgBuf> raw0,
                        std::shared_ptr<ImgBuf> raw1, bool allocate)
{
    const PD_BUFFER_INFO& info = *m_pPDBufInfo;
    const PD_BUFFER_INFO::Direction& lr = info.lr;
    const PD_BUFFER_INFO::Direction& tb = info.tb;
    // Just the left-right direction is required. A top-bottom direction of zero size is accepted
    // and adds nothing to the gain buffer.
    if (std::min({lr.rawWidth, lr.rawStride, lr.rawHeight, lr.width, lr.height}) == 0) {
        LOGE(kLog, "PD buffer info is empty, please call initPDInfo API before calling initION");
        return false;
    }
    const std::lock_guard lock(m_IONMutex);
    // Calls dropBuffers and not releaseION, which would lock m_IONMutex a second time.
    const auto fail = [this] {
        dropBuffers();
        return false;
    };
    const std::string user = name;
    dropBuffers();

    m_pBufSettIn = makeBuffer(user + kSettingsLabel, settingsBytes(), 1, 1, false);
    if (!m_pBufSettIn->is_valid()) {
        return fail();
    }
    // Ordinary memory as large as the settings buffer, zeroed; checkAndInitVPU refuses to go on
    // while it is empty.
    m_pSettStaging.assign(m_pBufSettIn->size, 0);

    if (!matchesRawSize(raw0) || !matchesRawSize(raw1)) {
        return false;
    }
    if (!addRawBuffer(m_vBufPDRaw, std::move(raw0), user + kFirstRawLabel, allocate) ||
        !addRawBuffer(m_vBufPDRaw2, std::move(raw1), user + kSecondRawLabel, allocate)) {
        return fail();
    }

    // One gain per unpacked sample of both directions: 400 * 300 and an empty second direction
    // make 120000 elements, or 240000 bytes at two bytes each. The casts keep the products out of
    // int range limits.
    const size_t gains = size_t{lr.width} * lr.height + size_t{tb.width} * tb.height;
    m_pBufGain = makeBuffer(user + kGainLabel, gains, 1, info.unpackedBytes, true);
    if (!m_pBufGain->is_valid()) {
        return fail();
    }
    // Just the object is created here, without memory. The later checks test the pointer, so it
    // must exist before initVPU.
    m_pBufResCorrOut = std::make_shared<ImgBuf>();
    LOGD(kLog, "Bytes: Sett %zu  PDBuf %d  Gain %zu ((%d*%d+%d*%d)*2,count:%d)  Res %zu",
         m_pBufSettIn->size, m_vBufPDRaw.empty() ? -1 : static_cast<int>(m_vBufPDRaw[0]->size),
         m_pBufGain->size, lr.width, lr.height, tb.width, tb.height, info.planes,
         m_pBufResCorrOut->size);
    return true;
}

// No buffer at all counts as a match, as addRawBuffer then decides whether to allocate one. A
// given buffer must have exactly the size of stride, not width: 300 rows of 512 samples at 2 bytes
// need 307200 bytes.
bool VPUAfBase::matchesRawSize(const vpu::SharedBuffer& given) const
{
    const PD_BUFFER_INFO& info = *m_pPDBufInfo;
    const size_t expected = size_t{info.lr.rawHeight} * info.lr.rawStride * info.rawBytes;
    if (given && given->size != expected) {
        LOGE_IN(kLog, "initION", "The size of input pd buffer are not matched (in: %zu, cur: %zu)",
                given->size, expected);
        return false;
    }
    return true;
}

bool VPUAfBase::addRawBuffer(std::vector<vpu::SharedBuffer>& list, vpu::SharedBuffer given,
                             const std::string& user, bool allocate)
{
    // Having no raw buffer is a valid outcome, so the list simply stays empty.
    if (!given && !allocate) {
        return true;
    }
    const PD_BUFFER_INFO& info = *m_pPDBufInfo;
    list.push_back(
        given ? std::move(given)
              : makeBuffer(user, info.lr.rawStride, info.lr.rawHeight, info.rawBytes, true));
    // This also clears a buffer that the caller handed in, so its frame data must be written after
    // initION.
    std::ranges::fill(vpu::bytesOf(*list.back()), 0);
    return list.back()->is_valid();
}

bool VPUAfBase::releaseION()
{
    const std::lock_guard lock(m_IONMutex);
    dropBuffers();
    return true;
}

// The caller must hold m_IONMutex. A buffer handed in from outside loses just this reference and
// lives on while others share it. The layout and the settings staging area are kept.
void VPUAfBase::dropBuffers()
{
    m_pBufSettIn.reset();
    m_vBufPDRaw.clear();
    m_vBufPDRaw2.clear();
    m_pBufGain.reset();
    m_pBufResCorrOut.reset();
}

// Needs initPDInfo and initION first. Any earlier stream is released, then the properties are
// read, since the algorithm's name is used both to create the stream and to find the algorithm in
// it.
bool VPUAfBase::initVPU()
{
    const bool lacksBuffers = !m_pBufResCorrOut || !m_pBufGain;
    const bool hasLayout = CheckPDBuferInfo(m_pPDBufInfo.get());
    if (lacksBuffers || !hasLayout) {
        LOGE(kLog, "ION resouces(%d) or key pd info(%d) are uninitialized.", lacksBuffers,
             hasLayout);
        return false;
    }
    releaseVPU();

    vpu::readProperty(VPU_PROPERTY("power.softlimit"), m_u4PowerSoftLimit);
    vpu::readProperty(VPU_PROPERTY("power.boost"), m_u4PowerBoost);
    m_strAlgoName = zv::textProperty(VPU_PROPERTY("algoname")).value_or(m_strAlgoName);
    vpu::readProperty(VPU_PROPERTY("log.enable"), m_i4LogLevel);

    // The library stays loaded across releaseVPU, so later calls reuse it; after a failed load the
    // next call tries again.
    if (!m_pVpuLib) {
        m_pVpuLib = loadDriver();
    }
    if (!m_pVpuLib) {
        return false;
    }
    m_pVpuStream = m_pVpuLib->createInstanceDLOpen(m_strAlgoName.c_str());
    if (!m_pVpuStream) {
        LOGE(kLog, "Fail to get vpu handle");
        return false;
    }
    m_pVpuAlgo = m_pVpuStream->getAlgo(m_strAlgoName.c_str());
    if (m_pVpuAlgo == 0) {
        LOGE(kLog, "Fail to get vpu algo handle (%s)", m_strAlgoName.c_str());
        // The member is nulled as the stream is disposed of. Otherwise checkAndInitVPU would take
        // the stream for a working one, and releaseVPU would destroy it again.
        std::exchange(m_pVpuStream, nullptr)->dispose();
        return false;
    }
    return true;
}

// Creates the stream on first need and afterwards just verifies the state, so repeated calls are
// cheap. False means that the processor cannot be used for now.
bool VPUAfBase::checkAndInitVPU()
{
    if (!CheckPDBuferInfo(m_pPDBufInfo.get())) {
        LOGE(kLog, "PD buffer info is empty.");
        return false;
    }
    if (!m_pVpuStream) {
        const zv::TraceSection trace("InitVPU");
        if (!initVPU()) {
            LOGE(kLog, "[Failback CPU] Fail to init VPU.");
            return false;
        }
    }
    // The raw lists are logged but not required, because initION may leave them empty. In the
    // message 1 stands for a missing buffer.
    if (!m_pBufSettIn || !m_pBufGain || !m_pBufResCorrOut) {
        LOGE(kLog, "VPU buffers are null.(%d %d %d %d %d)", !m_pBufSettIn, m_vBufPDRaw.empty(),
             m_vBufPDRaw2.empty(), !m_pBufGain, !m_pBufResCorrOut);
        return false;
    }
    if (m_pSettStaging.empty()) {
        LOGE(kLog, "VPU settinigs tmp buffers is null.(%p)",
             static_cast<void*>(m_pSettStaging.data()));
        return false;
    }
    return true;
}

// Requests are released while their stream still exists. The stream pointer is nulled in the same
// step, so a second call, such as the destructor's after destroyInstance, finds nothing left to
// destroy.
bool VPUAfBase::releaseVPU()
{
    releaseVPURequest();
    if (m_pVpuStream) {
        m_pVpuLib->destroyInstanceDLOpen(std::exchange(m_pVpuStream, nullptr));
    }
    m_pVpuAlgo = 0;
    return true;
}

// Returns -1 for an unknown type or when the counter cannot be opened or read.
int VPUAfBase::getQueueLen(int type)
{
    constexpr size_t kLongestCounter = 32;

    // Once other types are turned away here, the choice of path below can treat everything but the
    // vision queue as the inference queue.
    if (type != kVisionQueue && type != kInferenceQueue) {
        LOGE(kLog, "unknown type to query (%d)\n", type);
        return -1;
    }
    const char* counter = type == kVisionQueue ? "/sys/devices/platform/xeusys/queue/dsp_task_num"
                                               : "/sys/devices/platform/xeusys/queue/dla_task_num";
    const int fd = zv::device::open(counter, O_RDONLY);
    if (fd < 0) {
        LOGE(kLog, "open debugfs for get queue num fail(%d)\n", fd);
        return -1;
    }
    // One byte more than is ever read, and zeroed, so the text stays terminated even when all 32
    // characters arrive.
    char text[kLongestCounter + 1] = {};
    const ssize_t length = read(fd, text, kLongestCounter);
    zv::device::close(fd);
    if (length < 0) {
        LOGE(kLog, "read queue length fail(%zd)\n", length);
        return -1;
    }
    return zv::leadingInteger(text);
}

} // namespace NS3A
