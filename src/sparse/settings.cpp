/*
 * Holds the sparse engines' shared settings and fills them from the system properties.
 * readSettings fetches them all in one go, and the logging and profiling code then reads the
 * stored values. Until it has run, the initial values below apply, which equal the defaults used
 * for absent properties.
 */
#include "sparse/settings.h"

#include "common/instances.h"
#include "common/properties.h"
#include "sparse/debug_ring.h"

#include <cstdarg>

constinit zv::Relaxed<int32_t> PD_LOG_ENABLE;

int AfAssistLogPrint(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = __android_log_vprint(ANDROID_LOG_DEBUG, sparse::kLog.tag, format, arguments);
    va_end(arguments);
    return result;
}

namespace sparse {
namespace {

// The lens sweep wins when both properties are set.
DumpMode requestedDumpMode()
{
    if (zv::intProperty("vendor.scan.pd.enable", 0) > 0) {
        return kLensSweep;
    }
    return zv::intProperty("vendor.debug2.pd.enable", 0) > 0 ? kFreeRun : kNoDump;
}

} // namespace

constinit zv::Relaxed<int32_t> gPdOffsetCompMode{1};
constinit focus::OffsetOverrides gPdOffset;
constinit zv::Relaxed<int32_t> gPdSumEnable{1};
constinit zv::Relaxed<int32_t> gPdSystraceEnable;

void readSettings()
{
    gPdDumpMode = requestedDumpMode();
    PD_LOG_ENABLE = zv::intProperty("vendor.debug.pd.enable", 0);
    gPdOffsetCompMode = zv::intProperty("vendor.pd.offset.comp", 1);
    gPdOffset = focus::OffsetOverrides::fromProperties();
    gPdSumEnable = zv::intProperty("vendor.sum.pd.enable", 1);
    gPdSystraceEnable = zv::intProperty("vendor.debug.pdsystrace", 0);
}

zv::TimeProfiler* profiler()
{
    // Created on first use and never destroyed, so code that runs during process exit can still
    // use it.
    static const zv::NeverDestroyed<zv::TimeProfiler> instance(kLog.tag);
    return instance.get();
}

void printProfile(bool reset)
{
    if (kLog.level() < 0) {
        profiler()->timeProfPrint(reset);
    }
}

} // namespace sparse
