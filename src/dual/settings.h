// What all dual engines share: their log, their profiler, their last values, and the settings that
// initAfAssist reads from the system properties.
#pragma once

#include "common/log.h"
#include "common/profiler.h"
#include "common/relaxed.h"
#include "focus/last_values.h"
#include "focus/offset_map.h"

#include <zorvane/export.h>

extern "C" {
/// The direction that the single-direction offset modes use: 1 top/bottom, else left/right.
ZORVANE_API extern zv::Relaxed<int32_t> PD_OFFSET_TYPE;
ZORVANE_API extern PdDbgExifSlot gDPdDbgExifData[focus::kExifSlots];
ZORVANE_API extern zv::Relaxed<int32_t> gDPdDbgExifDataCnt;
}

/// Writes a debug line for the multi-depth analysis.
[[gnu::format(printf, 1, 2)]] ZORVANE_API int DualAfAssistLogPrint(const char* format, ...);

namespace dual {

extern zv::Relaxed<int32_t> gDualPdLogEnable;      ///< not 0: debug lines; from 2: more of them
extern zv::Relaxed<int32_t> gDualPdCaliDumpEnable; ///< dump the calibration and extracted samples
extern zv::Relaxed<int32_t> gDualPdDumpEnable;     ///< dump every preprocessed frame
extern zv::Relaxed<int32_t> gDualPdSystraceEnable; ///< 1: trace every window
extern zv::Relaxed<int32_t> gDualPdOffsetCompMode;
extern focus::OffsetOverrides gDualPdOffset;

/// Numbers the dumps of extracted samples.
inline zv::Relaxed<int32_t> gDualPdDumpStep;

inline constexpr zv::Log kLog{"DualAfAssist", &gDualPdLogEnable};

inline bool tracesWindows()
{
    return gDualPdSystraceEnable == 1;
}

/// Reads all of the above.
void readSettings();

/// The engine's table, which records at every log level.
zv::TimeProfiler* profiler();

inline PdDbgExifSlot& lastValues()
{
    return focus::currentSlot(gDPdDbgExifData, gDPdDbgExifDataCnt);
}

} // namespace dual
