// Fits a region of two PD phases into a model's input tensor.
//
// Rows are binned, by a power of two or to the exact height. Columns are widened by 1, 2 or 4, or
// resampled to the exact width. What the region then leaves uncovered is padded.
//
// A source has `w` x `h` 16-bit samples per phase, in rows `src_w` samples apart; a null `ptrR`
// means that plane B follows plane A. A destination has `dst_w` x `dst_h` pixels without gaps.
// Channels 2 and 3 of a pixel are set to 0 or left alone, so the owner clears them once.
#pragma once

#include "ai/kernels/placement.h"

#include <zorvane/export.h>

#include <cstdint>
#include <memory>

template <class Sample>
class BilinearLookUpTable4SIMD;

namespace AIAFUtils {

/// T is uint8_t (10-bit samples become 8-bit), or float or _Float16 (they become -1 to 1).
///
/// @param off_x         where the content starts in the destination; like `off_y` always 0
/// @param scale_x       source samples per destination pixel; `scale_y` likewise for rows
/// @param vd_bit        bit depth of the samples after truncation; not used for uint8_t
/// @param truncated_bit low bits dropped from every sample; must be 0 for uint8_t
template <class T>
ZORVANE_API bool DownscalePow2(int w, int h, int src_w, unsigned placement, void* ptrL, void* ptrR,
                               int dst_w, int dst_h, DataPlacement flag, T* va, T* unused,
                               int& off_x, int& off_y, float& scale_x, float& scale_y,
                               BorderType border_type, unsigned vd_bit, unsigned truncated_bit);

} // namespace AIAFUtils

/// The exponent with which a source of `ratio` times the destination's size just fits into it.
ZORVANE_API int GetPow2Exponent(float ratio);

/// The floating-point kernel behind DownscalePow2, for planar sources. `kx` is 0, -1 or -2, or
/// kExactSize with a `table` from `w` to `dst_w`; `ky` is at least 0, or kExactSize. The right edge
/// is padded by repeating and the bottom by mirroring. False for a source shorter than one bin.
template <class T>
ZORVANE_API bool DownscalePow2_fp(int kx, int ky, int w, int h, int src_w,
                                  AIAFUtils::DataPlacement placement, uint16_t* ptrL,
                                  uint16_t* ptrR, int dst_w, int dst_h,
                                  AIAFUtils::DataPlacement flag, T* va, T* unused,
                                  std::shared_ptr<BilinearLookUpTable4SIMD<uint16_t>> table,
                                  unsigned vd_bit, unsigned truncated_bit);
