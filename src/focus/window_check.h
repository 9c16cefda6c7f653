// The door of handleAFS, and of the AI's handling of a window.
#pragma once

#include "common/log.h"
#include "common/records.h"
#include "focus/plane_ledger.h"

namespace focus {

/// True for a lens position that the actuator can take; else logs why not.
inline bool acceptsLens(int lens, const zv::Log& log)
{
    if (lens < 0 || lens > zv::kMaxDac) {
        LOGE_IN(log, "handleAFS", "[handleAFS] Current Lens pos. %d is out of range", lens);
        return false;
    }
    return true;
}

/// True for a window that can be computed; else logs why not.
inline bool acceptsWindow(const AF_ASSIST_INPUT_T& in, bool hasPlanes, const PD_CONFIG_T& layout,
                          const zv::Log& log)
{
    const PD_AREA_T& window = in.sExtract.sPDWin;
    if (!hasPlanes) {
        LOGE_IN(log, "handleAFS", "[handleAFS] Extracted PD is null");
        return false;
    }
    if (!zv::startsInside(window, layout)) {
        LOGE_IN(log, "handleAFS", "[handleAFS] PD Win x:%d, y:%d, w:%d, h:%d is wrong", window.i4X,
                window.i4Y, window.i4W, window.i4H);
        return false;
    }
    return acceptsLens(in.i4CurLensPos, log);
}

/// The line of a frame that is handled after a configuration call, which came after its
/// extraction.
inline void logStaleFrame(uint32_t frame, const char* operation, const zv::Log& log)
{
    LOGE_IN(log, operation, "[%s] #%u was extracted before the configuration changed", operation,
            frame);
}

/// False for a window whose planes were extracted before the configuration changed: it gets the
/// result of a window that was not measured, and its planes stay with the caller.
inline bool isCurrent(const AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out,
                      const PlaneLedger& planes, const zv::Log& log)
{
    if (planes.isCurrent(in.sExtract.pu2PDL)) {
        return true;
    }
    logStaleFrame(in.u4FrameNum, "handleAFS", log);
    out = zv::neutralOutput(in, eAF_ASSIST_TYPE_NONE);
    return false;
}

} // namespace focus
