// A ring of every window's intermediate values, written to a CSV file for tuning: as a whole when
// the camera closes (free run), or one sweep of the lens at a time. It is large, and stays
// untouched unless a dump mode is on.
#pragma once

#include "common/relaxed.h"
#include "focus/last_values.h"

#include <zorvane/export.h>

#include <cstdint>
#include <cstdio>
#include <functional>

struct PdDbgRecord {
    int32_t leftSignal[640];
    int32_t rightSignal[640];
    int32_t shifts[41];
    float scores[41];
    float pd;
    float corr;
    int32_t x, y, w, h; ///< the block
    int32_t gradients[40];
    int32_t curLens;
    int32_t target;
    int32_t gradVariation;
    int32_t gradMean;
    float drop;
    int32_t satCount;
    int32_t confidence;
};
static_assert(sizeof(PdDbgRecord) == 1415 * sizeof(int32_t));

inline constexpr int kPdDbgRecordCount = 14400;

extern "C" {
ZORVANE_API extern PdDbgRecord gPdDbgData[kPdDbgRecordCount];
ZORVANE_API extern zv::Relaxed<int32_t> gPdDbgDataCnt;      ///< index of the current record
ZORVANE_API extern zv::Relaxed<int32_t> gPdDbgFullSizeUsed; ///< 1: the free run has wrapped
ZORVANE_API extern zv::Relaxed<int32_t> gPdDbgSceneCnt;     ///< lens sweeps written
ZORVANE_API extern zv::Relaxed<int32_t> gPdDbgStartLog;     ///< 1 during a lens sweep, else -1
ZORVANE_API extern zv::Relaxed<int32_t> gPdDbgLastLensPos;
ZORVANE_API extern zv::Relaxed<int32_t> gPdDbgPitchX, gPdDbgDensityX; ///< of the last block
ZORVANE_API extern PdDbgExifSlot gPdDbgExifData[focus::kExifSlots];
ZORVANE_API extern zv::Relaxed<int32_t> gPdDbgExifDataCnt;
}

/// Writes the ring in the layout of the current dump mode; nothing without a stream or a mode.
ZORVANE_API void PdDbgWriteFile(FILE* stream);

/// The dump thread: writes the free run to a new file, and empties the ring.
ZORVANE_API void* PdDumpThreadFunc(void*);

namespace sparse {

enum DumpMode : int32_t { kNoDump = 0, kFreeRun = 1, kLensSweep = 2 };
extern zv::Relaxed<int32_t> gPdDumpMode;

/// Lets `write` fill the current record, under the ring's lock.
void editRecord(const std::function<void(PdDbgRecord&)>& write);

/// The same, but only while a dump mode is on.
template <class Write>
void record(const Write& write)
{
    if (gPdDumpMode != kNoDump) {
        editRecord(write);
    }
}

/// Moves on to the next window's record. True when that ended a lens sweep and wrote its file.
bool finishRecord(int curLens);

/// Hands the ring to the dump thread. New records wait until its file is written, and so does the
/// unloading of the library.
void startFreeRunDump();

inline PdDbgExifSlot& lastValues()
{
    return focus::currentSlot(gPdDbgExifData, gPdDbgExifDataCnt);
}

} // namespace sparse
