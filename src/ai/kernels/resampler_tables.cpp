// Builds the resampler's tables.
#include "ai/kernels/resampler.h"

#include "ai/kernels/kernel_log.h"
#include "common/numeric.h"

#include <array>
#include <cfloat>
#include <cmath>

namespace ai {
namespace {

// The weight 1 in Q8, which is 256.
constexpr int kOne = 1 << kResampleBits;

// A source column, counted from the start of the row and not of a window, with its Q8 weight.
struct Tap {
    int index;
    uint16_t weight;
};

using Taps = std::array<Tap, kShrinkingWindow>;

// Index 5 becomes bytes 10 and 11. The index must be relative to the window, since a byte cannot
// hold the offsets of a column beyond 127.
void storeIndex(uint8_t* bytes, ptrdiff_t entry, int64_t index)
{
    bytes[2 * entry] = static_cast<uint8_t>(2 * index);
    bytes[2 * entry + 1] = static_cast<uint8_t>(2 * index + 1);
}

/// Where destination pixel `i` lies in the source, with `bits` bits of fraction. The last one sits
/// on the last sample but one, so that each has a right neighbour.
int64_t positionOf(int i, int source, int destination, int bits)
{
    // From 10 samples to 17 pixels with 8 bits, pixel 1 lies at 8 * 256 / 16 = 128, half way
    // between samples 0 and 1, and pixel 16 at 2048, exactly sample 8. The product is taken in 64
    // bits so that wide rows do not overflow.
    return zv::divide((int64_t{source} - 2) * i * (int64_t{1} << bits), destination - 1);
}

/// The samples under a pixel, each weighted by its share of it; the spare taps have weight 0.
Taps tapsOf(int pixel, float ratio, int src_w)
{
    const float start = ratio * static_cast<float>(pixel);
    // Rounding in the product could put the last pixel's end beyond the row, so it is cut off
    // there.
    const float end = std::min(start + ratio, static_cast<float>(src_w));
    const auto weightOf = [ratio](float share) {
        return static_cast<uint16_t>(share / ratio * kOne);
    };

    // At ratio 2.5, pixel 1 covers 2.5 to 5: column 2 gets 0.5 / 2.5 * 256, truncated to 51, and
    // columns 3 and 4 get 102 each. Truncation makes the total 255 and not 256.
    Taps taps;
    auto tap = taps.begin();
    auto column = static_cast<int>(start);
    if (const float before = start - std::floor(start); before > FLT_EPSILON) {
        *tap++ = {column++, weightOf(1 - before)};
    }
    // The last slot is held back for a partly covered column at the end.
    while (column < static_cast<int>(end) && tap != taps.end() - 1) {
        *tap++ = {column++, weightOf(1)};
    }
    if (const float after = std::ceil(end) - end; after > FLT_EPSILON) {
        *tap++ = {column, weightOf(1 - after)};
    }
    // Spare taps point at the column where the pixel stopped, so they stay near the real ones and
    // hardly widen the block. That may be one past the row, where PaddedRow supplies zeros.
    std::fill(tap, taps.end(), Tap{column, 0});
    return taps;
}

// Writes entries in the order in which shrinkBatch reads them, and moves the window so that all
// four taps of a block lie inside it. The arrays and mTaps must be set up beforehand.
void fillShrinkingTable(Resampler& table, float ratio, int src_w, int dst_w)
{
    int group = 0;
    ptrdiff_t entry = 0;
    for (int pixel = 0; pixel < dst_w; pixel += 2) {
        const Taps even = tapsOf(pixel, ratio, src_w);
        // With an odd width the last pixel is paired with itself, which fills the entries up to
        // mDstWEven.
        const Taps odd = tapsOf(std::min(pixel + 1, dst_w - 1), ratio, src_w);
        for (int t = 0; t < table.mTaps; t += 2) {
            const std::array block{even[t], even[t + 1], odd[t], odd[t + 1]};
            if (block[0].index >= (group + 1) * kResampleBlock) {
                ++group;
            }
            // At high ratios a step per block falls behind; catching up leaves empty groups.
            const int last = std::max(block[1].index, block[3].index);
            // At ratio 11 the second pair starts with columns 22, 23, 33 and 34 while group 2 is
            // current. The step above gives a window of 12 to 27; two more give 20 to 35, and
            // groups 3 and 4 stay empty.
            while (last >= group * kResampleBlock + kShrinkingWindow) {
                ++group;
            }
            ++table.mGroups[group];
            for (const Tap& tap : block) {
                table.mXFrac[entry] = tap.weight;
                storeIndex(table.mXIdx.get(), entry++, tap.index - group * kResampleBlock);
            }
        }
    }
    table.mGroupNum = group + 1;
}

} // namespace
} // namespace ai

using namespace ai;

template <class Sample>
bool BilinearLookUpTable4SIMD<Sample>::init(int src_w, int src_h, int dst_w, int dst_h)
{
    // Equal widths count as shrinking, which accepts single rows only.
    if (dst_w <= src_w ? initDown(src_w, src_h, dst_w, dst_h, kShrinkingWindow)
                       : initUp(src_w, src_h, dst_w, dst_h, kResampleBlock)) {
        return true;
    }
    // The builders can refuse their arguments before they release anything, so an earlier table
    // might otherwise survive the failure.
    release();
    LOGE(kKernelLog, "Resize from %d to %d is not supported by LookUpTable4SIMD", src_w, dst_w);
    return false;
}

template <class Sample>
bool BilinearLookUpTable4SIMD<Sample>::initUp(int src_w, int src_h, int dst_w, int dst_h,
                                              int blockSize)
{
    if (dst_w < src_w || src_w < 1 || dst_h < 1 || blockSize < 1) {
        return false;
    }
    release();
    mXFrac = zv::uninitialisedArray<uint16_t>(dst_w);
    mXIdx = zv::uninitialisedArray<uint8_t>(zv::area(dst_w, 2));
    // Every group holds at least one block, so the number of blocks, with one more for a partial
    // block, is enough.
    mGroupCap = dst_w / blockSize + 1;
    mGroups = zv::zeroedArray<uint8_t>(mGroupCap);
    if (!gen_index_tbl_x_axis(mXIdx.get(), mXFrac.get(), mGroups.get(), mGroupCap, mGroupNum, src_w,
                              dst_w, kResampleBits, blockSize)) {
        release();
        return false;
    }

    mYFrac = zv::uninitialisedArray<uint16_t>(dst_h);
    mYIdx = zv::uninitialisedArray<uint16_t>(dst_h);
    for (int y = 0; y < dst_h; ++y) {
        // Rows are spread like columns. Raising src_h to 2 keeps the factor source - 2 from going
        // negative, so a single source row puts several destination rows all at position 0.
        const int64_t position = positionOf(y, std::max(src_h, 2), dst_h, kResampleBits);
        mYIdx[y] = static_cast<uint16_t>(position / kOne);
        mYFrac[y] = static_cast<uint16_t>(dst_h == 1 ? kOne : position % kOne);
    }
    mSrcW = src_w;
    mDstW = dst_w;
    mSrcH = src_h;
    mDstH = dst_h;
    // The kernels test the mode, so it is set only once the table is complete.
    mMode = kEnlarging;
    return true;
}

template <class Sample>
bool BilinearLookUpTable4SIMD<Sample>::gen_index_tbl_x_axis(uint8_t* indexBytes,
                                                            uint16_t* fractions, uint8_t* groups,
                                                            int groupCap, int& groupNum, int src_w,
                                                            int dst_w, int fractionBits,
                                                            int blockSize)
{
    const auto position = [&](int i) {
        return positionOf(i, std::max(src_w, 2), dst_w, fractionBits);
    };
    groupNum = 0;
    int base = 0;
    int blocks = 0;
    const auto closeGroup = [&] {
        // A count is stored in one byte, so more than 255 blocks at one window place cannot be
        // expressed.
        if (groupNum >= groupCap || blocks > UINT8_MAX) {
            return false;
        }
        groups[groupNum++] = static_cast<uint8_t>(blocks);
        blocks = 0;
        return true;
    };

    for (int first = 0; first < dst_w; first += blockSize) {
        // A partial block stays in the last group, though it may reach past that window.
        const int size = std::min(blockSize, dst_w - first);
        // The window position that the block's last right neighbour would have. For 10 samples to
        // 16 pixels the four blocks reach 2, 4, 6 and 9; the last does not fit into 8, so the
        // groups become 3 and 1 and it reaches 5 from base 4. One step is enough, because pixels
        // lie less than a sample apart.
        const int64_t reach = (position(first + size - 1) >> fractionBits) + 1 - base;
        if (size == blockSize && reach >= 2 * blockSize) {
            if (!closeGroup()) {
                return false;
            }
            base += blockSize;
        }
        ++blocks;
        for (int i = first; i < first + size; ++i) {
            const int64_t at = position(i);
            storeIndex(indexBytes, i, (at >> fractionBits) - base);
            fractions[i] = static_cast<uint16_t>(at & ((1 << fractionBits) - 1));
        }
    }
    // The loop closes a group only when the next one begins, so the last is still open here.
    return blocks == 0 || closeGroup();
}

template <class Sample>
bool BilinearLookUpTable4SIMD<Sample>::initDown(int src_w, int src_h, int dst_w, int dst_h,
                                                int windowWidth)
{
    if (src_h != 1 || dst_h != 1 || dst_w > src_w || dst_w < 1) {
        return false;
    }
    release();
    const float ratio = static_cast<float>(src_w) / static_cast<float>(dst_w);
    // With the 16-sample window the bound is 12, so ratios up to 11 pass. The first tap of a pixel
    // and the last of its neighbour then still fit into one window.
    const int bound = std::min(windowWidth, kShrinkingWindow) - kResampleBlock;
    if (std::ceil(ratio) >= static_cast<float>(bound)) {
        LOGE(kKernelLog, "Downscale ratio %f > %d (%d=>%d) is not supported.", ratio, bound, src_w,
             dst_w);
        return false;
    }

    // A pixel can touch int(ratio) + 2 columns: at 2.5, one from 0.75 to 3.25 touches four. The
    // count is made even because a block takes two taps per pixel.
    mTaps = zv::alignUp(static_cast<int>(ratio) + 2, 2);
    mDstWEven = zv::alignUp(dst_w, 2);
    const size_t entries = zv::area(mTaps, mDstWEven);
    mXFrac = zv::uninitialisedArray<uint16_t>(entries);
    mXIdx = zv::uninitialisedArray<uint8_t>(2 * entries);
    mGroupCap = static_cast<int32_t>(entries / kResampleBlock + 1);
    mGroups = zv::zeroedArray<uint8_t>(mGroupCap);
    fillShrinkingTable(*this, ratio, src_w, dst_w);
    mMode = kShrinking;
    return true;
}

// Assigning a default table resets every field, and with them the mode to kEmpty, which the
// kernels refuse.
template <class Sample>
void BilinearLookUpTable4SIMD<Sample>::release()
{
    *this = {};
}

template class BilinearLookUpTable4SIMD<unsigned short>;
