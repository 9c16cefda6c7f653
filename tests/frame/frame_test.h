// An engine behind a simulated camera, and the planes that it extracts.
#pragma once

#include "common/plane.h"
#include "common/records.h"
#include "host/camera/camera.h"
#include "tests/support/host_test.h"

#include <array>
#include <optional>
#include <vector>

using Samples = std::vector<uint16_t>;

inline std::array<int, 4> rectangle(const PD_AREA_T& area)
{
    return {area.i4X, area.i4Y, area.i4W, area.i4H};
}

/// An extraction's record that deletes its planes.
struct Extracted : PD_EXTRACT_DATA_T {
    Extracted() : PD_EXTRACT_DATA_T{} {}
    Extracted(const Extracted&) = delete;
    Extracted& operator=(const Extracted&) = delete;
    ~Extracted()
    {
        for (const auto plane : zv::kPlaneFields) {
            delete[] (this->*plane);
        }
    }
};

template <class Engine>
class FrameTest : public HostTest {
protected:
    /// Configures the engine anew, with `tuning`.
    host::Camera& open(const host::SensorMode& mode)
    {
        camera.reset();
        camera.emplace(engine, mode);
        camera->tuning = tuning;
        EXPECT_EQ(camera->configure(), 0);
        return *camera;
    }

    static PD_EXTRACT_DATA_T& firstWindow(host::Request& request)
    {
        return request.handleInputs.begin()->second.at(0).sExtract;
    }

    /// The first `count` left samples of a frame's first window. The frame is handled too.
    Samples leftOf(const host::Frame& frame, size_t count, uint32_t frameNumber)
    {
        host::Request request(frame, frameNumber, camera->windows, camera->keys);
        EXPECT_EQ(request.extract(engine), 0);
        const uint16_t* left = firstWindow(request).pu2PDL;
        const Samples samples = left ? Samples(left, left + count) : Samples{};
        request.handle(engine);
        return samples;
    }

    /// Expects a refusal with an error line and no planes.
    void expectRefused(PD_EXTRACT_INPUT_T in, const char* line, PD_AREA_T* pdWin = nullptr)
    {
        clearLog();
        Extracted data;
        EXPECT_EQ(engine.extractAFS(in, data, pdWin), 1) << line;
        EXPECT_THAT(errors(), HasLine(line));
        EXPECT_EQ(data.pu2PDL, nullptr);
    }

    PD_ALGO_TUNING_T tuning = host::defaultTuning();
    Engine engine{eSensorDev_Main};
    std::optional<host::Camera> camera;
};
