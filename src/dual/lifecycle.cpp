// The dual engine from construction to release, and the calls that bring it calibration and tuning.
#include "dual/dual_af_assist.h"

#include "common/instances.h"
#include "common/records.h"
#include "dual/settings.h"
#include "focus/configuration.h"

namespace NS3A {

using dual::kLog;

namespace {

// The log lines and getVersion read this one constant, so the version reported and the version
// logged agree.
constexpr AF_ASSIST_LIB_VERSION_T kVersion{1, 21303066};

void announce()
{
    LOGD(kLog, "[DualPDv1] Dual PD running version %d with N-OPT\n", kVersion.i4Major);
    LOGD(kLog, "[DualPDv1] Dual PD running version %d with C-OPT\n", kVersion.i4Major);
    LOGD(kLog, "DUAL PD INFO %d %d %d %d", kVersion.i4Minor, 9395001, 21093001, 21093001);
}

} // namespace

// The instance belongs to the per-sensor store, so a caller must not delete the pointer. The
// lambda does no more than log the device number it is given.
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
    // preprocExtract and preprocHandle use the same slots under this mutex, so the buffers are
    // released under it too.
    const std::lock_guard lock(m_mutex);
    m_staging.release();
}

// The object itself lives on after this call. It gives up the staging buffers, the lens filter's
// history and the full ratio map, while the accepted calibration and the tuning are not touched
// here.
void DualAfAssist::destroyInstance()
{
    {
        const std::lock_guard lock(m_mutex);
        m_staging.release();
    }
    m_lensFilter.clear();
    LOGV(kLog, "[decontruct DualPD]\n");
    m_pdRatioFullMap.reset();
    // What a configuration call ends: the frames extracted so far are stale.
    m_planes.reconfigure();
    m_released = true;
}

int DualAfAssist::initAfAssist(PD_INIT_T& init, PD_CONFIG_T* config)
{
    LOGD(kLog, "[initAfAssist]\n");
    announce();
    // The settings are read before configure, because the offset mode that shapes the maps is
    // chosen from them.
    dual::readSettings();
    const int result =
        configure(init.CaliData, init.i4CaliSize, init.i4CalibMode, init.TuningData, __func__);
    if (result != zv::kSuccess) {
        return result;
    }
    // The layout is optional, and it is written after a successful configuration, so a failed call
    // leaves the caller's copy as it was.
    if (config) {
        *config = m_calibration.layout;
    }
    focus::clearSlots(gDPdDbgExifData, gDPdDbgExifDataCnt);
    LOGD(kLog, "[contruct PD] log:%d dump:%d\n", kLog.level(), dual::gDualPdDumpEnable.get());
    return zv::kSuccess;
}

int DualAfAssist::updatePDParam(PD_NVRAM_T& nvram)
{
    LOGV(kLog, "[updatePDParam]\n");
    // A size of 0 becomes a null pointer, which configure takes as a request to keep the
    // calibration and change just the tuning.
    const bool keepsCalibration = nvram.i4CaliSize == 0;
    return configure(keepsCalibration ? nullptr : nvram.CaliData, nvram.i4CaliSize,
                     nvram.i4CalibMode, nvram.TuningData, __func__);
}

// `m_reading` is the candidate. It replaces the calibration once it is accepted and the new
// tuning's offset grid fits its slope grid, so a refused call leaves both the calibration and the
// tuning in force.
int DualAfAssist::configure(unsigned char* data, int len, int mode, const PD_ALGO_TUNING_T& tuning,
                            const char* operation)
{
    if (!data) {
        // The calibration in force becomes the candidate, so new tuning is still checked against
        // its slope grid. If none has been accepted yet, the test below refuses the call.
        m_reading = m_calibration;
    } else if (parseCaliData(data, len, mode) != zv::kSuccess) {
        LOGE_IN(kLog, operation, "Fail to parse calibration data");
    }
    if (!m_reading.accepted || !offsetGridFits(tuning, m_reading.slopeGrid)) {
        return focus::refuseConfiguration(m_calibration.accepted, operation, kLog);
    }

    m_calibration = m_reading;
    m_tuningData = tuning;
    m_planes.reconfigure();
    // The maps are built from the members, so this must follow the two assignments above.
    const int result = followCalibration();
    checkTuningParam();
    focus::reportCpu(m_capacity, m_calibration.accepted, m_layoutUsable);
    return result;
}

/// Rebuilds what derives from the calibration, and from the layout in force.
int DualAfAssist::followCalibration()
{
    if (!m_calibration.accepted) {
        return zv::kFailure;
    }
    // Slope cells and the ratio map need a usable layout and are passed over without one. The
    // offset maps are built either way.
    if (m_layoutUsable) {
        placeSlopeCells();
        genPdRatioFullMap();
    }
    // The bitwise or evaluates both operands, so a failure in one map does not keep the other from
    // being built, as `||` could.
    return initPDOffsetMapLR() | initPDOffsetMapTB();
}

bool DualAfAssist::requireConfiguration(const char* operation) const
{
    return focus::isConfigured(m_calibration.accepted, m_layoutUsable, operation, kLog);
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
