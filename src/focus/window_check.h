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

/// The PD samples of a block, as its engine cuts it: the fewest of any direction.
struct SampleCount {
    int columns;
    int rows;
};

/// True for a block that holds PD samples; else logs that `operation` cannot measure it. A crop,
/// a least block or a window narrower than one pitch can leave a block without a PD row or
/// column, however many pixels it spans.
inline bool holdsSamples(const PD_AREA_T& block, SampleCount samples, const char* operation,
                         const zv::Log& log)
{
    if (samples.columns >= 1 && samples.rows >= 1) {
        return true;
    }
    LOGE_IN(log, operation, "PD block x:%d, y:%d, w:%d, h:%d holds no PD sample", block.i4X,
            block.i4Y, block.i4W, block.i4H);
    return false;
}

/// The line of a frame that is handled after a configuration call, which came after its
/// extraction.
inline void logStaleFrame(uint32_t frame, const char* operation, const zv::Log& log)
{
    LOGE_IN(log, operation, "[%s] #%u was extracted before the configuration changed", operation,
            frame);
}

/// False for a window whose planes were extracted before the configuration changed, for another
/// window than the one that sized them, or that the ledger does not know: it gets the result of a
/// window that was not measured, and its planes stay with the caller. `window` is the area of the
/// record by which handling reads the planes.
inline bool isCurrent(const AF_ASSIST_INPUT_T& in, const PD_AREA_T& window, AF_ASSIST_OUTPUT_T& out,
                      const PlaneLedger& planes, const zv::Log& log)
{
    switch (planes.verdictOn(in.sExtract, window)) {
    case PlaneLedger::Verdict::Current:
        return true;
    case PlaneLedger::Verdict::Stale:
        logStaleFrame(in.u4FrameNum, "handleAFS", log);
        break;
    case PlaneLedger::Verdict::Unknown:
        LOGE_IN(log, "handleAFS",
                "[handleAFS] #%u holds planes that the engine did not cut, or has forgotten: it "
                "knows those of its last %zu windows",
                in.u4FrameNum, PlaneLedger::kRoom);
        break;
    case PlaneLedger::Verdict::OtherWindow:
        LOGE_IN(log, "handleAFS",
                "[handleAFS] #%u PD Win w:%d, h:%d, t:%d is not the one that its planes were "
                "extracted for",
                in.u4FrameNum, window.i4W, window.i4H, window.i4Type);
        break;
    }
    out = zv::neutralOutput(in, eAF_ASSIST_TYPE_NONE);
    return false;
}

/// True when `frame`, handled on a road without planes, is the frame whose data that road staged
/// last, under the configuration in force; else logs why not. Any other frame would be computed
/// from that frame's data.
inline bool isStaged(const StagedFrame& staged, uint32_t frame, uint64_t configuration,
                     const char* operation, const zv::Log& log)
{
    switch (staged.verdictOn(frame, configuration)) {
    case StagedFrame::Verdict::Staged:
        return true;
    case StagedFrame::Verdict::Stale:
        logStaleFrame(frame, operation, log);
        return false;
    case StagedFrame::Verdict::StagedOver:
        LOGE_IN(log, operation, "[%s] #%u was staged over by #%u, extracted since", operation,
                frame, staged.frame());
        return false;
    case StagedFrame::Verdict::NotExtracted:
        if (staged.hasStaged(configuration)) {
            LOGE_IN(log, operation,
                    "[%s] #%u was not extracted since the configuration; #%u was extracted last",
                    operation, frame, staged.frame());
        } else {
            LOGE_IN(log, operation,
                    "[%s] #%u was not extracted since the configuration, nor was any frame",
                    operation, frame);
        }
        return false;
    case StagedFrame::Verdict::Forgotten:
        LOGE_IN(log, operation,
                "[%s] #%u is not among the last %zu frames extracted since the configuration; #%u "
                "was extracted last",
                operation, frame, StagedFrame::kRoom, staged.frame());
        return false;
    }
    return false;
}

} // namespace focus
