// The fixture of the per-window tests: a configured engine, and windows whose planes the test
// paints itself, each of exactly the size that extraction would give it.
#pragma once

#include "dual/dual_af_assist.h"
#include "host/camera/camera.h"
#include "sparse/af_assist.h"
#include "tests/support/host_test.h"

#include <cmath>
#include <functional>

/// Raw pixels per PD sample, in both small sensors.
inline constexpr int kSampleSize = 8;
inline constexpr int kLens = 500;
inline constexpr uint32_t kFrame = 7;

/// The level at a raw pixel of the window.
using Picture = std::function<double(double x, double y)>;

inline double stripes(double x, double /*y*/ = 0)
{
    return 400 + 60 * (std::sin(x / 6.1) + std::sin(x / 9.7 + 1) + std::sin(x / 23.3 + 2));
}

inline double grey(double /*x*/, double /*y*/)
{
    return 400;
}

/// The left view of stripes whose disparity is `pd`.
inline Picture stripesAt(double pd)
{
    return [pd](double x, double) { return stripes(x - pd); };
}

/// One direction's two views.
struct Views {
    Picture left;
    Picture right = stripesAt(0);
};

/// A window's input record, which owns its planes until the engine takes them.
struct Input : AF_ASSIST_INPUT_T {
    /// `block` is in PD samples. Only the dual engine reads a second direction.
    Input(PD_AREA_T block, const std::vector<Views>& directions) : AF_ASSIST_INPUT_T{}
    {
        const auto [x, y, w, h, type] = block;
        u4FrameNum = kFrame;
        i4CurLensPos = kLens;
        i4LensPosMax = zv::kMaxDac;
        i4ISO = 100;
        sExtract.sPDBlk = block;
        sExtract.sPDWin = {x * kSampleSize, y * kSampleSize, w * kSampleSize, h * kSampleSize,
                           type};

        const size_t samples = zv::area(w, h);
        for (uint16_t** plane :
             {&sExtract.pu2PDL, &sExtract.pu2PDR, &sExtract.pu2PosL, &sExtract.pu2PosR}) {
            *plane = zv::zeroedArray<uint16_t>(samples * directions.size()).release();
        }
        for (size_t i = 0; i < samples * directions.size(); ++i) {
            const auto column = static_cast<uint16_t>(i % w * kSampleSize);
            const auto row = static_cast<uint16_t>(i % samples / w * kSampleSize);
            const Views& views = directions[i / samples];
            sExtract.pu2PDL[i] = static_cast<uint16_t>(std::lround(views.left(column, row)));
            sExtract.pu2PDR[i] = static_cast<uint16_t>(std::lround(views.right(column, row)));
            sExtract.pu2PosL[i] = sExtract.pu2PosR[i] = column;
        }
    }

    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input()
    {
        for (const auto plane : zv::kPlaneFields) {
            delete[] (sExtract.*plane);
        }
    }
};

constexpr PD_AREA_T blockOf(int width, int height, int type = eAF_ROI_TYPE_NORMAL)
{
    return {16, 16, width, height, type};
}

/// The result of a window that was not measured.
inline auto IsNeutral(int satPercent = 0)
{
    return testing::FieldsAre(kFrame, kLens, 0, 0.0F, satPercent, 0, eAF_ASSIST_TYPE_PD);
}

/// An engine that takes the test's planes as if its own extraction had cut them: handling serves
/// no others.
template <class Engine>
class Adopting : public Engine {
public:
    using Engine::Engine;

    void adopt(const AF_ASSIST_INPUT_T& in)
    {
        const PD_EXTRACT_DATA_T& data = in.sExtract;
        if constexpr (std::is_same_v<Engine, NS3A::AfAssist>) {
            this->m_planes.handOut({data.pu2PDL, data.pu2PDR, data.pu2PosL, data.pu2PosR}, 1,
                                   data.sPDWin);
        } else {
            this->m_planes.handOut({data.pu2PDL, data.pu2PDR}, 1, data.sPDBlk);
        }
    }
};

template <class Engine>
class WindowTest : public HostTest {
protected:
    static constexpr bool kSparse = std::is_same_v<Engine, NS3A::AfAssist>;

    WindowTest() { mode.imbalance = 0; }

    /// Opens a camera with `mode` and `tuning`, after closing that of an earlier call.
    host::Camera& open()
    {
        host::Camera& camera = m_camera.emplace(engine, mode);
        camera.tuning = tuning;
        EXPECT_EQ(camera.configure(), 0) << testing::PrintToString(errors());
        return camera;
    }

    AF_ASSIST_OUTPUT_T handle(Input&& in)
    {
        AF_ASSIST_OUTPUT_T out{};
        engine.adopt(in);
        EXPECT_EQ(engine.handleAFS(in, out, &report), 0);
        EXPECT_EQ(in.sExtract.pu2PDL, nullptr);
        return out;
    }

    Adopting<Engine> engine{eSensorDev_Main};
    std::conditional_t<kSparse, host::SparseMode, host::DualMode> mode{1280, 960};
    PD_ALGO_TUNING_T tuning = host::defaultTuning();
    AF_ASSIST_MD_OUTPUT_T report{};

private:
    std::optional<host::Camera> m_camera;
};
