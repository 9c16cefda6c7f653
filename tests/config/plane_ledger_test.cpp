// What the engines know of the planes they handed out: those of a fixed number of windows, and none
// longer than that, whatever the allocator does with the memory.
#include "focus/plane_ledger.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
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

using zv::kPlaneFields;

/// Memory for planes, which the ledger only tells apart by where they lie. Window `index` has the
/// four planes from `4 * index` on, each in the first half of its kPlaneBytes.
class PlaneLedgerTest : public testing::Test {
protected:
    uint16_t* plane(size_t index, size_t offset = 0)
    {
        return reinterpret_cast<uint16_t*>(m_memory.data() + index * kPlaneBytes + offset);
    }

    PD_EXTRACT_DATA_T record(size_t window)
    {
        PD_EXTRACT_DATA_T data{};
        for (size_t i = 0; i < kPlaneFields.size(); ++i) {
            data.*kPlaneFields[i] = plane(4 * window + i);
        }
        return data;
    }

    void handOut(size_t window)
    {
        const PD_EXTRACT_DATA_T data = record(window);
        ledger.handOut({data.pu2PDL, data.pu2PDR, data.pu2PosL, data.pu2PosR}, kPlaneBytes / 2,
                       kWindow);
    }

    Verdict verdictOn(size_t window) { return ledger.verdictOn(record(window), kWindow); }

    PlaneLedger ledger;

private:
    std::vector<std::byte> m_memory = std::vector<std::byte>(4 * 4096 * kPlaneBytes);
};

TEST_F(PlaneLedgerTest, KnowsThePlanesOfItsLastWindowsAndNoOthers)
{
    for (size_t i = 0; i < 4000; ++i) {
        handOut(i);
    }
    EXPECT_EQ(ledger.size(), PlaneLedger::kRoom);
    ledger.reconfigure();
    const size_t oldestKnown = 4000 - PlaneLedger::kRoom;
    EXPECT_EQ(verdictOn(0), Verdict::Unknown);
    EXPECT_EQ(verdictOn(oldestKnown - 1), Verdict::Unknown);
    EXPECT_EQ(verdictOn(oldestKnown), Verdict::Stale);
    EXPECT_EQ(verdictOn(3999), Verdict::Stale);
    handOut(4000);
    EXPECT_EQ(verdictOn(4000), Verdict::Current);
    EXPECT_EQ(verdictOn(oldestKnown), Verdict::Unknown);
}

// Each plane of a record is the one that extraction cut for the window, in its place, or the
// record is not the engine's: a plane of the caller's own, another window's, or two swapped.
TEST_F(PlaneLedgerTest, VouchesForARecordOnlyWhenItHoldsEveryPlaneOfOneWindowInItsPlace)
{
    handOut(0);
    handOut(1);
    uint16_t* const foreign = plane(100);
    for (size_t i = 0; i < kPlaneFields.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "plane " << i);
        for (uint16_t* other : {foreign, plane(4 + i), plane(i, 2), plane((i + 1) % 4)}) {
            PD_EXTRACT_DATA_T data = record(0);
            data.*kPlaneFields[i] = other;
            EXPECT_EQ(ledger.verdictOn(data, kWindow), Verdict::Unknown);
        }
    }
    EXPECT_EQ(verdictOn(0), Verdict::Current);

    // A window of two planes, as the dual-pixel engine cuts them, leaves the others alone.
    ledger.handOut({plane(40), plane(41)}, kPlaneBytes, kWindow);
    PD_EXTRACT_DATA_T pair{};
    pair.pu2PDL = plane(40);
    pair.pu2PDR = plane(41);
    pair.pu2PosL = foreign;
    EXPECT_EQ(ledger.verdictOn(pair, kWindow), Verdict::Current);
    pair.pu2PDR = foreign;
    EXPECT_EQ(ledger.verdictOn(pair, kWindow), Verdict::Unknown);
}

TEST_F(PlaneLedgerTest, ForgetsPlanesOnceTheyAreReleasedOrTheirMemoryIsHandedOutAgain)
{
    for (size_t i = 0; i < 5; ++i) {
        handOut(i);
    }
    ledger.reconfigure();
    ledger.handOut({plane(40), plane(5)}, kPlaneBytes, kWindow); // over window 1's second plane
    ledger.handOut({plane(8, 10)}, kPlaneBytes / 4, kWindow);    // within window 2's first
    ledger.handOut({plane(41), plane(15, 200)}, 100, kWindow);   // reaching into window 4's
    const std::array verdicts{verdictOn(0), verdictOn(1), verdictOn(2), verdictOn(3), verdictOn(4)};
    EXPECT_EQ(verdicts, (std::array{Verdict::Stale, Verdict::Unknown, Verdict::Unknown,
                                    Verdict::Stale, Verdict::Unknown}));
    EXPECT_EQ(ledger.size(), 5U);

    // A slot that forgot its window early is taken again in turn, and forgets nothing else.
    for (size_t i = 0; i < PlaneLedger::kRoom; ++i) {
        handOut(16 + i);
    }
    EXPECT_EQ(ledger.size(), PlaneLedger::kRoom);
    EXPECT_EQ(verdictOn(16), Verdict::Current);
}

TEST_F(PlaneLedgerTest, TellsAWindowOfAnotherSize)
{
    handOut(0);
    PD_AREA_T moved = kWindow;
    moved.i4X += 16; // as an orientation moves it
    EXPECT_EQ(ledger.verdictOn(record(0), moved), Verdict::Current);
    for (int PD_AREA_T::* field : {&PD_AREA_T::i4W, &PD_AREA_T::i4H, &PD_AREA_T::i4Type}) {
        PD_AREA_T other = kWindow;
        other.*field += 1;
        EXPECT_EQ(ledger.verdictOn(record(0), other), Verdict::OtherWindow);
    }
}

/// Planes of the heap, as extraction cuts them.
struct Cut {
    Cut()
    {
        for (const auto plane : kPlaneFields) {
            data.*plane = new uint16_t[kPlaneBytes / 2];
        }
    }
    Cut(const Cut&) = delete;
    Cut& operator=(const Cut&) = delete;
    ~Cut()
    {
        for (const auto plane : kPlaneFields) {
            delete[] (data.*plane);
        }
    }

    void handTo(PlaneLedger& ledger) const
    {
        ledger.handOut({data.pu2PDL, data.pu2PDR, data.pu2PosL, data.pu2PosR}, kPlaneBytes,
                       kWindow);
    }

    PD_EXTRACT_DATA_T data{};
};

// The ledger deletes what it vouches for, and nothing else: a record that it refuses keeps every
// pointer. Under ASan, a plane deleted wrongly or twice shows.
TEST(PlaneLedgerRelease, DeletesOnlyTheWindowsThatItVouchesFor)
{
    PlaneLedger ledger;
    Cut current;
    Cut stale;
    Cut mixed;
    Cut resized;
    Cut own;
    stale.handTo(ledger);
    ledger.reconfigure();
    for (const Cut* cut : {&current, &mixed, &resized}) {
        cut->handTo(ledger);
    }
    std::swap(mixed.data.pu2PosR, own.data.pu2PosR);
    const PD_EXTRACT_DATA_T mixedBefore = mixed.data;
    PD_AREA_T other = kWindow;
    other.i4W *= 2;

    EXPECT_FALSE(ledger.release(stale.data, kWindow));
    EXPECT_FALSE(ledger.release(mixed.data, kWindow));
    EXPECT_FALSE(ledger.release(resized.data, other));
    EXPECT_FALSE(ledger.release(own.data, kWindow));
    EXPECT_EQ(std::memcmp(&mixed.data, &mixedBefore, sizeof mixedBefore), 0);
    EXPECT_NE(stale.data.pu2PDL, nullptr);
    EXPECT_NE(resized.data.pu2PosR, nullptr);

    EXPECT_TRUE(ledger.release(current.data, kWindow));
    for (const auto plane : kPlaneFields) {
        EXPECT_EQ(current.data.*plane, nullptr);
    }
    EXPECT_FALSE(ledger.release(current.data, kWindow)) << "forgotten";
    EXPECT_EQ(ledger.size(), 3U);
}

/// A window handed out, as the caller holds it.
struct Held {
    PD_EXTRACT_DATA_T planes;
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
        PD_EXTRACT_DATA_T planes{};
        for (const auto plane : kPlaneFields) {
            planes.*plane = std::bit_cast<uint16_t*>(m_next);
            m_next += bytes + 16; // never again
        }
        m_ledger.handOut({planes.pu2PDL, planes.pu2PDR, planes.pu2PosL, planes.pu2PosR}, bytes,
                         window);
        if (!dropped) {
            m_held.push_back({planes, window, m_serials, m_ledger.configuration()});
        }
        ++m_serials;
    }

    bool holdsTooMany() const { return m_held.size() > kMostHeld; }

    std::array<long, 4> verdicts{}; ///< of the windows handed back, by the verdict due
    size_t held() const { return m_held.size(); }

    /// Hands back the window held at `pick`, first with the plane `mixed` (0 for none) taken
    /// from the window held next to it. False when a verdict is not the one that the ledger's room
    /// gives.
    bool handBack(size_t pick, size_t mixed)
    {
        const Held window = m_held[pick];
        bool right = true;
        if (mixed > 0 && m_held.size() > 1) {
            PD_EXTRACT_DATA_T planes = window.planes;
            const Held& other = m_held[pick == 0 ? 1 : pick - 1];
            planes.*kPlaneFields[mixed] = other.planes.*kPlaneFields[mixed];
            right = m_ledger.verdictOn(planes, window.window) == Verdict::Unknown;
            ++verdicts[static_cast<size_t>(Verdict::Unknown)];
        }
        m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(pick));
        const bool known = m_serials - window.serial <= PlaneLedger::kRoom;
        const Verdict expected = !known ? Verdict::Unknown
                                 : window.configuration == m_ledger.configuration()
                                     ? Verdict::Current
                                     : Verdict::Stale;
        right = right && m_ledger.verdictOn(window.planes, window.window) == expected;
        ++verdicts[static_cast<size_t>(expected)];
        // The engine takes back what it serves, and only that.
        right = right &&
                m_ledger.takeBack(window.planes, window.window) == (expected == Verdict::Current);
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
/// ledger; the others are held for a few frames and handed back in a random order, one in ten
/// first with a plane of another window in its record. Every verdict is the one that the ledger's
/// room gives, and the ledger never allocates.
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
            const size_t mixed = between(0, 9) == 0 ? between(1, 3) : 0;
            wrong += !caller.handBack(caller.holdsTooMany() ? 0 : between(0, last), mixed);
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
