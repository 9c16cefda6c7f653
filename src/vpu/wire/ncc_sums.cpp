/*
 * Lays out blocks of partial sums, adds them up and turns them into correlation curves. layOut
 * alone fixes the order of a block's fields; the decoders reach it through CalPtrROI to put
 * addresses onto memory that is already filled, without copying the sums. A header flag chooses
 * between shared and per-disparity sums, and CalNCCSum and AddNCCSum read the reference lists
 * accordingly. Both refuse a source block that lacks room for the disparities or whose header
 * marks it empty or invalid.
 */
#include "vpu/wire/ncc_sums.h"

#include "common/numeric.h"
#include "focus/curve.h"
#include "focus/gradient.h"
#include "vpu/wire/bytes.h"
#include "vpu/wire/descriptor.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace wire {
namespace {

constexpr size_t kListAlignment = 16; ///< entries
constexpr size_t kBlockAlignment = 64;

/// Points `block` at the fields of a block at `memory`; returns the bytes that they take.
size_t layOut(MEM_INFO_ROI& block, uint8_t* memory, int disparities)
{
    // At least 32 entries, because in shared mode sxx and sx hold lanes instead of disparities: 20
    // disparities give 32 entries, 40 give 48.
    const size_t length = zv::alignUp<size_t>(std::max(disparities, kNccLanes), kListAlignment);
    size_t cursor = 0;
    const auto take = [&]<class T>(T*& field, size_t count) {
        // The cursor moves on even without memory, which is how a null call measures.
        field = memory ? addressAt<T>(memory, cursor) : nullptr;
        cursor += count * sizeof(T);
    };
    take(block.sxx, length);
    take(block.syy, length);
    take(block.sxy, length);
    take(block.sx, length);
    take(block.sy, length);
    take(block.extraCount, length);
    take(block.commonSxx, kNccLanes);
    take(block.commonSx, kNccLanes);
    take(block.gradientSum, 1);
    take(block.gradientCount, 1);
    take(block.reserved, 1);
    take(block.commonCount, 1);
    take(block.totalCount, 1);
    take(block.header, 1);
    // Padded so that blocks can lie back to back. With 32 entries the fields take 1572 bytes and
    // the block 1600.
    block.bytes = sizeAsInt(zv::alignUp(cursor, kBlockAlignment));
    return cursor;
}

bool hasRoomFor(const MEM_INFO_ROI* block, int disparities)
{
    // The lists lie end to end, so syy - sxx is their length in entries: a block laid out for 40
    // disparities is accepted up to 48. One that was only measured has a null header and is
    // refused.
    return block && block->header && disparities <= block->syy - block->sxx;
}

bool isPerDisparity(const MEM_INFO_ROI& block)
{
    return (block.header->flags & NccHeader::kPerDisparity) != 0;
}

template <class T>
uint64_t sumOfLanes(const T* lanes)
{
    // The 64-bit start value makes 32-bit lanes add up in 64 bits too.
    return std::accumulate(lanes, lanes + kNccLanes, uint64_t{0});
}

template <class T>
void addLists(const T* from, T* to, int count)
{
    std::transform(from, from + countOf(count), to, to, std::plus<T>{});
}

/// The reference image's side of one disparity.
struct Reference {
    uint64_t count;
    uint64_t sum;
    uint64_t squares;
};

float scoreAt(const Reference& reference, const MEM_INFO_ROI& block, int d)
{
    if (reference.count == 0) {
        return 0;
    }
    return focus::squaredCorrelation<float>(static_cast<float>(reference.count),
                                            {reference.sum, reference.squares},
                                            {block.sy[d], block.syy[d]}, block.sxy[d], 0);
}

/// The first index of the value that `beats` all others and `start`; -1 when none does.
template <class Beats>
int indexOfBest(std::span<const float> curve, float start, Beats beats)
{
    int index = -1;
    for (int d = 0; d < std::ssize(curve); ++d) {
        // Both callers pass a strict comparison, so the first of equal values wins: for the
        // maximum, 0.2, 0.7, 0.7 gives 1.
        if (beats(curve[d], index < 0 ? start : curve[index])) {
            index = d;
        }
    }
    return index;
}

// The block must have been laid out at real memory, since its header is read at once. The checks
// make the header's values usable as indexes, which DecodeNCCSum relies on.
bool belongsTo(const MEM_INFO_ROI& block, std::span<const PD_ROI_INFO_T_> rois)
{
    const NccHeader& header = *block.header;
    return holdsSums(block) && header.roi < rois.size() &&
           header.subWindow < header.subWindowCount &&
           header.subWindowCount == subWindowCount(rois[header.roi]);
}

} // namespace

size_t nccBlockBytes(int disparities)
{
    MEM_INFO_ROI block;
    layOut(block, nullptr, disparities);
    return block.bytes;
}

bool holdsSums(const MEM_INFO_ROI& block)
{
    return block.header && block.header->subWindowCount != 0 &&
           (block.header->flags & NccHeader::kInvalid) == 0;
}

// The block size is a multiple of 64, so the division leaves no remainder, and the 64-bit elements
// give the alignment that a block needs. The vector starts zeroed, so the first add needs no
// clear().
NccAccumulator::NccAccumulator() : m_storage(nccBlockBytes(kMaxDisparities) / sizeof(uint64_t))
{
    layOut(m_sum, reinterpret_cast<uint8_t*>(m_storage.data()), kMaxDisparities);
}

void NccAccumulator::clear()
{
    // Zeroes the header too, so the sum counts as empty until the next add. The storage does not
    // move, so the addresses in m_sum stay valid.
    std::ranges::fill(m_storage, 0);
}

} // namespace wire

int CalPtrROI(MEM_INFO_ROI* out, unsigned char* mem, unsigned char* end, int disparities,
              char clear)
{
    MEM_INFO_ROI block;
    const size_t used = wire::layOut(block, mem, disparities);
    // Clears the fields but not the padding behind them. A block that does not fit is still laid
    // out, and its size returned.
    if (mem && clear && wire::endsBelow(mem, used, end)) {
        std::fill_n(mem, used, 0);
    }
    if (out) {
        *out = block;
    }
    return static_cast<int>(block.bytes);
}

bool CalNCCSum(int disparities, MEM_INFO_ROI* block, float* ncc, int* maxIndex, int* minIndex,
               int* gradient)
{
    using namespace wire;
    // On refusal none of the outputs is written.
    if (!hasRoomFor(block, disparities) || !holdsSums(*block)) {
        return false;
    }
    const bool perDisparity = isPerDisparity(*block);
    // In shared mode the lanes of sx and sxx are the whole reference side. Otherwise the common
    // lanes are only its base, and the loop adds each disparity's own part.
    const Reference common{*block->commonCount,
                           sumOfLanes(perDisparity ? block->commonSx : block->sx),
                           sumOfLanes(perDisparity ? block->commonSxx : block->sxx)};
    for (int d = 0; d < disparities; ++d) {
        // A fresh copy each time, so that the extras do not pile up: with a commonCount of 100 and
        // extra counts of 5 and 8, the counts are 105 and 108.
        Reference reference = common;
        if (perDisparity) {
            reference.count += block->extraCount[d];
            reference.sum += block->sx[d];
            reference.squares += block->sxx[d];
        }
        ncc[d] = scoreAt(reference, *block, d);
    }

    const std::span<const float> curve(ncc, countOf(disparities));
    // Only a score above -1 can be the maximum and only one below 1 the minimum, so a curve of
    // exact ones has no minimum and yields -1.
    if (maxIndex) {
        *maxIndex = indexOfBest(curve, -1.0F, std::greater{});
    }
    if (minIndex) {
        *minIndex = indexOfBest(curve, 1.0F, std::less{});
    }
    if (gradient) {
        *gradient = sizeAsInt(
            zv::divideRounded(focus::kGradientScale * *block->gradientSum, *block->gradientCount));
    }
    return true;
}

bool AddNCCSum(int disparities, MEM_INFO_ROI* src, MEM_INFO_ROI* dst)
{
    using namespace wire;
    // dst may be empty, but must then be zeroed, because its lists and counters are added to.
    if (!hasRoomFor(src, disparities) || !hasRoomFor(dst, disparities) || !holdsSums(*src)) {
        return false;
    }
    // The sum takes its mode from src. Blocks of both modes must not go into one dst, since sx and
    // sxx mean something else in each.
    dst->header->flags = src->header->flags;
    dst->header->roi = src->header->roi;
    // An index equal to the count marks a sum: belongsTo rejects it as a single sub-window, while
    // the non-zero count lets holdsSums accept it.
    dst->header->subWindow = dst->header->subWindowCount = src->header->subWindowCount;
    *dst->totalCount += *src->totalCount;
    *dst->commonCount += *src->commonCount;
    *dst->gradientSum += *src->gradientSum;
    *dst->gradientCount += *src->gradientCount;

    // In shared mode the reference lists hold 32 lanes, however many disparities there are.
    const int referenceEntries = isPerDisparity(*src) ? disparities : kNccLanes;
    addLists(src->sx, dst->sx, referenceEntries);
    addLists(src->sxx, dst->sxx, referenceEntries);
    addLists(src->sy, dst->sy, disparities);
    addLists(src->syy, dst->syy, disparities);
    addLists(src->sxy, dst->sxy, disparities);
    if (isPerDisparity(*src)) {
        addLists(src->extraCount, dst->extraCount, disparities);
        addLists(src->commonSx, dst->commonSx, kNccLanes);
        addLists(src->commonSxx, dst->commonSxx, kNccLanes);
    }
    return true;
}

int DecodeNCCSum(int disparities, unsigned char* block, float* ncc, int* maxIndex, int* minIndex,
                 int* gradient, MEM_INFO_ROI* out)
{
    MEM_INFO_ROI own;
    MEM_INFO_ROI* const fields = out ? out : &own;
    const int bytes = CalPtrROI(fields, block, nullptr, disparities, false);
    CalNCCSum(disparities, fields, ncc, maxIndex, minIndex, gradient);
    // Returned even when CalNCCSum refuses the block, so a caller can step on to the next one.
    return bytes;
}

unsigned char* DecodeNCCSum(std::vector<PD_ROI_INFO_T_>& rois, int groups, int slots,
                            int disparities, unsigned char* blocks, wire::NccBlocks& list)
{
    // Here `list` keeps its old content.
    if (groups < 1 || slots < 1 || !blocks) {
        return blocks;
    }
    list.assign(rois.size(), wire::NccBlocks::value_type(groups));
    for (int group = 0; group < groups; ++group) {
        for (int slot = 0; slot < slots; ++slot) {
            MEM_INFO_ROI block;
            // Moves on before the check, so a skipped block still takes up its place. The slots of
            // one group lie together.
            blocks += CalPtrROI(&block, blocks, nullptr, disparities, false);
            if (wire::belongsTo(block, rois)) {
                auto& subWindows = list[block.header->roi][group];
                // New entries get a null header; once the size is right, this changes nothing.
                subWindows.resize(block.header->subWindowCount);
                // Copies the addresses and not the sums, so the memory at `blocks` must outlive
                // the list. A later block for the same sub-window replaces the earlier one.
                subWindows[block.header->subWindow] = block;
            }
        }
    }
    return blocks;
}
