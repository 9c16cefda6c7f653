/*
 * Drives the dual engine in a closed loop with a simulated camera and checks that the lens reaches
 * the subject within the allowed frames. A table row varies the small default mode, the fixture
 * adds the number of directions, and the shared base class opens the camera and focuses from below
 * and above the subject. Another suite feeds the engine from the caller's buffer, in several
 * formats, with and without row padding, on the plain and the legacy path.
 */
#include "tests/focusing/focusing.h"

namespace {

using host::DualMode;
using host::DualSource;
using Mode = Variation<DualMode>;

const std::vector<Mode> kChannelModes{
    {"raw10"},
    {"paddedRaw10", [](DualMode& mode) { mode.rowPadding = 48; }},
    {"planes16", [](DualMode& mode) { mode.source = DualSource::Planes16; }},
    {"paddedPlanes16",
     [](DualMode& mode) {
         mode.source = DualSource::Planes16;
         mode.rowPadding = 40;
     }},
    {"reference", [](DualMode& mode) { mode = {}; }},
    {"twoExposures", [](DualMode& mode) { mode.exposures = 2; }},
    {"fineSamples", [](DualMode& mode) { mode.pdBinning = 4; }},
    {"cropped", [](DualMode& mode) { mode.crop = {128, 64, 1024, 768, 0}; }},
    {"binned",
     [](DualMode& mode) {
         // The reset throws away the small mode that the fixture passes in, so the binning acts on
         // DualMode's own defaults. It has to come first, or it would erase the binning.
         mode = {};
         mode.binning = 2;
     }},
    {"mirrored", [](DualMode& mode) { mode.orientation = ePDWIN_ORIENTATION_MIRROR; }},
    {"flipped", [](DualMode& mode) { mode.orientation = ePDWIN_ORIENTATION_FLIP; }},
    {"upsideDown", [](DualMode& mode) { mode.orientation = ePDWIN_ORIENTATION_BOTH; }},
};

class DualLoop : public FocusingTest, public testing::WithParamInterface<Mode> {
protected:
    static DualMode withDirections(int directions)
    {
        DualMode mode = GetParam().of(host::smallDual());
        // Set after the variation, because rows that assign a fresh mode would wipe out an earlier
        // value.
        mode.directions = directions;
        return mode;
    }
};

TEST_P(DualLoop, FocusesInThreeFrames)
{
    for (const int directions : {1, 2}) {
        SCOPED_TRACE(testing::Message() << directions << " directions");
        expectFocusFromBothSides(open(withDirections(directions)));
    }
    EXPECT_THAT(errors(), testing::IsEmpty());
}

TEST_P(DualLoop, HorizontalLinesTakeTheSecondDirection)
{
    const host::Scene lines = host::wall(kSubjectDac, host::Texture::HorizontalLines);

    host::Camera& blind = open(withDirections(1));
    blind.scene = lines;
    // One direction finds no phase in these lines, so the engine must admit it with zero
    // confidence.
    EXPECT_EQ(blind.shoot().classic().i4Confidence, 0);

    // Opening again replaces the camera that `blind` refers to.
    host::Camera& camera = open(withDirections(2));
    camera.scene = lines;
    // The blind direction halves both the gradient and the peak's sharpness.
    expectFocusFromBothSides(camera, kTrustedConfidence / 2);
}

INSTANTIATE_TEST_SUITE_P(, DualLoop, testing::ValuesIn(kChannelModes));

class DualHostBuffer : public FocusingTest, public testing::WithParamInterface<int> {};

TEST_P(DualHostBuffer, FocusesInThreeFrames)
{
    for (const Path& path : {kPlainPath, kLegacyPath}) {
        for (const int padding : {0, 20}) {
            SCOPED_TRACE(testing::Message() << path.name << ", padding " << padding);
            DualMode mode = host::smallDual();
            mode.source = DualSource::HostBuffer;
            mode.hostFormat = GetParam();
            mode.rowPadding = padding;
            expectFocusFromBothSides(open(mode, path));
        }
    }
}

// The range excludes its end, so the formats are 0 to 4.
INSTANTIATE_TEST_SUITE_P(, DualHostBuffer, testing::Range(0, 5));

} // namespace
