// One sensor of the soak, with a restless camera stack in front of it. Serves one thread at a time.
#pragma once

#include "host/camera/camera.h"
#include "tests/soak/faults.h"

#include <atomic>
#include <optional>

namespace soak {

/// What both rigs have done so far.
struct Tally {
    std::atomic<int> frames;
    std::atomic<int> faults;
    std::atomic<int> configurations;
    std::atomic<int> lostFrames;     ///< failed, or without confidence, in a storm
    std::atomic<int> checkedTargets; ///< classic targets of a storm that were held to the truth
};

class Rig {
public:
    Rig(ext_ESensorDev_T device, ePD_SENSOR_TYPE_T family, Dice dice, Tally& tally);

    /// Frames with a wandering lens, between faults and changes of every kind. Any frame may be
    /// lost, but none may give a result out of range or a confident, wrong classic target.
    void weather(const Weather& storm);

    /// Once the faults have ended, the classic algorithm needs nothing of the caller, except that a
    /// configuration that failed is repeated.
    void expectClassicFocus();

    /// The AI and the processor come back with the next setPDBlockInfo.
    void expectAllRoadsBack(const Weather& storm);

    /// Opens the camera in its plainest mode.
    void openPlainly();

    /// Frames on all roads, with no change and no fault.
    void runQuietly(int frames);

    void close() { m_camera.reset(); }

private:
    host::SensorMode randomMode();
    void chooseModule();
    void reopen();
    void configure();
    void changeMode(const host::SensorMode& mode);
    void changeSomething();
    void chooseWindows();
    void aimAtSubject();
    void stormFrame(const Weather& storm);
    void expectFocus(eAF_ASSIST_TYPE_T key, int frames);

    NS3A::IAfAssist& m_engine;
    const ePD_SENSOR_TYPE_T m_family;
    Dice m_dice;
    Tally& m_tally;

    host::SensorMode m_module; ///< the plain mode; its calibration serves all of randomMode()
    std::optional<host::Camera> m_camera;
    bool m_initialised = false; ///< the last initAfAssist is known to have succeeded
    bool m_configured = false;  ///< and so has the last setPDBlockInfo
    bool m_mayBlend = false;    ///< a frame is blended by the ISO of the last one that was handled
    int m_subjectDac = 0;
};

} // namespace soak
