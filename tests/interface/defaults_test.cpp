#include <zorvane/af_assist.h>

#include "common/instances.h"
#include "tests/support/host_test.h"

namespace {

using testing::_;
using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Ref;
using testing::Return;

/// An engine that leaves to the interface all that it can.
class BareEngine : public NS3A::IAfAssist {
public:
    MOCK_METHOD(int, extractAFS, (PD_EXTRACT_INPUT_T&, PD_EXTRACT_DATA_T&, void*), (override));
    MOCK_METHOD(int, handleAFS, (AF_ASSIST_INPUT_T&, AF_ASSIST_OUTPUT_T&, AF_ASSIST_MD_OUTPUT_T*),
                (override));

    void destroyInstance() override {}
    int initAfAssist(PD_INIT_T&, PD_CONFIG_T*) override { return 0; }
    int updatePDParam(PD_NVRAM_T&) override { return 0; }
    int setPDBlockInfo(PD_CONFIG_T&, AF_ASSIST_CAPACITY_T*) override { return 0; }
    int getDebugInfo(EXT_AF_DEBUG_INFO_T&) override { return 0; }
    int getInfoForHybridAF(int*) override { return 0; }
    int setPDOrientation(ePDWIN_ORIENTATION_T) override { return 0; }
    int getVersion(AF_ASSIST_LIB_VERSION_T&) override { return 0; }
    int getWinParam(PD_EXTRACT_INPUT_T&, PD_AREA_T&) override { return 0; }
};

/// A record per window, and the array of pointers that the batch forms take.
template <class Record>
struct Windows {
    Record at[3] = {};
    Record* list[3] = {&at[0], &at[1], &at[2]};
};

template <class Record>
using ByKey = std::map<eAF_ASSIST_TYPE_T, Record**>;

class DefaultsTest : public HostTest {
protected:
    testing::StrictMock<BareEngine> engine;
    Windows<PD_EXTRACT_INPUT_T> frames;
    Windows<PD_EXTRACT_DATA_T> data;
    Windows<AF_ASSIST_INPUT_T> in;
    Windows<AF_ASSIST_OUTPUT_T> out;
    AF_ASSIST_MD_OUTPUT_T md{};
};

TEST_F(DefaultsTest, BatchesStopAtTheFirstFailure)
{
    PD_AREA_T block{};
    void* blocks[] = {nullptr, &block, nullptr};
    EXPECT_CALL(engine, extractAFS(Ref(frames.at[0]), Ref(data.at[0]), nullptr));
    EXPECT_CALL(engine, extractAFS(Ref(frames.at[1]), Ref(data.at[1]), &block)).WillOnce(Return(5));
    EXPECT_EQ(engine.extractAllAFS(3, frames.list, data.list, blocks), 5);

    EXPECT_CALL(engine, handleAFS(Ref(in.at[0]), Ref(out.at[0]), &md));
    EXPECT_CALL(engine, handleAFS(Ref(in.at[1]), Ref(out.at[1]), &md)).WillOnce(Return(1));
    EXPECT_EQ(engine.handleAllAFS(3, in.list, out.list, &md), 1);
    EXPECT_EQ(engine.handleAllAFS(0, nullptr, nullptr, nullptr), 0);

    // A missing record fails the batch before any window is served.
    out.list[2] = nullptr;
    EXPECT_EQ(engine.handleAllAFS(3, in.list, out.list, &md), 1);
    EXPECT_EQ(engine.extractAllAFS(3, frames.list, nullptr, nullptr), 1);
    EXPECT_THAT(errors("AfAssistIF"),
                ElementsAre(EndsWith("A record of the 3 windows is null"),
                            MatchesRegex(R"(\[extractAllAFS\(\)\] Err: .*null)")));
}

TEST_F(DefaultsTest, MapsServeThePreferredClassicKey)
{
    ByKey<PD_EXTRACT_DATA_T> planes{{eAF_ASSIST_TYPE_PD_ALT, data.list},
                                    {eAF_ASSIST_TYPE_DEFAULT, data.list + 1},
                                    {eAF_ASSIST_TYPE_PD, data.list + 2}};
    for (const auto& [key, served] : {std::pair{eAF_ASSIST_TYPE_PD, 2},
                                      {eAF_ASSIST_TYPE_DEFAULT, 1},
                                      {eAF_ASSIST_TYPE_PD_ALT, 0}}) {
        EXPECT_CALL(engine, extractAFS(_, Ref(data.at[served]), nullptr));
        EXPECT_EQ(engine.extractAllAFS(1, frames.list, planes, nullptr), 0);
        testing::Mock::VerifyAndClearExpectations(&engine);
        planes.erase(key);
    }

    ByKey<AF_ASSIST_INPUT_T> inputs{{eAF_ASSIST_TYPE_PD, in.list},
                                    {eAF_ASSIST_TYPE_PD_ALT, in.list + 1}};
    ByKey<AF_ASSIST_OUTPUT_T> outputs{{eAF_ASSIST_TYPE_PD_ALT, out.list}};
    EXPECT_CALL(engine, handleAFS(Ref(in.at[1]), Ref(out.at[0]), &md));
    EXPECT_EQ(engine.handleAllAFS(1, inputs, outputs, &md), 0);
}

TEST_F(DefaultsTest, OtherKeysAreListedAndRefused)
{
    ByKey<PD_EXTRACT_DATA_T> planes;
    EXPECT_EQ(engine.extractAllAFS(1, frames.list, planes, nullptr), 1);
    EXPECT_THAT(errors(), IsEmpty());

    planes = {{eAF_ASSIST_TYPE_T{0x1100}, data.list}, {eAF_ASSIST_TYPE_AI, data.list}};
    EXPECT_EQ(engine.extractAllAFS(1, frames.list, planes, nullptr), 1);
    ByKey<AF_ASSIST_INPUT_T> inputs{{eAF_ASSIST_TYPE_PD, in.list}};
    ByKey<AF_ASSIST_OUTPUT_T> outputs{{eAF_ASSIST_TYPE_PD_ALT, out.list}};
    EXPECT_EQ(engine.handleAllAFS(1, inputs, outputs, nullptr), 1);

    EXPECT_THAT(errors("AfAssistIF"),
                ElementsAre(MatchesRegex(R"(\[extractAllAFS\(\)\] Err: [ 0-9]{5}:, )"
                                         "Unknown Algo type 0x200"),
                            EndsWith("0x1100"), MatchesRegex(".handleAllAFS.* 0x8")));
}

TEST(PerSensorInstance, UnknownDevicesGetTheMainEngine)
{
    struct Engine {
        explicit Engine(ext_ESensorDev_T sensor) : device(sensor) {}
        int device;
    };
    std::vector<int> complaints;
    const auto engineOf = [&](int device) {
        return &zv::perSensorInstance<Engine, eSensorDev_Sub2>(
            device, [&](int unknown) { complaints.push_back(unknown); });
    };
    for (const int device : {1, 2, 4, 8}) {
        EXPECT_EQ(engineOf(device)->device, device);
    }
    for (const int device : {0, 3, 16}) {
        EXPECT_EQ(engineOf(device), engineOf(1));
    }
    EXPECT_THAT(complaints, ElementsAre(0, 3, 16));
}

} // namespace
