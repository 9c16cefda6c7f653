// Where the multi-depth report puts the near layer: on the subject, in the image's orientation, on
// every road, in every orientation and crop.
#include "dual/dual_af_assist.h"
#include "focus/correlation.h"
#include "host/camera/camera.h"
#include "host/vpu/faults.h"
#include "sparse/af_assist.h"
#include "tests/support/host_test.h"
#include "vpu/vpu_af_assist.h"
#include "vpu/vpu_dual_af_assist.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace {

constexpr int kWallDac = 400;
constexpr int kSubjectDac = 700;
constexpr int kFrames = 3;
constexpr std::array kOrientations{ePDWIN_ORIENTATION_NONE, ePDWIN_ORIENTATION_MIRROR,
                                   ePDWIN_ORIENTATION_FLIP, ePDWIN_ORIENTATION_BOTH};

struct Road {
    const char* name;
    bool sparse;
    bool offloaded;
    bool turnsPlanes = false; ///< the sparse CPU's planes turned to the calibration's orientation

    friend void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }
};

const Road kRoads[] = {{"sparseCpu", true, false},
                       {"sparseProcessor", true, true},
                       {"sparseCpuTurningPlanes", true, false, true},
                       {"dualCpu", false, false},
                       {"dualProcessor", false, true}};

std::string cropText(const std::optional<PD_AREA_T>& crop)
{
    return crop ? testing::PrintToString(std::array{crop->i4X, crop->i4Y, crop->i4W, crop->i4H})
                : "none";
}

std::unique_ptr<NS3A::IAfAssist> engineFor(const Road& road)
{
    if (road.sparse) {
        return road.offloaded ? std::unique_ptr<NS3A::IAfAssist>(
                                    std::make_unique<NS3A::VPUAfAssist>(eSensorDev_Main))
                              : std::make_unique<NS3A::AfAssist>(eSensorDev_Main);
    }
    return road.offloaded ? std::unique_ptr<NS3A::IAfAssist>(
                                std::make_unique<NS3A::VPUDualAfAssist>(eSensorDev_Main))
                          : std::make_unique<NS3A::DualAfAssist>(eSensorDev_Main);
}

/// A rectangle with inclusive bounds, in the units of the report.
struct Bounds {
    int left, top, right, bottom;

    friend std::ostream& operator<<(std::ostream& out, const Bounds& b)
    {
        return out << "(" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << ")";
    }
};

Bounds boxOf(const AF_ASSIST_MD_OUTPUT_T& report)
{
    return {report.i4BoxLeft, report.i4BoxTop, report.i4BoxRight, report.i4BoxBottom};
}

/// What one road made of a scene in one mode.
struct Sighting {
    AF_ASSIST_MD_OUTPUT_T report;
    Bounds window;  ///< as the caller gave it
    Bounds subject; ///< where the scene has it
    int unit;       ///< sensor pixels per unit of the report
    int tolerance;  ///< 16 pixels, or 2 PD samples
};

struct Case {
    host::SensorMode mode;
    host::Region window;
    host::Region subject;
    uint32_t texture = 1;
    int lens = kSubjectDac; ///< where the first frame is shot
};

class BoxTest : public HostTest, public testing::WithParamInterface<Road> {
protected:
    /// Frames from the case's lens on, each moving the lens to the window's target. The box of the
    /// first frame is held while the scene stays.
    Sighting sight(const Case& shot) { return sight(shot, GetParam()); }

    Sighting sight(const Case& shot, const Road& road)
    {
        host::setProperty("vendor.debug.pd.flowopt.enable", road.turnsPlanes ? "0" : "1");
        const std::unique_ptr<NS3A::IAfAssist> engine = engineFor(road);
        host::Camera camera(*engine, shot.mode);
        // Six regions across, which the sparse CPU engine takes as the processor does: it would
        // thin out a grid of eight, whose regions are narrower than 16 PD samples.
        camera.tuning.i4SubWinNumX = 6;
        camera.scene = host::twoDepths(kWallDac, kSubjectDac, shot.subject);
        camera.scene.seed = shot.texture;
        camera.windows = {camera.sensor().window(shot.window, eAF_ROI_TYPE_MULTI_DEPTH)};
        camera.lens = shot.lens;
        EXPECT_EQ(camera.configure(), 0) << testing::PrintToString(errors());

        const int runs = host::callCount(host::vpu::kRunReq);
        host::Results results;
        for (int frame = 0; frame < kFrames; ++frame) {
            results = camera.run(camera.capture(), host::Form::Map,
                                 road.offloaded ? host::Form::Map : host::Form::Single);
            EXPECT_EQ(results.status, 0);
            camera.lens = results.classic().i4FocusDac;
        }
        EXPECT_EQ(host::callCount(host::vpu::kRunReq) - runs, road.offloaded ? kFrames : 0);

        // A sparse engine reports in sensor pixels, a dual-pixel one in PD samples.
        const int unit = road.sparse ? 1 : std::get<host::DualMode>(shot.mode).pdBinning;
        const int binning = camera.sensor().readout().binning;
        const auto inUnits = [unit, binning](const PD_AREA_T& area) {
            const auto of = [&](int pixels) { return pixels * binning / unit; };
            return Bounds{of(area.i4X), of(area.i4Y), of(area.i4X + area.i4W) - 1,
                          of(area.i4Y + area.i4H) - 1};
        };
        return {results.multiDepth, inUnits(camera.windows[0]),
                inUnits(camera.sensor().window(shot.subject)), unit, 16 / unit};
    }

    static host::SensorMode modeOf(const Road& road, ePDWIN_ORIENTATION_T orientation,
                                   std::optional<PD_AREA_T> crop, int binning = 1)
    {
        host::SensorMode mode = road.sparse ? host::SensorMode{host::SparseMode{1280, 960}}
                                            : host::SensorMode{host::DualMode{1280, 960}};
        std::visit(
            [&](host::Readout& readout) {
                readout.orientation = orientation;
                readout.crop = crop;
                readout.binning = binning;
            },
            mode);
        return mode;
    }

    /// How near the near layer must come to the subject.
    enum class Fit {
        Whole,   ///< each edge less than a region and the search span from the subject's
        Overlap, ///< as far out, at most, and on the subject; a cell of it may lack texture
    };

    /// The near layer of a scene with two depths, in the regions that hold the subject, inside
    /// the window.
    static void expectOnTheSubject(const Sighting& seen, Fit fit)
    {
        const AF_ASSIST_MD_OUTPUT_T& report = seen.report;
        ASSERT_EQ(report.i4IsMultiDepth, 1);
        ASSERT_GT(report.i4NumX, 1);
        // The window is the block that it gave, of whole PD pitches or samples.
        const Bounds& window = seen.window;
        EXPECT_NEAR(report.i4WinLeft, window.left, 2 * seen.tolerance);
        EXPECT_NEAR(report.i4WinTop, window.top, 2 * seen.tolerance);
        EXPECT_NEAR(report.i4WinRight, window.right, 2 * seen.tolerance);
        EXPECT_NEAR(report.i4WinBottom, window.bottom, 2 * seen.tolerance);
        const Bounds box = boxOf(report);
        const Bounds& subject = seen.subject;
        const int reach = focus::kSearchSpan / seen.unit;
        const int cellW = (report.i4WinRight - report.i4WinLeft + 1) / report.i4NumX + reach;
        const int cellH = (report.i4WinBottom - report.i4WinTop + 1) / report.i4NumY + reach;
        EXPECT_GE(box.left, std::max(subject.left - cellW, report.i4WinLeft)) << box;
        EXPECT_GE(box.top, std::max(subject.top - cellH, report.i4WinTop)) << box;
        EXPECT_LE(box.right, std::min(subject.right + cellW, report.i4WinRight)) << box;
        EXPECT_LE(box.bottom, std::min(subject.bottom + cellH, report.i4WinBottom)) << box;
        if (fit == Fit::Whole) {
            EXPECT_LE(box.left, subject.left + cellW) << box;
            EXPECT_LE(box.top, subject.top + cellH) << box;
            EXPECT_GE(box.right, subject.right - cellW) << box;
            EXPECT_GE(box.bottom, subject.bottom - cellH) << box;
        } else {
            EXPECT_LE(box.left, subject.right) << box;
            EXPECT_LE(box.top, subject.bottom) << box;
            EXPECT_GE(box.right, subject.left) << box;
            EXPECT_GE(box.bottom, subject.top) << box;
        }
    }
};

/// Planes turned to the calibration's orientation have their regions laid from its corner of the
/// window, so those move by what the regions leave of it. Every other road lays them from the
/// image's corner.
using Orientations = BoxTest;

TEST_P(Orientations, LeaveTheBoxOnTheSubject)
{
    // A sparse sensor's binned mode reports in the sensor's pixels, as the others do.
    const struct {
        const char* name;
        std::optional<PD_AREA_T> crop;
        int binning;
    } modes[] = {{"whole sensor", std::nullopt, 1},
                 {"cropped", PD_AREA_T{320, 240, 960, 720, 0}, 1},
                 {"binned", std::nullopt, 2}};
    for (const auto& [name, crop, binning] : modes) {
        if (binning > 1 && !GetParam().sparse) {
            continue;
        }
        SCOPED_TRACE(name);
        std::optional<Sighting> first;
        for (const ePDWIN_ORIENTATION_T orientation : kOrientations) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation);
            const Sighting seen = sight({modeOf(GetParam(), orientation, crop, binning),
                                         host::centre(0.8F),
                                         {0.2F, 0.2F, 0.6F, 0.6F}});
            expectOnTheSubject(seen, Fit::Whole);
            first = first.value_or(seen);
            const Bounds box = boxOf(seen.report);
            const Bounds unturned = boxOf(first->report);
            EXPECT_NEAR(box.left, unturned.left, seen.tolerance) << box << " against " << unturned;
            EXPECT_NEAR(box.top, unturned.top, seen.tolerance) << box << " against " << unturned;
            EXPECT_NEAR(box.right, unturned.right, seen.tolerance)
                << box << " against " << unturned;
            EXPECT_NEAR(box.bottom, unturned.bottom, seen.tolerance)
                << box << " against " << unturned;
            EXPECT_EQ(seen.report.i4WinLeft, first->report.i4WinLeft);
            EXPECT_EQ(seen.report.i4WinRight, first->report.i4WinRight);
        }
    }
}

/// Shot at the wall's focus, a region that holds the subject's edge and the wall is measured on
/// pairs of samples that depend on the planes' parts: the right plane is held still from the
/// span's first shift on and the left one slides. A mirror exchanges what the two planes see and
/// turns the span round, and on a sparse sensor a flip exchanges the rows that they sample; either
/// may send such a region to the other layer, and so move an edge of the box by that region.
TEST_P(Orientations, MoveTheBoxByOneEdgeRegionAtMostFromTheWallsFocus)
{
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (--gtest_random_seed)");
    std::printf("seed %u (--gtest_random_seed)\n", seed);
    const auto texture = static_cast<uint32_t>(std::mt19937(seed)());

    std::optional<Bounds> unturned;
    for (const ePDWIN_ORIENTATION_T orientation : kOrientations) {
        SCOPED_TRACE(testing::Message()
                     << "orientation " << orientation << ", texture " << texture);
        const Sighting seen =
            sight({modeOf(GetParam(), orientation, PD_AREA_T{320, 240, 960, 720, 0}),
                   host::centre(0.8F),
                   {0.2F, 0.2F, 0.6F, 0.6F},
                   texture,
                   kWallDac});
        expectOnTheSubject(seen, Fit::Whole);
        const Bounds box = boxOf(seen.report);
        unturned = unturned.value_or(box);
        const AF_ASSIST_MD_OUTPUT_T& report = seen.report;
        const int regionW = (report.i4WinRight - report.i4WinLeft + 1) / report.i4NumX;
        const int regionH = (report.i4WinBottom - report.i4WinTop + 1) / report.i4NumY;
        EXPECT_NEAR(box.left, unturned->left, regionW) << box << " against " << *unturned;
        EXPECT_NEAR(box.right, unturned->right, regionW) << box << " against " << *unturned;
        EXPECT_NEAR(box.top, unturned->top, regionH) << box << " against " << *unturned;
        EXPECT_NEAR(box.bottom, unturned->bottom, regionH) << box << " against " << *unturned;
    }
}

TEST_P(BoxTest, FollowsTheSubjectAcrossWindowsAndCrops)
{
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (--gtest_random_seed)");
    std::printf("seed %u (--gtest_random_seed)\n", seed);
    std::mt19937 dice(seed);
    const auto between = [&dice](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(dice);
    };
    const auto step = [&dice](int low, int high, int by) {
        return std::uniform_int_distribution<int>(low / by, high / by)(dice) * by;
    };

    constexpr int kCases = 6;
    for (int draw = 0; draw < kCases; ++draw) {
        // Crops of whole PD blocks and dual-pixel samples, at least three quarters of the sensor.
        const int width = step(960, 1280, 16);
        const int height = step(720, 960, 16);
        const std::optional<PD_AREA_T> crop =
            draw == 0 ? std::nullopt
                      : std::optional(PD_AREA_T{step(0, 1280 - width, 16),
                                                step(0, 960 - height, 16), width, height, 0});
        const float left = between(0.02F, 0.3F);
        const float top = between(0.02F, 0.3F);
        const host::Region window{left, top, left + between(0.6F, 0.68F),
                                  top + between(0.6F, 0.68F)};
        // A subject of a third to a half of the window, inside it.
        const float wide = (window.right - window.left) * between(0.35F, 0.5F);
        const float high = (window.bottom - window.top) * between(0.35F, 0.5F);
        const float x = between(window.left + 0.05F, window.right - wide - 0.05F);
        const float y = between(window.top + 0.05F, window.bottom - high - 0.05F);
        const ePDWIN_ORIENTATION_T orientation =
            kOrientations[std::uniform_int_distribution<size_t>(0, 3)(dice)];
        const auto texture = static_cast<uint32_t>(dice());

        SCOPED_TRACE(testing::Message()
                     << "draw " << draw << ", orientation " << orientation << ", crop "
                     << cropText(crop) << ", window (" << window.left << ", " << window.top << ", "
                     << window.right << ", " << window.bottom << "), subject (" << x << ", " << y
                     << ", " << x + wide << ", " << y + high << "), texture " << texture);
        expectOnTheSubject(sight({modeOf(GetParam(), orientation, crop),
                                  window,
                                  {x, y, x + wide, y + high},
                                  texture}),
                           Fit::Overlap);
    }
}

std::string nameOf(const testing::TestParamInfo<Road>& road)
{
    return road.param.name;
}

INSTANTIATE_TEST_SUITE_P(, BoxTest, testing::ValuesIn(kRoads), nameOf);
INSTANTIATE_TEST_SUITE_P(, Orientations,
                         testing::Values(kRoads[0], kRoads[1], kRoads[3], kRoads[4]), nameOf);

/// The processor shares a window out to regions as the dual-pixel engine does, and so does the
/// sparse one for a grid of regions no narrower than it takes them. So the CPU and the processor
/// name the same cells, in PD samples or in pixels.
using SameCells = BoxTest;

TEST_P(SameCells, OnTheProcessorAsOnTheCpu)
{
    const std::optional<PD_AREA_T> crops[] = {std::nullopt, PD_AREA_T{320, 240, 960, 720, 0}};
    for (const std::optional<PD_AREA_T>& crop : crops) {
        for (const ePDWIN_ORIENTATION_T orientation : kOrientations) {
            SCOPED_TRACE(testing::Message()
                         << (crop ? "cropped" : "whole sensor") << ", orientation " << orientation);
            // A subject in the corner that the regions leave out of the window, so that the box
            // ends where the last region does. (Its other edges are in regions that also see the
            // wall, which the two roads, with their own interpolation, may take either way.)
            const Case shot{modeOf(GetParam(), orientation, crop),
                            host::centre(0.8F),
                            {0.55F, 0.5F, 0.95F, 0.95F}};
            std::array<Bounds, 2> boxes{};
            for (const bool offloaded : {false, true}) {
                Road road = GetParam();
                road.offloaded = offloaded;
                const Sighting seen = sight(shot, road);
                ASSERT_EQ(seen.report.i4IsMultiDepth, 1);
                boxes[offloaded] = boxOf(seen.report);
            }
            EXPECT_EQ(boxes[1].right, boxes[0].right) << boxes[1] << " against " << boxes[0];
            EXPECT_EQ(boxes[1].bottom, boxes[0].bottom) << boxes[1] << " against " << boxes[0];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, SameCells, testing::Values(kRoads[1], kRoads[4]), nameOf);

} // namespace
