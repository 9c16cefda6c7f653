// The two layouts in which the debug ring is written.
#pragma once

#include "sparse/debug_ring.h"

#include <cstdio>
#include <span>

namespace sparse {

/// A summary line per record, then their signals, in storage order. `oldest` has the number 0.
void writeFreeRun(FILE* stream, std::span<const PdDbgRecord> records, int oldest);

/// The frames that the first `count` records of the ring begin, as tables of their windows.
void writeLensSweep(FILE* stream, std::span<const PdDbgRecord, kPdDbgRecordCount> ring, int count);

} // namespace sparse
