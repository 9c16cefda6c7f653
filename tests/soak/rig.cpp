/*
 * Plays a camera application in front of one engine and holds the engine's targets against a
 * subject whose position it chose itself. In a storm, weather() mixes faults and changes with
 * single frames that stormFrame() checks; afterwards the expect functions demand that focus is
 * found again. m_subjectDac is the truth for these checks, while m_configured and m_mayBlend
 * record what the engine may still owe to earlier calls. weather() or openPlainly() has to open
 * m_camera before the other steps use it. All chance comes from m_dice, so an added or moved draw
 * changes the course of a seed.
 */
#include "tests/soak/rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace soak {
namespace {

using host::DualMode;
using host::SparseMode;
using Keys = std::vector<eAF_ASSIST_TYPE_T>;

constexpr int kMaxDac = 1023;
constexpr int kMaxConfidence = 100;
constexpr int kPlainIso = 100;
constexpr int kBlendingIso = 1600;
constexpr int kDefocusDac = 250;
constexpr int kFocusedDac = 10;
constexpr int kClassicFramesToFocus = 3;
constexpr int kAiFramesToFocus = 15;
constexpr uint32_t kAllRoads =
    AF_ASSIST_CAPACITY_T::CPU | AF_ASSIST_CAPACITY_T::VPU | AF_ASSIST_CAPACITY_T::AI;

/// A single frame's target of this confidence is this near. One from stale samples is not.
constexpr int kTrustedConfidence = 30;
constexpr int kRoughlyDac = 40;

/// Relaxed, since an order between the threads would hide their races from the sanitizer.
void count(std::atomic<int>& counter, int amount = 1)
{
    counter.fetch_add(amount, std::memory_order_relaxed);
}

bool isClassic(const AF_ASSIST_OUTPUT_T& output)
{
    return output.i4AlgoType == eAF_ASSIST_TYPE_PD;
}

// Comparing a value with its own clamp fails only outside the range and prints the bound that was
// crossed: 1030 is reported against 1023.
void expectInRange(const AF_ASSIST_OUTPUT_T& output)
{
    EXPECT_EQ(output.i4FocusDac, std::clamp(output.i4FocusDac, 0, kMaxDac));
    EXPECT_EQ(output.i4Confidence, std::clamp(output.i4Confidence, 0, kMaxConfidence));
    EXPECT_TRUE(std::isfinite(output.f4Pd));
}

void vary(host::Readout& readout, Dice& dice)
{
    readout.orientation = static_cast<ePDWIN_ORIENTATION_T>(dice.between(0, 3));
    readout.shared = dice.oneIn(2);
    readout.rowPadding = dice.pick({0, 40});
    if (dice.oneIn(3)) {
        readout.crop = PD_AREA_T{64, 48, 1120, 832, 0};
    }
}

void vary(SparseMode& mode, Dice& dice)
{
    using enum host::SparseSource;
    // The cast selects the overload for the common part. Without it this function would call
    // itself without end.
    vary(static_cast<host::Readout&>(mode), dice);
    mode.source = dice.pick({PdBuffer, PdBuffer, PdBuffer, PdBuffer, PackedRaw, Raw16});
    mode.binning = dice.oneIn(4) ? 2 : 1; // a crop binned by 2 is read at the sensor's resolution
}

void vary(DualMode& mode, Dice& dice)
{
    using enum host::DualSource;
    vary(static_cast<host::Readout&>(mode), dice);
    // The host buffer is drawn only for a module with one direction, and then always with one
    // exposure. Other sources get two exposures in one draw of three.
    const bool hostBufferServes = mode.directions == 1;
    mode.source = hostBufferServes && dice.oneIn(4) ? HostBuffer : dice.pick({Raw10, Planes16});
    mode.exposures = mode.source == HostBuffer ? 1 : dice.pick({1, 1, 2});
}

} // namespace

Rig::Rig(ext_ESensorDev_T device, ePD_SENSOR_TYPE_T family, Dice dice, Tally& tally)
    : m_engine(*NS3A::IAfAssist::createInstance(device, family)), m_family(family), m_dice(dice),
      m_tally(tally)
{}

// Changes

void Rig::chooseModule()
{
    // Pattern and directions belong to the module and are fixed here until the next reopening; the
    // vary() functions leave them alone.
    if (m_family == ePD_SENSOR_SPARSE) {
        using enum host::SparsePattern;
        m_module.emplace<SparseMode>(host::smallSparse()).pattern =
            m_dice.pick({Regular, Staggered, Uneven});
    } else {
        m_module.emplace<DualMode>(host::smallDual()).directions = m_dice.between(1, 2);
    }
}

host::SensorMode Rig::randomMode()
{
    host::SensorMode mode = m_module;
    std::visit([&](auto& familyMode) { vary(familyMode, m_dice); }, mode);
    return mode;
}

void Rig::reopen()
{
    close();
    chooseModule();
    host::Camera& camera = m_camera.emplace(m_engine, randomMode());
    camera.tuning.i4DefaultPDAlgo = m_dice.pick({0, 2});
    camera.tuning.i4TempFiltEn = m_dice.pick({0U, host::kFilterOff});
    if (m_dice.oneIn(6)) {
        camera.tuning.i4KenrCfg = host::kLegacyPath;
    }
    // Aiming resets the windows to a single one, so the random windows have to be chosen after it.
    aimAtSubject();
    chooseWindows();
    configure();
}

void Rig::openPlainly()
{
    m_module =
        m_family == ePD_SENSOR_SPARSE ? host::SensorMode(host::smallSparse()) : host::smallDual();
    m_camera.emplace(m_engine, m_module);
    aimAtSubject();
    configure();
    EXPECT_EQ(m_camera->capability(), kAllRoads);
}

void Rig::configure()
{
    m_configured = m_initialised = m_camera->configure() == 0;
    count(m_tally.configurations);
}

void Rig::changeMode(const host::SensorMode& mode)
{
    // A mode change that succeeds doesn't make up for a failed initialisation: m_configured then
    // stays false, and expectClassicFocus() configures again.
    m_configured = m_camera->changeMode(mode) == 0 && m_initialised;
    count(m_tally.configurations);
    chooseWindows();
}

/// A new subject under one detail window, for both algorithms.
void Rig::aimAtSubject()
{
    // Between 250 and 773, so that a lens up to 250 steps to either side stays within 0 to 1023.
    m_subjectDac = m_dice.between(kDefocusDac, kMaxDac - kDefocusDac);
    m_camera->scene = host::wall(m_subjectDac);
    m_camera->windows = {m_camera->sensor().window(host::centre(0.3F), eAF_ROI_TYPE_DETAIL)};
    m_camera->keys = {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_AI};
    m_camera->exposure = eAF_ASSIST_EXPOSURE_SINGLE;
    m_camera->iso = kPlainIso;
}

/// The detail window comes first. Many others make the processor's buffers grow.
void Rig::chooseWindows()
{
    const host::Sensor& sensor = m_camera->sensor();
    m_camera->windows = {sensor.window(host::centre(0.3F), eAF_ROI_TYPE_DETAIL)};
    for (int left = m_dice.pick({0, 1, 2, 3, 5, 8, 39}); left > 0; --left) {
        const float size = static_cast<float>(m_dice.between(5, left == 1 ? 60 : 25)) / 100;
        // Scaling by 1 - size keeps the window inside the frame: at size 0.25 the largest draw
        // gives x = 0.75 and a right edge of 1.
        const float x = (1 - size) * static_cast<float>(m_dice.between(0, 100)) / 100;
        const float y = (1 - size) * static_cast<float>(m_dice.between(0, 100)) / 100;
        const auto type = static_cast<eAF_ROI_TYPE_T>(m_dice.between(0, eAF_ROI_TYPE_BODY));
        m_camera->windows.push_back(sensor.window({x, y, x + size, y + size}, type));
    }
}

void Rig::changeSomething()
{
    enum Change { Reopen, Initialise, Mode, Parameters, Windows, Algorithms, Iso };
    host::Camera& camera = *m_camera;
    switch (m_dice.pick({Reopen, Initialise, Mode, Mode, Parameters, Windows, Algorithms, Iso})) {
    case Reopen:
        return reopen();
    case Initialise:
        return configure();
    case Mode:
        return changeMode(randomMode());
    case Parameters: {
        PD_NVRAM_T nvram = host::nvramRecord(camera.sensor().initRecord(camera.tuning));
        nvram.i4CaliSize = 0;
        // The update comes first in the condition, so it is made even when m_configured is already
        // false, but its success can't set the flag again.
        m_configured = m_engine.updatePDParam(nvram) == 0 && m_configured;
        return;
    }
    case Windows:
        return chooseWindows();
    case Algorithms:
        camera.keys =
            m_dice.pick({Keys{eAF_ASSIST_TYPE_PD}, Keys{eAF_ASSIST_TYPE_AI},
                         Keys{eAF_ASSIST_TYPE_PD_ALT, eAF_ASSIST_TYPE_AI_ALT},
                         Keys{eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_DEFAULT, eAF_ASSIST_TYPE_AI}});
        return;
    case Iso:
        camera.iso = m_dice.pick({kPlainIso, kBlendingIso});
        return;
    }
}

// Frames

void Rig::weather(const Weather& storm)
{
    // The wait for an inference is read at initialisation.
    if (!m_camera || storm.impatient) {
        reopen();
    }
    for (int frame = 0; frame < storm.frames; ++frame) {
        // The fault is set before the change, so it can strike a reconfiguration as well as a
        // frame.
        if (m_dice.oneIn(5)) {
            injectFault(m_dice, storm);
            count(m_tally.faults);
        }
        if (m_dice.oneIn(4)) {
            changeSomething();
        }
        stormFrame(storm);
    }
}

void Rig::stormFrame(const Weather& storm)
{
    host::Camera& camera = *m_camera;
    camera.lens = m_subjectDac + m_dice.between(-kDefocusDac, kDefocusDac);
    if (m_family == ePD_SENSOR_SPARSE) {
        // Reads the exposure of the previous frame before it is replaced. A short frame is
        // followed by its normal partner or by another short one, and only then do single
        // exposures resume.
        const bool followsShort = camera.exposure == eAF_ASSIST_EXPOSURE_SHORT;
        camera.exposure = m_dice.oneIn(10) ? eAF_ASSIST_EXPOSURE_SHORT
                          : followsShort   ? eAF_ASSIST_EXPOSURE_NORMAL
                                           : eAF_ASSIST_EXPOSURE_SINGLE;
    }
    count(m_tally.frames);
    // A dropped frame counts as a frame but not as lost, and leaves m_mayBlend as it was.
    if (m_dice.oneIn(20)) {
        camera.request(camera.capture()).extract(m_engine); // and dropped
        return;
    }

    const host::Results results = camera.shoot();
    // Only a target that owes nothing to earlier frames can be held to the subject, so m_mayBlend
    // is read here, before this frame updates it. A corrupted result may be wrong and still
    // confident, hence the second condition.
    const bool standsAlone = !m_mayBlend && !storm.corrupting;
    bool measured = false;
    for (const auto& [key, outputs] : results.outputs) {
        std::ranges::for_each(outputs, expectInRange);
        const AF_ASSIST_OUTPUT_T& detail = outputs.front();
        measured = measured || detail.i4Confidence > 0;
        if (standsAlone && isClassic(detail) && detail.i4Confidence >= kTrustedConfidence) {
            EXPECT_NEAR(detail.i4FocusDac, m_subjectDac, kRoughlyDac)
                << "key " << key << ", lens " << camera.lens << ", roads " << camera.capability();
            count(m_tally.checkedTargets);
        }
    }
    count(m_tally.lostFrames, !measured);
    // One measured frame at the plain ISO ends the blend; a lost one doesn't. After a frame at the
    // blending ISO, a lost and then a measured plain frame leave this true, then false, so the
    // next frame is the first to be checked.
    m_mayBlend = camera.iso == kBlendingIso || (m_mayBlend && !measured);
}

void Rig::expectFocus(eAF_ASSIST_TYPE_T key, int frames)
{
    aimAtSubject();
    // The lens starts a full 250 steps away, on either side: for a subject at 300, at 50 or 550.
    m_camera->lens = m_subjectDac + m_dice.pick({-kDefocusDac, kDefocusDac});
    if (m_mayBlend) {
        // The first frame would be mixed with the last subject, and may well send the lens beyond
        // the search range: the caller's own doing. One frame at the plain ISO ends the blend.
        m_camera->shoot();
        count(m_tally.frames);
        m_mayBlend = false;
    }
    const host::Results results = m_camera->focus(frames, key);
    count(m_tally.frames, frames);

    SCOPED_TRACE(testing::Message() << "key " << key << ", roads " << m_camera->capability());
    EXPECT_EQ(results.status, 0);
    EXPECT_GT(results.outputs.at(key).front().i4Confidence, 0);
    EXPECT_NEAR(m_camera->lens, m_subjectDac, kFocusedDac);
}

void Rig::expectClassicFocus()
{
    if (!m_configured) {
        configure();
    }
    expectFocus(eAF_ASSIST_TYPE_PD, kClassicFramesToFocus);
}

void Rig::expectAllRoadsBack(const Weather& storm)
{
    if (storm.impatient) {
        configure(); // not to recover, but so that each frame waits for its inference
    }
    // Leaves the last random mode for the plain one. The windows chosen along the way don't
    // matter, since expectFocus() aims anew.
    changeMode(m_module);
    EXPECT_EQ(m_camera->capability(), kAllRoads);
    expectFocus(eAF_ASSIST_TYPE_AI, kAiFramesToFocus);
}

void Rig::runQuietly(int frames)
{
    // Relies on the subject and settings of openPlainly(), and checks only the status of each
    // frame, not its target.
    for (int frame = 0; frame < frames; ++frame) {
        m_camera->lens = m_subjectDac + m_dice.between(-kDefocusDac, kDefocusDac);
        EXPECT_EQ(m_camera->shoot().status, 0);
        count(m_tally.frames);
    }
}

} // namespace soak
