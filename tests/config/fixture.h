// An engine of either family with a good configuration at hand, for tests to spoil.
#pragma once

#include "dual/dual_af_assist.h"
#include "host/camera/camera.h"
#include "sparse/af_assist.h"
#include "tests/support/host_test.h"

#include <functional>
#include <vector>

/// One way to spoil a record, and a part of the error line that it must cause.
template <class Record>
struct Fault {
    const char* message;
    std::function<void(Record&)> apply;
};

template <class Engine, class Mode>
class EngineTest : public HostTest {
protected:
    using Calibration = decltype(host::calibrate(Mode{}));

    PD_INIT_T record() const { return host::initRecord(calibration, camera.tuning); }

    int init(PD_INIT_T init) { return engine.initAfAssist(init, nullptr); }
    int init() { return init(record()); }

    // Takes the same record as init() but hands it over in NVRAM form, the way a calibration or
    // tuning is replaced on a running engine.
    int update(const PD_INIT_T& init)
    {
        PD_NVRAM_T nvram = host::nvramRecord(init);
        return engine.updatePDParam(nvram);
    }

    int retune()
    {
        PD_INIT_T tuningOnly = record();
        // A calibration size of 0 marks the record as tuning only, so the calibration in force
        // stays.
        tuningOnly.i4CaliSize = 0;
        return update(tuningOnly);
    }

    // Takes the layout by value because setPDBlockInfo rewrites its sizes, and the caller's copy
    // should stay as it was.
    int announce(PD_CONFIG_T layout) { return engine.setPDBlockInfo(layout, &capacity); }

    void configure()
    {
        // The calibration goes first, since a layout is checked against it. A failed ASSERT leaves
        // only this helper; the calling test runs on.
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(announce(camera.sensor().layout()), 0);
    }

    /// Hands the engine its lens range, 0..1023, as every frame does.
    void expectFrameWorks()
    {
        camera.lens = 400;
        const host::Results results = camera.shoot();
        ASSERT_EQ(results.status, 0);
        // From lens position 400 the engine has to steer to about 500, so a bare status of 0 is
        // not enough to pass.
        EXPECT_NEAR(results.classic().i4FocusDac, 500, 20);
    }

    void expectFrameRefused()
    {
        clearLog();
        EXPECT_EQ(camera.shoot().status, 1);
        EXPECT_THAT(errors(), HasLine("No valid"));
    }

    /// Every form of both calls, between destroyInstance and the next setPDBlockInfo.
    void expectFrameRefusedAsReleased()
    {
        for (const host::Form form : {host::Form::Map, host::Form::Array, host::Form::Single}) {
            SCOPED_TRACE(static_cast<int>(form));
            const host::Frame& frame = camera.capture();
            host::Request request = camera.request(frame);
            std::vector<PD_EXTRACT_INPUT_T*> in{&request.extractInputs[0]};
            std::vector<PD_EXTRACT_DATA_T*> data{&request.handleInputs.begin()->second[0].sExtract};
            clearLog();
            // The camera has no array form of extraction.
            EXPECT_EQ(form == host::Form::Array
                          ? engine.extractAllAFS(1, in.data(), data.data(), nullptr)
                          : request.extract(engine, form),
                      1);
            // Exactly one error line is expected, so a refusal that is logged twice fails too.
            EXPECT_THAT(errors(), testing::ElementsAre(testing::HasSubstr(
                                      "came after destroyInstance, before setPDBlockInfo")));
            clearLog();
            // Called although extraction failed, because handling must refuse on its own and leave
            // an empty result: no algorithm type and zero confidence.
            const host::Results results = request.handle(engine, form);
            EXPECT_EQ(results.status, 1);
            EXPECT_EQ(results.classic().i4AlgoType, eAF_ASSIST_TYPE_NONE);
            EXPECT_EQ(results.classic().i4Confidence, 0);
            EXPECT_THAT(errors(), testing::ElementsAre(testing::HasSubstr(
                                      "came after destroyInstance, before setPDBlockInfo")));
        }
    }

    // Unlike a refused calibration, a refused layout does not leave the last one in force: frames
    // are turned down until a good layout is announced. This ends with such a layout, so calls can
    // follow one another.
    void expectRejected(const PD_CONFIG_T& layout, const char* message)
    {
        SCOPED_TRACE(message);
        clearLog();
        EXPECT_EQ(announce(layout), 1);
        EXPECT_EQ(capacity.u4Bits, 0U);
        EXPECT_THAT(errors(), HasLine(message));
        expectFrameRefused();
        EXPECT_EQ(announce(camera.sensor().layout()), 0);
        EXPECT_EQ(capacity.u4Bits, AF_ASSIST_CAPACITY_T::CPU);
    }

    // The order of these members matters: the calibration is made from the mode, and the camera
    // from the engine and the mode, so both must be initialised before it.
    Mode mode{1280, 960};
    Calibration calibration = host::calibrate(mode);
    Engine engine{eSensorDev_Main};
    host::Camera camera{engine, mode};
    AF_ASSIST_CAPACITY_T capacity{};
};

using Sparse = EngineTest<NS3A::AfAssist, host::SparseMode>;
using Dual = EngineTest<NS3A::DualAfAssist, host::DualMode>;

/// A block whose centre is (x, y).
inline PD_AREA_T around(int x, int y)
{
    // The corner is one pixel up and left and the size is 2 x 2, so (100, 100) gives (99, 99) to
    // (101, 101).
    return {x - 1, y - 1, 2, 2, 0};
}
