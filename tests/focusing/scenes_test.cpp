// Scenes that are hard to focus on, for both sensor families.
#include "tests/focusing/focusing.h"

namespace {

using host::Form;
using Mode = Variation<host::SensorMode>;

host::DualMode dual(host::DualSource source, int directions)
{
    host::DualMode mode = host::smallDual();
    mode.source = source;
    mode.directions = directions;
    return mode;
}

// Wraps a finished mode as a variation: the lambda holds a copy and overwrites the whole subject,
// so what of() is given has no influence.
Mode named(const char* name, const host::SensorMode& mode)
{
    return {name, [mode](host::SensorMode& subject) { subject = mode; }};
}

class Scenes : public FocusingTest, public testing::WithParamInterface<Mode> {
protected:
    static host::SensorMode mode() { return GetParam().of({}); }
};

TEST_P(Scenes, TwoDepthsGiveTheNearSubjectAndItsBox)
{
    // The wall is at 520 - 200 = 320 DAC and the subject at 520.
    constexpr int kWallDac = kSubjectDac - 200;
    constexpr host::Region kSubject{0.2F, 0.3F, 0.55F, 0.8F};

    host::Camera& camera = open(mode());
    camera.scene = host::twoDepths(kWallDac, kSubjectDac, kSubject);
    camera.windows = {camera.sensor().window(host::centre(0.8F), eAF_ROI_TYPE_MULTI_DEPTH)};
    // The loop starts in focus on the wall, so a correct result has to leave a sharp background
    // for the other depth.
    camera.lens = kWallDac;
    host::Results results;
    for (int frame = 0; frame < kFramesToFocus; ++frame) {
        results = camera.run(camera.capture(), Form::Map, Form::Single);
        // Fatal, since the next lens position would otherwise come from a failed result.
        ASSERT_EQ(results.status, 0);
        EXPECT_EQ(results.multiDepth.i4IsMultiDepth, 1) << "frame " << frame;
        camera.lens = results.classic().i4FocusDac;
    }
    // Cells on the subject's outline also see the wall.
    EXPECT_NEAR(camera.lens, kSubjectDac, (kSubjectDac - kWallDac) / 10);

    // The box is made of whole cells, and a dual engine gives it in PD samples.
    const AF_ASSIST_MD_OUTPUT_T& report = results.multiDepth;
    // Factor from the report's box units to the pixels of the subject's window; a sparse engine's
    // box needs no scaling.
    const int unit = camera.sensor().type() == ePD_SENSOR_DUAL ? host::DualMode().pdBinning : 1;
    // max() avoids a division by zero when no cells are reported; the cell is then as large as the
    // window and the checks above have already failed.
    const int cellWidth = camera.windows[0].i4W / std::max(report.i4NumX, 1);
    const int cellHeight = camera.windows[0].i4H / std::max(report.i4NumY, 1);
    const PD_AREA_T subject = camera.sensor().window(kSubject);
    EXPECT_NEAR(report.i4BoxLeft * unit, subject.i4X, cellWidth);
    EXPECT_NEAR(report.i4BoxTop * unit, subject.i4Y, cellHeight);
    // The right and bottom edges are inclusive. A box from 10 to 19 covers ten units, so its outer
    // edge is 20 units, hence the + 1.
    EXPECT_NEAR((report.i4BoxRight + 1) * unit, subject.i4X + subject.i4W, cellWidth);
    EXPECT_NEAR((report.i4BoxBottom + 1) * unit, subject.i4Y + subject.i4H, cellHeight);
    // The lens was last set from the classic output, so this compares the two reports of the same
    // frame.
    EXPECT_EQ(report.i4FocusDac, camera.lens);
}

TEST_P(Scenes, OneDepthIsNotReportedAsTwo)
{
    host::Camera& camera = open(mode());
    camera.windows = {camera.sensor().window(host::centre(0.8F), eAF_ROI_TYPE_MULTI_DEPTH)};
    camera.lens = kSubjectDac - 160;
    const host::Results results = camera.run(camera.capture(), Form::Map, Form::Single);
    // More than one column shows that the depth grid was really filled in; otherwise the zero
    // below would prove nothing.
    EXPECT_GT(results.multiDepth.i4NumX, 1);
    EXPECT_EQ(results.multiDepth.i4IsMultiDepth, 0);
    // A single frame has to aim from 360 DAC to within 4 of 520.
    EXPECT_NEAR(results.classic().i4FocusDac, kSubjectDac, kToleranceDac);
}

TEST_P(Scenes, FlatAndClippedWindowsGetNoConfidence)
{
    host::Scene noiseless = host::wall(kSubjectDac, host::Texture::Flat);
    // Without noise the flat wall has no differences between its samples at all, which is the
    // degenerate input for a correlation.
    noiseless.noise = 0;
    const std::map<std::string, host::Scene> scenes{
        {"noiseless", noiseless},
        {"blank centre", host::blankCentre(kSubjectDac)},
        {"clipped", host::withHighlight(host::wall(kSubjectDac), host::centre(0.15F))}};

    for (const Path& path : {kPlainPath, kRegionPath}) {
        for (const auto& [name, scene] : scenes) {
            SCOPED_TRACE(name + ", " + path.name);
            host::Camera& camera = open(mode(), path);
            // open() has put a plain wall in front of the camera, so the scene must be replaced
            // afterwards.
            camera.scene = scene;
            const host::Results results = camera.shoot();
            EXPECT_EQ(results.status, 0);
            // The window is still handled as a PD measurement and reports zero confidence; it is
            // not skipped with the type NONE, as a short exposure is.
            EXPECT_EQ(results.classic().i4AlgoType, eAF_ASSIST_TYPE_PD);
            EXPECT_EQ(results.classic().i4Confidence, 0);
        }
    }
}

TEST_P(Scenes, ASmallHighlightDoesNotSpoilFocus)
{
    host::Camera& camera = open(mode());
    camera.windows = {camera.sensor().window(host::centre(0.4F))};
    // The highlight lies at the centre of the window but covers only a small part of it, so the
    // rest must still carry the measurement.
    camera.scene = host::withHighlight(camera.scene, host::centre(0.05F));
    expectFocusFromBothSides(camera);
}

TEST_P(Scenes, EachWindowMeasuresWhatLiesUnderIt)
{
    constexpr int kWallDac = kSubjectDac - 160;

    host::Camera& camera = open(mode());
    // The subject's region begins at the middle of the image and runs past its right and bottom
    // edges, so it fills just the lower right quarter.
    camera.scene = host::twoDepths(kWallDac, kSubjectDac, {0.5F, 0.5F, 2, 2});
    camera.windows = camera.sensor().windowGrid(2, 2);
    // The last window is already in focus and must stay at 520, while the other three must ask for
    // 360. Any mixing between windows would show in either result.
    camera.lens = kSubjectDac;
    const host::Results results = camera.shoot();
    for (size_t i = 0; i < camera.windows.size(); ++i) {
        EXPECT_NEAR(results.classic(i).i4FocusDac, i == 3 ? kSubjectDac : kWallDac, kToleranceDac)
            << "window " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(, Scenes,
                         testing::Values(named("sparse", host::smallSparse()),
                                         named("dual", dual(host::DualSource::Raw10, 1)),
                                         named("twoDirections", dual(host::DualSource::Raw10, 2)),
                                         named("planes16", dual(host::DualSource::Planes16, 1))));

} // namespace
