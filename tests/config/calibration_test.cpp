/*
 * Feeds calibration streams to both engine families and checks what they take from them, mostly by
 * reading back the interpolated slope at a point. A test edits the fixture's calibration or
 * tuning, packs it with record() and passes it through init() or update(); some call the block
 * parsers directly with cut streams. A refused record must return 1, log its reason and leave the
 * earlier calibration working. Two tests also cover engines that parse in parallel and the text
 * dumps.
 */
#include "tests/config/fixture.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Byte offset of the 32-bit size word in a block. It ends the header, so the payload starts at 8 +
// 4 = 12.
constexpr int kSizeField = 8;
constexpr int kHeader = 12;

float slopeAt(NS3A::AfAssist& engine, int x, int y)
{
    PD_AREA_T block = around(x, y);
    return engine.interpSlope(block);
}

float slopeAt(NS3A::DualAfAssist& engine, int x, int y, int direction = 0)
{
    PD_AREA_T block = around(x, y);
    return engine.interpSlope(block, direction);
}

/// A copy of exactly `size` bytes, so that the sanitizer sees a read past it.
host::Bytes cut(const host::Bytes& stream, size_t from, size_t size)
{
    return {stream.begin() + from, stream.begin() + from + size};
}

// Gives the offset of the first match, or the stream's size when the tag does not occur.
size_t find(const host::Bytes& stream, std::string_view tag)
{
    return std::ranges::search(stream, tag).begin() - stream.begin();
}

// Maps the device path to its place on the host; a file that cannot be opened reads as an empty
// string.
std::string contents(const char* devicePath)
{
    std::ostringstream text;
    text << std::ifstream(host::hostPath(devicePath)).rdbuf();
    return text.str();
}

TEST_F(Sparse, HandsOutTheCalibratedLayoutOfEveryVariant)
{
    const std::optional<host::Trailer> trailers[] = {
        std::nullopt, host::Trailer{341}, host::Trailer{342, 10, 4}, host::Trailer{360, 8, 4}};
    for (const auto& trailer : trailers) {
        // Each of the four trailers is paired with both stream versions, which makes eight layouts
        // that must read back alike.
        for (const bool older : {false, true}) {
            calibration.trailer = trailer;
            calibration.secondPositionList = older;
            calibration.version =
                older ? Calibration::kVersionBase1024 : Calibration::kVersionBase512;
            PD_INIT_T init = record();
            PD_CONFIG_T layout{};
            ASSERT_EQ(engine.initAfAssist(init, &layout), 0);
            EXPECT_EQ(layout.i4BlockNumX, 80);
            EXPECT_EQ(layout.i4PosR[3][1], calibration.layout.i4PosR[3][1]);
            // The binning type counts only from trailers newer than version 342: the 342 trailer
            // carries a 4 as well, but the layout still says 99, as it does without a trailer.
            EXPECT_EQ(layout.i4BinningType, trailer && trailer->version > 342 ? 4 : 99);
            EXPECT_FLOAT_EQ(slopeAt(engine, 100, 100), 20);
        }
    }
}

TEST_F(Sparse, RejectedCalibrationFailsAndLeavesTheLastOneInForce)
{
    // Each change is matched with the text it must log. Cells are named (column, row): ratio value
    // 11 is cell (1, 1) of a grid ten wide, since 1 * 10 + 1 = 11.
    const Fault<Calibration> faults[] = {
        {"3286:, ParseCaliData error ver. in PD01: 7", [](auto& c) { c.version = 7; }},
        {"[parseStep1] grid size (9, 9)", [](auto& c) { c.ratios = host::uniformGrid(9, 9, 1); }},
        {"L/R ratio at (1, 1) is 3.500000", [](auto& c) { c.ratios.values[11] = 3.5F; }},
        {"[parseStep2] grid size (9, 4)", [](auto& c) { c.slopes = host::uniformGrid(9, 4, 20); }},
        {"slope at (2, 0) is 4.500000", [](auto& c) { c.slopes.values[2] = 4.5F; }},
        {"capture num 101", [](auto& c) { c.captures = 101; }},
        {"[parseStep3] focus lens pos. 1023", [](auto& c) { c.focusDac = 1023; }},
        {"pd pair num 0 is incorrect", [](auto& c) { c.layout.i4PairNum = 0; }},
        {"pitch size (0, 16) is incorrect", [](auto& c) { c.layout.i4PitchX = 0; }},
    };
    // Puts a good calibration and layout in force first; the checks after each refusal rely on
    // them.
    configure();
    for (const auto& [message, apply] : faults) {
        SCOPED_TRACE(message);
        // A fresh copy for each fault, so that one refusal cannot be caused by the fault before
        // it.
        Calibration bad = calibration;
        apply(bad);
        PD_INIT_T init = host::initRecord(bad, camera.tuning);
        PD_CONFIG_T layout{};
        clearLog();
        EXPECT_EQ(engine.initAfAssist(init, &layout), 1);
        EXPECT_THAT(errors(), HasLine(message));
        EXPECT_THAT(errors(), HasLine("going on with the last accepted ones"));
        // A failed init must not write to the caller's layout, which was zeroed above.
        EXPECT_EQ(layout.i4RawWidth, 0);
        // The same record is refused on the update path too, and the frame and slope that follow
        // show the old values still in use.
        EXPECT_EQ(update(init), 1);
        expectFrameWorks();
        EXPECT_FLOAT_EQ(slopeAt(engine, 100, 100), 20);
    }
}

TEST_F(Sparse, NeverReadsPastAStreamOrAPayload)
{
    const host::Bytes stream = host::writeStream(calibration);
    // Tries each proper prefix, the empty one included. The whole stream is left out because it
    // would be accepted.
    for (size_t size = 0; size < stream.size(); ++size) {
        clearLog();
        ASSERT_EQ(engine.parseCaliData(cut(stream, 0, size).data(), size), 1) << size;
        ASSERT_THAT(errors(), HasLine("error size"));
    }
    const size_t slopes = find(stream, "PD02");
    const size_t layout = find(stream, "PD03");
    // The three payloads are longer than 39 bytes, so each of these cuts is too short and must be
    // refused.
    for (size_t size = 0; size < 40; ++size) {
        EXPECT_EQ(engine.parseLRDiff(cut(stream, kHeader, size).data(), size), 1);
        EXPECT_EQ(engine.parseSlope(cut(stream, slopes + kHeader, size).data(), size), 1);
        EXPECT_EQ(engine.parseFocus(cut(stream, layout + kHeader, size).data(), size), 1);
    }
    for (const int32_t size : {-1, INT_MIN, INT_MAX, PD_CALI_DATA_SIZE + 1}) {
        PD_INIT_T wrong = record();
        // Spoils the size inside the stream first, then, on a fresh record, the size that the
        // record states for it. Either one alone must be enough for a refusal.
        std::memcpy(wrong.CaliData + kSizeField, &size, sizeof size);
        EXPECT_EQ(init(wrong), 1);
        wrong = record();
        wrong.i4CaliSize = size;
        EXPECT_EQ(init(wrong), 1);
    }
}

TEST_F(Sparse, SkipsFillerBetweenBlocks)
{
    host::Bytes stream = host::writeStream(calibration);
    // The filler starts like a tag and breaks off after "PD0", and its five bytes move the next
    // block off a four-byte boundary. The search must go on byte by byte after a partial match.
    stream.insert(stream.begin() + find(stream, "PD03"), {'P', 'D', '0', 0, 0});
    EXPECT_EQ(engine.parseCaliData(stream.data(), stream.size()), 0);
}

TEST_F(Sparse, SlopeIsLinearBetweenAndBeyondCellCentres)
{
    calibration = host::calibrate(host::SparseMode{}); // column centres 248, 752, ...
    for (size_t cell = 0; cell < calibration.slopes.values.size(); ++cell) {
        // The grid is eight cells wide, so the slope is 20 plus the column number and does not
        // change from row to row.
        calibration.slopes.values[cell] = 20 + static_cast<float>(cell % 8);
    }
    ASSERT_EQ(init(), 0);
    EXPECT_FLOAT_EQ(slopeAt(engine, 248, 10), 20);
    // 500 lies halfway between the centres 248 and 752, hence 20.5. In the next check 122 lies 126
    // before the first centre, a quarter of the 504 spacing, so the line is carried on outwards to
    // 20 - 0.25 = 19.75.
    EXPECT_FLOAT_EQ(slopeAt(engine, 500, 1500), 20.5F);
    EXPECT_FLOAT_EQ(slopeAt(engine, 122, 2990), 19.75F);

    // One column and two rows: the slope now changes with y alone, about 20 midway between 10 and
    // 30, and both ends of a row must give the same value.
    calibration.slopes = {1, 2, {10, 30}};
    camera.tuning.i4PdOffsetGrid = 11;
    ASSERT_EQ(init(), 0);
    EXPECT_NEAR(slopeAt(engine, 0, 1500), 20, 0.1);
    EXPECT_EQ(slopeAt(engine, 0, 1500), slopeAt(engine, 3999, 1500));
}

TEST_F(Sparse, NewCalibrationReachesTheGainMapAndMustSuitTheLayout)
{
    // Returns what the gain map makes of a right signal of 100, so the result is 100 times the
    // ratio in force. The map has to be brought up to date before it is applied.
    const auto compensated = [&] {
        PD_AREA_T block{64, 64, 16, 16, 0};
        std::array<uint16_t, 4> right{100, 100, 100, 100};
        engine.CheckAndGenPDRatioFullMap();
        engine.compPdRatio(block, block, right.data());
        return right[0];
    };
    // Kept to bring back a calibration that suits the announced layout.
    const PD_INIT_T first = record();
    calibration.ratios = host::uniformGrid(2, 2, 1);
    configure();
    EXPECT_EQ(compensated(), 100);
    calibration.ratios = host::uniformGrid(2, 2, 2);
    ASSERT_EQ(update(record()), 0);
    EXPECT_EQ(compensated(), 200);

    mode.pitch = {32, 32};
    calibration = host::calibrate(mode);
    // The layout in force was announced for a pitch of 16, so frames are refused under this
    // calibration of pitch 32. Going back to the first record is enough to serve frames again,
    // without another layout call.
    update(record());
    expectFrameRefused();
    ASSERT_EQ(update(first), 0);
    expectFrameWorks();
}

TEST_F(Sparse, TwoSensorsParseSideBySide)
{
    // Each thread owns its engine but parses a different slope shift. Both must keep reading 20,
    // which parser state shared between engines would upset.
    const auto drive = [&](int shift, ext_ESensorDev_T device) {
        NS3A::AfAssist own(device);
        Calibration mine = calibration;
        mine.trailer->slopeShift = shift;
        PD_INIT_T init = host::initRecord(mine, camera.tuning);
        for (int i = 0; i < 50; ++i) {
            PD_CONFIG_T layout = camera.sensor().layout();
            ASSERT_EQ(own.initAfAssist(init, nullptr) | own.setPDBlockInfo(layout, nullptr), 0);
            ASSERT_FLOAT_EQ(slopeAt(own, 100, 100), 20);
        }
    };
    const std::jthread other(drive, 8, eSensorDev_Sub);
    // The test's own thread drives the second engine; the other is joined when the test returns.
    drive(10, eSensorDev_Main2);
}

TEST_F(Dual, ReadsEveryModeAndForgetsTheLastSecondDirection)
{
    calibration.topBottom.slopes = host::uniformGrid(8, 8, 30);
    configure();
    // The order puts a mode with a second direction before one without. Modes 2 and 4 read 30 in
    // direction 1; modes 1 and 3 must fall back to 20 and not keep the 30 of the mode before.
    for (const int variant : {2, 1, 4, 3}) {
        calibration.mode = variant;
        calibration.trailer = variant > 2 ? std::nullopt : std::optional(host::Trailer{360, 10});
        ASSERT_EQ(update(record()), 0);
        EXPECT_FLOAT_EQ(slopeAt(engine, 50, 50), 20);
        EXPECT_FLOAT_EQ(slopeAt(engine, 50, 50, 1), variant % 2 == 0 ? 30 : 20);
    }
}

TEST_F(Dual, RejectedCalibrationFailsAndLeavesTheLastOneInForce)
{
    const Fault<Calibration> faults[] = {
        {"3852:, ParseCaliData error ver. in DP01", [](auto& c) { c.version = 16033000; }},
        {"T/B ratio at (0, 0) is 0.125", [](auto& c) { c.topBottom.ratios.values[0] = 0.125F; }},
        {"capture num 21", [](auto& c) { c.captures = 21; }},
        {"focus lens pos. 0", [](auto& c) { c.topBottom.focusDac = 0; }},
        {"[parseStep2][v] slope at (1, 0)", [](auto& c) { c.topBottom.slopes.values[1] = 4; }},
    };
    calibration.mode = 2;
    configure();
    // The faults go through update() after a good configuration in mode 2, so each pass also shows
    // that a frame still works with the old values.
    for (const auto& [message, apply] : faults) {
        SCOPED_TRACE(message);
        Calibration bad = calibration;
        apply(bad);
        clearLog();
        EXPECT_EQ(update(host::initRecord(bad, camera.tuning)), 1);
        EXPECT_THAT(errors(), HasLine(message));
        EXPECT_THAT(errors(), HasLine("going on with the last accepted ones"));
        expectFrameWorks();
    }
    PD_INIT_T unknown = record();
    // The stream itself is good; the unknown mode alone must make init fail, and the next good
    // init must succeed.
    unknown.i4CalibMode = 5;
    EXPECT_EQ(init(unknown), 1);
    EXPECT_THAT(errors(), HasLine("CalibMode of 5 is not supported."));
    EXPECT_EQ(init(), 0);
    expectFrameWorks();
}

TEST_F(Dual, FindsItsFirstBlockAndNeverReadsPastAStreamOrAPayload)
{
    // Set before init, so that the cut data below is parsed with the calibration dump switched on.
    host::setProperty("vendor.cali_dump.pd.enable", "1");
    calibration.mode = 2;
    ASSERT_EQ(init(), 0);
    host::Bytes stream = host::writeStream(calibration);
    // Seven bytes of filler put the first block at an odd offset, where the parser has to search
    // for it.
    stream.insert(stream.begin(), 7, 0xFF);
    const size_t payload = find(stream, "D502") + kHeader;
    for (size_t size = 0; size < stream.size(); size += 7) {
        ASSERT_EQ(engine.parseCaliData(cut(stream, 0, size).data(), size, 2), 1) << size;
        // Keeps both cuts inside the stream: the first payload, at 7 + 12 = 19, starts no later
        // than this one. Their results are not compared, as the point is that no byte past the cut
        // is read.
        if (size + payload < stream.size()) {
            engine.parseSlope(cut(stream, payload, size).data(), size, true);
            engine.parseLRDiff(cut(stream, 7 + kHeader, size).data(), size, true);
        }
    }
    EXPECT_EQ(engine.parseCaliData(stream.data(), stream.size(), 2), 0);
    clearLog();
    // The stream that mode 2 accepts is refused under mode 1, so the size check depends on the
    // mode.
    EXPECT_EQ(engine.parseCaliData(stream.data(), stream.size(), 1), 1);
    EXPECT_THAT(errors(), HasLine("3830:, ParseCaliData error size"));
}

TEST_F(Dual, SlopeCellsFollowANewGridAndTheModesScale)
{
    // Configured with the default grid first, so that the update has to replace slope cells
    // already in use.
    configure();
    calibration.leftRight.slopes = {2, 1, {10, 30}}; // centres 40 and 120
    calibration.rawWidth = 4 * mode.width;
    calibration.halfWidth = true;
    camera.tuning.i4PdOffsetGrid = 11;
    ASSERT_EQ(update(record()), 0);
    // 60 lies a quarter of the way from 40 to 120, so the slope is 10 + 20 / 4 = 15, doubled by
    // the scale of this mode.
    EXPECT_FLOAT_EQ(slopeAt(engine, 60, 7), 2 * 15);
}

TEST_F(Dual, DumpsItsCalibration)
{
    host::setProperty("vendor.cali_dump.pd.enable", "1");
    calibration.leftRight.ratios = {2, 1, {1, 1.5F}};
    calibration.leftRight.slopes = {2, 1, {10, 30}};
    calibration.captures = 2;
    camera.tuning.i4PdOffsetGrid = 11; // as much as the slopes can carry
    ASSERT_EQ(init(), 0);
    // The pattern has to match the file from end to end, so a missing or extra line fails as well.
    EXPECT_THAT(contents("/sdcard/pd_cali_data/output1.txt"),
                testing::MatchesRegex("gridx=2,gridy=1\n1.000000,1.500000,\n\n([0-9,]+\n\n){2}"));
    EXPECT_THAT(contents("/sdcard/pd_cali_data/output2.txt"),
                testing::MatchesRegex("gridx=2,gridy=1,num=2,infocus=500\n10.000000,30.000000,\n"
                                      "([-0-9.]+,[-0-9.]+,\n){3}"));
}

} // namespace
