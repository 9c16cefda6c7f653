// Sparse modes that are binned and cropped, on every classic road: a crop whose binning one of its
// axes tells is read at the sensor's resolution within the PD data that it brings, and gives what a
// sensor of the crop's own size binned alike gives; a crop whose PD data its layout does not tell
// is refused when it is configured. Under ASan, a read beyond a frame's buffers ends the test.
#include "ai/sparse_engine.h"
#include "common/records.h"
#include "host/camera/camera.h"
#include "host/vpu/faults.h"
#include "sparse/af_assist.h"
#include "tests/support/host_test.h"
#include "vpu/vpu_af_assist.h"

#include <memory>
#include <random>

namespace {

using host::Form;
using host::SparseMode;

constexpr int kWallDac = 400;
constexpr int kSubjectDac = 700;
constexpr int kToleranceDac = 30;
constexpr int kLens = 560;
constexpr int kSensorWidth = 1280;
constexpr int kSensorHeight = 960;
constexpr int kPitch = 16;
constexpr char kUnreadable[] = "does not tell its PD data";
constexpr int kFullQueue = 3;

enum class Engine { Cpu, Processor, Ai };

/// An engine, the keys that its classic windows take, and the form of the calls. A single
/// handleAFS of the processor's engine is the CPU engine's, which takes no offloaded window.
struct Road {
    const char* name;
    Engine engine;
    std::vector<eAF_ASSIST_TYPE_T> keys{eAF_ASSIST_TYPE_PD};
    Form form = Form::Map;
    bool processorOn = false; ///< the processor serves the classic key
    bool busy = false;        ///< its queue is full: the CPU cuts the windows again

    /// The processor and the AI read only the PD stream.
    bool readsRaw() const { return engine != Engine::Ai && !processorOn; }
};

const Road kRoads[] = {
    {"cpu", Engine::Cpu},
    {"cpuSingle", Engine::Cpu, {eAF_ASSIST_TYPE_PD}, Form::Single},
    {"cpuArray", Engine::Cpu, {eAF_ASSIST_TYPE_PD}, Form::Array},
    {"processorOff", Engine::Processor},
    {"processorOffSingle", Engine::Processor, {eAF_ASSIST_TYPE_PD}, Form::Single},
    {"processorOffArray", Engine::Processor, {eAF_ASSIST_TYPE_PD}, Form::Array},
    {"processor", Engine::Processor, {eAF_ASSIST_TYPE_PD}, Form::Map, true},
    {"processorArray", Engine::Processor, {eAF_ASSIST_TYPE_PD}, Form::Array, true},
    {"processorBusy", Engine::Processor, {eAF_ASSIST_TYPE_PD}, Form::Map, true, true},
    {"aiOnTheProcessor", Engine::Ai, {eAF_ASSIST_TYPE_AI, eAF_ASSIST_TYPE_PD}, Form::Map, true},
    {"aiOnTheCpu", Engine::Ai, {eAF_ASSIST_TYPE_AI, eAF_ASSIST_TYPE_DEFAULT}},
};

eAF_ASSIST_TYPE_T classicKey(const Road& road)
{
    return road.keys.back();
}

/// `crop` of the small sensor, binned. No shading, so that a crop and a sensor of its size see the
/// same samples.
SparseMode binnedCrop(PD_AREA_T crop, int binning)
{
    SparseMode mode{kSensorWidth, kSensorHeight};
    mode.crop = crop;
    mode.binning = binning;
    mode.imbalance = 0;
    return mode;
}

/// A sensor of the crop's size whose first block lies where the crop's first whole block does, in
/// the order of the readout. The small sensor's blocks fill it, so that they lie alike from either
/// end.
SparseMode ownSize(const SparseMode& cropped)
{
    const PD_AREA_T& crop = *cropped.crop;
    SparseMode mode = cropped;
    mode.width = crop.i4W;
    mode.height = crop.i4H;
    mode.crop.reset();
    const auto origin = [](int start, int size, bool reversed) {
        const int first = (start + kPitch - 1) / kPitch * kPitch - start;
        // A reversed sensor's blocks begin where its last whole block from the origin ends.
        return reversed ? ((size - first) % kPitch + kPitch) % kPitch : first;
    };
    mode.origin = {origin(crop.i4X, crop.i4W, zv::mirrors(mode.orientation)),
                   origin(crop.i4Y, crop.i4H, zv::flips(mode.orientation))};
    return mode;
}

struct Outcome {
    int configured = 0;
    host::Results results;
    int processorRuns = 0;
};

class BinnedCrop : public HostTest {
protected:
    BinnedCrop() { host::setProperty("vendor.debug.af.assist.ai.max_wait_ms", "60000"); }

    /// One frame of the subject before the wall, on a new engine of the road's kind, with windows
    /// on the subject and along the image's edges.
    Outcome shoot(const Road& road, const SparseMode& mode)
    {
        host::setProperty("vendor.debug.pd.vpu.enable", road.processorOn ? "1" : "0");
        std::unique_ptr<NS3A::IAfAssist> engine;
        switch (road.engine) {
        case Engine::Cpu:
            engine = std::make_unique<NS3A::AfAssist>(eSensorDev_Main);
            break;
        case Engine::Processor:
            engine = std::make_unique<NS3A::VPUAfAssist>(eSensorDev_Main);
            break;
        case Engine::Ai:
            engine = std::make_unique<NS3A::AIAfAssistAlgoSparse>(eSensorDev_Main);
            break;
        }
        Outcome outcome;
        host::Camera camera(*engine, mode);
        camera.keys = road.keys;
        camera.tuning.i4TempFiltEn = host::kFilterOff;
        camera.scene = host::twoDepths(kWallDac, kSubjectDac, host::centre(0.5F));
        camera.lens = kLens;
        camera.windows = {camera.sensor().window(host::centre(0.25F))};
        for (const host::Region edge : {host::Region{0, 0, 0.2F, 0.2F},
                                        {0.8F, 0.8F, 1, 1},
                                        {0.8F, 0.4F, 1, 0.6F},
                                        {0.4F, 0.8F, 0.6F, 1}}) {
            camera.windows.push_back(camera.sensor().window(edge));
        }
        outcome.configured = camera.configure();
        host::setQueueLength(host::Accelerator::Vision, road.busy ? kFullQueue : 0);
        const int runsBefore = host::callCount(host::vpu::kRunReq);
        outcome.results = camera.run(camera.capture(), road.form, road.form);
        outcome.processorRuns = host::callCount(host::vpu::kRunReq) - runsBefore;
        return outcome;
    }

    /// The crop on the road gives, to the digit, what a sensor of its size gives, and finds the
    /// subject.
    void expectReadAsItsOwnSensor(const Road& road, const SparseMode& cropped)
    {
        const Outcome crop = shoot(road, cropped);
        ASSERT_EQ(crop.configured, 0) << testing::PrintToString(errors());
        const Outcome own = shoot(road, ownSize(cropped));
        ASSERT_EQ(own.configured, 0);
        ASSERT_EQ(crop.results.status, 0) << testing::PrintToString(errors());
        EXPECT_EQ(crop.processorRuns > 0, road.processorOn && !road.busy);

        const auto& outputs = crop.results.outputs.at(classicKey(road));
        const auto& expected = own.results.outputs.at(classicKey(road));
        ASSERT_EQ(outputs.size(), expected.size());
        for (size_t i = 0; i < outputs.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "window " << i);
            EXPECT_EQ(outputs[i].i4AlgoType, eAF_ASSIST_TYPE_PD);
            EXPECT_EQ(outputs[i].i4FocusDac, expected[i].i4FocusDac);
            EXPECT_EQ(outputs[i].i4Confidence, expected[i].i4Confidence);
            EXPECT_EQ(outputs[i].f4Pd, expected[i].f4Pd);
        }
        EXPECT_NEAR(outputs[0].i4FocusDac, kSubjectDac, kToleranceDac);
        EXPECT_GT(outputs[0].i4Confidence, 0);
    }
};

/// Binned crops that an axis tells the binning of: those of the report, and others drawn from the
/// seed, at the origin or anywhere on an axis. An axis tells the binning where it is the sensor's
/// whole length binned, or where it is binned by 2: more than a third of the sensor's length and
/// less than two thirds, or its binning could be larger.
TEST_F(BinnedCrop, IsReadAsASensorOfTheCropsSize)
{
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (--gtest_random_seed)");
    std::mt19937 random(seed);
    const auto between = [&](int low, int high) {
        return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
    };
    std::vector<std::pair<PD_AREA_T, int>> cases{{{0, 0, 960, 720, 0}, 2},
                                                 {{320, 240, 960, 720, 0}, 2},
                                                 {{0, 240, 1280, 480, 0}, 2},
                                                 {{0, 240, 1280, 480, 0}, 4}};
    for (int i = 0; i < 6; ++i) {
        const int binning = between(0, 2) == 0 ? 4 : 2;
        // Binned by 4, a crop takes its binning from a whole axis.
        const bool wholeAcross = binning == 4 ? between(0, 1) == 0 : between(0, 3) == 0;
        const bool wholeDown = binning == 4 ? !wholeAcross : !wholeAcross && between(0, 3) == 0;
        // Binned pixels: by 2, above a third of the length, so that the scale is 2; by 4, above
        // half of it, so that the subject holds the least block.
        const auto length = [&](int sensor, bool whole) {
            const int least = binning == 2 ? sensor / 3 + 1 : sensor / 2 / binning + 1;
            return whole ? sensor : binning * between(least, sensor / binning - 1);
        };
        const int width = length(kSensorWidth, wholeAcross);
        const int height = length(kSensorHeight, wholeDown);
        // From the first pixel, a crop that is an exact fraction of the sensor is taken for the
        // whole length binned by more.
        const auto start = [&](int sensor, int cropped) {
            const int binned = cropped / binning;
            const bool fraction = cropped < sensor && sensor / (sensor / binned) == binned;
            const int room = sensor - cropped;
            return !fraction && between(0, 2) == 0 ? 0 : 2 + 2 * between(0, (room - 2) / 2);
        };
        cases.push_back({{wholeAcross ? 0 : start(kSensorWidth, width),
                          wholeDown ? 0 : start(kSensorHeight, height), width, height, 0},
                         binning});
    }
    const host::SparseSource sources[] = {host::SparseSource::PdBuffer,
                                          host::SparseSource::PackedRaw, host::SparseSource::Raw16};
    for (const auto& [crop, binning] : cases) {
        SparseMode mode = binnedCrop(crop, binning);
        mode.orientation = static_cast<ePDWIN_ORIENTATION_T>(random() % 4);
        const host::SparseSource source = sources[random() % std::size(sources)];
        mode.driverPositions = random() % 2 == 0;
        for (const Road& road : kRoads) {
            mode.source = road.readsRaw() ? source : host::SparseSource::PdBuffer;
            SCOPED_TRACE(testing::Message()
                         << road.name << ", crop (" << crop.i4X << ", " << crop.i4Y << ", "
                         << crop.i4W << ", " << crop.i4H << "), binning " << binning << ", source "
                         << static_cast<int>(mode.source) << ", driver " << mode.driverPositions
                         << ", orientation " << mode.orientation);
            expectReadAsItsOwnSensor(road, mode);
        }
    }
}

/// Binned by 3 or more, a crop could as well be a larger one binned by more, which brings more PD
/// data: no frame is read. (Binned by 3, a crop of 960 x 720 is a quarter of the sensor, and is
/// taken for the whole sensor binned by 4.)
TEST_F(BinnedCrop, WhosePdDataTheLayoutDoesNotTellIsRefused)
{
    const std::pair<PD_AREA_T, int> cases[] = {
        {{0, 0, 960, 720, 0}, 4},  {{320, 240, 960, 720, 0}, 4}, {{0, 0, 1200, 900, 0}, 3},
        {{0, 0, 1200, 900, 0}, 4}, {{80, 60, 1200, 900, 0}, 3},
    };
    for (const auto& [crop, binning] : cases) {
        for (const Road& road : kRoads) {
            SCOPED_TRACE(testing::Message()
                         << road.name << ", crop (" << crop.i4X << ", " << crop.i4Y << ", "
                         << crop.i4W << ", " << crop.i4H << "), binning " << binning);
            clearLog();
            const Outcome outcome = shoot(road, binnedCrop(crop, binning));
            EXPECT_EQ(outcome.configured, 1);
            EXPECT_THAT(errors(), HasLine(kUnreadable));
            EXPECT_NE(outcome.results.status, 0);
            EXPECT_EQ(outcome.processorRuns, 0);
        }
    }
}

} // namespace
