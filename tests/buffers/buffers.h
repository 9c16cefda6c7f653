// Frames written from the words of docs/buffers.md alone, and handed to a factory's engine through
// the interface. A scene is a texture that the left (or top) half sees shifted by a known
// disparity, or one in which there is nothing to measure.
#pragma once

#include "host/camera/calibration.h"
#include "host/camera/tuning.h"
#include "tests/support/host_test.h"

#include <zorvane/af_assist.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace buffers {

constexpr int kLens = 500;
constexpr float kSlope = 20; ///< DAC per raw pixel of disparity, as calibrated

/// The sparse sensor: 640 x 480 pixels, a block of four pairs every 16 pixels from 8 on.
namespace sparse {

constexpr int kWidth = 640, kHeight = 480, kOffset = 8, kPitch = 16, kDensity = 8;
constexpr int kPerPitch = kPitch / kDensity;
constexpr int kBlocksX = (kWidth - kOffset) / kPitch, kBlocksY = (kHeight - kOffset) / kPitch;

/// Pair i in sub-block (i % 2, i / 2), the left pixel above the right one and `spread` columns
/// left of it; full-raw coordinates. The mode shows the image from (`crop`, `crop`) on.
inline PD_CONFIG_T layout(int crop = 0, int spread = 0)
{
    PD_CONFIG_T layout{};
    layout.i4FullRawWidth = kWidth;
    layout.i4FullRawHeight = kHeight;
    layout.i4FullRawOffsetX = layout.i4FullRawOffsetY = crop;
    layout.i4RawWidth = kWidth - crop;
    layout.i4RawHeight = kHeight - crop;
    layout.i4RawBits = 10;
    layout.i4OffsetX = layout.i4OffsetY = kOffset;
    layout.i4PitchX = layout.i4PitchY = kPitch;
    layout.i4DensityX = layout.i4DensityY = kDensity;
    layout.i4BlockNumX = kBlocksX;
    layout.i4BlockNumY = kBlocksY;
    layout.i4PairNum = kPerPitch * kPerPitch;
    for (int pair = 0; pair < layout.i4PairNum; ++pair) {
        const int x = kOffset + pair % kPerPitch * kDensity + 3;
        const int y = kOffset + pair / kPerPitch * kDensity + 2;
        layout.i4PosL[pair][0] = x;
        layout.i4PosR[pair][0] = x + spread;
        layout.i4PosL[pair][1] = y;
        layout.i4PosR[pair][1] = y + 3;
    }
    layout.i4BlockInfoSrc = 1;
    return layout;
}

} // namespace sparse

/// A dual-pixel sensor's RAW10 left/right channel of `rows` rows, each `bytes` long, at `binning`.
inline DUAL_PD_FORMAT_T raw10Channel(int bytes, int rows, int binning)
{
    return {.stride = bytes,
            .width = bytes,
            .height = rows,
            .bits = 10,
            .binning_factor_x = binning,
            .binning_factor_y = binning,
            .format = 2,
            .exp_lvl = 0,
            .data_type = 0,
            .vc_idx = 0};
}

/// Smooth on the scale of the PD samples, and without a period in the search range.
inline uint16_t texture(double x)
{
    return static_cast<uint16_t>(
        std::lround(500 + 150 * std::sin(x / 11.3) + 100 * std::sin(x / 27.7)));
}

/// What the half of a PD pixel at raw pixel (x, y) sees; `leading` is the left (top) half.
using Scene = std::function<uint16_t(bool leading, double x, double y)>;

/// The texture, stretched by `stretch`, which the leading half sees `disparity` raw pixels further
/// right.
inline Scene shifted(double disparity, double stretch = 1)
{
    return [=](bool leading, double x, double) {
        return texture((leading ? x - disparity : x) / stretch);
    };
}

inline Scene uniform(uint16_t level)
{
    return [=](bool, double, double) { return level; };
}

/// Each half of each pixel drawn on its own, evenly from 500 - `amplitude` to 500 + `amplitude`.
inline uint16_t noiseAt(bool leading, double x, double y, int amplitude)
{
    auto hash = static_cast<uint32_t>(std::lround(x)) * 73856093U ^
                static_cast<uint32_t>(std::lround(y)) * 19349663U ^ (leading ? 83492791U : 0U);
    hash = (hash ^ hash >> 16) * 0x45D9F3BU;
    hash = (hash ^ hash >> 16) * 0x45D9F3BU;
    hash ^= hash >> 16;
    return static_cast<uint16_t>(500 - amplitude +
                                 static_cast<int>(hash % static_cast<uint32_t>(2 * amplitude + 1)));
}

inline Scene noise(int amplitude)
{
    return [=](bool leading, double x, double y) { return noiseAt(leading, x, y, amplitude); };
}

/// The leading half sees `leading`, the other half `trailing`.
inline Scene halves(Scene leading, Scene trailing)
{
    return [=](bool isLeading, double x, double y) {
        return isLeading ? leading(true, x, y) : trailing(false, x, y);
    };
}

/// `scene`, its brightness scaled by `factor`.
inline Scene dimmed(Scene scene, double factor)
{
    return [=](bool leading, double x, double y) {
        return static_cast<uint16_t>(std::lround(scene(leading, x, y) * factor));
    };
}

/// A window and what a truthful tuning makes of it.
struct Sight {
    const char* name;
    Scene scene;
    bool focuses = false; ///< the scene holds the test's disparity; else confidence 0 is due
};

inline void PrintTo(const Sight& sight, std::ostream* out)
{
    *out << sight.name;
}

/// A textured window shifted by `disparity`, and the windows in which nothing can be measured:
/// flat, black, noise, a half without signal, and a broad texture shifted beyond the search.
inline std::vector<Sight> sights(double disparity)
{
    return {{"Textured", shifted(disparity), true},
            {"Flat", uniform(500)},
            {"Black", uniform(0)},
            {"RightHalfBlack", halves(shifted(0), uniform(0))},
            {"Noise", noise(100)},
            {"FaintNoise", noise(5)},
            {"LeftHalfNoise", halves(noise(100), uniform(500))},
            {"BeyondTheSearchRight", shifted(30, 2)},
            {"BeyondTheSearchLeft", shifted(-30, 2)}};
}

/// The least record of docs/tuning.md, word for word: every other word stays 0.
inline PD_ALGO_TUNING_T leastTuning()
{
    PD_ALGO_TUNING_T tuning{};
    tuning.i4FocusPDSizeX = 20;
    tuning.i4FocusPDSizeY = 4;
    tuning.i4SzAlignEn = 1;
    tuning.i4SzAlignMaxW = 32768;
    tuning.i4SzAlignMaxH = 32768;
    tuning.i4KenrCfg = 201;
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 6; ++column) {
            tuning.i4ConfTbl[row][column] = 18 * std::min(row, column);
        }
    }
    tuning.i4CorrConf = 90001;
    tuning.i4SaturateLevel = 230;
    tuning.i4SaturateThr = 8;
    tuning.i4RjctClpPxlTHDFix = 1;
    tuning.i4TempFiltEn = 2;
    tuning.i4TempFilt2En = 2;
    tuning.i4PdOffsetMode = 4;
    return tuning;
}

/// The least record on the legacy road, with or without the words that that road alone reads.
inline PD_ALGO_TUNING_T legacyTuning(bool legacyWords)
{
    PD_ALGO_TUNING_T tuning = leastTuning();
    tuning.i4KenrCfg = 0;
    if (legacyWords) {
        tuning.i4ConfThr = 10;
        std::ranges::copy(std::array{384, 410, 435, 461, 486}, tuning.i4ConfIdx2);
    }
    return tuning;
}

/// A window on the legacy road, and what it gives there.
struct LegacySight {
    const char* name;
    Scene scene;
    bool legacyWords;
    eAF_ASSIST_TYPE_T key;
    bool confident;
    std::optional<float> pd{}; ///< the disparity that it shows
};

inline void PrintTo(const LegacySight& sight, std::ostream* out)
{
    *out << sight.name;
}

inline constexpr int kUnwritten = -1;

/// An output record whose i4SatPercent shows whether handling wrote it.
inline AF_ASSIST_OUTPUT_T unwrittenShare()
{
    AF_ASSIST_OUTPUT_T out{};
    out.i4SatPercent = kUnwritten;
    return out;
}

/// Expects what `sight` gives on the legacy road, which leaves i4SatPercent as it was.
inline void expectLegacy(const LegacySight& sight, const AF_ASSIST_OUTPUT_T& out)
{
    EXPECT_EQ(out.i4Confidence > 0, sight.confident) << out.i4Confidence;
    if (!sight.legacyWords) {
        EXPECT_EQ(out.i4Confidence, leastTuning().i4ConfTbl[5][5]);
    }
    if (sight.pd) {
        EXPECT_NEAR(out.f4Pd, *sight.pd, 0.1F);
    }
    const bool onCpu = sight.key == eAF_ASSIST_TYPE_DEFAULT;
    EXPECT_EQ(out.i4SatPercent, onCpu ? kUnwritten : 0);
}

/// The legacy road's table without its words takes a flat window for a sure peak at the search's
/// edge; with them it clears flat windows and noise, but still rates a peak at the edge, which
/// the vision processor rates 0.
inline std::vector<LegacySight> legacySights(float disparity)
{
    constexpr auto kCpu = eAF_ASSIST_TYPE_DEFAULT;
    return {{"FlatWithoutItsWords", uniform(500), false, kCpu, true, -20},
            {"Flat", uniform(500), true, kCpu, false},
            {"Noise", noise(100), true, kCpu, false},
            {"Textured", shifted(disparity), true, kCpu, true, disparity},
            {"BeyondTheSearch", shifted(30, 2), true, kCpu, true, 20},
            {"BeyondTheSearchOffloaded", shifted(30, 2), true, eAF_ASSIST_TYPE_PD, false, 20}};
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

/// What the calls of one window returned, and its output record.
struct Handled {
    int extracted;
    int handled;
    AF_ASSIST_OUTPUT_T out;
};

/// Extracts and handles one window of one frame with the algorithm `key`, into an output record
/// that held `before`, whatever the calls return.
inline Handled extractAndHandle(NS3A::IAfAssist& engine, PD_EXTRACT_INPUT_T window,
                                eAF_ASSIST_TYPE_T key, AF_ASSIST_MD_OUTPUT_T* md = nullptr,
                                const AF_ASSIST_OUTPUT_T& before = {})
{
    AF_ASSIST_INPUT_T in{};
    in.u4FrameNum = window.u4FrameNum;
    in.i4CurLensPos = kLens;
    in.i4LensPosMax = 1023;
    in.i4Gain = 1024;
    in.i4ISO = 100;
    AF_ASSIST_OUTPUT_T out = before;
    PD_EXTRACT_INPUT_T* windows[] = {&window};
    PD_EXTRACT_DATA_T* data[] = {&in.sExtract};
    AF_ASSIST_INPUT_T* ins[] = {&in};
    AF_ASSIST_OUTPUT_T* outs[] = {&out};
    std::map<eAF_ASSIST_TYPE_T, PD_EXTRACT_DATA_T**> dataByKey{{key, data}};
    std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_INPUT_T**> inByKey{{key, ins}};
    std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_OUTPUT_T**> outByKey{{key, outs}};
    const int extracted = engine.extractAllAFS(1, windows, dataByKey, nullptr);
    const int handled = engine.handleAllAFS(1, inByKey, outByKey, md);
    EXPECT_EQ(in.sExtract.pu2PDL, nullptr) << "handling releases the planes";
    return {extracted, handled, out};
}

/// The same, for a window that both calls take.
inline AF_ASSIST_OUTPUT_T measure(NS3A::IAfAssist& engine, PD_EXTRACT_INPUT_T window,
                                  eAF_ASSIST_TYPE_T key, AF_ASSIST_MD_OUTPUT_T* md = nullptr,
                                  const AF_ASSIST_OUTPUT_T& before = {})
{
    const Handled result = extractAndHandle(engine, window, key, md, before);
    EXPECT_EQ(result.extracted, 0);
    EXPECT_EQ(result.handled, 0);
    return result.out;
}

/// The keys of the classic roads: the vision processor where it takes the window, and the CPU.
inline constexpr eAF_ASSIST_TYPE_T kClassicKeys[] = {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_DEFAULT};

inline std::string roadName(eAF_ASSIST_TYPE_T key)
{
    return key == eAF_ASSIST_TYPE_PD ? "Offloaded" : "OnCpu";
}

/// Expects the disparity and the target that the formula gives for it.
inline void expectDisparity(const AF_ASSIST_OUTPUT_T& out, float disparity, float tolerance)
{
    EXPECT_EQ(out.i4AlgoType, eAF_ASSIST_TYPE_PD);
    EXPECT_GT(out.i4Confidence, 0);
    EXPECT_NEAR(out.f4Pd, disparity, tolerance) << "confidence " << out.i4Confidence;
    EXPECT_NEAR(out.i4FocusDac, kLens - kSlope * disparity, kSlope * tolerance + 1);
}

/// A window of the least record's table and a road.
using SightOnRoad = std::tuple<Sight, eAF_ASSIST_TYPE_T>;

inline std::string sightOnRoadName(const testing::TestParamInfo<SightOnRoad>& test)
{
    return std::get<0>(test.param).name + roadName(std::get<1>(test.param));
}

/// Expects what the least record makes of `sight`: the target of `disparity`, or confidence 0.
inline void expectSight(const Sight& sight, const AF_ASSIST_OUTPUT_T& out, float disparity)
{
    if (sight.focuses) {
        expectDisparity(out, disparity, 0.1F);
    } else {
        EXPECT_EQ(out.i4AlgoType, eAF_ASSIST_TYPE_PD);
        EXPECT_EQ(out.i4Confidence, 0) << "f4Pd " << out.f4Pd;
    }
}

} // namespace buffers
