// Blocks of partial sums, from which the squared normalised cross-correlation (NCC) follows at
// every disparity. The processor leaves one block per sub-window and direction; blocks add up.
//
// x is the reference image and y the shifted one. In shared mode every disparity sees the same
// reference samples, whose sums are spread over 32 lanes. Where clipped pixels are left out, the
// samples differ by disparity, and each disparity's sums come on top of the common ones.
#pragma once

#include "vpu/wire/roi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wire {

inline constexpr int kNccLanes = 32;

struct NccHeader {
    enum Flag : uint16_t { kPerDisparity = 0x1, kInvalid = 0x4 };

    uint16_t flags;
    uint16_t roi;
    uint16_t subWindow;      ///< row by row
    uint16_t subWindowCount; ///< 0: an empty block
    uint16_t reserved[4];
};

static_assert(sizeof(NccHeader) == 16);

} // namespace wire

/// The addresses of a block's fields, in the block's order.
struct MEM_INFO_ROI {
    uint64_t* sxx; ///< per disparity; in shared mode per lane
    uint64_t* syy;
    uint64_t* sxy;
    uint32_t* sx; ///< per disparity; in shared mode per lane
    uint32_t* sy;
    uint32_t* extraCount; ///< per disparity: samples on top of commonCount
    uint64_t* commonSxx;  ///< per lane; not used in shared mode
    uint32_t* commonSx;
    uint32_t* gradientSum;
    uint32_t* gradientCount;
    uint32_t* reserved;
    uint32_t* commonCount;   ///< samples that count at every disparity
    uint32_t* totalCount;    ///< samples, the saturated ones included
    wire::NccHeader* header; ///< null: no block
    uint32_t bytes;
};

static_assert(sizeof(MEM_INFO_ROI) == 120);

/// Lays a block out at `mem` (8-byte aligned; null only measures) and returns its size. It is
/// cleared when `clear` is set and it ends below `end`.
ZORVANE_API int CalPtrROI(MEM_INFO_ROI* out, unsigned char* mem, unsigned char* end,
                          int disparities, char clear);

/// The block's curve, the first indexes of its extremes and its mean gradient x 16; the last three
/// are optional. False for a block that is missing, empty, invalid or too small.
ZORVANE_API bool CalNCCSum(int disparities, MEM_INFO_ROI* block, float* ncc, int* maxIndex,
                           int* minIndex, int* gradient);

/// False, with `dst` unchanged, when CalNCCSum would refuse `src`.
ZORVANE_API bool AddNCCSum(int disparities, MEM_INFO_ROI* src, MEM_INFO_ROI* dst);

/// CalPtrROI and CalNCCSum in one; returns the block's size.
ZORVANE_API int DecodeNCCSum(int disparities, unsigned char* block, float* ncc, int* maxIndex,
                             int* minIndex, int* gradient, MEM_INFO_ROI* out);

namespace wire {

/// Blocks by [ROI][group][sub-window]. A sub-window without a block has a null header.
using NccBlocks = std::vector<std::vector<std::vector<MEM_INFO_ROI>>>;

} // namespace wire

/// Files `groups` x `slots` blocks into `list`, skipping those that fit no ROI. Returns the address
/// after the last block.
ZORVANE_API unsigned char* DecodeNCCSum(std::vector<PD_ROI_INFO_T_>& rois, int groups, int slots,
                                        int disparities, unsigned char* blocks,
                                        wire::NccBlocks& list);

namespace wire {

size_t nccBlockBytes(int disparities);

/// Whether a block is there, filled and valid.
bool holdsSums(const MEM_INFO_ROI& block);

/// A cleared block of its own, for adding up others; it holds the widest search.
class NccAccumulator {
public:
    NccAccumulator();
    NccAccumulator(const NccAccumulator&) = delete;
    NccAccumulator& operator=(const NccAccumulator&) = delete;

    void clear();
    bool add(int disparities, MEM_INFO_ROI& block)
    {
        return AddNCCSum(disparities, &block, &m_sum);
    }
    MEM_INFO_ROI& sum() { return m_sum; }

private:
    std::vector<uint64_t> m_storage;
    MEM_INFO_ROI m_sum{};
};

} // namespace wire
