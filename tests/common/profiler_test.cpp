/*
 * Runs named sections through the profiler and compares the lines it prints, then does the same
 * for trace sections with the host's record of begun and open ones. A profiler test nests
 * sections, calls print() and matches the call tree, counts and times. The trace test switches
 * tracing on and off between a section's begin and its end.
 */
#include "common/profiler.h"

#include "common/trace.h"
#include "tests/support/host_test.h"

#include <sys/time.h>

#include <cstdint>
#include <thread>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::StartsWith;
using zv::ProfiledSection;

class ProfilerTest : public HostTest {
protected:
    // Clears the log first, so the result holds the lines of this print alone.
    Lines print(bool reset = false)
    {
        clearLog();
        profiler.timeProfPrint(reset);
        return logged("Engine");
    }

    zv::TimeProfiler profiler{"Engine"};
};

TEST_F(ProfilerTest, PrintsTheCallTree)
{
    for (int run = 0; run < 2; ++run) {
        const ProfiledSection frame(&profiler, "frame", 0);
        zv::profiled(&profiler, "a", 1, [] {});
        zv::profiled(&profiler, "b", 4, [] {});
        zv::profiled(&profiler, "by name", zv::TimeProfiler::kByName, [] {});
    }
    // This run stands at the top level, yet it adds to the entry made inside "frame": two nested
    // runs and this one give the count of 3, still printed with an arrow.
    zv::profiled(&profiler, "a", 1, [] {}); // keeps the depth of its first run

    EXPECT_THAT(print(),
                ElementsAre(MatchesRegex(R"(  0  \|   frame   [ 0-9]{13}\.[0-9]{2} \(us\) )"
                                         "count:     2  diff: [ 0-9]{8}\n"),
                            MatchesRegex("  1   -> a .*count:     3 .*"), StartsWith("  4    | b "),
                            StartsWith("  5   <- by name ")));
}

/// Microseconds on the wall clock, which the profiler reads.
int64_t wallClock()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return int64_t{now.tv_sec} * 1'000'000 + now.tv_usec;
}

TEST_F(ProfilerTest, MeasuresInMicroseconds)
{
    // The step lasts 3 ms of the profiler's own clock, and the time around it bounds it above.
    const int64_t before = wallClock();
    zv::profiled(&profiler, "step", 0, [] {
        const int64_t begun = wallClock();
        while (wallClock() < begun + 3000) {
        }
    });
    const int64_t around = wallClock() - before;
    const std::string line = print().at(0);
    // stoi skips the padding blanks after "diff:" and stops at the newline.
    const int measured = std::stoi(line.substr(line.find("diff:") + 5));
    EXPECT_GE(measured, 3000);
    EXPECT_LE(measured, around);
}

TEST_F(ProfilerTest, StrayEndsAndResetsKeepTheDepth)
{
    {
        const ProfiledSection outer(&profiler, "outer", 0);
        // An end without a begin must not close "outer"; otherwise "inner" would lose its place
        // one level below it.
        profiler.timeProfEnd("never begun", zv::TimeProfiler::kByName);
        profiler.timeProfEnd("never begun", 7);
        zv::profiled(&profiler, "inner", 1, [] {});
    }
    EXPECT_THAT(print(true), ElementsAre(HasSubstr("outer"), StartsWith("  1   -> inner")));
    EXPECT_THAT(print(), IsEmpty());

    // The reset comes while "outer" is still open. Its end then finds no entry to close, and the
    // next run must again place "late" one level down.
    zv::profiled(&profiler, "outer", 0, [&] { print(true); });
    zv::profiled(&profiler, "outer", 0, [&] { zv::profiled(&profiler, "late", 2, [] {}); });
    EXPECT_THAT(print(), ElementsAre(HasSubstr("outer"), StartsWith("  2   -> late")));
}

TEST_F(ProfilerTest, ThreadsLoseNoRun)
{
    const auto work = [&] {
        for (int i = 0; i < 500; ++i) {
            const ProfiledSection step(&profiler, "step");
            // Prints without a reset while the other thread records, so the counts add up to 2 *
            // 500 = 1000. The threads are joined at the closing brace, before the last print.
            profiler.timeProfPrint(false);
        }
    };
    {
        const std::jthread first(work);
        const std::jthread second(work);
    }
    EXPECT_THAT(print(), ElementsAre(HasSubstr("count:  1000")));
}

using TraceTest = HostTest;

TEST_F(TraceTest, SectionsStayBalancedWhenTheTagChanges)
{
    {
        const zv::TraceSection begun("begun");
        const zv::TraceSection unwanted("unwanted", false);
        host::enableTrace(false);
        {
            // Opened while tracing is off and closed while it is on: its end must not be sent, or
            // it would close "begun" and leave 0 open sections instead of 1.
            const zv::TraceSection untraced("untraced");
            host::enableTrace();
        }
        EXPECT_EQ(host::openTraceSections(), 1);
        host::enableTrace(false);
    }
    // "begun" has ended by now although tracing was off at its end, and one more end must not take
    // the count below zero.
    zv::pdTraceEnd();
    EXPECT_EQ(host::openTraceSections(), 0);
    EXPECT_THAT(host::takeTrace(), ElementsAre("begun"));
}

} // namespace
