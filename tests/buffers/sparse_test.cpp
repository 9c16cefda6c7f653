// The sparse sensor's buffers: the PD stream, the packed raw image and the 16-bit raw image.
#include "tests/buffers/buffers.h"

namespace {

using namespace buffers;
using namespace buffers::sparse;

constexpr int kPackedStride = 816; // 800 bytes of samples, and padding
constexpr int kCrop = 20;          // where a cropped mode starts, on both axes; not a whole pitch
constexpr float kDisparity = 2.5F;

enum class Source { PdStream, PackedRaw, Raw16 };

struct Case {
    const char* name;
    Source source;
    eAF_ASSIST_TYPE_T key;
    bool cropped = false; ///< the mode shows the image from (kCrop, kCrop) to its end
    int spread = 0;       ///< columns from each pair's left pixel to its right one
};

/// The sensor's layout, for a mode that reads `source`.
PD_CONFIG_T sensorLayout(Source source, bool cropped = false, int spread = 0)
{
    PD_CONFIG_T layout = buffers::sparse::layout(cropped ? kCrop : 0, spread);
    layout.i4RawPacked = source == Source::PackedRaw ? 1 : 0;
    layout.i4RawStride = kPackedStride;
    return layout;
}

/// The left plane, then the right: a row per PD row from the PD offset, a column per PD column;
/// each sample where its pair's right pixel lies, as its own pixel sees `scene`.
std::vector<uint16_t> pdStream(const PD_CONFIG_T& layout, const Scene& scene = shifted(kDisparity))
{
    const int width = kPerPitch * kBlocksX, height = kPerPitch * kBlocksY;
    std::vector<uint16_t> samples(2 * width * height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const int pair = [&] {
                for (int i = 0; i < layout.i4PairNum; ++i) {
                    if ((layout.i4PosR[i][0] - kOffset) / kDensity == column % kPerPitch &&
                        (layout.i4PosR[i][1] - kOffset) / kDensity == row % kPerPitch) {
                        return i;
                    }
                }
                return -1;
            }();
            const int x = column / kPerPitch * kPitch, y = row / kPerPitch * kPitch;
            samples[row * width + column] =
                scene(true, x + layout.i4PosL[pair][0], y + layout.i4PosL[pair][1]);
            samples[(height + row) * width + column] =
                scene(false, x + layout.i4PosR[pair][0], y + layout.i4PosR[pair][1]);
        }
    }
    return samples;
}

/// Only the PD pixels that the crop shows carry anything; the texture is laid on the full image.
std::vector<uint8_t> rawImage(const PD_CONFIG_T& layout, const Scene& scene = shifted(kDisparity))
{
    const bool packed = layout.i4RawPacked != 0;
    const int stride = packed ? layout.i4RawStride : 2 * layout.i4RawWidth;
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * layout.i4RawHeight);
    const auto store = [&](int fullX, int fullY, uint16_t sample) {
        const int x = fullX - layout.i4FullRawOffsetX;
        const int y = fullY - layout.i4FullRawOffsetY;
        if (x < 0 || y < 0) {
            return;
        }
        uint8_t* row = bytes.data() + static_cast<ptrdiff_t>(y) * stride;
        if (packed) {
            storePacked(row, x, sample);
        } else {
            std::memcpy(row + 2 * x, &sample, sizeof sample);
        }
    };
    for (int by = 0; by < kBlocksY; ++by) {
        for (int bx = 0; bx < kBlocksX; ++bx) {
            for (int pair = 0; pair < layout.i4PairNum; ++pair) {
                const int xl = layout.i4PosL[pair][0] + bx * kPitch;
                const int xr = layout.i4PosR[pair][0] + bx * kPitch;
                const int yl = layout.i4PosL[pair][1] + by * kPitch;
                const int yr = layout.i4PosR[pair][1] + by * kPitch;
                store(xl, yl, scene(true, xl, yl));
                store(xr, yr, scene(false, xr, yr));
            }
        }
    }
    return bytes;
}

NS3A::IAfAssist& configure(PD_CONFIG_T& layout,
                           const PD_ALGO_TUNING_T& tuning = host::defaultTuning())
{
    host::SparseCalibration calibration;
    calibration.layout = layout;
    calibration.layout.i4RawWidth = kWidth; // the calibration saw the whole image
    calibration.layout.i4RawHeight = kHeight;
    calibration.layout.i4FullRawOffsetX = calibration.layout.i4FullRawOffsetY = 0;
    calibration.layout.i4BlockInfoSrc = 0;
    calibration.slopes = host::uniformGrid(8, 8, kSlope);
    PD_INIT_T init = host::initRecord(calibration, tuning);

    return configured(ePD_SENSOR_SPARSE, init, layout);
}

constexpr PD_AREA_T kWindow{200, 160, 240, 160, eAF_ROI_TYPE_NORMAL};

class SparseBuffers : public HostTest, public testing::WithParamInterface<Case> {};

INSTANTIATE_TEST_SUITE_P(
    , SparseBuffers,
    testing::Values(Case{"PdStreamOffloaded", Source::PdStream, eAF_ASSIST_TYPE_PD},
                    Case{"PdStreamOnCpu", Source::PdStream, eAF_ASSIST_TYPE_DEFAULT},
                    Case{"PackedRaw", Source::PackedRaw, eAF_ASSIST_TYPE_DEFAULT},
                    Case{"Raw16", Source::Raw16, eAF_ASSIST_TYPE_DEFAULT},
                    Case{"PdStreamOfACrop", Source::PdStream, eAF_ASSIST_TYPE_DEFAULT, true},
                    Case{"PackedRawOfACrop", Source::PackedRaw, eAF_ASSIST_TYPE_DEFAULT, true},
                    Case{"Raw16OfACrop", Source::Raw16, eAF_ASSIST_TYPE_DEFAULT, true},
                    Case{"PdStreamOfSpreadPairs", Source::PdStream, eAF_ASSIST_TYPE_DEFAULT, false,
                         2},
                    Case{"Raw16OfSpreadPairs", Source::Raw16, eAF_ASSIST_TYPE_DEFAULT, false, 2}),
    [](const testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

TEST_P(SparseBuffers, GiveTheKnownDisparity)
{
    const Case& test = GetParam();
    PD_CONFIG_T layout = sensorLayout(test.source, test.cropped, test.spread);
    NS3A::IAfAssist& engine = configure(layout);

    std::vector<uint16_t> stream;
    std::vector<uint8_t> raw;
    PD_EXTRACT_INPUT_T window = windowOfFrame(1, kWindow);
    if (test.source == Source::PdStream) {
        stream = pdStream(layout);
        window.pPDBuf = stream.data();
    } else {
        raw = rawImage(layout);
        window.pRawBuf = raw.data();
    }
    // Both planes count at the left pixels' columns, so a pair's own spread adds to the disparity.
    expectDisparity(measure(engine, window, test.key), kDisparity + test.spread, 0.1F);
    engine.destroyInstance();
}

// A short exposure is a frame of its own, kept for the next one: white alone would give
// confidence 0.
TEST_F(HostTest, SparseShortExposureRescuesASaturatedNormalOne)
{
    constexpr auto kShort = static_cast<eAF_ASSIST_TYPE_T>(eAF_ASSIST_TYPE_PD | 1 << 12);
    constexpr auto kNormal = static_cast<eAF_ASSIST_TYPE_T>(eAF_ASSIST_TYPE_PD | 2 << 12);
    PD_CONFIG_T layout = sensorLayout(Source::PdStream);
    NS3A::IAfAssist& engine = configure(layout);

    std::vector<uint16_t> textured = pdStream(layout);
    std::vector<uint16_t> white(textured.size(), 1023);
    PD_EXTRACT_INPUT_T window = windowOfFrame(1, kWindow);
    window.pPDBuf = textured.data();
    EXPECT_EQ(measure(engine, window, kShort).i4AlgoType, eAF_ASSIST_TYPE_NONE);
    window = windowOfFrame(2, kWindow);
    window.pPDBuf = white.data();
    expectDisparity(measure(engine, window, kNormal), kDisparity, 0.1F);
    engine.destroyInstance();
}

// The one report of a call comes from a multi-depth window that the vision processor served.
TEST_F(HostTest, SparseMultiDepthReportIsTheProcessorsAlone)
{
    PD_CONFIG_T layout = sensorLayout(Source::PdStream);
    NS3A::IAfAssist& engine = configure(layout);
    std::vector<uint16_t> stream = pdStream(layout);
    for (const auto key : {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_DEFAULT}) {
        AF_ASSIST_MD_OUTPUT_T md{};
        PD_EXTRACT_INPUT_T window = windowOfFrame(key + 1U, kWindow);
        window.pPDBuf = stream.data();
        window.sAfWin.i4Type = eAF_ROI_TYPE_MULTI_DEPTH;
        const AF_ASSIST_OUTPUT_T out = measure(engine, window, key, &md);
        EXPECT_EQ(md.i4NumX > 0, key == eAF_ASSIST_TYPE_PD) << "key " << key;
        EXPECT_EQ(md.i4FocusDac, key == eAF_ASSIST_TYPE_PD ? out.i4FocusDac : 0);
    }
    engine.destroyInstance();
}

// The least record of docs/tuning.md focuses a textured window, and gives confidence 0 to every
// window in which there is nothing to measure.
class SparseLeastTuning : public HostTest, public testing::WithParamInterface<SightOnRoad> {};

INSTANTIATE_TEST_SUITE_P(, SparseLeastTuning,
                         testing::Combine(testing::ValuesIn(sights(kDisparity)),
                                          testing::ValuesIn(kClassicKeys)),
                         sightOnRoadName);

TEST_P(SparseLeastTuning, RatesOnlyWhatItMeasures)
{
    const auto& [sight, key] = GetParam();
    PD_CONFIG_T layout = sensorLayout(Source::PdStream);
    NS3A::IAfAssist& engine = configure(layout, leastTuning());
    std::vector<uint16_t> stream = pdStream(layout, sight.scene);
    PD_EXTRACT_INPUT_T window = windowOfFrame(1, kWindow);
    window.pPDBuf = stream.data();
    const AF_ASSIST_OUTPUT_T out = measure(engine, window, key);
    expectSight(sight, out, kDisparity);
    EXPECT_THAT(errors(), testing::IsEmpty());
    engine.destroyInstance();
}

class SparseLegacyRoad : public HostTest, public testing::WithParamInterface<LegacySight> {};

INSTANTIATE_TEST_SUITE_P(, SparseLegacyRoad, testing::ValuesIn(legacySights(kDisparity)),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_P(SparseLegacyRoad, ReadsItsTableAsDocumented)
{
    const LegacySight& sight = GetParam();
    PD_CONFIG_T layout = sensorLayout(Source::PdStream);
    NS3A::IAfAssist& engine = configure(layout, legacyTuning(sight.legacyWords));
    std::vector<uint16_t> stream = pdStream(layout, sight.scene);
    PD_EXTRACT_INPUT_T window = windowOfFrame(1, kWindow);
    window.pPDBuf = stream.data();
    expectLegacy(sight, measure(engine, window, sight.key, nullptr, unwrittenShare()));
    engine.destroyInstance();
}

} // namespace
