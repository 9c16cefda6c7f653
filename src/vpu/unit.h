// What all offloading engines of one sensor family share: log, profiler and debug dumps.
#pragma once

#include "common/log.h"
#include "common/profiler.h"
#include "common/properties.h"
#include "focus/grids.h"

#include <atomic>
#include <string>

#define VPU_PROPERTY(name) "vendor.debug.pd.vpu." name

namespace vpu {

/// An absent property leaves `value` as it is.
template <class T>
void readProperty(const char* key, T& value)
{
    if (const std::optional<int> number = zv::intProperty(key)) {
        value = static_cast<T>(*number);
    }
}

/// A section of the profiler's table.
struct Step {
    const char* name;
    int id;
};

inline constexpr Step kExtractAllOnCpu{"extractAllAFS(CPU)", 0};
inline constexpr Step kExtractOnCpu{"extractAFS(CPU)", 1};
inline constexpr Step kHandleAllOnCpu{"handleAllAFS(CPU)", 2};
inline constexpr Step kHandleOnCpu{"handleAFS(CPU)", 3};
inline constexpr Step kExtractAllOffloaded{"extractAllAFS(VPU)", 6};
inline constexpr Step kHandleAllOffloaded{"handleAllAFS(VPU)", 7};
inline constexpr Step kDescribe{"PreparePDInfo", 8};
inline constexpr Step kFlush{"sync_flush", 15};
inline constexpr Step kReadQueue{"getQueueLen", 20};
inline constexpr Step kRun{"runReq", 21};
inline constexpr Step kInvalidate{"invalid_res", 24};
inline constexpr Step kWait{"waitReq", 26};
inline constexpr Step kPostProcess{"post-processing", 28};
inline constexpr Step kFrames{"frames", 36};
inline constexpr Step kPreprocess{"preprocExtract", 40};
inline constexpr Step kRunUnpacking{"runReq", 54};
inline constexpr Step kWaitForUnpacking{"waitReq", 56};
inline constexpr Step kUnpackingResult{"getResult", 58};

/// Safe from any thread.
class Unit {
public:
    explicit Unit(const char* tag) : log{tag, &gVpuLogLevel}, m_profiler(tag) {}

    void readSettings();

    zv::ProfiledSection section(Step step) { return {&m_profiler, step.name, step.id}; }

    template <class Work>
    decltype(auto) profiled(Step step, Work work)
    {
        const zv::ProfiledSection timed = section(step);
        return work();
    }

    /// Times the span from one frame's end to the next.
    void endFrame();
    void printProfile(bool reset) { m_profiler.timeProfPrint(reset); }

    bool dumps() const { return gVpuDumpCount != 0; }
    void dump(const std::string& path, const void* data, size_t bytes) const;
    void dumpRatios(const std::string& path, const focus::RatioGrid& grid) const;

    /// The lens position that a tuning tool has asked for, 0 for none; nothing while the dumps of
    /// frames are off or paused.
    std::optional<int> dumpTarget() const;

    zv::Relaxed<int32_t> gVpuLogLevel;  ///< from 1: debug lines; from 2: more, and the profile
    zv::Relaxed<int32_t> gVpuDumpCount; ///< not 0: dumps; sparse: frames per lens position
    std::atomic_flag gWarnOnceExtractAFS;
    std::atomic_flag gWarnOnceHandleAFS;
    const zv::Log log;

private:
    zv::TimeProfiler m_profiler;
};

} // namespace vpu
