// The dual-pixel sensor's buffers: its virtual channels in RAW10 or in 16-bit planes, and the five
// layouts of the PD buffer that can stand in for them.
#include "tests/buffers/buffers.h"

namespace {

using namespace buffers;

constexpr int kWidth = 1280, kHeight = 960, kBinning = 8;
constexpr int kPairs = kWidth / kBinning, kRows = kHeight / kBinning; // of the PD plane
constexpr int kRaw10Bytes = (kPairs + 1) / 2 * 5;
constexpr int kPadding = 16;     // bytes after each row of a channel
constexpr float kDisparity = 12; // raw pixels: one and a half PD samples

enum class Source { Raw10Channel, Planes16Channel, PdBuffer };

struct Case {
    const char* name;
    Source source;
    int format; ///< of the PD buffer
    eAF_ASSIST_TYPE_T key;
};

/// A half of PD sample (x, y). The right and the bottom half see the scene; the left half sees it
/// shifted along x, the top half along y.
uint16_t half(int x, int y, bool leading, bool topBottom = false)
{
    const float rawX = kBinning * (x + 0.5F) - (leading && !topBottom ? kDisparity : 0);
    const float rawY = kBinning * (y + 0.5F) - (leading && topBottom ? kDisparity : 0);
    return static_cast<uint16_t>((texture(rawX) + texture(rawY + 1000)) / 2);
}

/// `stride` of a PD buffer in `format`.
int strideOf(const Case& test)
{
    switch (test.source == Source::PdBuffer ? test.format : 2) {
    case 0:
        return 4 * kPairs;
    case 1:
        return 2 * kPairs;
    case 4:
        return 5 * kPairs;
    default:
        return kRaw10Bytes;
    }
}

DUAL_PD_FORMAT_T formatOf(const Case& test)
{
    const bool planes = test.source == Source::Planes16Channel;
    return {.stride = strideOf(test),
            .width = kRaw10Bytes,
            .height = kRows,
            .bits = planes ? 16 : 10,
            .binning_factor_x = kBinning,
            .binning_factor_y = kBinning,
            .format = test.format,
            .exp_lvl = 0,
            .data_type = planes ? 0x100 : 0,
            .vc_idx = 0};
}

/// A RAW10 channel: five bytes for two pairs, the right (bottom) half first. A saturated one is
/// white.
std::vector<uint8_t> raw10Channel(int stride, bool saturated = false, bool topBottom = false)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * kRows);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kPairs; ++x) {
            uint8_t* group = &bytes[y * stride + x / 2 * 5];
            storeRaw10(group, 2 * (x % 2), saturated ? 1023 : half(x, y, false, topBottom));
            storeRaw10(group, 2 * (x % 2) + 1, saturated ? 1023 : half(x, y, true, topBottom));
        }
    }
    return bytes;
}

/// Two planes of 16-bit samples, rows `stride` bytes apart: the right (bottom) half's rows, then
/// the left (top) half's.
std::vector<uint8_t> planes16(int stride, int shift, bool topBottom = false)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * 2 * kRows);
    for (int y = 0; y < 2 * kRows; ++y) {
        for (int x = 0; x < kPairs; ++x) {
            const bool leading = y >= kRows;
            const auto sample =
                static_cast<uint16_t>(half(x, y % kRows, leading, topBottom) << shift);
            std::memcpy(&bytes[y * stride + 2 * x], &sample, sizeof sample);
        }
    }
    return bytes;
}

/// 16-bit pairs, the right half first.
std::vector<uint8_t> interleaved(int stride)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * kRows);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kPairs; ++x) {
            const uint16_t pair[] = {half(x, y, false), half(x, y, true)};
            std::memcpy(&bytes[y * stride + 4 * x], pair, sizeof pair);
        }
    }
    return bytes;
}

/// One pair per RAW10 group, pixels 0 (right) and 1 (left).
std::vector<uint8_t> pairPerGroup()
{
    std::vector<uint8_t> bytes(static_cast<size_t>(5) * kPairs * kRows);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kPairs; ++x) {
            uint8_t* group = &bytes[(y * kPairs + x) * 5];
            storeRaw10(group, 0, half(x, y, false));
            storeRaw10(group, 1, half(x, y, true));
        }
    }
    return bytes;
}

std::vector<uint8_t> pdBuffer(const Case& test)
{
    const int stride = strideOf(test);
    switch (test.format) {
    case 0:
        return interleaved(stride);
    case 1:
        return planes16(stride, 0);
    case 4:
        return pairPerGroup();
    default:
        return raw10Channel(stride);
    }
}

/// The engine, configured for `formats`.
NS3A::IAfAssist& configure(const std::vector<DUAL_PD_FORMAT_T>& formats, int directions = 1)
{
    host::DualCalibration calibration;
    calibration.mode = directions; // 2 holds the top/bottom direction too
    calibration.rawWidth = kWidth;
    calibration.rawHeight = kHeight;
    calibration.leftRight.slopes = calibration.topBottom.slopes = host::uniformGrid(8, 8, kSlope);
    PD_INIT_T init = host::initRecord(calibration, host::defaultTuning());

    PD_CONFIG_T layout{};
    layout.i4RawWidth = layout.i4FullRawWidth = kWidth;
    layout.i4RawHeight = layout.i4FullRawHeight = kHeight;
    layout.i4RawBits = 10;
    layout.i4VcNum = static_cast<int32_t>(formats.size());
    layout.pVcInfo = &formats; // a PD_LIST_T, as a vector is

    return configured(ePD_SENSOR_DUAL, init, layout);
}

constexpr PD_AREA_T kWindow{320, 240, 640, 480, eAF_ROI_TYPE_NORMAL};

class DualBuffers : public HostTest, public testing::WithParamInterface<Case> {};

INSTANTIATE_TEST_SUITE_P(
    , DualBuffers,
    testing::Values(Case{"Raw10ChannelOffloaded", Source::Raw10Channel, 2, eAF_ASSIST_TYPE_PD},
                    Case{"Raw10ChannelOnCpu", Source::Raw10Channel, 2, eAF_ASSIST_TYPE_DEFAULT},
                    Case{"Planes16Channel", Source::Planes16Channel, 2, eAF_ASSIST_TYPE_PD},
                    Case{"PdBufferFormat0", Source::PdBuffer, 0, eAF_ASSIST_TYPE_PD},
                    Case{"PdBufferFormat1", Source::PdBuffer, 1, eAF_ASSIST_TYPE_PD},
                    Case{"PdBufferFormat2", Source::PdBuffer, 2, eAF_ASSIST_TYPE_PD},
                    Case{"PdBufferFormat3", Source::PdBuffer, 3, eAF_ASSIST_TYPE_PD},
                    Case{"PdBufferFormat4", Source::PdBuffer, 4, eAF_ASSIST_TYPE_PD}),
    [](const testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

TEST_P(DualBuffers, GiveTheKnownDisparity)
{
    const Case& test = GetParam();
    NS3A::IAfAssist& engine = configure({formatOf(test)});
    std::vector<uint8_t> bytes;
    std::vector<QUAD_PD_INPUT_T> channels;
    PD_EXTRACT_INPUT_T window = windowOfFrame(1, kWindow);
    if (test.source == Source::PdBuffer) {
        bytes = pdBuffer(test);
        window.pPDBuf = bytes.data();
    } else {
        const int stride =
            test.source == Source::Raw10Channel ? kRaw10Bytes + kPadding : 2 * kPairs + kPadding;
        bytes = test.source == Source::Raw10Channel ? raw10Channel(stride) : planes16(stride, 6);
        channels.push_back({0, stride, bytes.data(), -1, 0}); // entry k serves format k
        window.pQuadInput = &channels;
    }
    expectDisparity(measure(engine, window, test.key), kDisparity, 0.1F);
    engine.destroyInstance();
}

// A top/bottom channel has the layout of a left/right one, with the bottom half first.
class DualTwoDirections : public HostTest, public testing::WithParamInterface<Source> {};

INSTANTIATE_TEST_SUITE_P(, DualTwoDirections,
                         testing::Values(Source::Raw10Channel, Source::Planes16Channel),
                         [](const testing::TestParamInfo<Source>& test) {
                             return test.param == Source::Raw10Channel ? "Raw10" : "Planes16";
                         });

TEST_P(DualTwoDirections, GiveTheKnownDisparity)
{
    const bool planes = GetParam() == Source::Planes16Channel;
    const DUAL_PD_FORMAT_T leftRight = formatOf({"", GetParam(), 2, eAF_ASSIST_TYPE_PD});
    DUAL_PD_FORMAT_T topBottom = leftRight;
    topBottom.data_type |= 0x10;
    topBottom.vc_idx = 1;
    NS3A::IAfAssist& engine = configure({leftRight, topBottom}, 2);

    const int stride = planes ? 2 * kPairs : kRaw10Bytes;
    std::vector<uint8_t> across = planes ? planes16(stride, 6) : raw10Channel(stride);
    std::vector<uint8_t> down =
        planes ? planes16(stride, 6, true) : raw10Channel(stride, false, true);
    std::vector<QUAD_PD_INPUT_T> channels{{0, stride, across.data(), -1, 0},
                                          {0, stride, down.data(), -1, 0}};
    PD_EXTRACT_INPUT_T window = windowOfFrame(1, kWindow);
    window.pQuadInput = &channels;
    expectDisparity(measure(engine, window, eAF_ASSIST_TYPE_PD), kDisparity, 0.1F);
    engine.destroyInstance();
}

// The channel of the next exposure level is averaged in where the first one saturates: white alone
// would give confidence 0.
TEST_F(HostTest, DualSecondExposureRescuesASaturatedFirst)
{
    const Case raw10{"", Source::Raw10Channel, 2, eAF_ASSIST_TYPE_PD};
    DUAL_PD_FORMAT_T shortExposure = formatOf(raw10);
    shortExposure.exp_lvl = 1;
    shortExposure.vc_idx = 1;
    NS3A::IAfAssist& engine = configure({formatOf(raw10), shortExposure});

    std::vector<uint8_t> white = raw10Channel(kRaw10Bytes, true);
    std::vector<uint8_t> textured = raw10Channel(kRaw10Bytes);
    std::vector<QUAD_PD_INPUT_T> channels{{0, kRaw10Bytes, white.data(), -1, 0},
                                          {0, kRaw10Bytes, textured.data(), -1, 0}};
    PD_EXTRACT_INPUT_T window = windowOfFrame(1, kWindow);
    window.pQuadInput = &channels;
    expectDisparity(measure(engine, window, eAF_ASSIST_TYPE_PD), kDisparity, 0.1F);
    engine.destroyInstance();
}

} // namespace
