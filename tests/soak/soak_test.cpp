// Both sensors on two threads, through storm after storm of faults and changes. After each, focus
// must be found again; whenever the cameras close, all that they took must have been given back.
//
// ZORVANE_SOAK_FRAMES sets the length and ZORVANE_SOAK_SEED the course; an even seed takes the
// legacy flavour of ION. A seed fixes what each thread does, but not which of them a fault strikes.
#include "tests/soak/rig.h"
#include "tests/support/host_test.h"

#include <malloc.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

/// The sanitizers' allocator, which mallinfo2 does not see.
extern "C" [[gnu::weak]] size_t __sanitizer_get_current_allocated_bytes(); // NOLINT

namespace soak {
namespace {

using namespace std::chrono_literals;

constexpr int kShortSoakFrames = 1000;
constexpr int kStormsPerSession = 6;
constexpr int kWarmUpFrames = 10;

constexpr char kOffloadProperty[] = "vendor.debug.pd.vpu.enable";
constexpr char kWaitProperty[] = "vendor.debug.af.assist.ai.max_wait_ms";
constexpr char kLongerThanTheWatchdog[] = "600000";

int setting(const char* name, int otherwise)
{
    const char* text = std::getenv(name);
    return text ? std::stoi(text) : otherwise;
}

/// Aborts when no frame has been run for far longer than any machine takes.
void watch(const std::stop_token& stop, const std::atomic<int>& frames)
{
    std::mutex mutex;
    std::unique_lock lock(mutex);
    std::condition_variable_any sleeper;
    for (int seen = -1;
         !sleeper.wait_for(lock, stop, 2min, [&] { return stop.stop_requested(); });) {
        if (std::exchange(seen, frames.load()) == seen) {
            std::fprintf(stderr, "The soak hangs after %d frames.\n", seen);
            std::abort();
        }
    }
}

long entriesOf(const char* folder)
{
    return std::distance(std::filesystem::directory_iterator(folder), {});
}

/// The C library counts the blocks that it caches for each thread as in use, unless the cache is
/// switched off, as scripts/soak does.
///
/// What an engine keeps across cameras needs no allowance, since each store takes all of its room
/// when the engine is made, before the first holdings are counted: the AI's window history, which a
/// closed camera leaves behind by design (ai::History::kMaxEntries windows), and the CPU engines'
/// ledgers of the planes they handed out (focus::PlaneLedger, which knows the last 1024 windows and
/// never more, whatever the allocator reuses).
long heapSlack()
{
    constexpr long kUncached = 32L * 1024;
    constexpr long kWithCaches = 256L * 1024;

    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool uncached = tunables && std::strstr(tunables, "tcache_count=0");
    return uncached || __sanitizer_get_current_allocated_bytes ? kUncached : kWithCaches;
}

struct Holdings {
    static long heapInUse()
    {
        if (__sanitizer_get_current_allocated_bytes) {
            return static_cast<long>(__sanitizer_get_current_allocated_bytes());
        }
        const struct mallinfo2 info = mallinfo2();
        return static_cast<long>(info.uordblks + info.hblkhd);
    }

    long heap = heapInUse();
    long descriptors = entriesOf("/proc/self/fd");
    long threads = entriesOf("/proc/self/task");
    int ion = host::liveIonResources();
};

class Soak : public HostTest {
protected:
    Soak()
    {
        host::enableTrace(false);
        host::setIonFlavour(flavour);
        calm();
    }

    template <class... Arguments>
    void onBothThreads(void (Rig::*step)(Arguments...),
                       std::type_identity_t<Arguments>... arguments)
    {
        const auto run = [&](Rig& rig, const char* name) {
            SCOPED_TRACE(testing::Message() << name << ", seed " << seed << ", storm " << storms);
            (rig.*step)(arguments...);
        };
        {
            const std::jthread first(run, std::ref(m_sparse), "sparse");
            const std::jthread second(run, std::ref(m_dual), "dual");
        }
        const std::vector<host::LogLine> log = host::takeLog();
        for (const host::LogLine& line : log) {
            if (HasFailure() && line.priority >= ANDROID_LOG_ERROR) {
                std::printf("%s: %s\n", line.tag.c_str(), line.text.c_str());
            }
        }
    }

    /// An offload that has gone off stays off, unless its property asks for it.
    static void calm()
    {
        endFaults();
        host::setProperty(kOffloadProperty, "1");
        host::setProperty(kWaitProperty, kLongerThanTheWatchdog);
    }

    void stormAndRecover()
    {
        const Weather storm{flavour, m_dice.between(5, 80), m_dice.oneIn(3), m_dice.oneIn(5)};
        ++storms;
        if (m_dice.oneIn(2)) {
            host::clearProperty(kOffloadProperty);
        }
        if (storm.impatient) {
            host::setProperty(kWaitProperty, "0");
        }
        onBothThreads(&Rig::weather, storm);
        calm();
        onBothThreads(&Rig::expectClassicFocus);
        onBothThreads(&Rig::expectAllRoadsBack, storm);
    }

    /// An engine keeps tables of its last mode, so holdings compare only after the same one.
    void openPlainly()
    {
        onBothThreads(&Rig::openPlainly);
        onBothThreads(&Rig::runQuietly, kWarmUpFrames);
    }

    void closeFromPlainMode()
    {
        openPlainly();
        onBothThreads(&Rig::close);
        EXPECT_EQ(host::liveIonResources(), 0);
    }

    void expectNoGrowthSince(const Holdings& before)
    {
        // A thread that has been joined may stay listed for a moment.
        Holdings now;
        for (int retries = 1000; now.threads > before.threads && retries > 0; --retries) {
            std::this_thread::sleep_for(30ms);
            now = {};
        }
        EXPECT_LE(now.threads, before.threads);
        EXPECT_LE(now.descriptors, before.descriptors);
        EXPECT_LE(now.ion, before.ion);
        EXPECT_LE(now.heap, before.heap + heapSlack());
        heapGrowth = std::max(heapGrowth, now.heap - before.heap);
    }

    const int frames = setting("ZORVANE_SOAK_FRAMES", kShortSoakFrames);
    const int seed = setting("ZORVANE_SOAK_SEED", 1);
    const host::IonFlavour flavour =
        seed % 2 == 0 ? host::IonFlavour::Legacy : host::IonFlavour::Aosp;
    Tally tally;
    int storms = 0;
    long heapGrowth = 0;

private:
    const std::jthread m_watchdog{watch, std::cref(tally.frames)};
    Dice m_dice{static_cast<uint32_t>(seed)};
    Rig m_sparse{eSensorDev_Main, ePD_SENSOR_SPARSE, m_dice.split(), tally};
    Rig m_dual{eSensorDev_Sub, ePD_SENSOR_DUAL, m_dice.split(), tally};
};

TEST_F(Soak, FocusReturnsAfterEveryFaultAndNothingGrows)
{
    stormAndRecover();
    closeFromPlainMode();
    const Holdings closed;
    while (tally.frames < frames && !HasFailure()) {
        for (int i = 0; i < kStormsPerSession && !HasFailure(); ++i) {
            stormAndRecover();
        }
        closeFromPlainMode();
        expectNoGrowthSince(closed);
    }

    // What grows only until the camera closes shows in a long session.
    openPlainly();
    const Holdings open;
    onBothThreads(&Rig::runQuietly, frames / 10);
    expectNoGrowthSince(open);

    for (const char* call : fallibleCalls(flavour)) {
        EXPECT_GT(host::callCount(call), 0) << "the library never calls " << call;
    }
    EXPECT_GT(tally.lostFrames, 0);
    EXPECT_GT(tally.checkedTargets, 0);
    std::fprintf(stderr,
                 "seed %d: %d frames, %d storms, %d faults, %d configurations, %d frames lost, "
                 "%d targets checked, heap at most %ld bytes larger\n",
                 seed, tally.frames.load(), storms, tally.faults.load(),
                 tally.configurations.load(), tally.lostFrames.load(), tally.checkedTargets.load(),
                 heapGrowth);
}

} // namespace
} // namespace soak
