// What the engines know of the planes they handed out: as long as they may be held, and no longer.
#include "focus/plane_ledger.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Verdict = focus::PlaneLedger::Verdict;

constexpr PD_AREA_T kWindow{160, 96, 256, 192, 0};
constexpr size_t kPlaneBytes = 256;

/// Memory for planes, which the ledger only tells apart by where they lie.
class PlaneLedger : public testing::Test {
protected:
    const void* plane(size_t index, size_t offset = 0) const
    {
        return m_memory.data() + index * kPlaneBytes + offset;
    }

    void handOut(size_t index, size_t offset = 0)
    {
        ledger.handOut({plane(index, offset)}, kPlaneBytes, kWindow);
    }

    focus::PlaneLedger ledger;

private:
    std::vector<std::byte> m_memory = std::vector<std::byte>(4096 * kPlaneBytes);
};

TEST_F(PlaneLedger, KnowsEveryPlaneHeldThroughAnyNumberOfOthers)
{
    for (size_t i = 0; i < 4000; ++i) {
        handOut(i);
    }
    ledger.reconfigure();
    EXPECT_EQ(ledger.verdictOn(plane(0), kWindow), Verdict::Stale);
    EXPECT_EQ(ledger.verdictOn(plane(3999), kWindow), Verdict::Stale);
    handOut(4000);
    EXPECT_EQ(ledger.verdictOn(plane(4000), kWindow), Verdict::Current);
}

TEST_F(PlaneLedger, ForgetsPlanesOnceTheyAreDeletedOrTheirMemoryIsHandedOutAgain)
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
        ledger.verdictOn(plane(2), kWindow), ledger.verdictOn(plane(3), kWindow)};
    EXPECT_EQ(verdicts,
              (std::array{Verdict::Current, Verdict::Current, Verdict::Current, Verdict::Stale}));
}

TEST_F(PlaneLedger, TellsAWindowOfAnotherSize)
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

} // namespace
