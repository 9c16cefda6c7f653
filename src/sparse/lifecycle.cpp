// The sparse engine from construction to release, and the calls that bring it calibration and
// tuning.
#include "sparse/af_assist.h"

#include "common/instances.h"
#include "common/properties.h"
#include "common/records.h"
#include "focus/configuration.h"
#include "sparse/debug_ring.h"
#include "sparse/pattern.h"
#include "sparse/settings.h"

namespace NS3A {

using sparse::kLog;

namespace {

constexpr AF_ASSIST_LIB_VERSION_T kVersion{1, 21134001};

constexpr focus::BufferLabels kDestroyLabels{336, 338};
constexpr focus::BufferLabels kDestructorLabels{571, 574};

void announce()
{
    LOGD(kLog, "[PDv1] PD running version %d with OPT\n", kVersion.i4Major);
    LOGD(kLog, "PD INFO %d %d %d %d", kVersion.i4Minor, 9395001, 21093001, 21093001);
}

void overrideFlow(sparse::Flow& flow)
{
    // The present isSkipRotBuf is the default, so an unset property keeps it. Either way
    // isEnableFastPDRatio takes the same value, and the assignment replaces the whole Flow.
    const bool on = zv::intProperty("vendor.debug.pd.flowopt.enable", flow.isSkipRotBuf) != 0;
    flow = {.isSkipRotBuf = on, .isEnableFastPDRatio = on};
}

void overrideAlgorithm(focus::Tuning& tuning)
{
    constexpr int kLastAlgorithm = 2;

    if (const std::optional<int> algorithm = zv::intProperty("vendor.debug.pd.algo")) {
        // An algorithm outside 0 to 2 falls back to 0: 2 is kept, while 3 and -1 become 0. An
        // unset property leaves the tuning alone.
        tuning.DefaultPDAlgo = focus::within(*algorithm, 0, kLastAlgorithm) ? *algorithm : 0;
        LOGD(kLog, "DefaultPDAlgo = %d\n", tuning.DefaultPDAlgo);
    }
}

} // namespace

AfAssist* AfAssist::getInstance(int sensorDev)
{
    return &zv::perSensorInstance<AfAssist, eSensorDev_Sub2>(
        sensorDev, [](int device) { LOGE_IN(kLog, "getInstance", "i4SensorDev = %d", device); });
}

AfAssist::AfAssist(ext_ESensorDev_T sensorDev)
    : m_sensorDev(sensorDev), m_depth(kLog, AfAssistLogPrint)
{
    LOGV(kLog, "[contruct PD]\n");
}

AfAssist::~AfAssist()
{
    const std::lock_guard lock(m_mutex);
    m_staging.release(kDestructorLabels);
}

// Empties the object but does not delete it; getInstance hands out a pointer to an instance that
// the caller does not own.
void AfAssist::destroyInstance()
{
    LOGV(kLog, "[decontruct PD]\n");
    {
        // The frame handling in preprocExtract holds the same mutex, so the buffers cannot go
        // while a frame is being staged. The inner scope gives the lock back before the remaining
        // steps.
        const std::lock_guard lock(m_mutex);
        m_staging.release(kDestroyLabels);
    }
    m_lensFilter.clear();
    if (sparse::gPdDumpMode == sparse::kFreeRun) {
        sparse::startFreeRunDump();
    }
    m_pattern.PDRatioFullMap.reset();
    m_pattern.UpsampleTbl.clear();
    // What a configuration call ends: the frames extracted so far are stale.
    m_planes.reconfigure();
    m_released = true;
}

int AfAssist::initAfAssist(PD_INIT_T& init, PD_CONFIG_T* config)
{
    LOGD(kLog, "[initAfAssist]\n");
    // Comes before configure, whose offset grid check already depends on the sparse settings.
    sparse::readSettings();
    overrideFlow(m_flow);
    sparse::printProfile(true);
    announce();

    const int result = configure(init.CaliData, init.i4CaliSize, init.TuningData, __func__);
    // The caller's config is optional, and it stays untouched when the configuration failed.
    if (config && result == zv::kSuccess) {
        *config = m_calibration.layout;
    }
    // Placed after configure so that the property has the last word on the algorithm; it runs even
    // after a failure.
    overrideAlgorithm(m_tuning);
    focus::clearSlots(gPdDbgExifData, gPdDbgExifDataCnt);
    return result;
}

int AfAssist::updatePDParam(PD_NVRAM_T& nvram)
{
    LOGV(kLog, "[updatePDParam]\n");
    // A size of 0 means that only the tuning is new. configure is then given null and works on
    // with the calibration it holds.
    const bool keepsCalibration = nvram.i4CaliSize == 0;
    return configure(keepsCalibration ? nullptr : nvram.CaliData, nvram.i4CaliSize,
                     nvram.TuningData, __func__);
}

// Works in two stages: the candidate is gathered in m_reading and checked, and only then do the
// calibration and the tuning in force change.
int AfAssist::configure(unsigned char* data, int len, const PD_ALGO_TUNING_T& tuning,
                        const char* operation)
{
    if (data) {
        parseCaliData(data, len);
    } else {
        // The current calibration becomes the candidate, so the checks below serve both cases; if
        // none was accepted before, the call is refused.
        m_reading = m_calibration;
    }
    // Nothing in force has been overwritten yet, so a refusal leaves the earlier calibration and
    // tuning as they were.
    if (!m_reading.accepted || !offsetGridFits(tuning, m_reading.slopeGrid)) {
        return focus::refuseConfiguration(m_calibration.accepted, operation, kLog);
    }

    m_calibration = m_reading;
    m_tuningData = tuning;
    m_planes.reconfigure();
    // The ratio map goes only with a new calibration; a change of tuning alone keeps it.
    if (data) {
        m_pattern.PDRatioFullMap.reset();
    }
    // An accepted layout must be compared again, because the calibration it has to match may just
    // have changed.
    m_layoutUsable = m_layoutAccepted && sparse::matchesCalibration(m_layout, m_calibration.layout);
    focus::reportCpu(m_capacity, m_calibration.accepted, m_layoutUsable);
    // Reads m_tuningData and m_calibration, so both must be set by now. Its result becomes that of
    // the whole call.
    const int result = initPDOffsetMap();
    checkTuningParam();
    return result;
}

bool AfAssist::requireConfiguration(const char* operation) const
{
    return focus::isConfigured(m_calibration.accepted, m_layoutUsable, operation, kLog);
}

int AfAssist::getDebugInfo(EXT_AF_DEBUG_INFO_T&)
{
    return zv::kSuccess;
}

int AfAssist::getVersion(AF_ASSIST_LIB_VERSION_T& version)
{
    version = kVersion;
    return zv::kSuccess;
}

} // namespace NS3A
