/*
 * Backs the plain-bytes module with a simulated sensor from the host library: the two records are
 * made once, at construction, and each exposure of a wall goes into one frame that is reused.
 */
#include "tests/binary/module.h"

#include "host/camera/sensor.h"
#include "host/camera/tuning.h"
#include "host/control.h"

namespace {

class SimulatedModule : public Module {
public:
    explicit SimulatedModule(const host::SensorMode& mode) : m_sensor(host::makeSensor(mode)) {}

    void* initRecord() override { return &m_init; }
    void* layout() override { return &m_layout; }

    Buffers expose(int subjectDac, int lensDac) override
    {
        m_sensor->expose(host::wall(subjectDac), {.lens = lensDac}, m_frame);
        return {m_frame.pd.data(), &m_frame.quads};
    }

private:
    // Must stay ahead of the two records: members are initialised in order of declaration, and
    // both are made from it.
    std::unique_ptr<host::Sensor> m_sensor;
    PD_INIT_T m_init = m_sensor->initRecord(host::defaultTuning());
    PD_CONFIG_T m_layout = m_sensor->layout();
    host::Frame m_frame;
};

} // namespace

std::unique_ptr<Module> Module::open(int family)
{
    // However slow the machine, an AI result comes with its own frame.
    host::setProperty("vendor.debug.af.assist.ai.max_wait_ms", "60000");
    // Any family but the sparse one gives the dual sensor.
    return std::make_unique<SimulatedModule>(
        family == ePD_SENSOR_SPARSE ? host::SensorMode(host::smallSparse()) : host::smallDual());
}
