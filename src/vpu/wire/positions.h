// The PD pixel pattern of a sparse sensor, as the processor needs it.
//
// A position list holds the (x, y) of one pitch's pixels, row by row: `nx` pixels in each of `ny`
// rows, in raw pixels. The templates exist for int, short and unsigned short.
#pragma once

#include <zorvane/export.h>

/// Sorts both lists into the order of the pitch's cells. False when a pixel lies before the offset
/// or two share a cell.
template <class T>
ZORVANE_API bool CheckPDPos(T* L, T* R, int nx, int ny, int offX, int offY, int densX, int densY,
                            int maxN);

/// -1: unusable. 0: all pixels are 4, 8 or 16 apart, so the processor's fixed upsampling serves.
/// 1: usable with upsampling tables.
template <class T>
ZORVANE_API int CheckPDFixUpsampleSupport(T* L, T* R, int nx, int ny, int offX, int offY,
                                          int pitchX, int total);

/// How many times the pattern halves into copies that differ only by a shift in y.
ZORVANE_API int CheckRepeatedPitchPosY(unsigned short* pos, int nx, int ny);

/// Mirrors and flips `h` rows of `w` values in place.
ZORVANE_API void RotateData(bool mirror, bool flip, unsigned short* data, int w, int h);

/// The list of the mirrored and flipped pitch, in place.
ZORVANE_API void RotatePitchPos(bool mirror, bool flip, short* pos, int nx, int ny, int pitchX,
                                short pitchY);
