/*
 * Holds the dual engines' process-wide switches and debug records, and fills the switches from
 * system properties in one pass. Until readSettings has run, the switches are zero except the
 * offset compensation mode, which starts at its property's default of 1.
 */
#include "dual/settings.h"

#include "common/instances.h"
#include "common/properties.h"

#include <cstdarg>

constinit zv::Relaxed<int32_t> PD_OFFSET_TYPE;
constinit PdDbgExifSlot gDPdDbgExifData[focus::kExifSlots];
constinit zv::Relaxed<int32_t> gDPdDbgExifDataCnt;

// Goes straight to the system log at debug priority, without consulting gDualPdLogEnable.
int DualAfAssistLogPrint(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = __android_log_vprint(ANDROID_LOG_DEBUG, dual::kLog.tag, format, arguments);
    va_end(arguments);
    return result;
}

namespace dual {

constinit zv::Relaxed<int32_t> gDualPdLogEnable;
constinit zv::Relaxed<int32_t> gDualPdCaliDumpEnable;
constinit zv::Relaxed<int32_t> gDualPdDumpEnable;
constinit zv::Relaxed<int32_t> gDualPdSystraceEnable;
constinit zv::Relaxed<int32_t> gDualPdOffsetCompMode{1};
constinit focus::OffsetOverrides gDualPdOffset;

void readSettings()
{
    gDualPdLogEnable = zv::intProperty("vendor.debug.pd.enable", 0);
    gDualPdCaliDumpEnable = zv::intProperty("vendor.cali_dump.pd.enable", 0);
    // The current value serves as the default here, unlike the other switches, which fall back to
    // a constant.
    gDualPdDumpEnable = zv::intProperty("vendor.debug.pd.dump.enable", gDualPdDumpEnable);
    gDualPdOffsetCompMode = zv::intProperty("vendor.pd.offset.comp", 1);
    gDualPdOffset = focus::OffsetOverrides::fromProperties();
    PD_OFFSET_TYPE = zv::intProperty("vendor.pd.offset.type", 0);
    gDualPdSystraceEnable = zv::intProperty("vendor.debug.pdsystrace", 0);
}

zv::TimeProfiler* profiler()
{
    // Built on the first call, which C++ makes thread-safe for a local static.
    static const zv::NeverDestroyed<zv::TimeProfiler> instance(kLog.tag);
    return instance.get();
}

} // namespace dual
