// What the library costs a camera process in memory while dumps are off.
#include "host/camera/camera.h"
#include "host/vpu/faults.h"
#include "sparse/debug_ring.h"
#include "tests/support/host_test.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using NS3A::IAfAssist;

constexpr char kInference[] = "QuorinRuntime_inference";
constexpr int kBlendingIso = 1600;

/// The 36 windows of the reference frame, with one for each model and one for multi-depth.
void aim(host::Camera& camera)
{
    camera.keys = {eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_DEFAULT, eAF_ASSIST_TYPE_AI};
    camera.iso = kBlendingIso;
    camera.windows = camera.sensor().windowGrid();
    camera.windows[0] = camera.sensor().window(host::centre(0.25F), eAF_ROI_TYPE_DETAIL);
    camera.windows[1] = camera.sensor().window(host::centre(0.15F), eAF_ROI_TYPE_FACE);
    camera.windows[2] = camera.sensor().window(host::centre(0.2F), eAF_ROI_TYPE_TOUCH);
    camera.windows[3] = camera.sensor().window(host::centre(0.5F), eAF_ROI_TYPE_MULTI_DEPTH);
}

/// Each frame takes the processor, the CPU and the AI; the last finds the processor busy.
void runOnAllRoads(host::Camera& camera, const host::Frame& frame)
{
    constexpr int kBusy = 3;
    const int runs = host::callCount(host::vpu::kRunReq);
    const int inferences = host::callCount(kInference);

    ASSERT_EQ(camera.configure(), 0);
    for (const int queued : {0, 0, kBusy}) {
        host::setQueueLength(host::Accelerator::Vision, queued);
        const host::Results results = camera.run(frame);
        for (const auto& [key, outputs] : results.outputs) {
            EXPECT_GT(outputs[0].i4Confidence, 0) << "key " << key;
        }
    }
    EXPECT_GT(host::callCount(host::vpu::kRunReq), runs);
    EXPECT_GT(host::callCount(kInference), inferences);
}

/// The pages of the debug ring that were ever read or written, but for those at its two ends, which
/// it shares with other data.
std::ptrdiff_t touchedRingPages()
{
    // Looked up, since the linker may answer a direct reference with a copy in this program.
    const auto ring = reinterpret_cast<uintptr_t>(dlsym(RTLD_DEFAULT, "gPdDbgData"));
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = ring / page + 1;
    std::vector<unsigned char> resident((ring + sizeof gPdDbgData) / page - first);
    EXPECT_EQ(
        mincore(reinterpret_cast<void*>(first * page), resident.size() * page, resident.data()), 0);
    return std::ranges::count_if(resident, [](unsigned char flags) { return (flags & 1) != 0; });
}

class Footprint : public HostTest {
protected:
    Footprint()
    {
        host::setProperty("vendor.debug.af.assist.ai.max_wait_ms", "600000");
        host::enableTrace(false);
    }
};

TEST_F(Footprint, TheDebugRingIsTouchedOnlyInADumpMode)
{
    const auto session = [](ePD_SENSOR_TYPE_T type, const host::SensorMode& mode) {
        host::Camera camera(*IAfAssist::createInstance(eSensorDev_Sub2, type), mode);
        aim(camera);
        runOnAllRoads(camera, camera.capture());
    };
    session(ePD_SENSOR_SPARSE, host::smallSparse());
    session(ePD_SENSOR_DUAL, host::smallDual());
    EXPECT_EQ(touchedRingPages(), 0);

    host::setProperty("vendor.scan.pd.enable", "1");
    session(ePD_SENSOR_SPARSE, host::smallSparse());
    EXPECT_GT(touchedRingPages(), 0);
}

#ifdef MEASURES_MEMORY

/// Resident memory, KiB.
struct Resident {
    long anonymous = 0; ///< heap, stacks and written data
    long libraries = 0; ///< code and constants of the library and its stand-ins
};

Resident resident()
{
    const std::string folder = std::filesystem::canonical(LIBRARY_FOLDER);
    Resident total;
    bool isOurs = false;
    std::ifstream maps("/proc/self/smaps");
    for (std::string line; std::getline(maps, line);) {
        std::string field;
        long size = 0;
        std::istringstream(line) >> field >> size;
        if (!field.ends_with(':')) {
            isOurs = line.find(folder) != std::string::npos;
        } else if (field == "Anonymous:" && !isOurs) {
            total.anonymous += size;
        } else if (field == "Rss:" && isOurs) {
            total.libraries += size;
        }
    }
    return total;
}

/// KiB. A device pins a buffer whole, whether or not the CPU touches it.
long ionMemory()
{
    std::map<ino_t, off_t> buffers;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat file{};
        if (std::filesystem::read_symlink(fd).string().starts_with("/memfd:ion") &&
            stat(fd.path().c_str(), &file) == 0) {
            buffers[file.st_ino] = file.st_size;
        }
    }
    long bytes = 0;
    for (const auto& [inode, size] : buffers) {
        bytes += size;
    }
    return bytes / 1024;
}

TEST_F(Footprint, AnEngineOfEachFamilyFitsTheBudget)
{
    constexpr long kBudgetKiB = 32'000'000 / 1024;

    // The frames are the camera's memory.
    const host::Shot shot{.iso = kBlendingIso};
    const host::Frame sparseFrame =
        host::makeSensor(host::SparseMode{})->capture(host::wall(500), shot);
    const host::Frame dualFrame =
        host::makeSensor(host::DualMode{})->capture(host::wall(500), shot);
    malloc_trim(0);
    const Resident before = resident();

    host::Camera sparse(*IAfAssist::createInstance(eSensorDev_Main, ePD_SENSOR_SPARSE),
                        host::SparseMode{});
    host::Camera dual(*IAfAssist::createInstance(eSensorDev_Main, ePD_SENSOR_DUAL),
                      host::DualMode{});
    aim(sparse);
    aim(dual);
    runOnAllRoads(sparse, sparseFrame);
    runOnAllRoads(dual, dualFrame);

    const Resident after = resident();
    const long heap = after.anonymous - before.anonymous;
    const long ion = ionMemory();
    const long total = heap + ion + after.libraries;
    std::printf("%ld KiB: heap and stacks %ld, ION %ld, libraries %ld\n", total, heap, ion,
                after.libraries);
    EXPECT_GT(std::min({heap, ion, after.libraries}), 0) << "a part has escaped the measurement";
    EXPECT_LE(total, kBudgetKiB);
}

#endif

} // namespace
