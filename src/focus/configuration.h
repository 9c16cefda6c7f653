// What both CPU engines ask of a configuration before they serve frames with it.
#pragma once

#include "common/log.h"
#include "common/records.h"

namespace focus {

/// The longest side of an image, in pixels; an area of two such sides still fits an int.
inline constexpr int kMaxImageSide = 32768;

/// Bounds included.
constexpr bool within(int64_t value, int64_t least, int64_t most)
{
    return least <= value && value <= most;
}

/// True when the layout's sizes and crop are those of an image; else logs an error.
bool describesImage(const PD_CONFIG_T& layout, const zv::Log& log);

/// Levels are tuned in 8 bits and samples are held in 16; any other depth logs an error.
bool isBitDepth(int bits, const zv::Log& log);

/// The whole of setPDOrientation but the storing; logs an error for an unknown value.
bool acceptsOrientation(ePDWIN_ORIENTATION_T orientation, const zv::Log& log);

/// True when both were accepted; else logs which one `operation` lacks.
bool isConfigured(bool calibration, bool layout, const char* operation, const zv::Log& log);

/// A call that brings calibration and tuning takes both whole, or nothing: the engine goes on
/// with what it accepted last, and refuses frames while it has accepted no calibration. This is
/// the one line that says so, after the lines of the faults. Returns kFailure.
int refuseConfiguration(bool calibrated, const char* operation, const zv::Log& log);

/// Bit 0 of the capability word: the CPU can serve frames, which takes an accepted calibration
/// and an accepted layout. The bits above need this one, and go with it.
void reportCpu(AF_ASSIST_CAPACITY_T& capacity, bool calibrated, bool layout);

} // namespace focus
