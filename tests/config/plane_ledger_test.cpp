// What the engines know of the planes they handed out: those of a fixed number of windows, and none
// longer than that, whatever the allocator does with the memory.
#include "focus/plane_ledger.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// Counts the allocations of this test program, so that a test can tell that the ledger makes none.
// The sanitizers bring operators of their own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZORVANE_SANITIZED 1
#endif
#endif

namespace {
std::atomic<long> gAllocations{0};
constexpr bool kCountsAllocations =
#ifdef ZORVANE_SANITIZED
    false;
#else
    true;
#endif
} // namespace

#ifndef ZORVANE_SANITIZED
void* operator new(size_t bytes)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, size_t /*bytes*/) noexcept
{
    std::free(memory);
}
#endif

namespace {

using Verdict = focus::PlaneLedger::Verdict;
using focus::PlaneLedger;

constexpr PD_AREA_T kWindow{160, 96, 256, 192, 0};
constexpr size_t kPlaneBytes = 256;

/// Memory for planes, which the ledger only tells apart by where they lie.
class PlaneLedgerTest : public testing::Test {
protected:
    const void* plane(size_t index, size_t offset = 0) const
    {
        return m_memory.data() + index * kPlaneBytes + offset;
    }

    void handOut(size_t index, size_t offset = 0)
    {
        ledger.handOut({plane(index, offset)}, kPlaneBytes, kWindow);
    }

    PlaneLedger ledger;

private:
    std::vector<std::byte> m_memory = std::vector<std::byte>(4096 * kPlaneBytes);
};

TEST_F(PlaneLedgerTest, KnowsThePlanesOfItsLastWindowsAndNoOthers)
{
    for (size_t i = 0; i < 4000; ++i) {
        handOut(i);
    }
    EXPECT_EQ(ledger.size(), PlaneLedger::kRoom);
    ledger.reconfigure();
    const size_t oldestKnown = 4000 - PlaneLedger::kRoom;
    EXPECT_EQ(ledger.verdictOn(plane(0), kWindow), Verdict::Unknown);
    EXPECT_EQ(ledger.verdictOn(plane(oldestKnown - 1), kWindow), Verdict::Unknown);
    EXPECT_EQ(ledger.verdictOn(plane(oldestKnown), kWindow), Verdict::Stale);
    EXPECT_EQ(ledger.verdictOn(plane(3999), kWindow), Verdict::Stale);
    handOut(4000);
    EXPECT_EQ(ledger.verdictOn(plane(4000), kWindow), Verdict::Current);
    EXPECT_EQ(ledger.verdictOn(plane(oldestKnown), kWindow), Verdict::Unknown);
}

TEST_F(PlaneLedgerTest, ForgetsPlanesOnceTheyAreDeletedOrTheirMemoryIsHandedOutAgain)
{
    for (size_t i = 0; i < 4; ++i) {
        handOut(i);
    }
    ledger.reconfigure();
    ledger.takeBack(plane(0));
    ledger.handOut({plane(8), plane(1)}, kPlaneBytes, kWindow); // a later window's second plane
    ledger.handOut({plane(2, 10)}, kPlaneBytes / 2, kWindow);   // a smaller one, within it
    const std::array verdicts{
        ledger.verdictOn(plane(0), kWindow), ledger.verdictOn(plane(1), kWindow),
        ledger.verdictOn(plane(2), kWindow), ledger.verdictOn(plane(3), kWindow),
        ledger.verdictOn(plane(2, 10), kWindow)};
    EXPECT_EQ(verdicts, (std::array{Verdict::Unknown, Verdict::Unknown, Verdict::Unknown,
                                    Verdict::Stale, Verdict::Current}));

    // A slot that forgot its window early is taken again in turn, and forgets nothing else.
    for (size_t i = 0; i < PlaneLedger::kRoom; ++i) {
        handOut(16 + i);
    }
    EXPECT_EQ(ledger.size(), PlaneLedger::kRoom);
    EXPECT_EQ(ledger.verdictOn(plane(16), kWindow), Verdict::Current);
}

TEST_F(PlaneLedgerTest, TellsAWindowOfAnotherSize)
{
    handOut(0);
    PD_AREA_T moved = kWindow;
    moved.i4X += 16; // as an orientation moves it
    EXPECT_EQ(ledger.verdictOn(plane(0), moved), Verdict::Current);
    for (int PD_AREA_T::* field : {&PD_AREA_T::i4W, &PD_AREA_T::i4H, &PD_AREA_T::i4Type}) {
        PD_AREA_T other = kWindow;
        other.*field += 1;
        EXPECT_EQ(ledger.verdictOn(plane(0), other), Verdict::OtherWindow);
    }
}

/// A window handed out, as the caller holds it.
struct Held {
    uintptr_t address;
    PD_AREA_T window;
    size_t serial; ///< of the window among all handed out
    uint64_t configuration;
};

/// A caller whose allocator never hands out an address twice, and which holds up to kMostHeld
/// windows: more than the ledger's room, so that some come back after it has forgotten them.
class Caller {
public:
    static constexpr size_t kMostHeld = 1536;

    explicit Caller(PlaneLedger& ledger) : m_ledger(ledger) { m_held.reserve(kMostHeld + 8); }

    /// Has `window` extracted; the caller keeps it unless it drops it.
    void extract(const PD_AREA_T& window, bool dropped)
    {
        const auto bytes = static_cast<size_t>(window.i4W * window.i4H / 8);
        const auto address = std::bit_cast<const void*>(m_next);
        m_next += 4 * bytes + 16; // four planes, never again
        m_ledger.handOut({address}, bytes, window);
        if (!dropped) {
            m_held.push_back(
                {std::bit_cast<uintptr_t>(address), window, m_serials, m_ledger.configuration()});
        }
        ++m_serials;
    }

    bool holdsTooMany() const { return m_held.size() > kMostHeld; }

    std::array<long, 4> verdicts{}; ///< of the windows handed back, by the verdict due
    size_t held() const { return m_held.size(); }

    /// Hands back the window held at `pick`. False when the ledger's verdict is not the one that
    /// its room gives.
    bool handBack(size_t pick)
    {
        const Held window = m_held[pick];
        m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(pick));
        const bool known = m_serials - window.serial <= PlaneLedger::kRoom;
        const Verdict expected = !known ? Verdict::Unknown
                                 : window.configuration == m_ledger.configuration()
                                     ? Verdict::Current
                                     : Verdict::Stale;
        const auto address = std::bit_cast<const void*>(window.address);
        const bool right = m_ledger.verdictOn(address, window.window) == expected;
        ++verdicts[static_cast<size_t>(expected)];
        if (expected == Verdict::Current) {
            m_ledger.takeBack(address); // the engine deletes what it serves
        }
        return right;
    }

private:
    PlaneLedger& m_ledger;
    std::vector<Held> m_held;
    uintptr_t m_next = 1 << 20;
    size_t m_serials = 0;
};

/// 200,000 frames whose windows change size every frame, under an allocator that never hands out
/// an address twice. A fifth of the frames is dropped and deleted by the caller, unseen by the
/// ledger; the others are held for a few frames and handed back in a random order. Every verdict
/// is the one that the ledger's room gives, and the ledger never allocates.
TEST(PlaneLedgerRoom, HoldsOver200000FramesWhatever)
{
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (--gtest_random_seed)");
    std::mt19937 random(seed);
    const auto between = [&](int low, int high) {
        return std::uniform_int_distribution(low, high)(random);
    };

    PlaneLedger ledger;
    Caller caller(ledger);
    long wrong = 0;
    const long allocations = gAllocations.load();
    for (int frame = 0; frame < 200'000; ++frame) {
        if (between(0, 4999) == 0) {
            ledger.reconfigure();
        }
        const bool dropped = between(0, 4) == 0;
        for (int i = between(1, 4); i > 0; --i) {
            caller.extract({between(0, 400), between(0, 300), between(8, 64) * 16,
                            between(2, 48) * 4, between(0, 1) * 8},
                           dropped);
        }
        // Now and then hand back a held window at random, and the oldest once too many are held.
        while (caller.held() > 0 && (caller.holdsTooMany() || between(0, 2) == 0)) {
            const int last = static_cast<int>(caller.held()) - 1;
            wrong += !caller.handBack(caller.holdsTooMany() ? 0 : between(0, last));
        }
        ASSERT_LE(ledger.size(), PlaneLedger::kRoom) << "frame " << frame;
    }
    EXPECT_EQ(wrong, 0);
    for (const Verdict due : {Verdict::Current, Verdict::Stale, Verdict::Unknown}) {
        EXPECT_GT(caller.verdicts[static_cast<size_t>(due)], 100) << "windows due " << int(due);
    }
    if constexpr (kCountsAllocations) {
        EXPECT_EQ(gAllocations.load(), allocations) << "the ledger took memory while in use";
    }
}

} // namespace
