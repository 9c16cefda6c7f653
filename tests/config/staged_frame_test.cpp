// What the roads without planes say of a frame handed back that they no longer hold: every verdict
// is true of the frames staged, whatever their numbers and however many they are.
#include "focus/staged_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

namespace {

using focus::StagedFrame;
using Verdict = StagedFrame::Verdict;

struct Staging {
    uint32_t frame;
    uint64_t configuration;
};

/// Holds each verdict to what the whole history of a staging shows.
void expectTrue(const StagedFrame& staged, const std::vector<Staging>& history, uint32_t frame,
                uint64_t configuration)
{
    const bool isLatest = !history.empty() && history.back().frame == frame;
    const bool stagedUnder = !history.empty() && history.back().configuration == configuration;
    // The last frames staged, latest first; a frame staged again at once under the same
    // configuration counts once.
    std::vector<Staging> noted;
    for (auto s = history.rbegin(); s != history.rend(); ++s) {
        const auto older = std::next(s);
        if (older == history.rend() || older->frame != s->frame ||
            older->configuration != s->configuration) {
            noted.push_back(*s);
        }
    }
    const auto since = std::ranges::count(noted, configuration, &Staging::configuration);
    const auto recent = std::span(noted).first(std::min(noted.size(), StagedFrame::kRoom));
    const auto isRecent = [&](bool underConfiguration) {
        return std::ranges::any_of(recent, [&](const Staging& s) {
            return s.frame == frame && (s.configuration == configuration) == underConfiguration;
        });
    };

    switch (staged.verdictOn(frame, configuration)) {
    case Verdict::Staged:
        EXPECT_TRUE(stagedUnder && isLatest);
        break;
    case Verdict::StagedOver:
        EXPECT_TRUE(isRecent(true) && !isLatest);
        EXPECT_EQ(staged.frame(), history.back().frame);
        break;
    case Verdict::Stale:
        EXPECT_TRUE(!isRecent(true) && isRecent(false)) << "extracted before the configuration";
        break;
    case Verdict::NotExtracted:
        EXPECT_FALSE(isRecent(true) || isRecent(false)) << "a frame noted in the room is told";
        EXPECT_TRUE(since <= static_cast<long>(StagedFrame::kRoom)) << "more frames than noted";
        EXPECT_EQ(staged.hasStaged(configuration), stagedUnder);
        break;
    case Verdict::Forgotten:
        EXPECT_TRUE(stagedUnder && !isRecent(true) &&
                    since > static_cast<long>(StagedFrame::kRoom));
        break;
    }
    if (stagedUnder && isLatest) {
        EXPECT_EQ(staged.verdictOn(frame, configuration), Verdict::Staged);
    }
}

TEST(StagedFrame, TellsOnlyWhatTheFramesStagedShow)
{
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (--gtest_random_seed)");
    std::mt19937 random(seed);
    for (int run = 0; run < 200; ++run) {
        StagedFrame staged;
        std::vector<Staging> history;
        uint64_t configuration = 0;
        uint32_t next = random() % 100;
        // Frames numbered in order, with gaps and repeats, and now and then a new configuration:
        // often enough for frames of an earlier one to stay among the last noted, seldom enough
        // for more than the room to be staged under one.
        const int frames = static_cast<int>(random() % 60);
        const unsigned changes = 5 + random() % 30;
        for (int i = 0; i < frames; ++i) {
            if (random() % changes == 0) {
                ++configuration;
            }
            const uint32_t frame = random() % 5 == 0 && !history.empty()
                                       ? history[random() % history.size()].frame
                                       : (next += 1 + random() % 3);
            staged.stage(frame, configuration);
            history.push_back({frame, configuration});
        }
        if (random() % 4 == 0) {
            ++configuration;
        }
        for (uint32_t frame = 0; frame < next + 5; ++frame) {
            SCOPED_TRACE(testing::Message() << "run " << run << ", frame " << frame);
            expectTrue(staged, history, frame, configuration);
        }
    }
}

TEST(StagedFrame, NamesTheFrameStagedLastAndNoneBeforeTheFirst)
{
    StagedFrame staged;
    EXPECT_EQ(staged.frame(), zv::kNoFrame);
    EXPECT_EQ(staged.verdictOn(12, 0), Verdict::NotExtracted);
    EXPECT_FALSE(staged.hasStaged(0));
    staged.stage(11, 0);
    // The case of a frame handed back that was never extracted.
    EXPECT_EQ(staged.verdictOn(12, 0), Verdict::NotExtracted);
    EXPECT_EQ(staged.frame(), 11U);
    staged.stage(12, 0);
    EXPECT_EQ(staged.verdictOn(11, 0), Verdict::StagedOver);
    EXPECT_EQ(staged.verdictOn(11, 1), Verdict::Stale);
    for (uint32_t frame = 13; frame < 13 + StagedFrame::kRoom; ++frame) {
        staged.stage(frame, 0);
    }
    EXPECT_EQ(staged.verdictOn(11, 0), Verdict::Forgotten);
    EXPECT_EQ(staged.verdictOn(11, 1), Verdict::NotExtracted);
}

// A frame extracted under the configuration before is told as such, whatever was staged since;
// and the frames counted since the configuration are those of the new one alone.
TEST(StagedFrame, TellsAFrameOfTheConfigurationBeforeByItsConfiguration)
{
    StagedFrame staged;
    for (uint32_t frame = 1; frame <= 2 * StagedFrame::kRoom; ++frame) {
        staged.stage(frame, 0);
    }
    const uint32_t last = 2 * StagedFrame::kRoom;
    staged.stage(last + 1, 1);
    EXPECT_EQ(staged.verdictOn(last, 1), Verdict::Stale);
    EXPECT_EQ(staged.verdictOn(1, 1), Verdict::NotExtracted) << "not among many since";
    staged.stage(last, 1); // extracted again under the new one
    EXPECT_EQ(staged.verdictOn(last + 1, 1), Verdict::StagedOver);
    EXPECT_EQ(staged.verdictOn(last - 1, 1), Verdict::Stale);
}

} // namespace
