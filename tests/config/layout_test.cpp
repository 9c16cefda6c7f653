/*
 * Checks which sensor layouts the engines accept and how they read them. The sparse tests compare
 * a layout with the calibration, undo binning and cropping, and look at the windows and sizes that
 * come out; the dual tests sort a list of formats into directions and exposures. Calibration comes
 * first, then the layout, then frames, and both families must refuse frames from destroyInstance
 * until the next layout. Faulty and extreme values are put into otherwise good layouts, so that a
 * refusal can be traced to one change.
 */
#include "tests/config/fixture.h"

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>

namespace {

// Both ends of the range, the values around zero, and one that is positive but too large for a raw
// size.
constexpr int32_t kExtremes[] = {INT_MIN, -1, 0, 1, 40000, INT_MAX};

/// Sets each word of `record` before `bytes` to each extreme in turn, and calls `use`.
template <class Record, class Use>
void withExtremeWords(Record& record, size_t bytes, Use use)
{
    const Record good = record;
    for (size_t offset = 0; offset < bytes; offset += sizeof(int32_t)) {
        for (const int32_t value : kExtremes) {
            // Copies raw bytes, so the sweep reaches each 32-bit word whatever field it belongs
            // to.
            std::memcpy(reinterpret_cast<char*>(&record) + offset, &value, sizeof value);
            use();
        }
        // Restores the record before moving on, so that a single word is bad at a time.
        record = good;
    }
}

TEST_F(Sparse, RefusesLayoutsThatDoNotFit)
{
    const Fault<PD_CONFIG_T> faults[] = {
        {"Error! Cropped width/height", [](auto& c) { c.i4FullRawOffsetX = 16; }},
        {"pd pair num 17!=4", [](auto& c) { c.i4PairNum = 17; }},
        {"pd pitch (0,16)!=(16,16)", [](auto& c) { c.i4PitchX = 0; }},
        {"pd subblk (8,3)!=(8,8)", [](auto& c) { c.i4DensityY = 3; }},
        {"Invalid L pos.[1]", [](auto& c) { c.i4PosL[1][0] = 16; }},
        {"Invalid R pos.[3]", [](auto& c) { c.i4PosR[3][1] = -1; }},
        {"block num (81, 60)", [](auto& c) { c.i4BlockNumX = 81; }},
        {"block num (80, 0)", [](auto& c) { c.i4BlockNumY = 0; }},
        {"is not supported", [](auto& c) { c.i4FullRawWidth = 40000; }},
        {"bit depth 0", [](auto& c) { c.i4RawBits = 0; }},
    };
    // No calibration has been given yet; the second check shows that a calibration without a
    // layout is not enough either.
    expectFrameRefused();
    ASSERT_EQ(init(), 0);
    expectFrameRefused();
    for (const auto& [message, apply] : faults) {
        PD_CONFIG_T layout = camera.sensor().layout();
        // Spoils a fresh layout each time, and expectRejected ends by announcing the good one, so
        // the faults do not add up.
        apply(layout);
        expectRejected(layout, message);
    }
    expectFrameWorks();
}

TEST_F(Sparse, RefusesAPitchThatItsSubBlocksDoNotFill)
{
    PD_CONFIG_T layout = camera.sensor().layout();
    // Calibration and layout get the same density, so they do not contradict each other. What
    // remains to refuse is the density itself, since 7 does not divide the pitch of 16.
    layout.i4DensityX = calibration.layout.i4DensityX = 7;
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(announce(layout), 1);
    EXPECT_THAT(errors(), HasLine("subblk (7,8) is not supported"));
}

TEST_F(Sparse, OnlyTheDriverMayListMorePairsThanSubBlocks)
{
    PD_CONFIG_T layout = camera.sensor().layout();
    for (PD_CONFIG_T* lists : {&layout, &calibration.layout}) {
        // Repeats the first pair as a fifth in both lists. A 16 x 16 pitch holds just four 8 x 8
        // sub-blocks, so five pairs are one too many unless the driver lists them.
        std::memcpy(lists->i4PosL[4], lists->i4PosL[0], sizeof lists->i4PosL[0]);
        std::memcpy(lists->i4PosR[4], lists->i4PosR[0], sizeof lists->i4PosR[0]);
        lists->i4PairNum = 5;
    }
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(announce(layout), 0);
    expectFrameWorks();
    // Source 0 says that the positions do not come from the driver, and the same five pairs are
    // now refused.
    layout.i4BlockInfoSrc = 0;
    EXPECT_EQ(announce(layout), 1);
}

TEST_F(Sparse, SurvivesExtremeLayoutWords)
{
    host::setProperty("vendor.debug.pd.enable", "1");
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(engine.setPDOrientation(ePDWIN_ORIENTATION_BOTH), 0);
    for (const int source : {0, 1}) {
        PD_CONFIG_T layout = camera.sensor().layout();
        layout.i4BlockInfoSrc = source;
        // The sweep stops before i4VcNum, so the count of formats is left out of it.
        withExtremeWords(layout, offsetof(PD_CONFIG_T, i4VcNum), [&] {
            clearLog();
            const int result = announce(layout);
            // A refusal must log a reason and an accepted layout must log no error.
            ASSERT_EQ(result == 0, errors().empty());
            int size[2];
            // Called after refused layouts as well, as these must cope with whatever state the
            // last announcement left.
            engine.getInfoForHybridAF(size);
            engine.ComputePrerequisite();
        });
    }
}

TEST_F(Sparse, BinnedModeWorksAtTheCalibrationsScale)
{
    ASSERT_EQ(init(), 0);
    PD_CONFIG_T layout = camera.sensor().layout();
    layout.i4RawWidth /= 2;
    layout.i4RawHeight /= 2;
    layout.i4BlockNumX /= 2;
    layout.i4BlockNumY /= 2;
    // Called directly and not through announce(), which passes a copy: the engine writes the
    // unbinned sizes back, 640 to 1280 and 30 to 60, and those are checked here.
    ASSERT_EQ(engine.setPDBlockInfo(layout, nullptr), 0);
    EXPECT_EQ(layout.i4RawWidth, 1280);
    EXPECT_EQ(layout.i4BlockNumY, 60);

    PD_EXTRACT_INPUT_T in{};
    // The window is doubled on the way in and halved on the way out. INT_MAX saturates instead of
    // wrapping, so it comes back as INT_MAX / 2, and the last field is not scaled.
    in.sAfWin = {10, 20, 30, INT_MAX, 3};
    engine.ScaleFocusWindowForBinning(in);
    EXPECT_THAT(in.sAfWin, testing::FieldsAre(20, 40, 60, INT_MAX, 3));
    engine.RestoreFocusWindowForBinning(in);
    EXPECT_THAT(in.sAfWin, testing::FieldsAre(10, 20, 30, INT_MAX / 2, 3));

    int size[2];
    ASSERT_EQ(engine.getInfoForHybridAF(size), 0);
    EXPECT_THAT(size, testing::ElementsAre(32 * 8 / 2, 24 * 8 / 2));
    EXPECT_EQ(engine.getInfoForHybridAF(nullptr), 1);
}

// Which PD data a binned mode of the 1280 x 960 sensor brings, as the engine reads its layout: raw
// size and block count at the sensor's resolution, or a refusal.
TEST_F(Sparse, BinnedModesAreReadAtTheBinningThatAnAxisTells)
{
    using Sizes = std::array<int, 6>; // raw width, height; block count x, y; binning x, y
    struct Case {
        const char* name;
        std::function<void(host::SparseMode&)> mode;
        std::function<void(PD_CONFIG_T&)> spoil; ///< of the sensor's layout, if any
        std::optional<Sizes> read;               ///< empty: refused
    };
    // Builds an editor for a mode. It captures by value because the editor is called long after
    // these arguments are gone.
    const auto crop = [](PD_AREA_T area, int binning, bool driver = true) {
        return [=](host::SparseMode& binned) {
            binned.crop = area;
            binned.binning = binning;
            binned.driverPositions = driver;
        };
    };
    // Halves the width and the blocks across but leaves the height, like a sensor binned along one
    // axis.
    const auto half = [](PD_CONFIG_T& layout) {
        layout.i4RawWidth /= 2;
        layout.i4BlockNumX /= 2;
    };
    // A strip of 1280 x 480 binned by 2 arrives as 640 x 240. At an offset, 1280 / 640 gives 2 for
    // both axes, so the height reads 2 * 240 = 480. At the origin, each axis is taken as whole:
    // 960 / 240 gives 4 down, and the height reads 960. The off-grid crop keeps (1280 - 336) / 16
    // = 59 blocks across and (960 - 256) / 16 = 44 down.
    const Case cases[] = {
        {"whole, by 2", crop({0, 0, 1280, 960, 0}, 2), {}, Sizes{1280, 960, 80, 60, 2, 2}},
        {"whole, by 8", crop({0, 0, 1280, 960, 0}, 8), {}, Sizes{1280, 960, 80, 60, 8, 8}},
        {"crop at the origin, by 2",
         crop({0, 0, 960, 720, 0}, 2),
         {},
         Sizes{960, 720, 60, 45, 2, 2}},
        {"crop at an offset, by 2",
         crop({320, 240, 960, 720, 0}, 2),
         {},
         Sizes{960, 720, 60, 45, 2, 2}},
        // The calibration's positions begin at the first whole block, (336, 256), whatever the
        // record's offset.
        {"crop off the grid, calibration's positions", crop({328, 244, 952, 716, 0}, 2, false),
         [](PD_CONFIG_T& layout) { layout.i4OffsetX = layout.i4OffsetY = 0; },
         Sizes{952, 716, 59, 44, 2, 2}},
        // Binned alike on both axes: the whole width tells the binning of the cropped height.
        {"a strip at an offset, by 2",
         crop({0, 240, 1280, 480, 0}, 2),
         {},
         Sizes{1280, 480, 80, 30, 2, 2}},
        {"a strip at an offset, by 4",
         crop({0, 240, 1280, 480, 0}, 4),
         {},
         Sizes{1280, 480, 80, 30, 4, 4}},
        // From the first row, the same strip is the whole sensor binned unequally, as before.
        {"a strip at the origin, by 2",
         crop({0, 0, 1280, 480, 0}, 2),
         {},
         Sizes{1280, 960, 80, 60, 2, 4}},
        {"a strip at the origin, by 4",
         crop({0, 0, 1280, 480, 0}, 4),
         {},
         Sizes{1280, 960, 80, 60, 4, 8}},
        {"scales 2 and 3, by 2", crop({0, 0, 960, 600, 0}, 2), {}, Sizes{960, 600, 60, 37, 2, 2}},
        {"half the width, taken for binned", [](host::SparseMode&) {}, half,
         Sizes{1280, 960, 80, 60, 2, 1}},
        {"binned across, cropped down", crop({0, 0, 1280, 800, 0}, 1), half,
         Sizes{1280, 800, 80, 50, 2, 1}},
        {"crop by 2, blocks not binned alike", crop({0, 0, 960, 720, 0}, 2),
         [](PD_CONFIG_T& layout) { ++layout.i4BlockNumX; }, std::nullopt},
        {"crop by 4", crop({0, 0, 960, 720, 0}, 4), {}, std::nullopt},
        {"crop by 3", crop({0, 0, 1200, 900, 0}, 3), {}, std::nullopt},
    };
    ASSERT_EQ(init(), 0);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        host::SparseMode binned = mode;
        test.mode(binned);
        PD_CONFIG_T layout = host::makeSensor(binned)->layout();
        if (test.spoil) {
            test.spoil(layout);
        }
        clearLog();
        const int result = engine.setPDBlockInfo(layout, &capacity); // rewrites the sizes
        if (test.read) {
            EXPECT_EQ(result, 0) << testing::PrintToString(errors());
            PD_EXTRACT_INPUT_T in{};
            // Scaling a window of ones leaves the binning factors themselves in its x and y.
            in.sAfWin = {1, 1, 1, 1, 0};
            engine.ScaleFocusWindowForBinning(in);
            // The outer parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ((Sizes{layout.i4RawWidth, layout.i4RawHeight, layout.i4BlockNumX,
                             layout.i4BlockNumY, in.sAfWin.i4X, in.sAfWin.i4Y}),
                      *test.read);
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_THAT(errors(), testing::ElementsAre(testing::HasSubstr(
                                      "does not tell its PD data; calibration raw size = (1280, "
                                      "960), block num = (80, 60)")));
            // A refusal must also clear the capacity that an accepted case before it has set.
            EXPECT_EQ(capacity.u4Bits, 0U);
        }
    }
}

TEST_F(Sparse, CropWithTheWholeSensorsBlockCountServesItsLastWholeBlocks)
{
    ASSERT_EQ(init(), 0);
    PD_CONFIG_T layout = camera.sensor().layout();
    layout.i4BlockInfoSrc = 0;
    // The block count is left at that of the full 960 rows, more than 720 rows can hold, and the
    // engine has to cope with it.
    layout.i4RawHeight = 720;
    layout.i4FullRawOffsetY = 120;
    ASSERT_EQ(announce(layout), 0);

    PD_EXTRACT_INPUT_T in{};
    PD_AREA_T block{};
    in.sAfWin = {0, 700, 256, 20, 0};
    ASSERT_EQ(engine.getWinParam(in, block), 0);
    // The crop starts at row 120, and the next multiple of 16 is 128, so the first whole block
    // begins at row 8 of the crop. From there 44 blocks fit, ending at 8 + 44 * 16 = 712; a
    // further one would end at 728, past row 720.
    EXPECT_EQ(block.i4Y + block.i4H, 712);
    in.sAfWin.i4Y = 0;
    ASSERT_EQ(engine.getWinParam(in, block), 0);
    EXPECT_EQ(block.i4Y, 8);
}

TEST_F(Sparse, CalibratedPositionsAreTurnedAndRebuildTheRowTables)
{
    mode.pattern = host::SparsePattern::Uneven;
    mode.orientation = ePDWIN_ORIENTATION_BOTH;
    host::Camera turned(engine, mode);
    turned.lens = 400;
    ASSERT_EQ(turned.configure(), 0);
    // One frame serves both runs, so a different result can come only from the positions used.
    const host::Frame& frame = turned.capture();
    const float fromDriver = turned.run(frame).classic().f4Pd;

    PD_CONFIG_T layout = turned.sensor().layout();
    // Source 0 with cleared lists makes the engine take the positions from the calibration and
    // turn them itself. The result must equal the driver's to the last bit, which also fails if
    // row tables built for the driver's lists stay in use.
    layout.i4BlockInfoSrc = 0;
    std::memset(layout.i4PosL, 0, sizeof layout.i4PosL);
    std::memset(layout.i4PosR, 0, sizeof layout.i4PosR);
    ASSERT_EQ(announce(layout), 0);
    EXPECT_EQ(turned.run(frame).classic().f4Pd, fromDriver);
}

TEST_F(Sparse, RefusesFramesFromDestroyInstanceToTheNextLayout)
{
    configure();
    // Shows that the engine was serving frames, so that the refusals below come from
    // destroyInstance.
    expectFrameWorks();
    engine.destroyInstance();
    expectFrameRefusedAsReleased();
    ASSERT_EQ(init(), 0); // a calibration alone does not open the engine again
    expectFrameRefusedAsReleased();
    ASSERT_EQ(announce(camera.sensor().layout()), 0);
    expectFrameWorks();
}

TEST_F(Sparse, KnowsFourDevicesAndFourOrientations)
{
    EXPECT_NE(NS3A::AfAssist::getInstance(8), NS3A::AfAssist::getInstance(1));
    // An unknown device falls back to the instance of device 1 and logs the number it was given.
    EXPECT_EQ(NS3A::AfAssist::getInstance(16), NS3A::AfAssist::getInstance(1));
    EXPECT_THAT(errors(), HasLine("i4SensorDev = 16"));
    // The values just outside the valid range 0 to 3, on either side, must be refused.
    EXPECT_EQ(engine.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(4)), 1);
    EXPECT_EQ(engine.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(-1)), 1);
}

class DualFormats : public Dual {
protected:
    using Formats = std::vector<DUAL_PD_FORMAT_T>;

    // Uses EXPECT because the fatal ASSERT macros return from the function and cannot be used in a
    // constructor.
    DualFormats() { EXPECT_EQ(init(), 0); }

    // The formats differ just in exposure and data type, so a refusal can be put down to the field
    // that a test changes afterwards.
    static DUAL_PD_FORMAT_T format(int exposure, int dataType = 0)
    {
        return {400, 400, 120, 10, 8, 8, 2, exposure, dataType, 0};
    }

    PD_CONFIG_T layoutOf(const Formats& formats) const
    {
        PD_CONFIG_T layout = camera.sensor().layout();
        layout.i4VcNum = static_cast<int32_t>(formats.size());
        // The layout points at the caller's list and does not own it, so the list must outlive
        // each use of the layout.
        layout.pVcInfo = &formats;
        return layout;
    }
};

TEST_F(DualFormats, AreSortedIntoDirectionsAndExposures)
{
    const Formats three{format(30), format(10), format(20)};
    // The ids in the lines are list indices, in rising order of exposure. With 30, 10 and 20,
    // selection 0 uses the two shortest, indices 1 and 2. Selection 2 takes the second shortest,
    // index 2, and selection 5 is cut to the last one, index 0.
    const struct {
        Formats formats;
        int selection;
        const char* line;
    } cases[] = {
        {{format(0, 0x10), format(0)}, 0, "dn 2 en 1(0) d 0 1 id 1 0 0 0 td 0 0 16 0 bin 1 1"},
        {{format(5, 0x10), format(4, 0x10)}, 0, "dn 1 en 2(0) d 1 0 id 1 0"},
        {three, 0, "dn 1 en 2(0) d 0 0 id 1 2"},
        {three, 2, "dn 1 en 1(2) d 0 0 id 2 0"},
        {three, 5, "dn 1 en 1(5) d 0 0 id 0 0"},
        {Formats(7, format(0)), 0, "lr 6(0,1,2) tb 0(0,0,0)"},
    };
    for (const auto& [formats, selection, line] : cases) {
        camera.tuning.i4MultiExpSel = selection;
        // The selection travels with the tuning, so it has to be sent before the layout is
        // announced.
        ASSERT_EQ(retune(), 0);
        clearLog();
        EXPECT_EQ(announce(layoutOf(formats)), 0);
        EXPECT_THAT(logged(), HasLine(line));
    }
}

TEST_F(DualFormats, AreRefusedWhenMissingOrAtOdds)
{
    const Fault<Formats> faults[] = {
        {"No PD format", [](auto& f) { f.clear(); }},
        {"binning size (0, 8)", [](auto& f) { f[0].binning_factor_x = 0; }},
        {"binning size (8, 300)", [](auto& f) { f[1].binning_factor_y = 300; }},
        {"dir0 data types", [](auto& f) { f[0].data_type = 0x100; }},
        {"bit depth 17", [](auto& f) { f[0].bits = 17; }},
        {"dir0 formats", [](auto& f) { f[0].stride = 395; }},
        {"dir0 formats", [](auto& f) { f[2].height = 121; }},
        {"dir1 formats", [](auto& f) { f[1].height = f[3].height = 60; }},
        {"dir1 formats", [](auto& f) { f[1].width = f[3].width = INT_MAX; }},
    };
    for (const auto& [message, apply] : faults) {
        // Entries 0 and 2 form direction 0, entries 1 and 3 direction 1. Where a fault changes
        // both entries of direction 1 alike, they still agree with each other, so the refusal has
        // another cause than a mismatch between exposures.
        Formats formats{format(0), format(0, 0x10), format(1), format(1, 0x10)};
        apply(formats);
        expectRejected(layoutOf(formats), message);
    }
    PD_CONFIG_T listless = camera.sensor().layout();
    // A missing list is refused with the same message as an empty one.
    listless.pVcInfo = nullptr;
    expectRejected(listless, "No PD format");
    expectFrameWorks();
}

TEST_F(DualFormats, SurviveExtremeWords)
{
    Formats formats{format(0, 0x100), format(0, 0x110)};
    PD_CONFIG_T layout = layoutOf(formats);
    const auto use = [&] {
        clearLog();
        // A refusal must have logged something; unlike in the sparse sweep, an accepted layout may
        // log as well.
        EXPECT_TRUE(announce(layout) == 0 || !errors().empty());
        int size[2];
        engine.getInfoForHybridAF(size);
    };
    withExtremeWords(layout, offsetof(PD_CONFIG_T, i4VcNum), use);
    for (DUAL_PD_FORMAT_T& spoilt : formats) {
        // The layout points at this list, so words spoiled in place reach the engine through the
        // same layout. The whole format can be swept.
        withExtremeWords(spoilt, sizeof spoilt, use);
    }
}

TEST_F(Dual, RefusesFramesFromDestroyInstanceToTheNextLayout)
{
    // Both processing paths are tried on one engine, so the second round also starts from an
    // engine that was closed and reopened.
    for (const int kernel : {camera.tuning.i4KenrCfg, host::kLegacyPath}) {
        // Set before configure(), because the kernel setting reaches the engine in the init
        // record.
        camera.tuning.i4KenrCfg = kernel;
        configure();
        engine.destroyInstance();
        expectFrameRefusedAsReleased();
        ASSERT_EQ(init(), 0);
        expectFrameRefusedAsReleased();
        ASSERT_EQ(announce(camera.sensor().layout()), 0);
        clearLog();
        expectFrameWorks();
        // Once a layout is announced again, no late refusal may turn up in the log.
        EXPECT_THAT(errors(), testing::IsEmpty());
    }
}

} // namespace
