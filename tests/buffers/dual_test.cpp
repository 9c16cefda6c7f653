// The dual-pixel sensor's buffers: its virtual channels in RAW10 or in 16-bit planes, and the five
// layouts of the PD buffer that can stand in for them.
#include "tests/buffers/buffers.h"

namespace {

using namespace buffers;

constexpr int kWidth = 1280, kHeight = 960, kBinning = 8;
constexpr int kPairs = kWidth / kBinning, kRows = kHeight / kBinning; // of the PD plane
constexpr int kPadding = 16;     // bytes after each row of a channel
constexpr float kDisparity = 12; // raw pixels: one and a half PD samples

/// Bytes of a RAW10 channel's row in a mode that bins `binning` raw pixels into a PD sample.
constexpr int raw10Bytes(int binning)
{
    return (kWidth / binning + 1) / 2 * 5;
}

constexpr int kRaw10Bytes = raw10Bytes(kBinning);

enum class Source { Raw10Channel, Planes16Channel, PdBuffer };

struct Case {
    const char* name;
    Source source;
    int format; ///< of the PD buffer
    eAF_ASSIST_TYPE_T key;
};

/// The texture along both axes, averaged. The leading half sees it kDisparity raw pixels further
/// right, or further down on a top/bottom channel.
Scene crossed(bool topBottom = false)
{
    return [topBottom](bool leading, double x, double y) {
        const double right = leading && !topBottom ? kDisparity : 0;
        const double down = leading && topBottom ? kDisparity : 0;
        return static_cast<uint16_t>((texture(x - right) + texture(y - down + 1000)) / 2);
    };
}

/// A half of PD sample (x, y) of a mode with `binning`: what it sees at the sample's centre.
uint16_t half(const Scene& scene, int x, int y, bool leading, int binning = kBinning)
{
    return scene(leading, binning * (x + 0.5), binning * (y + 0.5));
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

/// A RAW10 left/right channel of a mode with `binning`.
DUAL_PD_FORMAT_T raw10Format(int binning = kBinning)
{
    return raw10Channel(raw10Bytes(binning), kHeight / binning, binning);
}

DUAL_PD_FORMAT_T formatOf(const Case& test)
{
    const bool planes = test.source == Source::Planes16Channel;
    DUAL_PD_FORMAT_T format = raw10Format();
    format.stride = strideOf(test);
    format.bits = planes ? 16 : 10;
    format.format = test.format;
    format.data_type = planes ? 0x100 : 0;
    return format;
}

/// A RAW10 channel of a mode with `binning`: five bytes for two pairs, the right (bottom) half
/// first.
std::vector<uint8_t> raw10Channel(int stride, const Scene& scene = crossed(),
                                  int binning = kBinning)
{
    const int pairs = kWidth / binning, rows = kHeight / binning;
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * rows);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < pairs; ++x) {
            uint8_t* group = &bytes[static_cast<size_t>(y) * stride + x / 2 * 5];
            storeRaw10(group, 2 * (x % 2), half(scene, x, y, false, binning));
            storeRaw10(group, 2 * (x % 2) + 1, half(scene, x, y, true, binning));
        }
    }
    return bytes;
}

/// Two planes of 16-bit samples, rows `stride` bytes apart: the right (bottom) half's rows, then
/// the left (top) half's.
std::vector<uint8_t> planes16(int stride, int shift, const Scene& scene = crossed())
{
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * 2 * kRows);
    for (int y = 0; y < 2 * kRows; ++y) {
        for (int x = 0; x < kPairs; ++x) {
            const bool leading = y >= kRows;
            const auto sample = static_cast<uint16_t>(half(scene, x, y % kRows, leading) << shift);
            std::memcpy(&bytes[y * stride + 2 * x], &sample, sizeof sample);
        }
    }
    return bytes;
}

/// 16-bit pairs, the right half first.
std::vector<uint8_t> interleaved(int stride)
{
    const Scene scene = crossed();
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * kRows);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kPairs; ++x) {
            const uint16_t pair[] = {half(scene, x, y, false), half(scene, x, y, true)};
            std::memcpy(&bytes[y * stride + 4 * x], pair, sizeof pair);
        }
    }
    return bytes;
}

/// One pair per RAW10 group, pixels 0 (right) and 1 (left).
std::vector<uint8_t> pairPerGroup()
{
    const Scene scene = crossed();
    std::vector<uint8_t> bytes(static_cast<size_t>(5) * kPairs * kRows);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kPairs; ++x) {
            uint8_t* group = &bytes[(y * kPairs + x) * 5];
            storeRaw10(group, 0, half(scene, x, y, false));
            storeRaw10(group, 1, half(scene, x, y, true));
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

/// The engine, configured for `formats` in a mode that shows 1 / `crop` of the full image's width.
NS3A::IAfAssist& configure(const std::vector<DUAL_PD_FORMAT_T>& formats, int directions = 1,
                           const PD_ALGO_TUNING_T& tuning = host::defaultTuning(), int crop = 1)
{
    host::DualCalibration calibration;
    calibration.mode = directions; // 2 holds the top/bottom direction too
    calibration.rawWidth = kWidth;
    calibration.rawHeight = kHeight;
    calibration.leftRight.slopes = calibration.topBottom.slopes = host::uniformGrid(8, 8, kSlope);
    PD_INIT_T init = host::initRecord(calibration, tuning);

    PD_CONFIG_T layout{};
    layout.i4RawWidth = kWidth;
    layout.i4FullRawWidth = crop * kWidth;
    layout.i4RawHeight = layout.i4FullRawHeight = kHeight;
    layout.i4RawBits = 10;
    layout.i4VcNum = static_cast<int32_t>(formats.size());
    layout.pVcInfo = &formats; // a PD_LIST_T, as a vector is

    // A layout that the processor cannot take switches the offload off for the rest of the engine's
    // life, which outlasts a test; the property switches it on again.
    host::setProperty("vendor.debug.pd.vpu.enable", "1");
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
        planes ? planes16(stride, 6, crossed(true)) : raw10Channel(stride, crossed(true));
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

    std::vector<uint8_t> white = raw10Channel(kRaw10Bytes, uniform(1023));
    std::vector<uint8_t> textured = raw10Channel(kRaw10Bytes);
    std::vector<QUAD_PD_INPUT_T> channels{{0, kRaw10Bytes, white.data(), -1, 0},
                                          {0, kRaw10Bytes, textured.data(), -1, 0}};
    PD_EXTRACT_INPUT_T window = windowOfFrame(1, kWindow);
    window.pQuadInput = &channels;
    expectDisparity(measure(engine, window, eAF_ASSIST_TYPE_PD), kDisparity, 0.1F);
    engine.destroyInstance();
}

/// One frame of a RAW10 channel that shows `scene` in a mode with `binning`, measured in kWindow
/// into an output record that held `before`.
AF_ASSIST_OUTPUT_T measureScene(NS3A::IAfAssist& engine, const Scene& scene, eAF_ASSIST_TYPE_T key,
                                int binning = kBinning, const AF_ASSIST_OUTPUT_T& before = {})
{
    const int stride = raw10Bytes(binning);
    std::vector<uint8_t> bytes = raw10Channel(stride, scene, binning);
    std::vector<QUAD_PD_INPUT_T> channels{{0, stride, bytes.data(), -1, 0}};
    PD_EXTRACT_INPUT_T window = windowOfFrame(1, kWindow);
    window.pQuadInput = &channels;
    return measure(engine, window, key, nullptr, before);
}

/// The same with a new engine of `tuning`, at binning kBinning.
AF_ASSIST_OUTPUT_T measureScene(const PD_ALGO_TUNING_T& tuning, const Scene& scene,
                                eAF_ASSIST_TYPE_T key, const AF_ASSIST_OUTPUT_T& before = {})
{
    NS3A::IAfAssist& engine = configure({raw10Format()}, 1, tuning);
    const AF_ASSIST_OUTPUT_T out = measureScene(engine, scene, key, kBinning, before);
    engine.destroyInstance();
    return out;
}

// The least record of docs/tuning.md focuses a textured window, and gives confidence 0 to every
// window in which there is nothing to measure.
class DualLeastTuning : public HostTest, public testing::WithParamInterface<SightOnRoad> {};

INSTANTIATE_TEST_SUITE_P(, DualLeastTuning,
                         testing::Combine(testing::ValuesIn(sights(kDisparity)),
                                          testing::ValuesIn(kClassicKeys)),
                         sightOnRoadName);

TEST_P(DualLeastTuning, RatesOnlyWhatItMeasures)
{
    const auto& [sight, key] = GetParam();
    const AF_ASSIST_OUTPUT_T out = measureScene(leastTuning(), sight.scene, key);
    expectSight(sight, out, kDisparity);
    EXPECT_THAT(errors(), testing::IsEmpty());
}

// The correlation compares binning * width - 40 columns of each row group, the width rounded down
// to whole row groups. Without a column there is no result and no line; with a few there is no
// confidence; from 40 on the least record focuses.
struct LeastBlock {
    int binning;
    int width; ///< i4FocusPDSizeX
    int blockWidth;
    enum Gives { Nothing, NoConfidence, TheTarget } gives;
    float pd = 0;          ///< shown without confidence, on the CPU
    float offloadedPd = 0; ///< and where the vision processor serves the window
    int crop = 1;          ///< the full image is this many times as wide as the mode's
};

void PrintTo(const LeastBlock& test, std::ostream* out)
{
    *out << "binning " << test.binning << ", width " << test.width << ", crop " << test.crop;
}

class DualLeastBlock
    : public HostTest,
      public testing::WithParamInterface<std::tuple<LeastBlock, eAF_ASSIST_TYPE_T>> {};

INSTANTIATE_TEST_SUITE_P(
    , DualLeastBlock,
    testing::Combine(testing::Values(LeastBlock{1, 41, 40, LeastBlock::Nothing},
                                     LeastBlock{1, 42, 42, LeastBlock::NoConfidence, -20, -20},
                                     LeastBlock{1, 80, 80, LeastBlock::TheTarget},
                                     LeastBlock{2, 21, 20, LeastBlock::Nothing},
                                     LeastBlock{2, 22, 22, LeastBlock::NoConfidence, -7, -5},
                                     LeastBlock{2, 40, 40, LeastBlock::TheTarget},
                                     LeastBlock{2, 80, 40, LeastBlock::TheTarget, 0, 0, 2},
                                     LeastBlock{4, 20, 20, LeastBlock::TheTarget}),
                     testing::ValuesIn(kClassicKeys)),
    [](const auto& test) {
        const LeastBlock& block = std::get<0>(test.param);
        return "Binning" + std::to_string(block.binning) + "Width" + std::to_string(block.width) +
               (block.crop > 1 ? "Cropped" : "") + roadName(std::get<1>(test.param));
    });

TEST_P(DualLeastBlock, ComparesEnoughColumns)
{
    constexpr float kLeftward = -6;
    const auto& [test, key] = GetParam();
    PD_ALGO_TUNING_T tuning = leastTuning();
    tuning.i4FocusPDSizeX = test.width;
    tuning.i4SzAlignEn = 0; // the block keeps its least size in the larger window
    NS3A::IAfAssist& engine = configure({raw10Format(test.binning)}, 1, tuning, test.crop);
    PD_EXTRACT_INPUT_T window = windowOfFrame(1, kWindow);
    PD_AREA_T block{};
    EXPECT_EQ(engine.getWinParam(window, block), 0);
    EXPECT_EQ(block.i4W, test.blockWidth);
    if (test.binning == 1) {
        EXPECT_THAT(errors(), HasLine("[Failback CPU] VPU compatibility check failed."));
    }
    clearLog();

    const AF_ASSIST_OUTPUT_T out = measureScene(engine, shifted(kLeftward), key, test.binning);
    engine.destroyInstance();
    switch (test.gives) {
    case LeastBlock::Nothing:
        EXPECT_THAT(out, testing::FieldsAre(1, kLens, 0, 0.0F, 0, 0, eAF_ASSIST_TYPE_PD));
        break;
    case LeastBlock::NoConfidence:
        EXPECT_EQ(out.i4Confidence, 0);
        EXPECT_FLOAT_EQ(out.f4Pd, key == eAF_ASSIST_TYPE_PD ? test.offloadedPd : test.pd);
        break;
    case LeastBlock::TheTarget:
        expectDisparity(out, kLeftward, 0.1F);
        break;
    }
    EXPECT_THAT(errors(), testing::IsEmpty());
}

// Which level each road compares a sample with. The texture reaches 750 at a brightness of 1: above
// the halved level 460 of i4SaturateLevel 230 at gain 1x, below the full level 920.
struct SaturationCase {
    const char* name;
    eAF_ASSIST_TYPE_T key;
    int32_t kernel;     ///< i4KenrCfg
    int32_t fixedLevel; ///< i4RjctClpPxlTHDFix
    int32_t rejection;  ///< i4RjctClpPxlEn
    double brightness;
    bool confident;
    enum Share { None, Some, NotWritten } share; ///< of i4SatPercent
};

constexpr auto kCpu = eAF_ASSIST_TYPE_DEFAULT, kVpu = eAF_ASSIST_TYPE_PD;
constexpr auto kNone = SaturationCase::None, kSome = SaturationCase::Some,
               kNotWritten = SaturationCase::NotWritten;

void PrintTo(const SaturationCase& test, std::ostream* out)
{
    *out << test.name;
}

class DualSaturation : public HostTest, public testing::WithParamInterface<SaturationCase> {};

INSTANTIATE_TEST_SUITE_P(
    , DualSaturation,
    testing::Values(
        SaturationCase{"KernelAtTheFixedLevel", kCpu, 201, 1, 0, 1, true, kNone},
        SaturationCase{"KernelBeyondTheFixedLevel", kCpu, 201, 1, 0, 1.3, false, kSome},
        SaturationCase{"KernelAtTheGainsLevel", kCpu, 201, 0, 0, 1, false, kSome},
        SaturationCase{"KernelBelowTheGainsLevel", kCpu, 201, 0, 0, 0.6, true, kNone},
        SaturationCase{"LegacyWithTheFixedLevel", kCpu, 0, 1, 0, 1, false, kNotWritten},
        SaturationCase{"LegacyBelowTheGainsLevel", kCpu, 0, 1, 0, 0.6, true, kNotWritten},
        SaturationCase{"OffloadedAtTheGainsLevel", kVpu, 201, 0, 4, 1, true, kNone},
        SaturationCase{"OffloadedBeyondTheFixedLevel", kVpu, 201, 0, 4, 1.3, false, kSome},
        SaturationCase{"OffloadedWithoutRejection", kVpu, 201, 1, 0, 1.3, true, kNone}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_P(DualSaturation, ComparesWithItsRoadsLevel)
{
    const SaturationCase& test = GetParam();
    PD_ALGO_TUNING_T tuning = leastTuning();
    tuning.i4KenrCfg = test.kernel;
    tuning.i4RjctClpPxlTHDFix = test.fixedLevel;
    tuning.i4RjctClpPxlEn = test.rejection;
    const AF_ASSIST_OUTPUT_T out = measureScene(
        tuning, dimmed(shifted(kDisparity), test.brightness), test.key, unwrittenShare());

    EXPECT_EQ(out.i4Confidence > 0, test.confident) << out.i4Confidence;
    switch (test.share) {
    case SaturationCase::None:
        EXPECT_EQ(out.i4SatPercent, 0);
        break;
    case SaturationCase::Some:
        EXPECT_GT(out.i4SatPercent, 0);
        break;
    case SaturationCase::NotWritten:
        EXPECT_EQ(out.i4SatPercent, kUnwritten);
        break;
    }
}

// The legacy road reads the same words as the sparse engine's. The scenes are dimmed below the
// halved saturation level that this road compares with.
class DualLegacyRoad : public HostTest, public testing::WithParamInterface<LegacySight> {};

INSTANTIATE_TEST_SUITE_P(, DualLegacyRoad, testing::ValuesIn(legacySights(kDisparity)),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_P(DualLegacyRoad, ReadsItsTableAsDocumented)
{
    const LegacySight& sight = GetParam();
    expectLegacy(sight, measureScene(legacyTuning(sight.legacyWords), dimmed(sight.scene, 0.5),
                                     sight.key, unwrittenShare()));
}

} // namespace
