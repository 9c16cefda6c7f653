// The dual engine from construction to release, and the calls that bring it calibration and tuning.
#include "dual/dual_af_assist.h"

#include "common/instances.h"
#include "common/records.h"
#include "dual/settings.h"
#include "focus/configuration.h"

namespace NS3A {

using dual::kLog;

namespace {

constexpr AF_ASSIST_LIB_VERSION_T kVersion{1, 21303066};

void announce()
{
    LOGD(kLog, "[DualPDv1] Dual PD running version %d with N-OPT\n", kVersion.i4Major);
    LOGD(kLog, "[DualPDv1] Dual PD running version %d with C-OPT\n", kVersion.i4Major);
    LOGD(kLog, "DUAL PD INFO %d %d %d %d", kVersion.i4Minor, 9395001, 21093001, 21093001);
}

} // namespace

DualAfAssist* DualAfAssist::getInstance(int sensorDev)
{
    return &zv::perSensorInstance<DualAfAssist, eSensorDev_Sub2>(
        sensorDev, [](int device) { LOGE_IN(kLog, "getInstance", "i4SensorDev = %d", device); });
}

DualAfAssist::DualAfAssist(ext_ESensorDev_T sensorDev)
    : m_sensorDev(sensorDev), m_depth(kLog, DualAfAssistLogPrint)
{
    LOGV(kLog, "[contruct DualPD]\n");
}

DualAfAssist::~DualAfAssist()
{
    const std::lock_guard lock(m_mutex);
    m_staging.release();
}

void DualAfAssist::destroyInstance()
{
    {
        const std::lock_guard lock(m_mutex);
        m_staging.release();
    }
    m_lensFilter.clear();
    LOGV(kLog, "[decontruct DualPD]\n");
    m_pdRatioFullMap.reset();
}

int DualAfAssist::initAfAssist(PD_INIT_T& init, PD_CONFIG_T* config)
{
    LOGD(kLog, "[initAfAssist]\n");
    announce();
    dual::readSettings();
    if (parseCaliData(init.CaliData, init.i4CaliSize, init.i4CalibMode) != zv::kSuccess) {
        LOGE(kLog, "Fail to parse calibration data");
        return zv::kFailure;
    }
    followCalibration();

    m_tuningData = init.TuningData;
    if (config) {
        *config = m_calibration.layout;
    }
    checkTuningParam();
    focus::clearSlots(gDPdDbgExifData, gDPdDbgExifDataCnt);
    LOGD(kLog, "[contruct PD] log:%d dump:%d\n", kLog.level(), dual::gDualPdDumpEnable.get());
    return zv::kSuccess;
}

int DualAfAssist::updatePDParam(PD_NVRAM_T& nvram)
{
    LOGV(kLog, "[updatePDParam]\n");
    int result = zv::kSuccess;
    if (nvram.i4CaliSize != 0) {
        result = parseCaliData(nvram.CaliData, nvram.i4CaliSize, nvram.i4CalibMode);
        followCalibration();
    }
    m_tuningData = nvram.TuningData;
    result |= initPDOffsetMapLR();
    result |= initPDOffsetMapTB();
    checkTuningParam();
    return result;
}

/// Rebuilds what a layout in force has derived from the previous calibration.
void DualAfAssist::followCalibration()
{
    if (m_calibration.accepted && zv::hasCapability(m_capacity, AF_ASSIST_CAPACITY_T::CPU)) {
        placeSlopeCells();
        genPdRatioFullMap();
    }
}

bool DualAfAssist::requireConfiguration(const char* operation) const
{
    return focus::isConfigured(m_calibration.accepted,
                               zv::hasCapability(m_capacity, AF_ASSIST_CAPACITY_T::CPU), operation,
                               kLog);
}

int DualAfAssist::getDebugInfo(EXT_AF_DEBUG_INFO_T&)
{
    return zv::kSuccess;
}

int DualAfAssist::getVersion(AF_ASSIST_LIB_VERSION_T& version)
{
    version = kVersion;
    return zv::kSuccess;
}

} // namespace NS3A
