// Where the AI engines read a window: in cropped and binned modes and in every orientation, the
// samples under it, as the classic road does. A subject at DAC 700 stands in front of a wall at
// 400, near one edge of the image or in its middle, with a window on it; other windows look at the
// wall across the image.
//
// Crop offsets, window places and the lens are drawn from the seed that each test prints; run with
// --gtest_random_seed=N for another course.
#include "ai/dense_engine.h"
#include "ai/sparse_engine.h"
#include "host/camera/camera.h"
#include "tests/support/host_test.h"

#include <cstdio>
#include <random>
#include <string>

namespace {

constexpr int kWallDac = 400;
constexpr int kSubjectDac = 700;
constexpr int kOnTarget = 30; ///< DAC from the truth
constexpr int kAgreeing = 30; ///< DAC between the AI and the classic road on one window

// In fractions of the image's width or height.
constexpr float kWindow = 0.16F;   ///< a window's width and height
constexpr float kNearEdge = 0.03F; ///< at most, from the edge that a window is near
constexpr float kSlide = 0.05F;    ///< at most, from the middle of that edge
constexpr float kMargin = 0.14F;   ///< of the subject around its window

using Random = std::mt19937;

float between(Random& random, float low, float high)
{
    return std::uniform_real_distribution<float>(low, high)(random);
}

int between(Random& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

enum Place {
    kLeft,
    kRight,
    kTop,
    kBottom,
    kMiddle,
    kTopLeft,
    kTopRight,
    kBottomLeft,
    kBottomRight
};
constexpr const char* kPlaceNames[] = {"left",      "right",       "top",
                                       "bottom",    "middle",      "top left",
                                       "top right", "bottom left", "bottom right"};

/// Where a window at a place may lie, drawn: its left and top.
struct Spot {
    float x;
    float y;
};

Spot draw(Random& random, Place place)
{
    const auto edge = [&](bool far) {
        const float gap = between(random, 0.0F, kNearEdge);
        return far ? 1 - kWindow - gap : gap;
    };
    const auto middle = [&] { return between(random, -kSlide, kSlide) + (1 - kWindow) / 2; };
    switch (place) {
    case kLeft:
    case kRight:
        return {edge(place == kRight), middle()};
    case kTop:
    case kBottom:
        return {middle(), edge(place == kBottom)};
    case kMiddle:
        return {middle(), middle()};
    default:
        return {edge(place == kTopRight || place == kBottomRight),
                edge(place == kBottomLeft || place == kBottomRight)};
    }
}

/// The walls that a subject at `place` leaves in view, far from it.
std::vector<Place> wallsBeside(Place place)
{
    switch (place) {
    case kLeft:
        return {kRight, kTopRight, kBottomRight};
    case kRight:
        return {kLeft, kTopLeft, kBottomLeft};
    case kTop:
        return {kBottom, kBottomLeft, kBottomRight};
    case kBottom:
        return {kTop, kTopLeft, kTopRight};
    default:
        return {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
    }
}

struct Sight {
    PD_AREA_T window;
    int focusDac;
    Place place;
};

/// One frame's scene and windows: a subject at `place`, with a window of ROI type 4 on it, which
/// reaches beyond the edge that it is near, and windows on the wall beside it.
std::vector<Sight> look(Random& random, Place place, host::Camera& camera)
{
    const Spot spot = draw(random, place);
    host::Region patch{spot.x - kMargin, spot.y - kMargin, spot.x + kWindow + kMargin,
                       spot.y + kWindow + kMargin};
    switch (place) {
    case kLeft:
        patch.left = -1;
        break;
    case kRight:
        patch.right = 2;
        break;
    case kTop:
        patch.top = -1;
        break;
    case kBottom:
        patch.bottom = 2;
        break;
    default:
        break;
    }
    camera.scene = host::twoDepths(kWallDac, kSubjectDac, patch);

    const auto windowAt = [&](Spot at, eAF_ROI_TYPE_T type) {
        return camera.sensor().window({at.x, at.y, at.x + kWindow, at.y + kWindow}, type);
    };
    std::vector<Sight> sights{{windowAt(spot, eAF_ROI_TYPE_DETAIL), kSubjectDac, place}};
    for (const Place wall : wallsBeside(place)) {
        sights.push_back({windowAt(draw(random, wall), eAF_ROI_TYPE_NORMAL), kWallDac, wall});
    }
    camera.windows.clear();
    for (const Sight& sight : sights) {
        camera.windows.push_back(sight.window);
    }
    return sights;
}

/// What the modes of both families have in common.
host::Readout readoutOf(const host::SensorMode& mode)
{
    return std::visit([](const host::Readout& readout) { return readout; }, mode);
}

struct Mode {
    std::string name;
    host::SensorMode mode;
    /// DAC per pixel of the mode's PD data, against the calibrated sensor's: the binning of a
    /// dual-pixel sensor, whose PD data is binned too.
    int coarseness = 1;
    /// How far the engines' slopes carry a target, against the truth: 2 for a crop of a dual-pixel
    /// sensor to half its width, which the engines take for a binning.
    int stretch = 1;
};

class ModesTest : public HostTest, public testing::WithParamInterface<ePD_SENSOR_TYPE_T> {
protected:
    ModesTest()
    {
        host::setProperty(AI_PROPERTY("max_wait_ms"), "60000");
        // Each frame's own targets, undamped: so the AI needs no history and no lens moves.
        host::setProperty(AI_PROPERTY("usepdstdmovement"), "0");
        host::setProperty(AI_PROPERTY("medianlen"), "1");
        host::setProperty(AI_PROPERTY("iir.min"), "0");
        host::setProperty(AI_PROPERTY("iir.max"), "0");
        std::printf("seed %u (--gtest_random_seed)\n", seed);
    }

    static bool isSparse() { return GetParam() == ePD_SENSOR_SPARSE; }

    static host::SensorMode small()
    {
        return isSparse() ? host::SensorMode(host::smallSparse()) : host::smallDual();
    }

    /// Twice the small sensor's size, binned by `binning`. A dual-pixel sensor's PD data keeps the
    /// small sensor's resolution.
    static host::SensorMode binned(int binning)
    {
        if (isSparse()) {
            host::SparseMode mode{2560, 1920};
            mode.binning = binning;
            return mode;
        }
        host::DualMode mode{2560, 1920};
        mode.binning = binning;
        mode.pdBinning = 16 / binning;
        return mode;
    }

    static host::SensorMode cropped(host::SensorMode mode, PD_AREA_T crop)
    {
        std::visit([&](host::Readout& readout) { readout.crop = crop; }, mode);
        return mode;
    }

    /// A crop of `size`, at an offset drawn from the far half of those that keep it on the sensor:
    /// an offset that far moves a window that is read where it is not counted off its subject.
    host::SensorMode croppedFar(host::SensorMode mode, host::Point size)
    {
        const host::Readout readout = readoutOf(mode);
        const auto offset = [&](int room) { return between(random, room / 2, room); };
        const int x = offset(readout.width - size.x);
        const int y = offset(readout.height - size.y);
        return cropped(mode, {x, y, size.x, size.y, 0});
    }

    /// A subject at every place in turn, in each orientation.
    void expectEverySightRead(const std::vector<Mode>& modes)
    {
        for (const Mode& mode : modes) {
            for (const auto orientation : {ePDWIN_ORIENTATION_NONE, ePDWIN_ORIENTATION_MIRROR,
                                           ePDWIN_ORIENTATION_FLIP, ePDWIN_ORIENTATION_BOTH}) {
                Mode oriented = mode;
                std::visit([&](host::Readout& readout) { readout.orientation = orientation; },
                           oriented.mode);
                const host::Readout readout = readoutOf(oriented.mode);
                const PD_AREA_T crop =
                    readout.crop.value_or(PD_AREA_T{0, 0, readout.width, readout.height, 0});
                SCOPED_TRACE(testing::Message()
                             << mode.name << ", crop (" << crop.i4X << ", " << crop.i4Y << ", "
                             << crop.i4W << ", " << crop.i4H << "), orientation " << orientation
                             << ", seed " << seed);
                expectSightsRead(oriented);
            }
        }
    }

    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    Random random{seed};

private:
    void expectSightsRead(const Mode& mode)
    {
        std::unique_ptr<NS3A::IAfAssist> engine;
        if (isSparse()) {
            engine = std::make_unique<NS3A::AIAfAssistAlgoSparse>(eSensorDev_Main);
        } else {
            engine = std::make_unique<NS3A::AIAfAssistAlgoDense>(eSensorDev_Main);
        }
        host::Camera camera(*engine, mode.mode);
        camera.keys = {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_AI};
        camera.tuning.i4FocusPDSizeX = 20; // the least that the tuning takes: a block within the
        camera.tuning.i4FocusPDSizeY = 12; // window
        ASSERT_EQ(camera.configure(), 0) << testing::PrintToString(errors());

        const int tolerance = mode.coarseness * mode.stretch;
        for (const Place place : {kLeft, kRight, kTop, kBottom, kMiddle}) {
            const std::vector<Sight> sights = look(random, place, camera);
            camera.lens = between(random, 540, 560);
            const host::Results results = camera.shoot();
            for (size_t i = 0; i < sights.size(); ++i) {
                const AF_ASSIST_OUTPUT_T ai = results.ai(i);
                const AF_ASSIST_OUTPUT_T classic = results.classic(i);
                const PD_AREA_T& w = sights[i].window;
                SCOPED_TRACE(testing::Message()
                             << (i == 0 ? "subject" : "wall") << " " << kPlaceNames[sights[i].place]
                             << ", window (" << w.i4X << ", " << w.i4Y << ", " << w.i4W << ", "
                             << w.i4H << "), lens " << camera.lens);
                EXPECT_GT(ai.i4Confidence, 0);
                EXPECT_GT(classic.i4Confidence, 0);
                EXPECT_NEAR(ai.i4FocusDac, classic.i4FocusDac, kAgreeing * tolerance);
                const int target = camera.lens + (sights[i].focusDac - camera.lens) * mode.stretch;
                EXPECT_NEAR(ai.i4FocusDac, target, kOnTarget * tolerance);
            }
        }
    }
};

INSTANTIATE_TEST_SUITE_P(, ModesTest, testing::Values(ePD_SENSOR_SPARSE, ePD_SENSOR_DUAL),
                         [](const auto& sensor) {
                             return sensor.param == ePD_SENSOR_SPARSE ? "Sparse" : "Dense";
                         });

TEST_P(ModesTest, ACropInXInYOrInBothLeavesEveryWindowWhereTheCallerPutIt)
{
    std::vector<Mode> modes{
        {"whole", small()},
        {"960x720 at (160,128)", cropped(small(), {160, 128, 960, 720, 0})},
        {"960x960 at (320,0)", cropped(small(), {320, 0, 960, 960, 0})},
        {"in x", croppedFar(small(), {960, 960})},
        {"in y", croppedFar(small(), {1280, 720})},
        {"in both", croppedFar(small(), {960, 720})},
    };
    if (!isSparse()) { // the sparse engine takes a crop to half the height for a binning
        modes.push_back({"1280x480 at (0,240)", cropped(small(), {0, 240, 1280, 480, 0})});
        modes.push_back({"half the height", croppedFar(small(), {1280, 480})});
    }
    expectEverySightRead(modes);
}

/// A sparse engine takes a crop to half the width for a binning of the whole width: the layout
/// tests hold it to that.
using DenseModesTest = ModesTest;

INSTANTIATE_TEST_SUITE_P(, DenseModesTest, testing::Values(ePD_SENSOR_DUAL),
                         [](const auto&) { return "Dense"; });

TEST_P(DenseModesTest, ACropToHalfTheWidthIsReadWhereTheCallerPutIt)
{
    // With PD data as fine as that of the whole sensor's width: the full field's model then sees
    // as far to either side.
    host::DualMode fine = host::smallDual();
    fine.pdBinning = 4;
    expectEverySightRead({{"half the width", croppedFar(fine, {640, 960}), 1, 2},
                          {"half the width and less", croppedFar(fine, {640, 720}), 1, 2}});
}

TEST_P(ModesTest, ABinnedModeIsReadWhereTheCallerPutIt)
{
    // A sparse sensor's PD data keeps its resolution.
    const auto coarseness = [](int binning) { return isSparse() ? 1 : binning; };
    std::vector<Mode> modes{
        {"binned by 2", binned(2), coarseness(2)},
        {"binned by 4", binned(4), coarseness(4)},
        {"binned by 2, cropped", croppedFar(binned(2), {1920, 1440}), coarseness(2)}};
    // The sparse layout tells no binning of a crop above 2: it refuses such a mode.
    if (!isSparse()) {
        modes.push_back({"binned by 4, cropped", croppedFar(binned(4), {2240, 1680}), 4});
    }
    expectEverySightRead(modes);
}

} // namespace
