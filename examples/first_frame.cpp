// One frame of a sparse PD sensor, built from nothing but the documented layouts.
//
// A 640 x 480 sensor has a PD block every 16 x 16 pixels, with four pairs in it. Its calibration
// stream (docs/calibration.md), tuning record (docs/tuning.md), layout and PD stream
// (docs/buffers.md) are written here. The scene is a texture that the left pixels see shifted by
// kDisparity, and the engine's target is held against lens - trunc(slope * disparity + 0.5).
#include <zorvane/af_assist.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 640, kHeight = 480, kPitch = 16, kDensity = 8;
constexpr int kPerPitch = kPitch / kDensity; // PD samples per pitch, on each axis
constexpr int kBlocksX = kWidth / kPitch, kBlocksY = kHeight / kPitch;
constexpr int kSlope = 16;       // DAC per pixel of disparity
constexpr float kDisparity = 3;  // pixels
constexpr int kLens = 500;       // DAC
constexpr int kToleranceDac = 2; // an eighth of a pixel: what the sub-pixel fit may miss by
constexpr int kFocusDac = 400;   // of the calibration, only checked

/// Little-endian fields, appended.
struct Stream {
    void u8(int value) { bytes.push_back(static_cast<uint8_t>(value)); }
    void u16(int value) { u8(value), u8(value >> 8); }
    void u32(int value) { u16(value), u16(value >> 16); }
    void block(const char* tag, const Stream& payload)
    {
        bytes.insert(bytes.end(), tag, tag + 4);
        u32(14090110); // slopes in 1/1024
        u32(static_cast<int>(payload.bytes.size()));
        bytes.insert(bytes.end(), payload.bytes.begin(), payload.bytes.end());
    }
    std::vector<uint8_t> bytes;
};

/// Pair i sits in sub-block (i % 2, i / 2) of the first block, its left pixel above its right one.
PD_CONFIG_T sensorLayout()
{
    PD_CONFIG_T layout{};
    layout.i4RawWidth = layout.i4FullRawWidth = kWidth;
    layout.i4RawHeight = layout.i4FullRawHeight = kHeight;
    layout.i4RawBits = 10;
    layout.i4PitchX = layout.i4PitchY = kPitch;
    layout.i4DensityX = layout.i4DensityY = kDensity;
    layout.i4BlockNumX = kBlocksX, layout.i4BlockNumY = kBlocksY;
    layout.i4PairNum = kPerPitch * kPerPitch;
    for (int pair = 0; pair < layout.i4PairNum; ++pair) {
        layout.i4PosL[pair][0] = layout.i4PosR[pair][0] = pair % kPerPitch * kDensity + 3;
        layout.i4PosL[pair][1] = pair / kPerPitch * kDensity + 3;
        layout.i4PosR[pair][1] = layout.i4PosL[pair][1] + 1;
    }
    return layout;
}

/// Calibration of `layout`, and tuning; the record is 8 KiB, and lives in static storage.
PD_INIT_T& initRecord(const PD_CONFIG_T& layout)
{
    Stream ratios, slopes, pattern, stream;
    ratios.u16(1), ratios.u16(1), ratios.u16(1024); // one cell: both halves equally bright
    slopes.u8(8), slopes.u8(8), slopes.u8(1), slopes.u8(0);
    for (int cell = 0; cell < 64; ++cell) {
        slopes.u16(kSlope * 1024);
    }
    slopes.u16(kFocusDac);
    pattern.u16(kFocusDac), pattern.u8(0); // one capture
    pattern.u16(kWidth), pattern.u16(kHeight), pattern.u16(layout.i4PairNum);
    for (int value : {0, 0, kPitch, kPitch, kDensity, kDensity, kBlocksX, kBlocksY}) {
        pattern.u8(value);
    }
    for (const auto* positions : {layout.i4PosL, layout.i4PosR}) {
        for (int pair = 0; pair < layout.i4PairNum; ++pair) {
            pattern.u8(positions[pair][0]), pattern.u8(positions[pair][1]);
        }
    }
    stream.block("PD01", ratios), stream.block("PD02", slopes), stream.block("PD03", pattern);

    static PD_INIT_T init{};
    std::memcpy(init.CaliData, stream.bytes.data(), stream.bytes.size());
    init.i4CaliSize = static_cast<int32_t>(stream.bytes.size());
    // The least record of docs/tuning.md; every other word stays 0.
    PD_ALGO_TUNING_T& tuning = init.TuningData;
    tuning.i4FocusPDSizeX = 20, tuning.i4FocusPDSizeY = 4;
    tuning.i4SzAlignEn = 1; // the block is the window, however large
    tuning.i4SzAlignMaxW = tuning.i4SzAlignMaxH = 32768;
    tuning.i4KenrCfg = 201; // the kernel road: two PD rows per group, every column
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 6; ++column) {
            // 0 for a match at the search's edge (row 0) and for a flat window (column 0)
            tuning.i4ConfTbl[row][column] = 18 * std::min(row, column);
        }
    }
    tuning.i4CorrConf = 90001; // halves that match with a score below 0.8 keep 1 %: noise gets 0
    tuning.i4SaturateLevel = 230, tuning.i4SaturateThr = 8;
    tuning.i4RjctClpPxlTHDFix = 1;                  // a dual-pixel sensor's level as it is
    tuning.i4TempFiltEn = tuning.i4TempFilt2En = 2; // both filters off
    tuning.i4PdOffsetMode = 4;                      // f4Pd holds the disparity
    return init;
}

/// Smooth on the scale of the PD samples, which lie 8 pixels apart.
float texture(float x)
{
    return 500 + 150 * std::sin(x / 11.3F) + 100 * std::sin(x / 27.7F);
}

/// The left plane, then the right one: a row per PD row, a column per PD column.
std::vector<uint16_t> pdStream(const PD_CONFIG_T& layout)
{
    const int width = kPerPitch * kBlocksX, height = kPerPitch * kBlocksY;
    std::vector<uint16_t> samples(2 * width * height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // The pair whose right pixel lies in this sample's sub-block: (i % 2, i / 2).
            const int pair = row % kPerPitch * kPerPitch + column % kPerPitch;
            const int block = column / kPerPitch;
            const auto x = static_cast<float>(block * kPitch + layout.i4PosR[pair][0]);
            samples[row * width + column] = uint16_t(std::lround(texture(x - kDisparity)));
            samples[(height + row) * width + column] = uint16_t(std::lround(texture(x)));
        }
    }
    return samples;
}

/// Runs `call` with standard output discarded: the sparse engine lists its tables there.
template <class Call>
int quietly(Call call)
{
    std::fflush(stdout);
    const int kept = dup(STDOUT_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    const bool aside = kept >= 0 && nowhere >= 0 && dup2(nowhere, STDOUT_FILENO) >= 0;
    const int result = call();
    std::fflush(stdout);
    if (aside) {
        dup2(kept, STDOUT_FILENO);
    }
    for (const int file : {kept, nowhere}) {
        if (file >= 0) {
            close(file);
        }
    }
    return result;
}

} // namespace

int main()
{
    NS3A::IAfAssist* engine = NS3A::IAfAssist::createInstance(eSensorDev_Main, ePD_SENSOR_SPARSE);
    PD_CONFIG_T layout = sensorLayout();
    PD_INIT_T& init = initRecord(layout);
    if (engine->initAfAssist(init, nullptr) != 0 ||
        engine->setPDOrientation(ePDWIN_ORIENTATION_NONE) != 0 ||
        quietly([&] { return engine->setPDBlockInfo(layout, nullptr); }) != 0) {
        std::fputs("The engine refused its configuration.\n", stderr);
        return EXIT_FAILURE;
    }

    std::vector<uint16_t> frame = pdStream(layout);
    PD_EXTRACT_INPUT_T window{}; // zeroed records: null planes are always safe to delete
    window.u4FrameNum = 1;
    window.pPDBuf = frame.data();
    window.i4PDBufFd = -1; // not shared memory
    window.sAfWin = {240, 180, 160, 120, eAF_ROI_TYPE_NORMAL};
    AF_ASSIST_INPUT_T in{};
    in.u4FrameNum = 1;
    in.i4CurLensPos = kLens;
    in.i4LensPosMax = 1023; // the usable range; 0..0 would clear the confidence of this target
    AF_ASSIST_OUTPUT_T out{};
    PD_EXTRACT_INPUT_T* windows[] = {&window};
    PD_EXTRACT_DATA_T* extracted[] = {&in.sExtract};
    AF_ASSIST_INPUT_T* inputs[] = {&in};
    AF_ASSIST_OUTPUT_T* outputs[] = {&out};
    std::map<eAF_ASSIST_TYPE_T, PD_EXTRACT_DATA_T**> data{{eAF_ASSIST_TYPE_PD, extracted}};
    std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_INPUT_T**> ins{{eAF_ASSIST_TYPE_PD, inputs}};
    std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_OUTPUT_T**> outs{{eAF_ASSIST_TYPE_PD, outputs}};
    const bool measured = engine->extractAllAFS(1, windows, data, nullptr) == 0 &&
                          engine->handleAllAFS(1, ins, outs, nullptr) == 0;
    for (uint16_t* plane :
         {in.sExtract.pu2PDL, in.sExtract.pu2PDR, in.sExtract.pu2PosL, in.sExtract.pu2PosR}) {
        delete[] plane; // all null once handled; left over after a failure
    }
    engine->destroyInstance();

    const int predicted = kLens - static_cast<int>(std::trunc(kSlope * kDisparity + 0.5F));
    std::printf("lens %d, slope %d DAC per pixel, disparity %.2f pixels\n", kLens, kSlope,
                kDisparity);
    std::printf("predicted target %d (lens - trunc(slope * disparity + 0.5))\n", predicted);
    if (!measured) {
        std::puts("the engine refused the frame");
        return EXIT_FAILURE;
    }
    std::printf("engine's target  %d, disparity %.2f, confidence %d\n", out.i4FocusDac, out.f4Pd,
                out.i4Confidence);
    const bool agrees = std::abs(out.i4FocusDac - predicted) <= kToleranceDac;
    std::printf("%s within %d DAC\n", agrees ? "agrees" : "DISAGREES", kToleranceDac);
    // Confidence 0 means that nothing was measured, whatever the target says.
    return agrees && out.i4Confidence > 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
