// Frames written from the words of docs/buffers.md alone, and handed to a factory's engine through
// the interface. A scene is a texture that the left (or top) half sees shifted by a known
// disparity.
#pragma once

#include "host/camera/calibration.h"
#include "host/camera/tuning.h"
#include "tests/support/host_test.h"

#include <zorvane/af_assist.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace buffers {

constexpr int kLens = 500;
constexpr float kSlope = 20; ///< DAC per raw pixel of disparity, as calibrated

/// Smooth on the scale of the PD samples, and without a period in the search range.
inline uint16_t texture(double x)
{
    return static_cast<uint16_t>(
        std::lround(500 + 150 * std::sin(x / 11.3) + 100 * std::sin(x / 27.7)));
}

/// Packs 10-bit `sample` as pixel `x` of a row whose bits run lowest first.
inline void storePacked(uint8_t* row, int x, uint16_t sample)
{
    for (int bit = 0; bit < 10; ++bit) {
        const int at = 10 * x + bit;
        row[at / 8] =
            static_cast<uint8_t>((row[at / 8] & ~(1 << at % 8)) | (sample >> bit & 1) << at % 8);
    }
}

/// Writes pixel `index` (0..3) of a RAW10 group of five bytes.
inline void storeRaw10(uint8_t* group, int index, uint16_t sample)
{
    group[index] = static_cast<uint8_t>(sample >> 2);
    group[4] = static_cast<uint8_t>((group[4] & ~(3 << 2 * index)) | (sample & 3) << 2 * index);
}

/// The factory's engine for `sensor`, configured as a caller does after every change of mode.
inline NS3A::IAfAssist& configured(ePD_SENSOR_TYPE_T sensor, PD_INIT_T& init, PD_CONFIG_T& layout)
{
    NS3A::IAfAssist& engine = *NS3A::IAfAssist::createInstance(eSensorDev_Main, sensor);
    EXPECT_EQ(engine.initAfAssist(init, nullptr), 0);
    EXPECT_EQ(engine.setPDOrientation(ePDWIN_ORIENTATION_NONE), 0);
    EXPECT_EQ(engine.setPDBlockInfo(layout, nullptr), 0);
    return engine;
}

/// The focus window `area`, in raw pixels, of frame `frame`.
inline PD_EXTRACT_INPUT_T windowOfFrame(uint32_t frame, PD_AREA_T area)
{
    PD_EXTRACT_INPUT_T window{};
    window.u4FrameNum = frame;
    window.i4PDBufFd = -1;
    window.sAfWin = area;
    return window;
}

/// Extracts and handles one window of one frame with the algorithm `key`.
inline AF_ASSIST_OUTPUT_T measure(NS3A::IAfAssist& engine, PD_EXTRACT_INPUT_T window,
                                  eAF_ASSIST_TYPE_T key, AF_ASSIST_MD_OUTPUT_T* md = nullptr)
{
    AF_ASSIST_INPUT_T in{};
    in.u4FrameNum = window.u4FrameNum;
    in.i4CurLensPos = kLens;
    in.i4LensPosMax = 1023;
    in.i4Gain = 1024;
    in.i4ISO = 100;
    AF_ASSIST_OUTPUT_T out{};
    PD_EXTRACT_INPUT_T* windows[] = {&window};
    PD_EXTRACT_DATA_T* data[] = {&in.sExtract};
    AF_ASSIST_INPUT_T* ins[] = {&in};
    AF_ASSIST_OUTPUT_T* outs[] = {&out};
    std::map<eAF_ASSIST_TYPE_T, PD_EXTRACT_DATA_T**> dataByKey{{key, data}};
    std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_INPUT_T**> inByKey{{key, ins}};
    std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_OUTPUT_T**> outByKey{{key, outs}};
    EXPECT_EQ(engine.extractAllAFS(1, windows, dataByKey, nullptr), 0);
    EXPECT_EQ(engine.handleAllAFS(1, inByKey, outByKey, md), 0);
    EXPECT_EQ(in.sExtract.pu2PDL, nullptr) << "handling releases the planes";
    return out;
}

/// Expects the disparity and the target that the formula gives for it.
inline void expectDisparity(const AF_ASSIST_OUTPUT_T& out, float disparity, float tolerance)
{
    EXPECT_EQ(out.i4AlgoType, eAF_ASSIST_TYPE_PD);
    EXPECT_GT(out.i4Confidence, 0);
    EXPECT_NEAR(out.f4Pd, disparity, tolerance) << "confidence " << out.i4Confidence;
    EXPECT_NEAR(out.i4FocusDac, kLens - kSlope * disparity, kSlope * tolerance + 1);
}

} // namespace buffers
