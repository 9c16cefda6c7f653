/*
 * Checks the ring of debug records and the CSV files written from it. A test picks a dump mode
 * through a property, adds records with window() or real frames, and reads the file back as lines.
 * A free run is written after destroyInstance, a lens sweep when the lens comes back to zero. The
 * ring, its counters and the dump mode are globals shared by the engines, so the fixture resets
 * them after each test.
 */
#include "sparse/debug_ring.h"
#include "tests/config/fixture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using testing::ElementsAre;
using testing::StartsWith;

class DebugRing : public Sparse {
protected:
    ~DebugRing() override
    {
        sparse::gPdDumpMode = sparse::kNoDump;
        gPdDbgDataCnt = gPdDbgFullSizeUsed = 0;
    }

    void start(const char* property)
    {
        // Old files go first, so that dumps().at(0) is the file of this test.
        for (const std::filesystem::path& file : dumps()) {
            std::filesystem::remove(file);
        }
        host::setProperty(property, "1");
        ASSERT_EQ(init(), 0);
    }

    // Adds one record with a known right signal and returns whether it completed a lens sweep.
    static bool window(int lens, int width = 2)
    {
        sparse::record([&](PdDbgRecord& record) {
            record = {};
            record.w = width;
            record.curLens = lens;
            record.rightSignal[0] = 7;
        });
        return sparse::finishRecord(lens);
    }

    static std::vector<std::filesystem::path> dumps()
    {
        std::vector<std::filesystem::path> files;
        std::error_code missing;
        // With the error code, a missing directory gives an empty list instead of an exception.
        for (const auto& entry :
             std::filesystem::directory_iterator(host::hostPath("/sdcard"), missing)) {
            if (entry.path().extension() == ".csv") {
                files.push_back(entry.path());
            }
        }
        std::ranges::sort(files);
        return files;
    }

    static Lines firstDump()
    {
        Lines lines;
        std::ifstream file(dumps().at(0));
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(DebugRing, StaysUntouchedWithDumpsOff)
{
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Rounds the address of record 5000 down to its page. With the count at 5000 the next record
    // would land there, and any access to the three locked pages kills the test.
    const uintptr_t middle = reinterpret_cast<uintptr_t>(&gPdDbgData[5000]) / page * page;
    gPdDbgDataCnt = 5000;
    ASSERT_EQ(mprotect(reinterpret_cast<void*>(middle), 3 * page, PROT_NONE), 0);
    configure();
    expectFrameWorks();
    engine.destroyInstance();
    mprotect(reinterpret_cast<void*>(middle), 3 * page, PROT_READ | PROT_WRITE);
    EXPECT_EQ(gPdDbgDataCnt, 5000);
}

TEST_F(DebugRing, FreeRunIsWrittenWholeBeforeNewRecordsAndSurvivesASecondClose)
{
    start("vendor.debug2.pd.enable");
    gPdDbgPitchX = 16;
    gPdDbgDensityX = 8;
    window(10);
    window(11, 100'000);
    engine.destroyInstance();
    engine.destroyInstance();
    // The new record must wait for the pending dump and then start an empty ring, hence a count of
    // 1.
    window(12);
    EXPECT_EQ(gPdDbgDataCnt, 1);

    EXPECT_THAT(dumps().at(0).filename().string(), StartsWith("pd_free_run_dump_2"));
    const Lines lines = firstDump();
    ASSERT_EQ(lines.size(), 1U + 2 + 2 * 7);
    EXPECT_EQ(lines[1], "ROI,0,0,2,0,0,10, 0.000000,0,0.000000,0.000000,0,0,0,0");
    EXPECT_EQ(lines[5], "ROI,0,0,2,0,R signal,7,0,");
    EXPECT_EQ(lines[9], "ROI,0,0,2,0,gradient signal,");
    // The second record claims a width of 100,000, but its right signal is cut to 640 samples and
    // its gradient to 40. The 6 are the commas before the first sample.
    EXPECT_EQ(std::ranges::count(lines[12], ','), 6 + 640);
    EXPECT_EQ(std::ranges::count(lines[16], ','), 6 + 40);
}

TEST_F(DebugRing, WrappedFreeRunCountsFromItsOldestRecord)
{
    start("vendor.debug2.pd.enable");
    // The first record takes the last slot, 14399, and the second wraps to slot 0. Slot 1 is then
    // the oldest and counts as 0, so slot 14399 is printed as 14398 and slot 0 as 14399.
    gPdDbgDataCnt = kPdDbgRecordCount - 1;
    window(1);
    window(2);
    engine.destroyInstance();
    window(3);
    const Lines lines = firstDump();
    EXPECT_THAT(lines.at(1), StartsWith("ROI,0,0,2,0,14399,2,"));
    EXPECT_THAT(lines.at(kPdDbgRecordCount), StartsWith("ROI,0,0,2,0,14398,1,"));
}

TEST_F(DebugRing, ExitWaitsForTheDumpThread)
{
    constexpr int kRecords = 2000;
    start("vendor.debug2.pd.enable");
    gPdDbgDataCnt = kRecords;
    // The child process exits right after the close, and its file must still be complete: a
    // header, then one summary and seven signal lines for each record.
    EXPECT_EXIT((engine.destroyInstance(), std::exit(0)), testing::ExitedWithCode(0), "");
    EXPECT_EQ(firstDump().size(), 1U + 8 * kRecords);
}

TEST_F(DebugRing, LensSweepIsWrittenWhenTheLensReachesZero)
{
    start("vendor.scan.pd.enable");
    // A lens at zero before any sweep has nothing to write.
    EXPECT_FALSE(window(0));
    EXPECT_FALSE(window(1023));
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(window(900 - i));
    }
    EXPECT_TRUE(window(0));
    EXPECT_FALSE(window(0));

    EXPECT_THAT(dumps().at(0).filename().string(), StartsWith("pd_dump_000_2"));
    const Lines lines = firstDump();
    ASSERT_EQ(lines.size(), 48U + 2 * (2 + 8 * 6) + 2 * (2 + 48 * 5));
    // 48 windows make up one frame: lens positions 900 to 853 fill frame 0, and 852 opens frame 1.
    EXPECT_THAT(std::span(lines).subspan(98, 2), ElementsAre("lens pos.,852", "frame no,1"));
    EXPECT_THAT(std::span(lines).subspan(148, 4),
                ElementsAre("lpos.,900", "fno,0", "win no,0,0R signal,7,0,", "L signal,0,0,"));
}

TEST_F(DebugRing, TwoSensorsRecordAndCloseSideBySide)
{
    start("vendor.debug2.pd.enable");
    const auto drive = [&](ext_ESensorDev_T device) {
        NS3A::AfAssist own(device);
        host::Camera ownCamera(own, mode);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(ownCamera.configure(), 0);
            ASSERT_EQ(ownCamera.shoot().status, 0);
            own.destroyInstance();
        }
    };
    {
        const std::jthread other(drive, eSensorDev_Sub);
        drive(eSensorDev_Main2);
    }
    window(1);
    // Both engines have closed, so the record just added is the first of an empty ring.
    EXPECT_EQ(gPdDbgDataCnt, 1);
}

} // namespace
