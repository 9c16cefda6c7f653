/*
 * Plays the caller of an auto-focus engine. A Request holds one frame's records: extract() has the
 * engine fill each record's planes, handle() passes the records on and collects the outputs, and
 * the destructor frees what is left. Camera owns the sensor and the frame buffers, numbers
 * captures and requests, and stops at the first step that fails. The engine must be configured
 * before frames are run, and must outlive the Camera, whose destructor still calls it.
 */
#include "host/camera/camera.h"

#include <functional>

namespace host {
namespace {

/// The array of pointers that the batch operations take, to a part of each record.
template <class Record, class Part = std::identity>
auto pointersTo(std::vector<Record>& records, Part part = {})
{
    // decltype does not evaluate its operand, so an empty vector is fine here. The pointers hold
    // only until `records` reallocates.
    std::vector<decltype(&std::invoke(part, records[0]))> pointers;
    pointers.reserve(records.size());
    for (Record& record : records) {
        pointers.push_back(&std::invoke(part, record));
    }
    return pointers;
}

/// An argument of the map forms, with the arrays that it points to.
template <class Record>
struct KeyedArrays {
    void add(eAF_ASSIST_TYPE_T key, std::vector<Record*> pointers)
    {
        // Stores the address of the inner vector's elements. When `arrays` grows, the inner
        // vectors are moved and keep their storage, so earlier entries of the map stay valid.
        map[key] = arrays.emplace_back(std::move(pointers)).data();
    }

    std::vector<std::vector<Record*>> arrays;
    std::map<eAF_ASSIST_TYPE_T, Record**> map;
};

Results unwritten(const Request& request)
{
    Results results;
    for (const auto& [key, inputs] : request.handleInputs) {
        // Marks every output with eAF_ASSIST_TYPE_NONE beforehand, so that records the engine
        // leaves alone can be told apart.
        results.outputs[key].assign(inputs.size(), {0, 0, 0, 0, 0, 0, eAF_ASSIST_TYPE_NONE});
    }
    return results;
}

} // namespace

Request::Request(const Frame& frame, uint32_t frameNumber, const std::vector<PD_AREA_T>& windows,
                 const std::vector<eAF_ASSIST_TYPE_T>& keys)
    : m_exposure(frame.shot.exposure)
{
    extractInputs.reserve(windows.size());
    for (const PD_AREA_T& window : windows) {
        extractInputs.push_back(frame.extractInput(frameNumber, window));
    }
    for (const eAF_ASSIST_TYPE_T key : keys) {
        // Every key gets records of its own, one per window, at the same index as in
        // extractInputs. A key listed twice still has one set.
        handleInputs[key].assign(windows.size(), frame.handleInput(frameNumber));
    }
}

// Deleting null does nothing, so whoever frees a plane earlier must also set its pointer to null,
// or it is freed twice. The planes must come from new[].
Request::~Request()
{
    for (const auto& [key, inputs] : handleInputs) {
        for (const AF_ASSIST_INPUT_T& input : inputs) {
            const PD_EXTRACT_DATA_T& data = input.sExtract;
            for (const uint16_t* plane : {data.pu2PDL, data.pu2PDR, data.pu2PosL, data.pu2PosR}) {
                delete[] plane;
            }
        }
    }
}

eAF_ASSIST_TYPE_T Request::withExposure(eAF_ASSIST_TYPE_T key) const
{
    constexpr int kExposureShift = 12;
    // The shift binds before the bitwise or, so the exposure lands above the key's low 12 bits: an
    // exposure value of 1 adds 4096.
    return static_cast<eAF_ASSIST_TYPE_T>(key | m_exposure << kExposureShift);
}

int Request::extract(NS3A::IAfAssist& engine, Form form)
{
    if (form == Form::Single) {
        // The map is ordered, so begin() is the lowest key. There must be at least one key.
        auto& inputs = handleInputs.begin()->second;
        int status = 0;
        // Ends at the first failure; the later windows then stay without extracted data.
        for (size_t i = 0; i < inputs.size() && status == 0; ++i) {
            status = engine.extractAFS(extractInputs[i], inputs[i].sExtract, nullptr);
        }
        return status;
    }

    // Form::Array takes this path too, as extraction has no array form here.
    KeyedArrays<PD_EXTRACT_DATA_T> data;
    for (auto& [key, inputs] : handleInputs) {
        data.add(withExposure(key), pointersTo(inputs, &AF_ASSIST_INPUT_T::sExtract));
    }
    // The temporary array of pointers lives until the call returns, and no longer.
    return engine.extractAllAFS(static_cast<int>(extractInputs.size()),
                                pointersTo(extractInputs).data(), data.map, nullptr);
}

Results Request::handle(NS3A::IAfAssist& engine, Form form)
{
    Results results = unwritten(*this);
    // The engine gets a copy to update, so the request's own record stays as it was and the
    // request can be handled again.
    results.multiDepth = multiDepth;
    if (form == Form::Single) {
        auto& [key, inputs] = *handleInputs.begin();
        for (size_t i = 0; i < inputs.size() && results.status == 0; ++i) {
            results.status =
                engine.handleAFS(inputs[i], results.outputs[key][i], &results.multiDepth);
        }
        return results;
    }
    if (form == Form::Array) {
        auto& [key, inputs] = *handleInputs.begin();
        std::vector<AF_ASSIST_INPUT_T*> in = pointersTo(inputs);
        std::vector<AF_ASSIST_OUTPUT_T*> out = pointersTo(results.outputs[key]);
        results.status = engine.handleAllAFS(static_cast<int>(in.size()), in.data(), out.data(),
                                             &results.multiDepth);
        return results;
    }

    KeyedArrays<AF_ASSIST_INPUT_T> in;
    KeyedArrays<AF_ASSIST_OUTPUT_T> out;
    for (auto& [key, inputs] : handleInputs) {
        in.add(withExposure(key), pointersTo(inputs));
        // The engine sees the key with its exposure bits, but the pointers lead to results.outputs
        // under the plain key, which is how callers look results up.
        out.add(withExposure(key), pointersTo(results.outputs[key]));
    }
    results.status = engine.handleAllAFS(static_cast<int>(extractInputs.size()), in.map, out.map,
                                         &results.multiDepth);
    return results;
}

Camera::Camera(NS3A::IAfAssist& engine, const SensorMode& mode)
    : m_engine(engine), m_sensor(makeSensor(mode))
{
    windows = m_sensor->windowGrid(1, 1);
}

Camera::~Camera()
{
    // Runs before the members are destroyed, so the frame's buffers still exist while the engine
    // shuts down.
    m_engine.destroyInstance();
}

int Camera::configure()
{
    // Cleared first, so that a failed configuration does not leave the previous capability bits
    // behind.
    m_capability = {};
    PD_INIT_T init = m_sensor->initRecord(tuning);
    const int status = m_engine.initAfAssist(init, nullptr);
    return status != 0 ? status : announceMode();
}

// The emptied frame also makes a dual sensor allocate buffers of the new mode's size at its next
// exposure.
int Camera::changeMode(const SensorMode& mode)
{
    m_sensor = makeSensor(mode);
    const int status = announceMode();
    m_frame = {}; // only now has the engine let go of the old buffers
    return status;
}

int Camera::announceMode()
{
    PD_CONFIG_T layout = m_sensor->layout();
    const int status = m_engine.setPDOrientation(m_sensor->readout().orientation);
    return status != 0 ? status : m_engine.setPDBlockInfo(layout, &m_capability);
}

const Frame& Camera::capture()
{
    // Each capture has its own take number, even when scene and lens have not changed.
    m_sensor->expose(scene, {lens, iso, exposure, m_takes++}, m_frame);
    return m_frame;
}

Request Camera::request(const Frame& frame)
{
    // The number is raised before use, so the first request is number 1, and replaying a frame
    // gives it a new one.
    return {frame, ++m_frameNumber, windows, keys};
}

Results Camera::run(const Frame& frame, Form extraction, Form handling)
{
    Request records = request(frame);
    if (const int status = records.extract(m_engine, extraction); status != 0) {
        // The outputs still have an entry for every key and window, all marked as unwritten, so
        // callers can index them after a failure. Planes already extracted are released with
        // `records`.
        Results results = unwritten(records);
        results.status = status;
        return results;
    }
    return records.handle(m_engine, handling);
}

Results Camera::focus(int frames, eAF_ASSIST_TYPE_T key)
{
    Results results;
    for (int frame = 0; frame < frames; ++frame) {
        results = shoot();
        // at() throws if `key` is not among the camera's keys or there are no windows.
        const AF_ASSIST_OUTPUT_T& output = results.outputs.at(key).at(0);
        if (output.i4AlgoType != eAF_ASSIST_TYPE_NONE && output.i4Confidence > 0) {
            // Also happens after the last frame, so the lens may end at a position that the
            // returned results were not taken at.
            lens = output.i4FocusDac;
        }
    }
    return results;
}

} // namespace host
