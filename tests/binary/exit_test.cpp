// A camera stack may exit without closing its cameras, or close them from a static destructor.
#include "common/img_buf.h"
#include "common/instances.h"
#include "host/camera/camera.h"
#include "host/control.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kInference[] = "QuorinRuntime_inference";

/// Ends the process at once, with a status that fails the test.
void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "expected: %s\n", what);
        std::_Exit(EXIT_FAILURE);
    }
}

/// A camera with all three roads in use, left in the middle of an inference.
struct BusyCamera {
    explicit BusyCamera(ePD_SENSOR_TYPE_T family)
        : camera(*NS3A::IAfAssist::createInstance(eSensorDev_Sub, family),
                 family == ePD_SENSOR_SPARSE ? host::SensorMode(host::smallSparse())
                                             : host::smallDual())
    {
        using Roads = AF_ASSIST_CAPACITY_T;
        host::setProperty("vendor.debug.af.assist.ai.max_wait_ms", "0");
        host::holdCalls(kInference);
        camera.keys = {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_AI};
        camera.windows = {camera.sensor().window(host::centre(0.25F), eAF_ROI_TYPE_DETAIL)};
        require(camera.configure() == 0, "a configuration");
        require(camera.capability() == (Roads::CPU | Roads::VPU | Roads::AI), "all roads");
    }

    /// Returns once `inferences` engines, this one among them, are held in an inference.
    void startInference(int inferences)
    {
        require(camera.shoot().classic().i4Confidence > 0, "a classic result");
        host::awaitHeldCalls(kInference, inferences);
    }

    host::Camera camera;
};

[[noreturn]] void exitWhileBusy(BusyCamera& sparse, BusyCamera& dual)
{
    sparse.startInference(1);
    dual.startInference(2);
    require(host::liveIonResources() > 0, "live buffers");
    // Registered last, so run first at exit: the inferences go on while the engines are destroyed.
    std::atexit([] { host::releaseCalls(kInference); });
    std::exit(EXIT_SUCCESS);
}

[[noreturn]] void exitWithOpenCameras()
{
    // Older than the engines, so it is released after them.
    static NS3A::ImgBuf buffer;
    buffer.create_buf("test", 16, 16, 1, 1, true);
    require(buffer.is_valid(), "a buffer");

    static zv::NeverDestroyed<BusyCamera> sparse(ePD_SENSOR_SPARSE);
    static zv::NeverDestroyed<BusyCamera> dual(ePD_SENSOR_DUAL);
    exitWhileBusy(*sparse, *dual);
}

[[noreturn]] void exitWithStaticCameras()
{
    // Each obtains its engine while it is constructed, so its destructor still finds it there.
    static BusyCamera sparse(ePD_SENSOR_SPARSE);
    static BusyCamera dual(ePD_SENSOR_DUAL);
    exitWhileBusy(sparse, dual);
}

// Death tests run first, while the process has no worker thread that a fork would lose.

TEST(ExitDeathTest, IsCleanWithLiveEnginesBuffersAndInferences)
{
    EXPECT_EXIT(exitWithOpenCameras(), testing::ExitedWithCode(EXIT_SUCCESS), "");
}

TEST(ExitDeathTest, IsCleanWhenStaticObjectsCloseTheCameras)
{
    EXPECT_EXIT(exitWithStaticCameras(), testing::ExitedWithCode(EXIT_SUCCESS), "");
}

} // namespace
