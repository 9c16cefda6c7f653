/*
 * Drives the sparse engine in a closed loop with a simulated camera and checks where the lens ends
 * up. One suite crosses a table of sensor modes with the plain, region and legacy paths, and also
 * expects an empty error log. The other repeats the loop for each orientation with an asymmetric
 * layout, for two sample sources and with or without the driver's positions. It also compares
 * single-shot targets with and without rotation of the planes.
 */
#include "tests/focusing/focusing.h"

namespace {

using host::SparseMode;
using host::SparsePattern;
using host::SparseSource;
using Mode = Variation<SparseMode>;

// The rows are applied to the small mode, except that "reference" replaces it with SparseMode's
// own defaults.
const std::vector<Mode> kModes{
    {"pdBuffer"},
    {"sharedPdBuffer", [](SparseMode& mode) { mode.shared = true; }},
    {"packedRaw", [](SparseMode& mode) { mode.source = SparseSource::PackedRaw; }},
    {"paddedPackedRaw",
     [](SparseMode& mode) {
         mode.source = SparseSource::PackedRaw;
         mode.rowPadding = 24;
     }},
    {"raw16", [](SparseMode& mode) { mode.source = SparseSource::Raw16; }},
    {"reference", [](SparseMode& mode) { mode = {}; }},
    {"staggered", [](SparseMode& mode) { mode.pattern = SparsePattern::Staggered; }},
    {"uneven", [](SparseMode& mode) { mode.pattern = SparsePattern::Uneven; }},
    {"sixteenPairs", [](SparseMode& mode) { mode.pitch = {32, 32}; }},
    {"binned", [](SparseMode& mode) { mode.binning = 2; }},
    {"steepShading", [](SparseMode& mode) { mode.imbalance = 0.4F; }},
};

class SparseLoop : public FocusingTest,
                   public testing::WithParamInterface<std::tuple<Mode, Path>> {};

TEST_P(SparseLoop, FocusesInThreeFrames)
{
    const auto& [mode, path] = GetParam();
    expectFocusFromBothSides(open(mode.of(host::smallSparse()), path));
    EXPECT_THAT(errors(), testing::IsEmpty());
}

// Every mode is run on every path: 11 modes times 3 paths give 33 cases.
INSTANTIATE_TEST_SUITE_P(, SparseLoop,
                         testing::Combine(testing::ValuesIn(kModes),
                                          testing::Values(kPlainPath, kRegionPath, kLegacyPath)));

/// A crop and a pattern that look different from every side.
SparseMode lopsided(ePDWIN_ORIENTATION_T orientation)
{
    SparseMode mode = host::smallSparse();
    mode.orientation = orientation;
    // In a symmetric layout a missing or doubled flip would produce the same positions and go
    // unnoticed. The uneven origin, the crop and the staggered pairs make such a mistake move the
    // samples.
    mode.origin = {20, 6};
    mode.crop = {100, 72, 1080, 800, 0};
    mode.pattern = SparsePattern::Staggered;
    return mode;
}

class SparseOrientation : public FocusingTest,
                          public testing::WithParamInterface<ePDWIN_ORIENTATION_T> {};

TEST_P(SparseOrientation, FocusesInACropWithEitherSourceOfPositions)
{
    for (const Path& path : {kPlainPath, kRegionPath, kLegacyPath}) {
        for (const SparseSource source : {SparseSource::PdBuffer, SparseSource::PackedRaw}) {
            // The engine must reach the same focus whether the driver supplies the pixel positions
            // or they have to be worked out another way.
            for (const bool driverPositions : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << path.name << ", source " << static_cast<int>(source) << ", driver "
                             << driverPositions);
                SparseMode mode = lopsided(GetParam());
                mode.source = source;
                mode.driverPositions = driverPositions;
                expectFocusFromBothSides(open(mode, path));
            }
        }
    }
}

TEST_P(SparseOrientation, RotatingThePlanesLeavesTheTargetAsItIs)
{
    constexpr int kRoundingDac = 2;

    const auto target = [&](const char* skipRotation, const Path& path, int lens) {
        // Set before the camera is opened, so that the engine is configured with it.
        host::setProperty("vendor.debug.pd.flowopt.enable", skipRotation);
        host::Camera& camera = open(lopsided(GetParam()), path);
        camera.windows[0].i4X -= 300; // where the two halves' gains differ
        camera.lens = lens;
        return camera.shoot().classic().i4FocusDac;
    };
    for (const Path& path : {kPlainPath, kRegionPath}) {
        // One start on each side and one almost in focus: 360, 530 and 770 DAC.
        for (const int lens : {kSubjectDac - 160, kSubjectDac + 10, kSubjectDac + 250}) {
            SCOPED_TRACE(testing::Message() << path.name << ", lens " << lens);
            const int skipped = target("1", path, lens);
            // The same scene and lens position are measured twice, so only rounding may separate
            // the two targets.
            EXPECT_NEAR(target("0", path, lens), skipped, kRoundingDac);
            // A single frame gets 300 / 20 = 15 DAC of tolerance, more than the 4 that a whole
            // loop gets after three frames.
            EXPECT_NEAR(skipped, kSubjectDac, kDefocusDac / 20);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, SparseOrientation, testing::ValuesIn(kOrientations));

} // namespace
