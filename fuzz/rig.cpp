// The rig's engine and its configuration.
#include "fuzz/rig.h"

#include "ai/dense_engine.h"
#include "ai/sparse_engine.h"
#include "host/control.h"

#include <algorithm>
#include <cstring>

namespace fuzz {
namespace {

template <class Sparse, class Dual>
std::unique_ptr<NS3A::IAfAssist> makeEngine(bool dual)
{
    // The choice between sparse and dual is made once here for all three roads.
    if (dual) {
        return std::make_unique<Dual>(eSensorDev_Main);
    }
    return std::make_unique<Sparse>(eSensorDev_Main);
}

std::unique_ptr<NS3A::IAfAssist> makeEngine(Road road, bool dual)
{
    using namespace NS3A;
    switch (road) {
    case Road::Cpu:
        return makeEngine<AfAssist, DualAfAssist>(dual);
    case Road::Offloaded:
        return makeEngine<VPUAfAssist, VPUDualAfAssist>(dual);
    default:
        return makeEngine<AIAfAssistAlgoSparse, AIAfAssistAlgoDense>(dual);
    }
}

// Takes whole arrays too, such as CaliData, since the span covers one object of whatever type is
// given.
template <class Record>
std::span<std::byte> bytesOf(Record& record)
{
    return std::as_writable_bytes(std::span(&record, 1));
}

// Sets the fields for the full raw size and the bit depth itself: the full size equals the raw
// size, and samples have 10 bits.
PD_CONFIG_T completeLayout(PD_CONFIG_T calibrated)
{
    calibrated.i4FullRawWidth = calibrated.i4RawWidth;
    calibrated.i4FullRawHeight = calibrated.i4RawHeight;
    calibrated.i4RawBits = 10;
    return calibrated;
}

} // namespace

// Replacements come before additions, so a word in both ends as their sum: 5 replaced and 2 added
// give 7. Words that do not fit entirely are left out: a record of 10 bytes has words 0 and 1
// only.
void Patch::applyTo(std::span<std::byte> record) const
{
    const auto change = [record](size_t index, uint32_t value, bool adds) {
        uint32_t word = 0;
        if ((index + 1) * sizeof word <= record.size()) {
            // Copied, since the bytes need not be aligned for a word. The sum is unsigned, so it
            // wraps instead of overflowing.
            std::memcpy(&word, &record[index * sizeof word], sizeof word);
            word = adds ? word + value : value;
            std::memcpy(&record[index * sizeof word], &word, sizeof word);
        }
    };
    for (const auto& [index, value] : replaced) {
        change(index, value, false);
    }
    for (const auto& [index, value] : added) {
        change(index, value, true);
    }
}

// One for the whole process, because the driver calls spoilResult() without knowing a rig.
Patch& resultPatch()
{
    static Patch patch;
    return patch;
}

// The host state, the properties and the result patch are shared by the process, so only one rig
// should live at a time.
Rig::Rig(Road road) : m_road(road)
{
    host::reset();
    host::captureLog();
    resultPatch() = {};

    // Without their property, these settings keep their last value for the whole process.
    for (const char* key : {"vendor.debug.pd.dump.enable", "vendor.debug.pd.vpu.log.enable",
                            "vendor.debug.pd.vpu.dump.enable"}) {
        host::setProperty(key, "0");
    }
    // Each frame waits for its inference, however slow the machine.
    host::setProperty("vendor.debug.af.assist.ai.max_wait_ms", "60000");
    if (road == Road::Ai) {
        // On this road a script that sets no keys should still ask for the inference.
        take.keys = {eAF_ASSIST_TYPE_AI};
    }
}

// Builds the engine on first use and fixes m_dual with it; later changes of setup.dual have no
// effect. Methods that depend on m_dual must call this first.
NS3A::IAfAssist& Rig::engine()
{
    if (!m_engine) {
        m_dual = setup.dual;
        m_engine = makeEngine(m_road, m_dual);
    }
    return *m_engine;
}

host::SensorMode Rig::mode() const
{
    return m_dual ? host::SensorMode(setup.dualMode) : setup.sparseMode;
}

// Builds the record from the present setup. The patches go on last, over the sensor's or the given
// calibration, so they have the final word.
PD_INIT_T Rig::initRecord() const
{
    PD_ALGO_TUNING_T tuning = host::defaultTuning();
    tuning.i4TempFilt2En = 1;
    const auto record = [&](auto calibration) {
        calibration.trailer = setup.trailer;
        return host::initRecord(calibration, tuning);
    };
    PD_INIT_T init =
        m_dual ? record(calibrate(setup.dualMode)) : record(calibrate(setup.sparseMode));
    if (setup.stream) {
        // The size tells the stream's full length even where the copy is cut to the field. After a
        // shorter stream, the rest of the field keeps the sensor's calibration.
        init.i4CaliSize = static_cast<int32_t>(setup.stream->size());
        std::copy_n(setup.stream->data(), std::min(init.i4CaliSize, PD_CALI_DATA_SIZE),
                    init.CaliData);
    }
    init.i4CalibMode = setup.calibrationMode.value_or(init.i4CalibMode);
    setup.calibration.applyTo(bytesOf(init.CaliData));
    setup.tuning.applyTo(bytesOf(init.TuningData));
    return init;
}

void Rig::initialise()
{
    NS3A::IAfAssist& assist = engine();
    PD_INIT_T init = initRecord();
    assist.initAfAssist(init, &m_calibratedLayout);
    // Set whatever the engine answered, so that shoot() does not try a refused calibration again.
    m_initialised = true;
}

void Rig::update(bool withCalibration)
{
    NS3A::IAfAssist& assist = engine();
    PD_NVRAM_T nvram = host::nvramRecord(initRecord());
    if (!withCalibration) {
        // The calibration bytes stay in the record; only their size says there are none.
        nvram.i4CaliSize = 0;
    }
    assist.updatePDParam(nvram);
}

void Rig::announceMode()
{
    // Comes before mode(), which reads the m_dual that engine() settles.
    NS3A::IAfAssist& assist = engine();
    m_sensor = host::makeSensor(mode());
    // Renderings of the former mode must not fill frames of the new one.
    m_rendered = {};

    PD_CONFIG_T layout = m_sensor->layout();
    if (setup.calibratedLayout && !m_dual) {
        layout = completeLayout(m_calibratedLayout);
    }
    const auto* formats = zv::listEntries<const DUAL_PD_FORMAT_T>(layout.pVcInfo);
    // Copied with the count as it was before the patch, which may promise more entries than exist.
    // The count is then cut back below: 9 announced with 2 formats becomes 2.
    m_formats = {formats, formats + layout.i4VcNum};
    setup.layout.applyTo(bytesOf(layout));
    setup.formats.applyTo(std::as_writable_bytes(std::span(m_formats)));
    layout.i4VcNum = std::min(layout.i4VcNum, static_cast<int32_t>(m_formats.size()));
    // The engine gets the member itself, so the list remains after this call.
    layout.pVcInfo = &m_formats;

    assist.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(
        setup.orientation.value_or(m_sensor->readout().orientation)));
    AF_ASSIST_CAPACITY_T capacity{};
    // A layout taken without a calibration opens no road, but is served once one is accepted:
    // its frames need their full buffers all the same.
    if (assist.setPDBlockInfo(layout, &capacity) == zv::kSuccess) {
        allocateFrame(layout);
    } else {
        // A refused layout still leaves a frame, with a PD buffer of one byte, so that shoot()
        // also tries the engine in that state.
        m_frame = host::Frame{.shot = {}, .raw = {}, .pd = {1, false}, .channels = {}, .quads = {}};
    }

    int smallestWindow[2];
    assist.getInfoForHybridAF(smallestWindow);
}

void Rig::destroy()
{
    engine().destroyInstance();
}

} // namespace fuzz
