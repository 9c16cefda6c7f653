// What all sparse engines share: their log, their profiler, and the settings that initAfAssist
// reads from the system properties.
#pragma once

#include "common/log.h"
#include "common/profiler.h"
#include "common/relaxed.h"
#include "focus/offset_map.h"

#include <zorvane/export.h>

/// 0: off; above 0: debug lines; above 1: more of them; below 0: the profiler's table too.
extern "C" ZORVANE_API zv::Relaxed<int32_t> PD_LOG_ENABLE;

/// Writes a debug line for the multi-depth analysis.
[[gnu::format(printf, 1, 2)]] ZORVANE_API int AfAssistLogPrint(const char* format, ...);

namespace sparse {

inline constexpr zv::Log kLog{"AfAssist", &PD_LOG_ENABLE};

extern zv::Relaxed<int32_t> gPdOffsetCompMode;
extern focus::OffsetOverrides gPdOffset;
extern zv::Relaxed<int32_t> gPdSumEnable;      ///< legacy path: sum rows before stretching them
extern zv::Relaxed<int32_t> gPdSystraceEnable; ///< 1: trace every window

inline bool tracesWindows()
{
    return gPdSystraceEnable == 1;
}

/// Reads all of the above, and the dump mode.
void readSettings();

/// The engine's table, which records at every log level.
zv::TimeProfiler* profiler();

/// Lists the table while the log level is negative.
void printProfile(bool reset);

} // namespace sparse
