// The steps on a batch's records that need no engine.
#pragma once

#include "focus/plane_ledger.h"
#include "vpu/offload.h"

namespace vpu {

/// The keys that go to the processor, in the order of preference.
inline constexpr std::array kOffloadKeys{eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_PD_ALT};

/// Whether a window has the first `count` of its planes.
bool hasPlanes(const PD_EXTRACT_DATA_T& data, int count);

/// Nulls them, whatever they hold.
void forgetPlanes(PD_EXTRACT_DATA_T& data, int count);

/// Also clears the multi-depth report, which belonged to outputs that are gone.
void fillNeutral(const Batch& batch, eAF_ASSIST_TYPE_T producer = eAF_ASSIST_TYPE_PD);

/// The line of a window that the CPU has computed; `road` tells on which occasion.
void logCpuWindow(const zv::Log& log, const char* road, const Batch& batch, int index);

} // namespace vpu
