// The camera stack's side of the interface: it configures an engine for a simulated sensor, and
// drives it frame by frame. Scene, tuning, windows and lens are plain state, to be changed between
// any two calls.
//
//     host::Camera camera(engine, host::smallSparse());
//     camera.scene = host::wall(500);
//     camera.lens = 200;
//     camera.configure();
//     camera.lens = camera.shoot().classic().i4FocusDac;
#pragma once

#include "host/camera/sensor.h"
#include "host/camera/tuning.h"

#include <zorvane/af_assist.h>

#include <map>
#include <memory>
#include <vector>

namespace host {

/// The outcome of a frame.
struct Results {
    int status = 0; ///< the first failure of extraction and handling; else 0
    /// Per key and window. A record that the engine did not write has eAF_ASSIST_TYPE_NONE.
    std::map<eAF_ASSIST_TYPE_T, std::vector<AF_ASSIST_OUTPUT_T>> outputs;
    AF_ASSIST_MD_OUTPUT_T multiDepth{};

    AF_ASSIST_OUTPUT_T classic(size_t window = 0) const
    {
        return outputs.at(eAF_ASSIST_TYPE_PD).at(window);
    }
    AF_ASSIST_OUTPUT_T ai(size_t window = 0) const
    {
        return outputs.at(eAF_ASSIST_TYPE_AI).at(window);
    }
};

/// The forms of the interface's per-frame operations. The single and array ones serve the lowest
/// key alone; handling alone has an array form here. On the CPU, only a single handleAFS reports
/// multi-depth, and only the map form of extraction reads a dual sensor's channels.
enum class Form { Map, Single, Array };

/// The records of one frame on their way through an engine. Releases the planes that are left.
class Request {
public:
    Request(const Frame& frame, uint32_t frameNumber, const std::vector<PD_AREA_T>& windows,
            const std::vector<eAF_ASSIST_TYPE_T>& keys);
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request();

    int extract(NS3A::IAfAssist& engine, Form form = Form::Map);
    Results handle(NS3A::IAfAssist& engine, Form form = Form::Map);

    /// Open, for tests that spoil a record or look at the planes between the two steps.
    std::vector<PD_EXTRACT_INPUT_T> extractInputs;
    std::map<eAF_ASSIST_TYPE_T, std::vector<AF_ASSIST_INPUT_T>> handleInputs;
    /// The caller's multi-depth record as handling finds it, as if left from an earlier frame.
    AF_ASSIST_MD_OUTPUT_T multiDepth{};

private:
    eAF_ASSIST_TYPE_T withExposure(eAF_ASSIST_TYPE_T key) const;

    eAF_ASSIST_EXPOSURE_T m_exposure;
};

class Camera {
public:
    /// Starts with one window in the middle of the image. Does not call the engine yet.
    Camera(NS3A::IAfAssist& engine, const SensorMode& mode);
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    /// Calls destroyInstance, as a camera that closes does.
    ~Camera();

    /// Calls initAfAssist, setPDOrientation and setPDBlockInfo; returns the first failure.
    int configure();

    /// Switches to another mode of the same module: as configure(), without initAfAssist.
    int changeMode(const SensorMode& mode);

    /// Renders the scene at the current lens position. Each capture overwrites the last.
    const Frame& capture();

    /// The records for `frame`, under a new frame number, so that a frame can be replayed.
    Request request(const Frame& frame);

    /// Extracts and, unless that fails, handles the windows of `frame`.
    Results run(const Frame& frame, Form extraction = Form::Map, Form handling = Form::Map);

    /// Captures a frame and runs it through the map forms.
    Results shoot() { return run(capture()); }

    /// Shoots `frames` frames. After each, moves the lens to the target that `key` gave for the
    /// first window, if it has any confidence. Returns the last frame's results.
    Results focus(int frames, eAF_ASSIST_TYPE_T key = eAF_ASSIST_TYPE_PD);

    const Sensor& sensor() const { return *m_sensor; }

    /// The bits of AF_ASSIST_CAPACITY_T that the last configuration gave.
    uint32_t capability() const { return m_capability.u4Bits; }

    /// The number of the last request; they count from 1.
    uint32_t frameNumber() const { return m_frameNumber; }

    PD_ALGO_TUNING_T tuning = defaultTuning(); ///< read by configure()
    Scene scene = wall(500);
    std::vector<PD_AREA_T> windows;
    std::vector<eAF_ASSIST_TYPE_T> keys{eAF_ASSIST_TYPE_PD}; ///< without exposure bits
    int lens = 500;
    int iso = 100;
    eAF_ASSIST_EXPOSURE_T exposure = eAF_ASSIST_EXPOSURE_SINGLE;

private:
    int announceMode();

    NS3A::IAfAssist& m_engine;
    std::unique_ptr<Sensor> m_sensor;
    Frame m_frame;
    AF_ASSIST_CAPACITY_T m_capability{};
    uint32_t m_frameNumber = 0;
    uint32_t m_takes = 0;
};

} // namespace host
