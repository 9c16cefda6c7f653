// Debug dumps of what the models are given and what they return.
#pragma once

#include "ai/batch.h"
#include "ai/readings.h"

namespace ai {

/// Both planes of the PD source, which lie one after the other.
void dumpSource(int frame, bool topBottom, const uint16_t* planes, const Geometry& geometry);

/// A region's input as the extraction made it.
void dumpPreparedInput(int frame, Region region, const NS3A::ImgBuf& input);

/// The input and output of every region that is read on this frame. A positive "dump.pause"
/// property holds these dumps back; setting it to 0 then lets that many frames through.
void dumpInference(const Batch& batch, const Readings& readings);

} // namespace ai
