// The fixture of the closed-loop tests: a simulated camera on a CPU engine.
#pragma once

#include "dual/dual_af_assist.h"
#include "host/camera/camera.h"
#include "sparse/af_assist.h"
#include "tests/support/host_test.h"

#include <functional>
#include <ostream>

// Lens positions are in DAC steps. With the defocus below, the loops start at 520 - 300 = 220 and
// 520 + 300 = 820.
inline constexpr int kSubjectDac = 520;
inline constexpr int kDefocusDac = 300;
inline constexpr int kToleranceDac = 4;
inline constexpr int kFramesToFocus = 3;
inline constexpr int kTrustedConfidence = 50;

inline constexpr std::array kOrientations{ePDWIN_ORIENTATION_NONE, ePDWIN_ORIENTATION_MIRROR,
                                          ePDWIN_ORIENTATION_FLIP, ePDWIN_ORIENTATION_BOTH};

/// A row of a table of cases: its name, and how it differs from the default.
template <class Subject>
struct Variation {
    const char* name;
    // The default does nothing, so a row with only a name stands for the unchanged subject. An
    // empty std::function would throw when called.
    std::function<void(Subject&)> apply = [](Subject&) {};

    // Works on its own copy, so neither the row nor the caller's object changes.
    Subject of(Subject subject) const
    {
        apply(subject);
        return subject;
    }

    // GoogleTest finds this by argument-dependent lookup and prints the name in failure messages.
    friend void PrintTo(const Variation& variation, std::ostream* out) { *out << variation.name; }
};

/// Which way a window takes through an engine.
using Path = Variation<host::Camera>;

inline const Path kPlainPath{"plain"};
inline const Path kRegionPath{
    "region", [](host::Camera& camera) { camera.windows[0].i4Type = eAF_ROI_TYPE_TOUCH; }};
inline const Path kLegacyPath{
    "legacy", [](host::Camera& camera) { camera.tuning.i4KenrCfg = host::kLegacyPath; }};

class FocusingTest : public HostTest {
protected:
    /// Closes the camera of an earlier call, if any.
    host::Camera& open(const host::SensorMode& mode, const Path& path = kPlainPath)
    {
        const bool sparse = std::holds_alternative<host::SparseMode>(mode);
        // The cast gives both branches one type. emplace() destroys the previous camera before it
        // builds the new one.
        host::Camera& camera =
            m_camera.emplace(sparse ? static_cast<NS3A::IAfAssist&>(m_sparse) : m_dual, mode);
        camera.scene = host::wall(kSubjectDac);
        // Applied before configure(), so that a path's tuning is already in place.
        path.apply(camera);
        EXPECT_EQ(camera.configure(), 0) << testing::PrintToString(errors());
        return camera;
    }

    static void expectFocusFromBothSides(host::Camera& camera, int confidence = kTrustedConfidence)
    {
        for (const int start : {kSubjectDac - kDefocusDac, kSubjectDac + kDefocusDac}) {
            SCOPED_TRACE(testing::Message() << "from DAC " << start);
            // Only the lens is moved between the two starts; the engine is not configured again.
            camera.lens = start;
            const host::Results results = camera.focus(kFramesToFocus);
            EXPECT_EQ(results.status, 0);
            EXPECT_NEAR(camera.lens, kSubjectDac, kToleranceDac);
            EXPECT_GE(results.classic().i4Confidence, confidence);
        }
    }

private:
    NS3A::AfAssist m_sparse{eSensorDev_Main};
    NS3A::DualAfAssist m_dual{eSensorDev_Main};
    // Declared after the engines, so it is destroyed while they still exist.
    std::optional<host::Camera> m_camera;
};
