// The offloading sparse engine from construction to release.
#include "vpu/vpu_af_assist.h"

#include "vpu/offload_impl.h"

// The template's member bodies come from offload_impl.h, so they are emitted for this engine here,
// where that header is included.
template class vpu::Offload<NS3A::VPUAfAssist, NS3A::AfAssist>;

namespace NS3A {

VPUAfAssist* VPUAfAssist::getInstance(int sensorDev)
{
    return offloadingInstance(sensorDev);
}

VPUAfAssist::VPUAfAssist(ext_ESensorDev_T sensorDev)
    : Offload(sensorDev, "[contruct VPU PD] pd:21134001 vpupd:21272001")
{}

VPUAfAssist::~VPUAfAssist()
{
    // vUpsample1D holds owning raw pointers, which the vector's own destructor would not free, so
    // the tables have to be released here.
    releaseResizer();
    shutDownProcessor("[decontruct VPU PD]");
}

void VPUAfAssist::destroyInstance()
{
    LOGD(vpuLog(), "[destroyInstance VPU PD +]\n");
    {
        // Stream and buffers go under the frame lock, and the requests that carry the buffers go
        // before the buffers themselves. The scope ends ahead of the base call, so the lock is not
        // held while the CPU engine tears down its part.
        const std::lock_guard lock(m_FrameMutex);
        releaseVPU();
        LOGD(vpuLog(), "[destroyInstance VPU PD releaseION]");
        releaseION();
    }
    AfAssist::destroyInstance();
    LOGD(vpuLog(), "[destroyInstance VPU PD -]\n");
}

int VPUAfAssist::initAfAssist(PD_INIT_T& init, PD_CONFIG_T* config)
{
    // Both switches are read before initOffload so that the configuration it starts already sees
    // them. Without the property, pitch binning stays on and the 1D upsampling stays off, as the
    // header initialises them.
    vpu::readProperty(VPU_PROPERTY("pitchbinning.enable"), isPitchBinningEnable);
    vpu::readProperty(VPU_PROPERTY("upsample1d.enable"), isUpsample1DEnable);
    const int result = initOffload(init, config);

    const vpu::Unit& unit = vpuUnit();
    LOGD(unit.log,
         "[initAfAssist VPU PD] pd:21134001 vpupd:21272001 header:0x%X (%d) en:%d log:%d dump:%d "
         "sum:%d bin:%d skip:%d u1d:%d b:%d,%d\n",
         wire::kMagic, i4VPUElfVer, isVPUEnable, unit.log.level(), unit.gVpuDumpCount.get(),
         isNCCSumEnable, isPitchBinningEnable, isVPUSkip, isUpsample1DEnable, m_u4PowerBoost,
         m_u4PowerSoftLimit);
    if (unit.dumps()) {
        const focus::RatioGrid& grid = m_calibration.ratioGrid;
        unit.dumpRatios(zv::format("/data/vendor/pd/pd_ratio_%06d_w%d_h%d_f32.raw", i4VPUDumpIdx,
                                   grid.gridX, grid.gridY),
                        grid);
    }
    return result;
}

int VPUAfAssist::updatePDParam(PD_NVRAM_T& nvram)
{
    // New calibration data (a size other than 0) clears the flag, so the gain map no longer counts
    // as ready. A size of 0 keeps the flag as it was; this line can never set it.
    isPDRatioMapReady = isPDRatioMapReady && nvram.i4CaliSize == 0;
    return AfAssist::updatePDParam(nvram);
}

int VPUAfAssist::preprocHandle(unsigned int frame, int iso)
{
    // The CPU engine runs first and without m_mutex held here; the lock covers just the look at
    // the staged frame.
    const int advanced = AfAssist::preprocHandle(frame, iso);
    const std::lock_guard lock(m_mutex);
    const uint32_t staged = m_staging.slots.handled.frame;
    // If the engine advanced for frame 12 while the handled slot holds frame 10, this logs 12=>10.
    // An empty slot, marked by kNoFrame, stays quiet.
    LOGD_IF(advanced && staged != frame && staged != zv::kNoFrame, vpuLog(), "dropped frame %d=>%d",
            frame, staged);
    return advanced;
}

int VPUAfAssist::handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out)
{
    return handleOne(in, out);
}

// What the two offloading engines share

int VPUAfAssist::extractAFS(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin)
{
    return extractOne(in, data, pdWin);
}

int VPUAfAssist::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                               void** pdWin)
{
    return extractAll(n, in, data, pdWin);
}

int VPUAfAssist::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, vpu::ByKey<PD_EXTRACT_DATA_T>& data,
                               void** pdWin)
{
    return extractByKey(n, in, data, pdWin);
}

int VPUAfAssist::handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out,
                              AF_ASSIST_MD_OUTPUT_T* md)
{
    return handleAll(n, in, out, md);
}

int VPUAfAssist::handleAllAFS(int n, vpu::ByKey<AF_ASSIST_INPUT_T>& in,
                              vpu::ByKey<AF_ASSIST_OUTPUT_T>& out, AF_ASSIST_MD_OUTPUT_T* md)
{
    return handleByKey(n, in, out, md);
}

int VPUAfAssist::setPDOrientation(ePDWIN_ORIENTATION_T orientation)
{
    return orient(orientation);
}

int VPUAfAssist::getVersion(AF_ASSIST_LIB_VERSION_T& version)
{
    return reportVersion(version);
}

} // namespace NS3A
