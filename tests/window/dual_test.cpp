/*
 * Feeds drawn pictures to the dual engine on the CPU and compares the disparity, target,
 * confidence and near box with what was drawn. A test sets `tuning` and `mode`, calls open(), and
 * then hands over a block with one pair of views for each direction; the second pair is drawn
 * turned, since its disparity runs along y. A view shifted by 5 should give a disparity of 5 and
 * move the target by 5 * 20. Some tests announce a changed format after open(), and one calls the
 * engine's correlation helpers directly.
 */
#include "dual/settings.h"
#include "tests/window/window.h"

#include <cstring>

namespace {

/// `picture` with its rows as columns.
Picture turned(const Picture& picture)
{
    // Captured by copy, so the result may outlive the picture it was made from.
    return [picture](double x, double y) { return picture(y, x); };
}

// Two flat views have no texture to match, which leaves the result to the other direction.
const Views kBlank{grey, grey};

Views linesAt(double pd)
{
    return {turned(stripesAt(pd)), turned(stripesAt(0))};
}

class DualWindow : public WindowTest<NS3A::DualAfAssist> {
protected:
    /// Opens a camera, and announces its mode again with one format changed.
    void openWith(size_t index, const std::function<void(DUAL_PD_FORMAT_T&)>& change)
    {
        // The layout's entries are read-only here, so they are copied, changed and announced
        // through a list of our own. That list is local and valid for this one call; `index` must
        // be below i4VcNum.
        PD_CONFIG_T layout = open().sensor().layout();
        const auto* first = zv::listEntries<const DUAL_PD_FORMAT_T>(layout.pVcInfo);
        std::vector formats(first, first + layout.i4VcNum);
        change(formats[index]);
        layout.pVcInfo = &formats;
        engine.setPDBlockInfo(layout, nullptr);
    }
};

TEST_F(DualWindow, TwoDirectionsWithoutConfidenceStillGiveTheirTarget)
{
    mode.directions = 2;
    // Every table entry at 0 gives both directions confidence 0, so there is no weight to average
    // them by. The target must still come out 100 below the lens.
    std::memset(tuning.i4ConfTbl, 0, sizeof tuning.i4ConfTbl);
    open();
    for (const int type : {eAF_ROI_TYPE_NORMAL, eAF_ROI_TYPE_MULTI_DEPTH}) {
        const auto out = handle({blockOf(64, 48, type), {{stripesAt(5)}, linesAt(5)}});
        EXPECT_EQ(out.i4Confidence, 0);
        EXPECT_NEAR(out.i4FocusDac, kLens - 5 * 20, 4) << type;
    }
}

TEST_F(DualWindow, ASingleDirectionModeUsesTheDirectionThatIsAskedFor)
{
    mode.directions = 2;
    tuning.i4PdOffsetMode = 2;
    open();
    // The first element names its type and the braces after it take that type over. Direction 0
    // comes last, so the selector is left at 0.
    for (const auto& [direction, pd] : {std::pair(1, -7), {0, 5}}) {
        PD_OFFSET_TYPE = direction;
        EXPECT_NEAR(handle({blockOf(64, 48), {{stripesAt(5)}, linesAt(-7)}}).f4Pd, pd, 0.2);
    }
}

TEST_F(DualWindow, EachDirectionIsStretchedByItsOwnBinning)
{
    mode.directions = 2;
    // Only the second format changes, to half the usual factor, and the expected disparity halves
    // with it, from 8 to 4. The first direction is blank and can't hide a wrong factor.
    openWith(1, [](auto& format) { format.binning_factor_y = kSampleSize / 2; });
    EXPECT_NEAR(handle({blockOf(64, 48), {kBlank, linesAt(8)}}).f4Pd, 4, 0.2);
}

// The near quarter covers the right 4 of 8 columns and the upper 3 of 6 rows. In samples the box
// runs from 76, 16 to 143, 63: its left and lower edges come from the left/right grid, its right
// edge from the turned one.
TEST_F(DualWindow, TheRegionGridTurnsWithTheTopBottomDirection)
{
    // Only the second direction sees anything: a near subject at the top right.
    const Picture left = [](double x, double y) {
        return stripes(y - (x >= 512 && y < 384 ? -10 : 0));
    };
    mode.directions = 2;
    tuning.i4SubWinNumX = 8;
    tuning.i4SubWinNumY = 6;
    open();
    AF_ASSIST_OUTPUT_T out{};
    // Both frames are alike, and what the second one gives is checked.
    for (int frame = 0; frame < 2; ++frame) {
        out = handle(
            {blockOf(128, 96, eAF_ROI_TYPE_MULTI_DEPTH), {kBlank, {left, turned(stripesAt(0))}}});
    }
    EXPECT_NEAR(out.f4Pd, -10, 0.5);
    EXPECT_EQ(report.i4IsMultiDepth, 1);
    EXPECT_EQ(report.i4FocusDac, out.i4FocusDac);
    // Regions are 15 x 16 samples on the left/right planes and 16 x 15 on the turned top/bottom
    // ones, the search span coming off their rows; the box covers the near ones of both.
    EXPECT_EQ(
        (std::array{report.i4BoxLeft, report.i4BoxTop, report.i4BoxRight, report.i4BoxBottom}),
        (std::array{16 + 4 * 15, 16, 16 + 8 * 16 - 1, 16 + 3 * 16 - 1}));
}

TEST_F(DualWindow, EveryRoadNegatesUnderAMirrorOnly)
{
    // The disparity is drawn at 5 throughout; a mirror has to give -5 and a flip 5. Tuning and
    // orientation are set before open(), which runs anew for each combination.
    for (const auto& [kernel, type] : {std::pair(201, eAF_ROI_TYPE_NORMAL),
                                       {201, eAF_ROI_TYPE_MULTI_DEPTH},
                                       {host::kLegacyPath, eAF_ROI_TYPE_NORMAL}}) {
        for (const auto& [orientation, pd] :
             {std::pair(ePDWIN_ORIENTATION_MIRROR, -5), {ePDWIN_ORIENTATION_FLIP, 5}}) {
            tuning.i4KenrCfg = kernel;
            mode.orientation = orientation;
            open();
            EXPECT_NEAR(handle({blockOf(64, 24, type), {{stripesAt(5)}}}).f4Pd, pd, 0.2)
                << kernel << ", type " << type;
        }
    }
}

TEST_F(DualWindow, PlanesOfHalfTheHeightAreReadNoFurther)
{
    mode.source = host::DualSource::Planes16;
    for (const int kernel : {201, host::kLegacyPath}) {
        tuning.i4KenrCfg = kernel;
        openWith(0, [](auto& format) { format.height /= 2; });
        Input in(blockOf(64, 12), {{stripesAt(5)}});
        // The block now claims 24 rows where 12 were drawn and the announced height was halved.
        // Rows beyond that would disturb the 5.
        in.sExtract.sPDBlk.i4H = 24;
        EXPECT_NEAR(handle(std::move(in)).f4Pd, 5, 0.2) << kernel;
    }
}

TEST_F(DualWindow, TheSaturationLevelFollowsTheGain)
{
    tuning.i4RjctClpPxlTHDFix = 0;
    open();
    const Picture bright = [](double, double) { return 460; };
    // A flat 460 counts as saturated in full at gain 1024 and not at all at 1100, so the level
    // passes 460 between them. Gain 0 has to act like 1024.
    for (const auto& [gain, percent] : {std::pair(0, 100), {1024, 100}, {1100, 0}}) {
        Input in(blockOf(32, 24), {{bright, bright}});
        in.i4Gain = gain;
        EXPECT_EQ(handle(std::move(in)).i4SatPercent, percent) << gain;
    }
}

TEST_F(DualWindow, TheUncalledCorrelationMasksAndRatesLikeTheRoad)
{
    constexpr int kColumns = 64;
    PD_AREA_T block = blockOf(kColumns, 2);
    mode.orientation = ePDWIN_ORIENTATION_MIRROR;
    open();
    handle({block, {kBlank}}); // leaves its geometry behind: one row, stretched by 8

    // A fine ripple puts shallow valleys right beside the peak.
    std::vector<uint32_t> left, right;
    for (int x = 0; x < kColumns * kSampleSize; ++x) {
        left.push_back(static_cast<uint32_t>(stripes(x - 4) + x % 2 * 60));
        right.push_back(static_cast<uint32_t>(stripes(x) + x % 2 * 60));
    }
    std::vector<int> leftFlags(kColumns), rightFlags(kColumns);
    // One flagged sample covers eight columns, and the spike of 60000 sits on the first of them.
    // It would rule the correlation if the mask let it through.
    leftFlags[20] = 1;
    left[20 * kSampleSize] = 60000;

    std::vector<uint32_t> mask(left.size());
    EXPECT_EQ(engine.scaleMap(leftFlags.data(), rightFlags.data(), kColumns, 1, kSampleSize, -20,
                              20, mask.data()),
              512);
    // The flagged 8 columns grow by the search range on both sides: 8 + 20 + 20 = 48.
    EXPECT_EQ(std::ranges::count(mask, 1U), 48);

    focus::Match match;
    engine.calPD2D(left.data(), right.data(), true, leftFlags.data(), rightFlags.data(), block, -20,
                   20, match.pd, match.shape.peak, match.shape.curvature, match.shape.range,
                   match.usedRatio, match.shape.peakCount);
    // The left line is shifted by 4, and the mirror turns that into -4. The search from -20 to 20
    // takes 40 off the 512 columns, which leaves 472, and the mask takes another 48.
    EXPECT_NEAR(match.pd, -4, 0.05);
    EXPECT_GT(match.shape.range, 0.95);
    EXPECT_FLOAT_EQ(match.usedRatio, (472.0F - 48) / 472);

    EXPECT_EQ(engine.interpPDLineUpSample(mask.data(), 9, left.data(), 4, 1, 2), 1);
    PD_AREA_T window{128, 128, 256, 192, 0};
    EXPECT_NEAR(engine.calFocusLensPosFP(window, -0.32F, kLens, 3), 506.4, 0.01);
}

} // namespace
