// The door of handleAFS, and of the AI's handling of a window.
#pragma once

#include "common/log.h"
#include "common/records.h"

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

} // namespace focus
