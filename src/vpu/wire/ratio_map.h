// Gain maps: the calibration's coarse grid of `gx` x `gy` ratios, interpolated to one 16-bit value
// per PD sample. A 16-bit grid holds ratio x `scale`; a float grid holds the ratios themselves.
#pragma once

#include "focus/gain.h"

#include <zorvane/export.h>

#include <cstdint>

namespace wire {

/// The maps that the processor reads are in Q14.
inline constexpr int kGainBits = focus::kSparseGainBits;
inline constexpr uint16_t kUnityGain = 1 << kGainBits;

} // namespace wire

/// `W` x `H` values of ratio x `scale`; a grid value lies at the far corner of its cell.
ZORVANE_API void GenPDRatioFullMap(int gx, int gy, int scale, unsigned short* grid, int W, int H,
                                   unsigned short* out);
ZORVANE_API void GenPDRatioFullMap(int gx, int gy, int scale, float* grid, int W, int H,
                                   unsigned short* out);

/// `W` x `H` values in Q14; a grid value lies at the centre of its cell.
ZORVANE_API void GenDualPDRatioFullMap(int gx, int gy, float* grid, int W, int H,
                                       unsigned short* out);

/// Q14 values for the `nPos` (x, y) of `pos` in every block of a sparse sensor. The map is
/// (pitchX / densX) x blocksX wide and (pitchY / densY) x blocksY high; positions that fall outside
/// it are left out. Lengths are in raw pixels.
ZORVANE_API void GenPDRatioFullMapV2(int gx, int gy, int scale, unsigned short* grid, int pitchX,
                                     int pitchY, int offX, int offY, int densX, int densY,
                                     int blocksX, int blocksY, int cropX, int cropY, int fullW,
                                     int fullH, unsigned short* pos, int nPos, unsigned short* out);

/// The same with the offsets that size the grid's cells given apart. `scale` is not read.
ZORVANE_API void GenPDRatioFullMapV2(int gx, int gy, int scale, float* grid, int pitchX, int pitchY,
                                     int offX, int offY, int sizeOffX, int sizeOffY, int densX,
                                     int densY, int blocksX, int blocksY, int cropX, int cropY,
                                     int fullW, int fullH, unsigned short* pos, int nPos,
                                     unsigned short* out);
