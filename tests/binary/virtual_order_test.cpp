// The interface's virtual table is binary interface: callers are built against its slots.
#include <zorvane/af_assist.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>

namespace {

using NS3A::IAfAssist;

/// A pointer to a virtual member starts with the slot's offset, on x86-64 plus 1.
template <class Signature>
size_t slotOf(Signature IAfAssist::* operation)
{
    // Slot 2 lies at offset 16 and is stored as 17; 17 / 8 drops the 1 and gives 2. The second
    // word, an adjustment of `this`, is ignored.
    return std::bit_cast<std::array<size_t, 2>>(operation)[0] / sizeof(void*);
}

TEST(VirtualOrder, EveryOperationKeepsItsSlot)
{
    using Key = eAF_ASSIST_TYPE_T;
    using I = IAfAssist;
    // Listed in the order of the table; overloaded names need their signature to pick one. An
    // operation inserted in the middle moves those after it, and even one added at the end moves
    // the engines' own slots, which begin at 20.
    const std::array slots{
        slotOf(&I::destroyInstance),
        slotOf(&I::initAfAssist),
        slotOf(&I::uninit),
        slotOf(&I::extractAFS),
        slotOf<int(int, PD_EXTRACT_INPUT_T**, PD_EXTRACT_DATA_T**, void**)>(&I::extractAllAFS),
        slotOf<int(int, PD_EXTRACT_INPUT_T**, std::map<Key, PD_EXTRACT_DATA_T**>&, void**)>(
            &I::extractAllAFS),
        slotOf(&I::handleAFS),
        slotOf<int(int, AF_ASSIST_INPUT_T**, AF_ASSIST_OUTPUT_T**, AF_ASSIST_MD_OUTPUT_T*)>(
            &I::handleAllAFS),
        slotOf<int(int, std::map<Key, AF_ASSIST_INPUT_T**>&, std::map<Key, AF_ASSIST_OUTPUT_T**>&,
                   AF_ASSIST_MD_OUTPUT_T*)>(&I::handleAllAFS),
        slotOf(&I::updatePDParam),
        slotOf(&I::setPDBlockInfo),
        slotOf(&I::getDebugInfo),
        slotOf(&I::getInfoForHybridAF),
        slotOf(&I::setPDOrientation),
        slotOf(&I::getVersion),
        slotOf(&I::getWinParam),
        slotOf(&I::deque),
        slotOf(&I::enque)};
    // The destructor's two entries precede the operations.
    constexpr size_t kDestructorSlots = 2;
    // The first operation must be in slot 2, and the last of the 18, enque, in slot 19.
    for (size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(slots[i], kDestructorSlots + i);
    }
}

} // namespace
