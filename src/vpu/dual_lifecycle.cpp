// The offloading dual engine from construction to release, and what the processor must know of a
// sensor mode.
#include "vpu/vpu_dual_af_assist.h"

#include "focus/raw10.h"
#include "vpu/offload_impl.h"
#include "vpu/wire/ratio_map.h"

// Creates, configures and releases the offloading dual engine, and forwards its shared entry
// points to the Offload template instantiated here. For a sensor mode the CPU engine is configured
// first. The processor's side follows in a fixed order: format check, buffer description, memory,
// restart, gain buffer. If one of these steps fails, isVPUEnable ends up false and the work is
// left to the CPU. The gain map is filled later, when a request first needs it. m_FrameMutex
// covers both the setup and the release of the processor's buffers, so neither runs while an
// unpacking holds it.
template class vpu::Offload<NS3A::VPUDualAfAssist, NS3A::DualAfAssist>;

namespace NS3A {
namespace {

constexpr char kOperation[] = "setPDBlockInfo";

// A factor of 1 is refused just as 3 or 32 is.
constexpr bool canUpsample(int binning)
{
    return binning == 2 || binning == 4 || binning == 8 || binning == 16;
}

} // namespace

VPUDualAfAssist* VPUDualAfAssist::getInstance(int sensorDev)
{
    return offloadingInstance(sensorDev);
}

VPUDualAfAssist::VPUDualAfAssist(ext_ESensorDev_T sensorDev)
    : Offload(sensorDev, "[contruct VPU Dual PD] pd:PD_ALGO_REVISION vpupd:VPU_PD_ALGO_REVISION")
{}

VPUDualAfAssist::~VPUDualAfAssist()
{
    shutDownProcessor("[decontruct VPU Dual PD]");
}

void VPUDualAfAssist::destroyInstance()
{
    LOGV_AT(1, vpuLog(), "[destroyInstance VPU Dual PD +]\n");
    {
        // The processor is released before the memory it works on. The braces end the lock before
        // the base class is destroyed, so it is not held across that call.
        const std::lock_guard lock(m_FrameMutex);
        releaseVPU();
        releaseION();
    }
    DualAfAssist::destroyInstance();
    LOGV_AT(1, vpuLog(), "[destroyInstance VPU Dual PD -]\n");
}

int VPUDualAfAssist::initAfAssist(PD_INIT_T& init, PD_CONFIG_T* config)
{
    // unpackRAW10_HW tests this switch before anything else and leaves the frame to the CPU when
    // it is off.
    vpu::readProperty(VPU_PROPERTY("pre.unpack.enable"), isVPUPreUnpack);
    const int result = initOffload(init, config);

    const vpu::Unit& unit = vpuUnit();
    LOGD(unit.log,
         "[initAfAssist VPU Dual PD] pd:21303066 vpudpd:21234001 header:0x%X (%d) en:%d log:%d "
         "dump:%d sum:%d skip:%d raw:%d b:%d,%d\n",
         wire::kMagic, i4VPUElfVer, isVPUEnable, unit.log.level(), unit.gVpuDumpCount.get(),
         isNCCSumEnable, isVPUSkip, isVPUPreUnpack, m_u4PowerBoost, m_u4PowerSoftLimit);
    // The outcome of initOffload does not decide whether the grid is dumped; it is handed to the
    // caller unchanged.
    if (unit.dumps()) {
        const focus::RatioGrid& grid = m_calibration.ratioGrid;
        unit.dumpRatios(
            zv::format("/data/vendor/pd/pd_ratio_w%d_h%d_f32.raw", grid.gridX, grid.gridY), grid);
    }
    return result;
}

int VPUDualAfAssist::handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out,
                               AF_ASSIST_MD_OUTPUT_T* /*md*/)
{
    return handleOne(in, out);
}

int VPUDualAfAssist::setPDBlockInfo(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity)
{
    const zv::TraceSection trace(kOperation);
    // Copied before the base call, which may change the geometry. The copy serves only the log
    // line that shows the old size beside the new one.
    const dual::Geometry before = m_geometry;
    const int result = DualAfAssist::setPDBlockInfo(config, capacity);
    // Decided anew for each configuration, so a step that failed in an earlier mode does not keep
    // the engine off. The && leaves the processor untouched when offloading is not wanted.
    isVPUEnable = wantsOffload() && configureProcessor(before);
    return announceOffload(result, capacity);
}

bool VPUDualAfAssist::configureProcessor(const dual::Geometry& before)
{
    if (!checkVPUCompatibility()) {
        LOGE_IN(vpuLog(), kOperation, "[Failback CPU] VPU compatibility check failed.");
        return false;
    }
    // The compatibility check above only reads the channel formats and needs no lock. From here on
    // buffers are described and replaced, which must not overlap an unpacking that uses them under
    // the same mutex.
    const std::lock_guard lock(m_FrameMutex);
    if (!describeBuffers()) {
        return false;
    }
    const PD_BUFFER_INFO& info = *m_pPDBufInfo;
    const auto describe = [](const PD_BUFFER_INFO::Direction& size) {
        return zv::format("rw:%d rs:%d rh:%d uw:%d uh:%d bin:%d", size.rawWidth, size.rawStride,
                          size.rawHeight, size.width, size.height, size.binning);
    };
    LOGD(vpuLog(),
         "[setPDBlockInfo] LR %s, TB %s, byte:r%d u%d, fmt:%d, pd size w:%d h:%d old(%d,%d)  "
         "searchRange %d\n",
         describe(info.lr).c_str(), describe(info.tb).c_str(), info.rawBytes, info.unpackedBytes,
         info.format, m_geometry.pdWidth, m_geometry.pdHeight, before.pdWidth, before.pdHeight,
         wire::kMaxDisparities);

    // The trace is declared inside the condition, so it ends with this if statement and does not
    // cover the restart below.
    if (const zv::TraceSection trace("InitION"); !initION(kOffloadFamily.tag, {}, {}, false)) {
        LOGE_IN(vpuLog(), kOperation, "[Failback CPU] Fail to init ion");
        return false;
    }
    restartProcessor();
    // Without a gain buffer CheckAndGenPDRatioFullMap would fail each request, so the mode is
    // given to the CPU at once.
    if (!m_pBufGain) {
        LOGE_IN(vpuLog(), kOperation, "[Failback CPU] Gain buffer's pointer is null");
        return false;
    }
    return true;
}

/// The processor reads the CPU engine's slots, of which only the first keeps its rows' padding.
bool VPUDualAfAssist::describeBuffers()
{
    const bool both = m_channels.DirNum == dual::kMaxDirections;
    const DUAL_PD_FORMAT_T& across = m_channels.format(0);
    // With a single direction a default format takes the place of the second, as format(1) would
    // not describe a real channel.
    const DUAL_PD_FORMAT_T down = both ? m_channels.format(1) : DUAL_PD_FORMAT_T{};
    // The ratio for Y comes first in the pair.
    const auto [binY, binX] = m_channels.dirBinRatio;
    const PD_RAW_PIXEL_FORMAT format = both ? PD_RAW_FMT_PLANES_TWO_DIR : PD_RAW_FMT_PLANES;
    // Each direction is scaled along one axis only: left/right in rows, top/bottom in columns.
    // With a binY of 4, a left/right channel of 100 rows is described as 400.
    if (!initPDInfo(focus::raw10Pairs(across.width), across.height * binY,
                    focus::raw10Pairs(down.width) * binX, down.height, binY, binX, format,
                    focus::raw10Pairs(across.stride), 0)) {
        LOGE_IN(vpuLog(), kOperation, "[Failback CPU] PD info is not supported. (w:%d,h:%d,fmt:%d)",
                m_geometry.pdWidth, m_geometry.pdHeight, format);
        return false;
    }
    return true;
}

bool VPUDualAfAssist::checkVPUCompatibility()
{
    const int directions = m_channels.DirNum;
    if (directions < 1 || directions > dual::kMaxDirections) {
        LOGE(vpuLog(), "dirNum %d > 2 or < 1 are not supported.", directions);
        return false;
    }
    for (int direction = 0; direction < directions; ++direction) {
        const DUAL_PD_FORMAT_T& format = m_channels.format(direction);
        // Both axes must pass in each direction; the letter only tells the message which axis
        // failed.
        for (const auto& [axis, binning] :
             {std::pair{'X', format.binning_factor_x}, std::pair{'Y', format.binning_factor_y}}) {
            if (!canUpsample(binning)) {
                LOGE(vpuLog(),
                     "Unsupported PD Binning%c %d @ %d,%d/%d, only 2,4,8,16 are supported.", axis,
                     binning, direction, m_channels.dirFmtIdx[direction][0], directions);
                return false;
            }
        }
    }
    if (const int format = m_channels.pdFormats[0].format; format != 2 && format != 3) {
        LOGE(vpuLog(), "Unsupport PD format %d, only 2,3 are supported.", format);
        return false;
    }
    // The processor takes the first buffer for left/right data.
    if (m_channels.dirTransposed[0] != dual::kLeftRight) {
        LOGE(vpuLog(), "Top/bottom data without left/right data is not supported.");
        return false;
    }
    return true;
}

bool VPUDualAfAssist::CheckAndGenPDRatioFullMap()
{
    // Covers two cases in one return: false without a gain buffer, true when the map has already
    // been filled.
    if (!m_pBufGain || isPDRatioMapReady) {
        return m_pBufGain != nullptr;
    }
    const zv::TraceSection trace(__func__);
    // Set before the work, so later requests skip it even if the calibration grid turns out to be
    // missing.
    isPDRatioMapReady = true;
    const bool calibrated = requireGainGrid();

    const zv::TraceSection fillTrace("GenDualPDRatioFullMap", calibrated);
    ImgBuf& map = *m_pBufGain;
    // Each entry gets unity gain, with or without calibration; calibration only decides whether
    // the map may be dumped. The buffer's size is in bytes, so 1000 bytes make 500 entries.
    std::fill_n(map.as<uint16_t>(), map.size / sizeof(uint16_t), wire::kUnityGain);
    if (calibrated && vpuUnit().dumps()) {
        vpuUnit().dump(zv::format("/sdcard/pd/pd_gain_w%zu_h%zu_u16.raw", map.w, map.h), map.va,
                       map.size);
    }
    // The CPU has just written the map through its cache, and the processor reads memory.
    map.flush(0);
    return true;
}

// Returns its first argument so that calls can be chained in a condition. On failure it
// dereferences m_pPDBufInfo, so the buffers must have been described before.
bool VPUDualAfAssist::requireStep(bool succeeded, const char* step, const char* operation)
{
    if (!succeeded) {
        isVPUEnable = false;
        LOGE_IN(vpuLog(), operation, "%s failed. w:%d h:%d fmt:%d", step, m_pPDBufInfo->lr.width,
                m_pPDBufInfo->lr.height, m_pPDBufInfo->format);
    }
    return succeeded;
}

bool VPUDualAfAssist::comesSummed(int direction) const
{
    // The range test comes first, because callers such as roiOf ask for direction 1 even when the
    // sensor has only one. A missing direction counts as not summed.
    return direction < m_channels.DirNum &&
           dual::hasSeparatePlanes(m_channels.dirDataType[direction][0]);
}

void VPUDualAfAssist::rotatePDBlk(PD_AREA_T& block)
{
    // Blocks are in plane coordinates and windows, below, in raw sensor coordinates. A mirrored
    // position depends on the full extent, so the two sizes must not be swapped.
    block = zv::reoriented(block, vpuOrientation(), m_geometry.pdWidth, m_geometry.pdHeight);
}

void VPUDualAfAssist::rotatePDWin(PD_AREA_T& area)
{
    area = zv::reoriented(area, vpuOrientation(), m_layout.i4RawWidth, m_layout.i4RawHeight);
}

// What the two offloading engines share

int VPUDualAfAssist::extractAFS(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin)
{
    // This and the methods below only forward; their behaviour has to be changed in Offload, where
    // it also affects the other engine.
    return extractOne(in, data, pdWin);
}

int VPUDualAfAssist::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                                   void** pdWin)
{
    return extractAll(n, in, data, pdWin);
}

int VPUDualAfAssist::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in,
                                   vpu::ByKey<PD_EXTRACT_DATA_T>& data, void** pdWin)
{
    return extractByKey(n, in, data, pdWin);
}

int VPUDualAfAssist::handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out,
                                  AF_ASSIST_MD_OUTPUT_T* md)
{
    return handleAll(n, in, out, md);
}

int VPUDualAfAssist::handleAllAFS(int n, vpu::ByKey<AF_ASSIST_INPUT_T>& in,
                                  vpu::ByKey<AF_ASSIST_OUTPUT_T>& out, AF_ASSIST_MD_OUTPUT_T* md)
{
    return handleByKey(n, in, out, md);
}

int VPUDualAfAssist::setPDOrientation(ePDWIN_ORIENTATION_T orientation)
{
    return orient(orientation);
}

int VPUDualAfAssist::getVersion(AF_ASSIST_LIB_VERSION_T& version)
{
    return reportVersion(version);
}

} // namespace NS3A
