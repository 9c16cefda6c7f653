// The rules of the AI base that need no model: tuning, regions, the lead and the history.
#include "ai/history.h"
#include "ai/model_confidence.h"
#include "ai/regions.h"
#include "ai/tuning.h"
#include "tests/support/host_test.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ai {
namespace {

using testing::FieldsAre;

// Loads the record into a fresh Tuning, so properties that a test has set before the call count
// too. Without an argument each word of the record is zero.
Tuning loaded(const PD_AI_TUNING_T& record = {})
{
    Tuning tuning;
    tuning.load(record);
    return tuning;
}

using TuningTest = HostTest;

TEST_F(TuningTest, AnEmptyRecordGivesTheDefaultsAndAnIgnoredOneChangesNothing)
{
    const Tuning t = loaded();
    EXPECT_THAT(std::tie(t.twocluster, t.useconf3IIR, t.usepdstdmovement, t.usemodelsat),
                FieldsAre(1, 1, true, 1));
    EXPECT_FALSE(t.cvbuf.enable);
    EXPECT_THAT(
        std::tie(t.detailWeakThd, t.fullWeakThd, t.detailWeakStrongCntThd, t.fullWeakCntThd),
        FieldsAre(55, 20, 4, 30));

    // With the record switched off, even the values for an empty one do not apply: detailWeakThd
    // stays at 70 instead of 55 and fullWeakCntThd at 10 instead of 30.
    host::setProperty(AI_PROPERTY("param.usetuning"), "0");
    PD_AI_TUNING_T record{};
    record.i4SatLevel = 500;
    const Tuning ignored = loaded(record);
    EXPECT_THAT(std::tie(ignored.detailWeakThd, ignored.fullWeakCntThd, ignored.satlevel),
                FieldsAre(70, 10, 960));
}

TEST_F(TuningTest, WordsAreClampedOrFallBack)
{
    PD_AI_TUNING_T record{};
    record.i4Switches = 100100;
    record.i4ClusterDiffThd = 3000;
    record.i4ClusterMaxThd = -20;
    record.i4CenterRoiConfThreshold = 250;
    record.i4DetailWeakThd = 10001;
    record.i4FullWeakThd = 5000;
    record.i4DetailWeakCntThd = 34;
    record.i4FullWeakCntThd = 33;
    record.i4RoiSwitToFullThd = INT_MIN;
    const Tuning t = loaded(record);

    EXPECT_THAT(std::tie(t.twocluster, t.useconf3IIR, t.usemodelsat, t.cvbuf.enable),
                FieldsAre(0, 1, 0, true));
    EXPECT_THAT(
        std::tie(t.clusterdiffthd, t.clustermaxthd, t.centerroiconfthreshold, t.roiswittofullthd),
        FieldsAre(24, 0, 100, 1));
    // The weak thresholds come in hundredths: 5000 loads as 50, while 10001, just above 100, falls
    // back to the 55 of an empty record. Of the counts, 33 is taken as it is and 34 falls back to
    // 10.
    EXPECT_THAT(std::tie(t.detailWeakThd, t.fullWeakThd, t.detailWeakCntThd, t.fullWeakCntThd),
                FieldsAre(55, 50, 10, 33));
}

TEST_F(TuningTest, PropertiesWinAndOnlyThoseWithoutAWordOutliveTheirRemoval)
{
    host::setProperty(AI_PROPERTY("satlevel"), "2000");
    host::setProperty(AI_PROPERTY("medianlen"), "50");
    host::setProperty(AI_PROPERTY("iir.image"), "1.5");
    host::setProperty(AI_PROPERTY("cvbuf.enable"), "0.5");
    host::setProperty("vendor.debug.pd.ai.maxdisp", "7.5");
    host::setProperty("vendor.dump.pd.enable", "1");
    host::setProperty("vendor.dump.af.assist.ai.enable", "0");
    Tuning t = loaded();
    // Properties have limits as well: 50 is cut to 32 and 1.5 to 0.95. Of the two dump switches,
    // the one for the AI decides, so the dump stays off although the general one is on.
    EXPECT_THAT(std::tie(t.satlevel, t.medianlen, t.iir.image, t.cvbuf.enable, t.maxdisp, t.dump),
                FieldsAre(2000, 32, 0.95F, true, 7.5F, false));

    host::clearProperty(AI_PROPERTY("satlevel"));
    host::clearProperty(AI_PROPERTY("iir.image"));
    // This has to reload the same object: a fresh one could not show that iir.image keeps its last
    // value, while the record's satlevel word, zero here, brings back 960.
    t.load({});
    EXPECT_THAT(std::tie(t.satlevel, t.iir.image), FieldsAre(960, 0.95F));
}

TEST(Regions, WindowsAreMovedIntoTheFullFieldAndCutToIt)
{
    const Geometry g{ePDWIN_ORIENTATION_NONE, 4000, 3000, 480, 720, 32, 16, 8, 8};
    EXPECT_THAT(g.fitted({100, 200, 300, 400, 3}), FieldsAre(100, 200, 300, 400, 3));
    // The full field runs from 32 to 3872 in x and from 16 to 2896 in y. A window that fits in it
    // is moved and keeps its size: -20 becomes 32, and 2800 becomes 2896 - 400 = 2496.
    EXPECT_THAT(g.fitted({-20, 2800, 300, 400, 0}), FieldsAre(32, 2496, 300, 400, 0));
    // Adding such a position and size would overflow an int. The oversized width is cut to the
    // field's, and a negative height gives the whole 2880.
    EXPECT_THAT(g.fitted({INT_MAX, INT_MIN, INT_MAX, -1, 0}), FieldsAre(32, 16, 3840, 2880, 0));
}

TEST(Regions, AnUnknownOrientationTurnsNothing)
{
    for (const auto& [given, taken] : {std::pair{3, 3}, {5, 0}, {-1, 0}}) {
        EXPECT_EQ(Geometry{static_cast<ePDWIN_ORIENTATION_T>(given)}.readout(), taken);
    }
}

TEST(Regions, TheStateFollowsTheSubjectsAndThenTheCounters)
{
    using enum RegionState;
    // A touch or a face decides before any counter does. Otherwise a count must exceed its
    // threshold, 4 strong detail or 30 weak full-field ones with an empty record: from Full, 4 and
    // 30 change nothing, 4 and 31 alternate, 5 and 31 leave the detail alone.
    const struct {
        RegionState from;
        bool touch, face;
        uint16_t detailWeak, detailStrong, fullWeak, fullStrong;
        RegionState to;
        bool runsFull;
    } cases[] = {
        {Full, false, true, 9, 0, 0, 9, Face, false},
        {DetailOnly, true, false, 9, 0, 0, 0, Touch, false},
        {FullAlternate, true, true, 0, 9, 0, 0, TouchAndFace, false},
        {Face, false, false, 0, 1, 0, 0, DetailOnly, false},
        {DetailOnly, false, false, 1, 0, 0, 0, Full, true},
        {Full, false, false, 0, 4, 30, 0, Full, true},
        {Full, false, false, 0, 4, 31, 0, FullAlternate, true},
        {Full, false, false, 0, 5, 31, 0, DetailOnly, false},
        {FullAlternate, false, false, 33, 0, 2, 0, FullAlternate, false},
        {FullAlternate, false, false, 33, 0, 0, 1, Full, true},
    };
    for (const auto& c : cases) {
        // Names the failing row by its index, which works only because c is a reference into the
        // array and not a copy.
        SCOPED_TRACE(&c - cases);
        const ConfidenceCounters counters{{c.detailWeak, c.detailStrong},
                                          {c.fullWeak, c.fullStrong}};
        const RegionState next = nextRegionState(c.from, c.touch, c.face, counters, loaded());
        EXPECT_EQ(next, c.to);
        EXPECT_EQ(runsFullField(next, counters), c.runsFull);
    }
}

TEST(Lead, PassesOverAfterThreeNetFramesAndReturnsAfterFour)
{
    const Tuning tuning;
    Lead lead;
    // A better frame takes one off the count instead of clearing it: 1, 2, 1, 2. The next weak
    // frame is then the third net one and passes the lead over.
    for (const float detail : {10, 10, 40, 10}) {
        lead.update(detail, 50, tuning);
    }
    EXPECT_THAT(lead, FieldsAre(true, 0, 2));
    EXPECT_FLOAT_EQ(lead.fade(tuning), 2.0F / 3);
    lead.update(10, 50, tuning);
    EXPECT_THAT(lead, FieldsAre(false, 0, 0));

    lead.update(28, 40, tuning); // enough to keep the lead, too little to win it back
    EXPECT_EQ(lead.toDetailCount, 0);
    // The mode is checked before each update, so three good frames must not be enough and the
    // fourth must switch.
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_FALSE(lead.centerMode);
        lead.update(60, 50, tuning);
    }
    EXPECT_THAT(lead, FieldsAre(true, 0, 0));

    // Invalid full-field buffers bring the centre mode back with the counts as they were.
    for (Lead stale : {Lead{true, 2, 1}, Lead{false, 2, 1}}) {
        stale.update(60, 50, tuning);
        // Checks the count towards the mode that already holds, which a single frame has to clear.
        // The frame does not change either mode: the second Lead gets only to three of the four it
        // needs.
        EXPECT_EQ(stale.centerMode ? stale.toDetailCount : stale.toFullCount, 0);
    }
}

class HistoryTest : public testing::Test {
protected:
    const PDData_T* entryOf(const PD_AREA_T& window) const
    {
        return history.find(windowKey(window, now.ownRegion));
    }

    // Feeds the current measurement in and returns the smoothed target stored for its window. The
    // lookup uses the same ownRegion as the update, or it would search under another key.
    float update()
    {
        history.update(now, tuning);
        return entryOf(now.window)->iirDac;
    }

    Tuning tuning;
    History history;
    Measurement now{{100, 100, 200, 200, 0}, true, 400, 600, false, 80, 1, 0.1F, 1, 20};
};

TEST_F(HistoryTest, OneOutlierDoesNotMoveTheTarget)
{
    // A new entry starts at 400, not at the measured 600. Each later update closes nine tenths of
    // the gap: 400 + 0.9 * 200 = 580, then 580 + 0.9 * 20 = 598.
    EXPECT_EQ(update(), 400);
    EXPECT_FLOAT_EQ(update(), 580);
    EXPECT_FLOAT_EQ(update(), 598);
    // The median still gives 600 with this outlier among the earlier values, so the target goes on
    // to 598 + 0.9 * 2 = 599.8.
    now.dacProc = 0;
    EXPECT_FLOAT_EQ(update(), 599.8F);
}

TEST_F(HistoryTest, AnUnsureModelIsFollowedSlowlyUntilTheLensMoves)
{
    // With a median of one value, the filter follows the new target itself, which the weights
    // below are computed from.
    tuning.medianlen = 1;
    now.uncertainty = 1;
    update();
    // Returns the old value's share in the result: the new target lies 100 away, and what is left
    // of that way is the weight. From 500 towards 600, a result of 525 gives 0.75. It needs an
    // entry, hence the update before it.
    const auto weightOfNextRefresh = [&] {
        const float before = entryOf(now.window)->iirDac;
        now.dacProc = before + 100;
        return (now.dacProc - update()) / 100;
    };
    EXPECT_NEAR(weightOfNextRefresh(), 0.75, 1e-4);
    ++now.lens;
    EXPECT_NEAR(weightOfNextRefresh(), 0.1, 1e-4);
    ++now.lens;
    EXPECT_NEAR(weightOfNextRefresh(), 0.1 + 0.65 / 15, 1e-4);
    EXPECT_NEAR(weightOfNextRefresh(), 0.75, 1e-4);
    now.damped = true;
    EXPECT_NEAR(weightOfNextRefresh(), 0.1, 1e-4);
}

TEST_F(HistoryTest, AZeroSlopeWithoutSpreadLeavesANumber)
{
    tuning.useconf3IIR = 0;
    now.slope = 0;
    now.dacProc = 400;
    // Equal targets have no spread, and the slope is zero too. A NaN from dividing the two would
    // fail this comparison, as it equals nothing.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FLOAT_EQ(update(), 400);
    }
}

TEST_F(HistoryTest, AFaceTakesItsHistoryAlongAndIsRememberedLonger)
{
    const PD_AREA_T plain = now.window;
    update();
    const PD_AREA_T first = now.window = {1000, 800, 200, 200, eAF_ROI_TYPE_FACE};
    update();
    now.window.i4X += 50;
    // 580 is the second step of a history that began at 400; a window taken for a new one would
    // give 400 again.
    EXPECT_FLOAT_EQ(update(), 580);
    EXPECT_EQ(entryOf(first), nullptr);

    const auto framesUntilForgotten = [&](const PD_AREA_T& window) {
        int frames = 0;
        for (; entryOf(window) && frames < 100; ++frames) {
            history.age();
        }
        return frames;
    };
    EXPECT_EQ(framesUntilForgotten(plain), 16);
    // The face has already aged through the 16 frames counted for the plain window, since age()
    // works on the whole history. It therefore lasts 32 in all.
    EXPECT_EQ(framesUntilForgotten(now.window), 16);
}

TEST_F(HistoryTest, WindowsThatKeepChangingDoNotPileUpNorCrowdOutASteadyOne)
{
    const PD_AREA_T steady = now.window;
    std::vector<PD_AREA_T> passing;
    for (int frame = 0; frame < 200; ++frame) {
        history.age();
        for (int column = 0; column < 36; ++column) {
            // Column and frame make each passing window unique, and none equals the steady one, so
            // each update here needs an entry of its own.
            now.window = passing.emplace_back(PD_AREA_T{column, 200 + frame, 8, 8, 0});
            update();
        }
        now.window = steady;
        // Checked before the steady window is refreshed: its entry must have survived this frame's
        // 36 newcomers. In the first frame it has none yet.
        ASSERT_EQ(entryOf(steady) != nullptr, frame > 0);
        update();
    }
    EXPECT_EQ(history.size(), History::kMaxEntries);
    EXPECT_EQ(std::ranges::count_if(passing, [&](const auto& w) { return entryOf(w) != nullptr; }),
              History::kMaxEntries - 1);
}

} // namespace
} // namespace ai
