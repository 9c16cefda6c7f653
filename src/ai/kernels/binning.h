// Integer kernels that bin the two PD phases by fixed factors, with rounded means.
//
// They compute the output rows from `row0` up to `rowEnd` (negative: all), each at its own place in
// the destination. A row is cut at the destination's width, or padded with its last pixel; rows
// that the source cannot fill repeat the last one that it can. A source smaller than one bin leaves
// the destination as it is. Null for `ptrR` or `dst2` means that the second plane follows the
// first.
#pragma once

#include "ai/kernels/placement.h"

#include <zorvane/export.h>

#include <cstdint>

namespace AIAFUtils {

/// Bins 2^K rows (K is 0 to 4) of 10-bit samples into 8-bit pixels of C (2 or 4) channels.
/// Here `va` points at row `row0`, not at row 0, and a source smaller than one bin gives false.
template <int K, int C>
ZORVANE_API bool DownscalePow2_1xX(int w, int h, int src_w, DataPlacement placement, uint16_t* ptrL,
                                   uint16_t* ptrR, int dst_w, int dst_h, DataPlacement flag,
                                   uint8_t* va, uint8_t* unused, int row0, int rowEnd);

/// Bins two rows of 10-bit samples into 8-bit pairs.
ZORVANE_API bool DownscalePow2_1x2(int w, int h, int src_w, DataPlacement placement, uint16_t* ptrL,
                                   uint16_t* ptrR, int dst_w, int dst_h, DataPlacement flag,
                                   uint8_t* dst, uint8_t* unused, int row0, int rowEnd);

/// Bins 2 x 2 samples into 16-bit pairs or, from a planar source, into two planes.
ZORVANE_API bool DownscalePow2_2x2(int w, int h, int src_w, DataPlacement placement, uint16_t* ptrL,
                                   uint16_t* ptrR, int dst_w, int dst_h, DataPlacement flag,
                                   uint16_t* dst, uint16_t* dst2, int row0, int rowEnd);

/// Bin the high bytes of RAW10 rows whose pixels alternate A and B; `w` and `src_stride` count
/// bytes. `flag` is one order bit and one layout bit: PLACEMENT_ORDER_1 puts phase B first.
ZORVANE_API bool DownscalePow2PDMipiRaw10_4x4(int w, int h, int src_stride, uint8_t* src, int dst_w,
                                              int dst_h, DataPlacement flag, uint8_t* dst,
                                              uint8_t* dst2, int row0, int rowEnd);
ZORVANE_API bool DownscalePow2PDMipiRaw10_2x2(int w, int h, int src_stride, uint8_t* src, int dst_w,
                                              int dst_h, DataPlacement flag, uint8_t* dst,
                                              uint8_t* dst2, int row0, int rowEnd);

} // namespace AIAFUtils
