// The slots that each engine class adds to its table are binary interface as well: the engines
// built on a class, and callers that hold a class rather than the interface, are compiled against
// them.
#include "ai/dense_engine.h"
#include "ai/sparse_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

namespace {

using NS3A::AfAssist;
using NS3A::DualAfAssist;
using Key = eAF_ASSIST_TYPE_T;
// The shape of the by-key arguments, in which a key leads to an array of record pointers; it
// spells out the signatures that pick an overload below.
template <class Record>
using ByKey = std::map<Key, Record**>;

/// A pointer to a virtual member starts with the slot's offset in the table of `Class`, on x86-64
/// plus 1.
template <class Class, class Signature>
size_t slotOf(Signature Class::* operation)
{
    // A pointer to member is two words here; the second, an adjustment of `this`, is not needed.
    // The division drops the extra 1: slot 20 lies at offset 160, is stored as 161, and 161 / 8 is
    // 20. The operation must be virtual, as the first word is a code address otherwise.
    return std::bit_cast<std::array<size_t, 2>>(operation)[0] / sizeof(void*);
}

// Requires the list to fill consecutive slots in its own order, without a gap. With `first` 20,
// entry 3 must be in slot 23; a virtual operation inserted before it in the class makes that entry
// and those after it fail.
template <size_t N>
void expectSlotsFrom(size_t first, const std::array<size_t, N>& slots)
{
    for (size_t i = 0; i < N; ++i) {
        EXPECT_EQ(slots[i], first + i) << "operation " << i << " of the list";
    }
}

TEST(EngineTables, SparseEngineKeepsItsOwnSlots)
{
    using A = AfAssist;
    // Slots 0 to 19 belong to the interface: two for the destructor and 18 operations. The 38
    // operations listed here fill 20 to 57. sortList has two overloads, so their signatures are
    // spelled out; they hold slots 53 and 54.
    expectSlotsFrom(20, std::array{
                            slotOf(&A::parseLRDiff),
                            slotOf(&A::parseSlope),
                            slotOf(&A::parseFocus),
                            slotOf(&A::parseCaliData),
                            slotOf(&A::alignPDWin),
                            slotOf(&A::getPDSize),
                            slotOf(&A::getPDOffset),
                            slotOf(&A::getPDBlock),
                            slotOf(&A::getPixelFromUnpackRaw),
                            slotOf(&A::extractPDPixel),
                            slotOf(&A::selectPDBlock),
                            slotOf(&A::compPdRatio),
                            slotOf(&A::interpRatio),
                            slotOf(&A::interpMap),
                            slotOf(&A::interpPD),
                            slotOf(&A::interpPDLine),
                            slotOf(&A::interpMapLine),
                            slotOf(&A::projectPD2Vec),
                            slotOf(&A::calPD),
                            slotOf(&A::corrCoef),
                            slotOf(&A::calFocusLensPos),
                            slotOf(&A::calFocusLensPosFP),
                            slotOf(&A::calFocusLensPosConf),
                            slotOf(&A::interpSlope),
                            slotOf(&A::interpPDOffset),
                            slotOf(&A::calConfidenceLevel),
                            slotOf(&A::checkTuningParam),
                            slotOf(&A::initPDOffsetMap),
                            slotOf(&A::interpVec),
                            slotOf(&A::sumPD),
                            slotOf(&A::calPDRgn),
                            slotOf(&A::calPDMD),
                            slotOf(&A::sumGrad),
                            slotOf<A, unsigned int(unsigned int*, int, int)>(&A::sortList),
                            slotOf<A, void(int*, int)>(&A::sortList),
                            slotOf(&A::perfMatching),
                            slotOf(&A::genClusteringResult),
                            slotOf(&A::preprocHandle),
                        });
    // The offloading engine appends its single form of handling.
    using V = NS3A::VPUAfAssist;
    // The first slot after the 38 above: 20 + 38 = 58. The extra parentheses keep the comma
    // between the template arguments from splitting the macro's own.
    EXPECT_EQ((slotOf<V, int(AF_ASSIST_INPUT_T&, AF_ASSIST_OUTPUT_T&)>(&V::handleAFS)), 58U);
}

// Shares many names with the sparse engine but not their slots: parseCaliData is 23 there and 22
// here, as no parseFocus comes before it. A caller that holds one class cannot use the numbers of
// the other.
TEST(EngineTables, DualEngineKeepsItsOwnSlots)
{
    using D = DualAfAssist;
    expectSlotsFrom(20, std::array{
                            slotOf(&D::parseLRDiff),
                            slotOf(&D::parseSlope),
                            slotOf(&D::parseCaliData),
                            slotOf(&D::alignPDWin),
                            slotOf(&D::getPDBlock),
                            slotOf(&D::extractPDPixel),
                            slotOf(&D::evalPDBlock),
                            slotOf(&D::compPdRatio),
                            slotOf(&D::interpRatio),
                            slotOf(&D::interpVec),
                            slotOf(&D::sumPD),
                            slotOf(&D::calPD),
                            slotOf(&D::corrCoef),
                            slotOf(&D::calFocusLensPos),
                            slotOf(&D::calFocusLensPosFP),
                            slotOf(&D::interpPDOffset),
                            slotOf(&D::interpSlope),
                            slotOf(&D::calConfidenceLevel),
                            slotOf(&D::checkTuningParam),
                            slotOf(&D::genPdRatioFullMap),
                            slotOf(&D::initPDOffsetMapLR),
                            slotOf(&D::initPDOffsetMapTB),
                            slotOf<D, unsigned int(unsigned int*, int, int)>(&D::sortList),
                            slotOf<D, void(int*, int)>(&D::sortList),
                            slotOf(&D::preprocHandle),
                            slotOf(&D::unpackRAW10_HW),
                        });
}

// Holds no state; it lets the test below run once for each engine type, with that type as
// TypeParam.
template <class Engine>
class AiEngineTable : public testing::Test {};

using AiEngines = testing::Types<NS3A::AIAfAssistAlgoSparse, NS3A::AIAfAssistAlgoDense>;
TYPED_TEST_SUITE(AiEngineTable, AiEngines);

// The AI base's operations come first in this table, so the engine's are not where the interface
// has them: handleAFS, for one, is 15 here but 8 in the table of IAfAssist.
TYPED_TEST(AiEngineTable, FollowsTheAiBaseAndAddsItsOwnInOrder)
{
    using E = TypeParam;
    using Base = NS3A::AIAfAssistAlgoBase;
    // The C++ ABI in use gives a virtual destructor two entries, one that destroys the object and
    // one that also frees it.
    constexpr size_t kDestructorSlots = 2;

    // The AI base is the primary base: its operations come first, the engine's hooks in its slots.
    expectSlotsFrom(kDestructorSlots, std::array{
                                          slotOf(&Base::init),
                                          slotOf(&Base::uninit),
                                          slotOf(&Base::extractAllAFS),
                                          slotOf(&Base::handleAllAFS),
                                          slotOf(&E::getPDRawInTwoPlane),
                                          slotOf(&E::getCVROISetting),
                                          slotOf(&E::getSlope),
                                          slotOf(&E::disparityToDAC),
                                      });
    // The array form of extraction overrides the AI base's, and takes its slot.
    EXPECT_EQ(
        (slotOf<E, int(int, PD_EXTRACT_INPUT_T**, PD_EXTRACT_DATA_T**, void**)>(&E::extractAllAFS)),
        slotOf(&Base::extractAllAFS));

    // The AI base fills slots 2 to 9, so one more virtual operation there would move all eight of
    // these. The array form of extraction is absent because it sits in the base's slot 4. The
    // signatures separate the by-key forms from the array forms.
    expectSlotsFrom(
        10, std::array{
                slotOf(&E::destroyInstance),
                slotOf(&E::initAfAssist),
                slotOf(&E::setPDOrientation),
                slotOf(&E::setPDBlockInfo),
                slotOf(&E::extractAFS),
                slotOf<E, int(AF_ASSIST_INPUT_T&, AF_ASSIST_OUTPUT_T&)>(&E::handleAFS),
                slotOf<E, int(int, PD_EXTRACT_INPUT_T**, ByKey<PD_EXTRACT_DATA_T>&, void**)>(
                    &E::extractAllAFS),
                slotOf<E, int(int, ByKey<AF_ASSIST_INPUT_T>&, ByKey<AF_ASSIST_OUTPUT_T>&,
                              AF_ASSIST_MD_OUTPUT_T*)>(&E::handleAllAFS),
            });
}

} // namespace
