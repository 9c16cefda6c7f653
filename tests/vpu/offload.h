// The fixture of the offload's tests: one simulated camera on an offloading engine, and its twin on
// the CPU engine that is the reference for the very same frames.
#pragma once

#include "host/camera/camera.h"
#include "host/vpu/faults.h"
#include "tests/focusing/focusing.h"
#include "vpu/vpu_af_assist.h"
#include "vpu/vpu_dual_af_assist.h"

#include <optional>

// The default slack between the two engines' confidences in expectAgreement; expectSame passes 0
// in its place.
inline constexpr int kSimilarConfidence = 10;

/// Far enough apart that the previous frame's samples would give quite another target.
inline constexpr std::array kLensPath{340, 660, 450, 600};

using Mode = Variation<host::SensorMode>;

// The reference points into the alternative that `mode` holds at the moment, so emplacing another
// one leaves it dangling.
inline host::Readout& readoutOf(host::SensorMode& mode)
{
    // The spelled-out return type matters: without it the lambda would return a Readout by value,
    // and a caller's change would be lost.
    return std::visit([](host::Readout& readout) -> host::Readout& { return readout; }, mode);
}

template <class Change>
Mode sparseMode(const char* name, Change change)
{
    // emplace throws away whatever the mode held and starts from the small sparse sensor, so
    // `change` only has to name the differences. The lambda captures by copy because it is kept in
    // a constant and runs long after this function has returned.
    return {name, [=](host::SensorMode& mode) {
                change(mode.emplace<host::SparseMode>(host::smallSparse()));
            }};
}

template <class Change>
Mode dualMode(const char* name, Change change)
{
    return {name, [=](host::SensorMode& mode) {
                change(mode.emplace<host::DualMode>(host::smallDual()));
            }};
}

inline const Mode kSparse = sparseMode("sparse", [](auto&) {});
inline const Mode kSharedSparse = sparseMode("sharedSparse", [](auto& m) { m.shared = true; });
inline const Mode kDual = dualMode("dual", [](auto&) {});
inline const Mode kSharedDual = dualMode("sharedDual", [](auto& m) { m.shared = true; });

/// Shows what an engine has staged for the processor.
template <class Engine>
struct Staged : Engine {
    using Engine::Engine;

    // An empty grid takes the place of the calibration's gain ratios, which lets a test run an
    // engine that has none.
    void forgetGainGrid() { this->m_calibration.ratioGrid = {}; }
    void shrinkSettings(size_t bytes) { this->resizeSettings("test", bytes); }

    // Copies the first row, `w` entries of 16 bits, so the result outlives the buffer. The buffer
    // is dereferenced unchecked and must exist by then.
    std::vector<uint16_t> gains() const
    {
        const uint16_t* map = this->m_pBufGain->template as<uint16_t>();
        return {map, map + this->m_pBufGain->w};
    }

    /// Of the dual engines alone.
    std::vector<uint16_t> planes(int direction) const
    {
        // A direction with nothing staged yields an empty vector. The member is instantiated only
        // where it is called, so Staged still compiles for an engine without m_staging.
        const focus::Slot& slot = this->m_staging.slots[direction].latest();
        const auto samples = slot.buffer ? slot.samples() : std::span<uint16_t>{};
        return {samples.begin(), samples.end()};
    }
};

class OffloadTest : public HostTest {
protected:
    struct Outcome {
        host::Results offloaded;
        host::Results cpu;
    };

    ~OffloadTest() override
    {
        // The cameras go first. The engines are members and die only after this body, so the count
        // has to be 0 while they still exist.
        close();
        EXPECT_EQ(host::liveIonResources(), 0);
    }

    /// With engines of their own, since an offload that has gone off stays off.
    host::Camera& open(const host::SensorMode& mode, const Path& path = kPlainPath)
    {
        // The cameras are built on the engines, and emplace below destroys the engine of an
        // earlier open(), so they have to go before it.
        close();
        isSparse = std::holds_alternative<host::SparseMode>(mode);
        if (isSparse) {
            engine = &sparse.emplace(eSensorDev_Main);
            m_reference.emplace(m_cpuSparse.emplace(eSensorDev_Main), mode);
        } else {
            engine = &dual.emplace(eSensorDev_Main);
            m_reference.emplace(cpuDual.emplace(eSensorDev_Main), mode);
        }
        m_camera.emplace(*engine, mode);
        // Both cameras get the same scene, windows and path, so a difference in the results can
        // come from the engines alone. The path is applied before configure().
        for (host::Camera* each : {&*m_reference, &*m_camera}) {
            each->scene = host::wall(kSubjectDac);
            each->windows = each->sensor().windowGrid(2, 2);
            path.apply(*each);
            EXPECT_EQ(each->configure(), 0) << testing::PrintToString(errors());
        }
        return *m_camera;
    }

    host::Camera& camera() { return *m_camera; }

    // The offload is told by the minor version, whose value differs between the two engines;
    // isSparse must therefore describe the engine that was opened last.
    bool offloadIsOn()
    {
        AF_ASSIST_LIB_VERSION_T version{};
        engine->getVersion(version);
        return version.i4Minor == (isSparse ? 21272001 : 21234001);
    }

    /// One frame through both engines. Only the single form has the CPU report multi-depth.
    Outcome shootAt(int lens, host::Form cpuHandling = host::Form::Map)
    {
        m_camera->lens = lens;
        // Copied for each shot, so that windows a test has changed on camera() reach the reference
        // too.
        m_reference->windows = m_camera->windows;
        const host::Frame& frame = m_camera->capture();
        // Braces evaluate from left to right: the offload runs first, then the CPU on the very
        // same frame. The reference captures nothing, so its own lens position need not be set.
        return {m_camera->run(frame), m_reference->run(frame, host::Form::Map, cpuHandling)};
    }

    static void expectAgreement(const Outcome& outcome, int dac = kToleranceDac,
                                int confidence = kSimilarConfidence)
    {
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(outcome.offloaded.status, 0);
        ASSERT_EQ(outcome.cpu.status, 0);
        for (size_t i = 0; i < outcome.cpu.outputs.at(eAF_ASSIST_TYPE_PD).size(); ++i) {
            SCOPED_TRACE(testing::Message() << "window " << i);
            const AF_ASSIST_OUTPUT_T offloaded = outcome.offloaded.classic(i);
            const AF_ASSIST_OUTPUT_T cpu = outcome.cpu.classic(i);
            // Without this check two engines that both found nothing would agree perfectly.
            EXPECT_GT(cpu.i4Confidence, 0) << "the reference has found nothing";
            EXPECT_EQ(offloaded.i4AlgoType, eAF_ASSIST_TYPE_PD);
            EXPECT_NEAR(offloaded.i4FocusDac, cpu.i4FocusDac, dac);
            EXPECT_NEAR(offloaded.i4Confidence, cpu.i4Confidence, confidence);
        }
    }

    /// The CPU has done the work on both sides.
    static void expectSame(const Outcome& outcome) { expectAgreement(outcome, 0, 0); }

    // The neutral answer still carries the PD type, but keeps the lens where it is, with
    // confidence and disparity at 0.
    static void expectNeutral(const AF_ASSIST_OUTPUT_T& out, int lens)
    {
        EXPECT_EQ(out.i4AlgoType, eAF_ASSIST_TYPE_PD);
        EXPECT_EQ(out.i4FocusDac, lens);
        EXPECT_EQ(out.i4Confidence, 0);
        EXPECT_EQ(out.f4Pd, 0);
    }

    static int runs() { return host::callCount(host::vpu::kRunReq); }

    // Ends the cameras but keeps the engines, so a test can still look into them afterwards.
    // Calling it twice does no harm, as resetting an empty optional does nothing.
    void close()
    {
        m_camera.reset();
        m_reference.reset();
    }

    bool isSparse = false;
    // Points into `sparse` or `dual` and owns nothing; null before the first open(). Opening the
    // other kind leaves the former engine in its optional, so isSparse, not has_value(), tells
    // which one is meant.
    NS3A::IAfAssist* engine = nullptr;
    std::optional<Staged<NS3A::VPUAfAssist>> sparse;
    std::optional<Staged<NS3A::VPUDualAfAssist>> dual;
    std::optional<Staged<NS3A::DualAfAssist>> cpuDual;

private:
    // Declared before the cameras because members are destroyed in reverse order: a camera never
    // outlives its CPU engine.
    std::optional<NS3A::AfAssist> m_cpuSparse;
    std::optional<host::Camera> m_camera;
    std::optional<host::Camera> m_reference;
};

/// For what holds for every mode of a list.
class ModeTest : public OffloadTest, public testing::WithParamInterface<Mode> {
protected:
    static host::SensorMode mode() { return GetParam().of({}); }
};
