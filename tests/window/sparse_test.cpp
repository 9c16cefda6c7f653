/*
 * Feeds drawn pictures to the sparse engine on the CPU and checks its answers against the shift,
 * clipping or texture they were drawn with. Most tests set `tuning` and `mode` first, call open(),
 * and pass a block with its views to handle(); the near-box test runs whole frames through the
 * camera instead. Others call single steps of the engine on an Input's planes, among them two
 * overloads of the correlation on the same lines. A left view shifted by +5 means a disparity of
 * 5, and a positive disparity lowers the lens target.
 */
#include "sparse/debug_ring.h"
#include "tests/window/window.h"

namespace {

using SparseWindow = WindowTest<NS3A::AfAssist>;

// The limit is a quarter of the window. 17 of 64 clipped columns are 26 percent, and the result is
// neutral but for that share; 16 are exactly 25 percent and are still measured.
TEST_F(SparseWindow, ASaturatedWindowReportsOnlyItsShare)
{
    const auto clippedUpTo = [](int edge) {
        return Views{[edge](double x, double) { return x < edge ? 920 : stripes(x); }};
    };
    open();
    EXPECT_THAT(handle({blockOf(64, 24), {clippedUpTo(17 * kSampleSize)}}), IsNeutral(26));

    const AF_ASSIST_OUTPUT_T atTheLimit =
        handle({blockOf(64, 24), {clippedUpTo(16 * kSampleSize)}});
    EXPECT_GT(atTheLimit.i4Confidence, 0);
    EXPECT_EQ(atTheLimit.i4SatPercent, 25);
    EXPECT_EQ(atTheLimit.i4PeakCnt, 1);
}

TEST_F(SparseWindow, OffsetModeZeroPacksGradientCurvatureAndDisparity)
{
    // Dividing by 20 keeps the gradient small, and with it the number that f4Pd has to hold. The
    // left view is shifted by -12.
    const Views faint{[](double x, double) { return stripes(x + 12) / 20; },
                      [](double x, double) { return stripes(x) / 20; }};
    tuning.i4PdOffsetMode = 0;
    open();
    Input in(blockOf(64, 24), {faint});
    int gradient = 0;
    // Measured ahead of handle(), because the input is moved into that call.
    engine.calGrad(in.sExtract.pu2PDL, nullptr, in.sExtract.sPDWin, 0, 0, gradient);
    ASSERT_GT(gradient, 0);

    const AF_ASSIST_OUTPUT_T out = handle(std::move(in));
    // The gradient counts in thousands, the curvature stands at 999 and the size of the disparity
    // follows in hundredths: a gradient of 7 would give 7999.12. The target still uses the sign,
    // so -12 moves the lens up by 240.
    EXPECT_NEAR(out.f4Pd, gradient * 1000 + 999 + 0.12, 0.01);
    EXPECT_NEAR(out.i4FocusDac, kLens + 12 * 20, 10);
}

TEST_F(SparseWindow, ATouchWindowFollowsItsMostTexturedCells)
{
    // The upper third is the more textured by the cell; the rest would outweigh it in a sum.
    const auto view = [](double upperPd, double lowerPd) -> Picture {
        // The upper 128 of 384 rows have full contrast, the rest 0.8 of it around the same mean of
        // 400. Summed over the window the lower part wins by 2 * 0.8 to 1, so a normal window
        // follows its -8 and a touch window the 8 above.
        return [=](double x, double y) {
            return y < 128 ? stripes(x - upperPd) : 400 + 0.8 * (stripes(x - lowerPd) - 400);
        };
    };
    const auto pdOf = [&](int type) {
        return handle({blockOf(128, 48, type), {{view(8, -8), view(0, 0)}}}).f4Pd;
    };
    open();
    EXPECT_NEAR(pdOf(eAF_ROI_TYPE_TOUCH), 8, 0.5);
    EXPECT_LT(pdOf(eAF_ROI_TYPE_NORMAL), 0);
}

TEST_F(SparseWindow, TheNearBoxLiesAlikeWithAndWithoutRotatedPlanes)
{
    const auto box = [&](const char* skipRotation) {
        // Set ahead of open(), so the new camera and engine start with it. Each call of box() does
        // both itself, and the two calls below may run in either order.
        host::setProperty("vendor.debug.pd.flowopt.enable", skipRotation);
        host::Camera& camera = open();
        camera.scene = host::twoDepths(kLens, kLens + 200, {0, 0, 0.45F, 0.5F});
        camera.windows = {camera.sensor().window(host::centre(0.8F), eAF_ROI_TYPE_MULTI_DEPTH)};
        // The result of this first frame is dropped; the box is read from the second.
        camera.run(camera.capture(), host::Form::Map, host::Form::Single);
        const auto md =
            camera.run(camera.capture(), host::Form::Map, host::Form::Single).multiDepth;
        EXPECT_EQ(md.i4IsMultiDepth, 1);
        // Turned into doubles because DoubleNear compares doubles.
        return std::vector<double>(
            {1.0 * md.i4BoxLeft, 1.0 * md.i4BoxTop, 1.0 * md.i4BoxRight, 1.0 * md.i4BoxBottom});
    };
    constexpr double kCell = 140;
    for (const auto orientation :
         {ePDWIN_ORIENTATION_MIRROR, ePDWIN_ORIENTATION_FLIP, ePDWIN_ORIENTATION_BOTH}) {
        mode.orientation = orientation;
        EXPECT_THAT(box("1"), testing::Pointwise(testing::DoubleNear(kCell), box("0")))
            << orientation;
    }
}

// The lens stands at its lower limit, so it can only move up, by 500 to 800. That takes a
// disparity of -25, which under a mirror has to be drawn as +25. A range that stayed unturned
// would look for it on the wrong side.
TEST_F(SparseWindow, AMirrorTurnsTheSearchRangeWithTheDisparity)
{
    tuning.i4DSREn = 1;
    for (const auto& [orientation, sign] :
         {std::pair(ePDWIN_ORIENTATION_MIRROR, -1), {ePDWIN_ORIENTATION_FLIP, 1}}) {
        mode.orientation = orientation;
        open();
        Input in(blockOf(64, 24), {{stripesAt(sign * -25)}});
        in.i4CurLensPos = in.i4LensPosMin = 300;
        in.i4LensPosMax = 900;
        EXPECT_NEAR(handle(std::move(in)).i4FocusDac, 300 + 25 * 20, 6) << orientation;
    }
}

TEST_F(SparseWindow, TheLastValuesFollowEachWindow)
{
    tuning.i4KenrCfg = host::kLegacyPath;
    open();
    // Taken before handle(), which fills this very slot; afterwards lastValues() names another
    // one. The width is kept in pixels: 64 samples of 8 are 512.
    const PdDbgExifSlot& slot = sparse::lastValues();
    const AF_ASSIST_OUTPUT_T out = handle({blockOf(64, 24), {{stripesAt(3)}}});
    EXPECT_EQ(slot.pd.get(), out.f4Pd);
    EXPECT_EQ(slot.w.get(), 64 * kSampleSize);
    EXPECT_EQ(slot.target.get(), out.i4FocusDac);
    EXPECT_EQ(slot.confidence.get(), out.i4Confidence);
    EXPECT_NE(&sparse::lastValues(), &slot);
}

TEST_F(SparseWindow, TheShortCorrelationTakesItsRangeOverTheWholeCurve)
{
    open();
    Input in(blockOf(64, 2), {{stripesAt(0)}});
    // Refers to the input's own window, not to a copy; the lines below are as long as its width
    // after identClipPxl.
    PD_AREA_T& block = in.sExtract.sPDWin;
    zv::Array<uint16_t> leftMap, rightMap;
    int clipped = 0;
    engine.identClipPxl(in.sExtract.pu2PDL, in.sExtract.pu2PDR, block, clipped, zv::into(leftMap),
                        zv::into(rightMap));

    // A fine ripple puts shallow valleys right beside the peak.
    std::vector<uint32_t> left, right;
    for (int x = 0; x < block.i4W; ++x) {
        left.push_back(static_cast<uint32_t>(stripes(x - 4) + x % 2 * 60));
        right.push_back(static_cast<uint32_t>(stripes(x) + x % 2 * 60));
    }
    focus::Match full, brief;
    // No masking and no flags, so both overloads see the same samples and differ only in how they
    // rate the curve.
    engine.calPD2D(left.data(), right.data(), false, nullptr, nullptr, block, -20, 20, full.pd,
                   full.shape.peak, full.shape.curvature, full.shape.range, full.usedRatio,
                   full.shape.peakCount);
    engine.calPD2D(left.data(), right.data(), block, -20, 20, brief.pd, brief.shape.peak,
                   brief.shape.curvature, brief.shape.range);
    EXPECT_NEAR(full.pd, 4, 0.01);
    EXPECT_EQ(brief.pd, full.pd);
    // The full form measures the range against the shallow valleys that the ripple puts beside the
    // peak, the short one against the whole curve. The disparity itself must be identical.
    EXPECT_LT(full.shape.range, 0.6);
    EXPECT_GT(brief.shape.range, 0.95);
    EXPECT_LE(brief.shape.curvature, full.shape.curvature);
}

TEST_F(SparseWindow, ABlockIsCutOutOfItsWindow)
{
    open();
    // Each sample holds ten times its row plus its column. The block starts 32 and 16 pixels in,
    // at column 4 and row 2, and is 2 x 2 samples large, hence 24, 25 and 34, 35.
    Input in(blockOf(6, 4), {{[](double x, double y) { return (10 * y + x) / kSampleSize; }}});
    PD_AREA_T& window = in.sExtract.sPDWin;
    PD_AREA_T block{window.i4X + 32, window.i4Y + 16, 16, 16, 0};
    zv::Array<uint16_t> cut;
    engine.getBlkFromWin(zv::into(cut), in.sExtract.pu2PDL, window, block);
    EXPECT_THAT(std::span(cut.get(), 4), testing::ElementsAre(24, 25, 34, 35));
}

TEST_F(SparseWindow, TheFloatTargetIsLimitedButNotRounded)
{
    open();
    EXPECT_FLOAT_EQ(engine.calFocusLensPosFP(10, 4, -0.32F, kLens), 505.7F);
    // The fraction is cut off: 505.7 gives 505, where rounding would give 506.
    EXPECT_EQ(engine.calFocusLensPos(10, 4, -0.32F, kLens), 505);
    // The limit holds for the float form too; a disparity of -20 ends at 1023.
    EXPECT_EQ(engine.calFocusLensPosFP(100, 0, -20, kLens), 1023);
}

} // namespace
