/*
 * Reads the log and dump switches from system properties, times frames and writes debug files for
 * the engines that share a unit; the dump switch then gates dumpTarget, while dump itself writes
 * whenever it is called.
 */
#include "vpu/unit.h"

#include "common/files.h"

namespace vpu {

void Unit::readSettings()
{
    readProperty(VPU_PROPERTY("log.enable"), gVpuLogLevel);
    readProperty(VPU_PROPERTY("dump.enable"), gVpuDumpCount);
}

void Unit::endFrame()
{
    // The section opened at the previous frame's end is closed before the next one opens under the
    // same id.
    m_profiler.timeProfEnd(kFrames.name, kFrames.id);
    m_profiler.timeProfBegin(kFrames.name, kFrames.id);
    if (log.level() >= 2) {
        printProfile(false);
    }
}

void Unit::dump(const std::string& path, const void* data, size_t bytes) const
{
    const zv::File file = zv::openFile(path, "wb");
    LOGD(log, "DUMP fp %p %s", static_cast<void*>(file.get()), path.c_str());
    // Null data still leaves an empty file behind.
    if (file && data) {
        std::fwrite(data, 1, bytes, file.get());
    }
}

void Unit::dumpRatios(const std::string& path, const focus::RatioGrid& grid) const
{
    constexpr size_t kDumpedRatios = 80; // whatever the grid's size
    dump(path, grid.ratios.data(), kDumpedRatios * sizeof(float));
}

std::optional<int> Unit::dumpTarget() const
{
    if (!dumps()) {
        return std::nullopt;
    }
    if (const int pause = zv::intProperty(VPU_PROPERTY("dump.pause"), 0); pause != 0) {
        LOGD(log, "DUMP isPause %d", pause);
        return std::nullopt;
    }
    return zv::intProperty("vendor.debug.af_motor.position", 0);
}

} // namespace vpu
