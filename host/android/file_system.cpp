// The device's file system: a folder that stands for "/", and the kernel's queue counters.
//
// Without ZORVANE_ROOT each process makes a root of its own when it first needs one, and removes it
// at exit unless something was written there.
#include "common/instances.h"
#include "host/android/stand_ins.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr std::array kFolders{"data/vendor/pd", "data/vendor/pdo", "sdcard/pd",
                              "sys/devices/platform/xeusys/queue"};

/// In the order of Accelerator.
constexpr std::array<std::string_view, 2> kCounterPaths{
    "/sys/devices/platform/xeusys/queue/dsp_task_num",
    "/sys/devices/platform/xeusys/queue/dla_task_num"};

struct FileSystem {
    const char* const chosenRoot = std::getenv("ZORVANE_ROOT");
    std::mutex mutex;
    fs::path root;   ///< empty until it is needed
    pid_t owner = 0; ///< the process that made a temporary root, and not a fork of it
    std::array<std::optional<int>, kCounterPaths.size()> queues;

    bool rootIsChosen() const { return chosenRoot && *chosenRoot; }
    bool ownsRoot() const { return owner == getpid(); }
};

FileSystem& state()
{
    static zv::NeverDestroyed<FileSystem> files;
    return *files;
}

fs::path makeTemporaryRoot()
{
    std::error_code error;
    const fs::path parent = fs::temp_directory_path(error);
    std::string name = (error ? "/tmp" : parent) / "zorvane-XXXXXX";
    if (!mkdtemp(name.data())) {
        std::perror("zorvane: no folder for the device's files");
    }
    return name;
}

/// A root that cannot be written shows later, as files that fail to open.
void makeFolders(const fs::path& root)
{
    for (const char* folder : kFolders) {
        std::error_code ignored;
        fs::create_directories(root / folder, ignored);
    }
}

fs::path root()
{
    FileSystem& files = state();
    const std::lock_guard lock(files.mutex);
    if (files.root.empty()) {
        std::error_code ignored;
        files.root =
            files.rootIsChosen() ? fs::absolute(files.chosenRoot, ignored) : makeTemporaryRoot();
        files.owner = files.rootIsChosen() ? 0 : getpid();
        makeFolders(files.root);
    }
    return files.root;
}

bool holdsFiles(const fs::path& folder)
{
    std::error_code ignored;
    return std::ranges::any_of(fs::recursive_directory_iterator(folder, ignored),
                               [&](const auto& entry) { return !entry.is_directory(ignored); });
}

/// Runs after the static destructors of the program and of the library, which may still dump.
[[gnu::destructor]] void removeUnusedRoot()
{
    FileSystem& files = state();
    const std::lock_guard lock(files.mutex);
    if (!files.ownsRoot()) {
        return;
    }
    if (holdsFiles(files.root)) {
        std::fprintf(stderr, "zorvane: the device's files are in %s\n", files.root.c_str());
        return;
    }
    std::error_code ignored;
    fs::remove_all(files.root, ignored);
}

} // namespace

fs::path hostPath(std::string_view devicePath)
{
    // Normalised from "/" first, so that no ".." climbs out of the root.
    return root() / (fs::path("/") / devicePath).lexically_normal().relative_path();
}

void setQueueLength(Accelerator accelerator, int tasks)
{
    const std::lock_guard lock(state().mutex);
    state().queues[static_cast<size_t>(accelerator)] = tasks;
}

std::optional<int> counterValue(std::string_view devicePath)
{
    const auto* counter = std::ranges::find(kCounterPaths, devicePath);
    if (counter == kCounterPaths.end()) {
        return std::nullopt;
    }
    {
        FileSystem& files = state();
        const std::lock_guard lock(files.mutex);
        if (const auto tasks = files.queues[counter - kCounterPaths.begin()]) {
            return tasks;
        }
        if (files.root.empty() && !files.rootIsChosen()) {
            return 0;
        }
    }
    std::error_code ignored;
    return fs::exists(hostPath(devicePath), ignored) ? std::nullopt : std::optional(0);
}

void resetFiles()
{
    FileSystem& files = state();
    const std::lock_guard lock(files.mutex);
    files.queues = {};
    if (!files.ownsRoot()) {
        return;
    }
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(files.root, ignored)) {
        fs::remove_all(entry, ignored);
    }
    makeFolders(files.root);
}

} // namespace host
