// Runs the resampler's tables over a row.
#include "ai/kernels/resampler.h"

#include "ai/kernels/half.h"
#include "ai/kernels/kernel_log.h"
#include "ai/kernels/pixel_writer.h"
#include "common/lanes.h"
#include "common/numeric.h"

#include <array>
#include <cstring>

namespace ai {
namespace {

using zv::Lanes;
using zv::loadLanes;
using zv::pick;
using zv::pickOne;

/// A row from which a whole window can be read anywhere; beyond its end there are zeros.
class PaddedRow {
public:
    // Keeps a pointer to the samples without owning them, so the row must outlive this object.
    // Only the last 16 samples, or the whole of a shorter row, are copied.
    PaddedRow(const uint16_t* samples, int length)
        : m_samples(samples), m_tailStart(std::max(length - kShrinkingWindow, 0))
    {
        std::copy(samples + m_tailStart, samples + length, m_tail.begin());
    }

    const uint16_t* window(int start) const
    {
        // Before m_tailStart a full window still fits in the row itself. From there on it is read
        // from the copy, whose second half stays zero. With 20 samples m_tailStart is 4, so
        // window(8) gives samples 8 to 19 and four zeros. The clamp to 16 makes a start beyond the
        // end read zeros only, and never leave the array.
        return start < m_tailStart ? m_samples + start
                                   : &m_tail[std::min(start - m_tailStart, kShrinkingWindow)];
    }

private:
    const uint16_t* m_samples;
    int m_tailStart;
    std::array<uint16_t, 2 * kShrinkingWindow> m_tail{};
};

/// Steps through a table block by block.
struct Walk {
    const uint8_t* indexes;
    const uint16_t* weights;
    const uint8_t* group;
    const uint8_t* lastGroup;
    // Initialised from *group, so this member must stay declared after group.
    int blocksLeft = *group;
    int windowStart = 0;

    Walk(const Resampler& table, int firstGroup)
        : indexes(table.mXIdx.get()), weights(table.mXFrac.get()),
          group(&table.mGroups[firstGroup]), lastGroup(&table.mGroups[table.mGroupNum - 1])
    {}

    /// Slides the window to the group of the next block.
    void enterBlock()
    {
        // A loop and not a single step, because a shrinking table can contain empty groups. With
        // counts 3, 0, 2 the fourth block passes two groups and finds the window at sample 8.
        // Stopping at lastGroup keeps the read of the counts inside the table.
        while (blocksLeft == 0 && group != lastGroup) {
            blocksLeft = *++group;
            windowStart += kResampleBlock;
        }
        --blocksLeft;
    }

    void leaveBlock()
    {
        // Each entry has two index bytes but one weight, hence the different steps.
        indexes += 2 * kResampleBlock;
        weights += kResampleBlock;
    }
};

using Rows = std::array<PaddedRow, 2>;

/// Values in Q8, per phase.
using Batch = std::array<std::array<int32_t, kPixelBatch>, 2>;

// Also right for unsigned values when right is below left, since the wrapped difference cancels
// modulo 2^32. For 100, 60 and fraction 128 the result is 25600 - 5120 = 20480, which is 80 in Q8.
template <class Value>
Value interpolate(Value left, Value right, Value fraction)
{
    return (left << kResampleBits) + (right - left) * fraction;
}

// Computes `count` pixels of both phases and returns the walk, from which the next batch goes on.
// The vector loop takes whole blocks; its narrow window suffices because the table moves on before
// a whole block's right neighbour would fall outside the 8 samples.
ZV_VECTORISED Walk enlargeBatch(Walk walk, const Rows& rows, int count, Batch& __restrict values)
{
    using zv::kNextSample;
    int pixel = 0;
    for (; pixel + kResampleBlock <= count; pixel += kResampleBlock) {
        walk.enterBlock();
        const Lanes index = loadLanes(walk.indexes);
        const Lanes fraction = loadLanes(walk.weights);
        for (int phase = 0; phase < 2; ++phase) {
            const uint16_t* window = rows[phase].window(walk.windowStart);
            const Lanes block =
                interpolate(pick<kEnlargingWindow>(window, index),
                            pick<kEnlargingWindow>(window, index + kNextSample), fraction);
            std::memcpy(&values[phase][pixel], &block, sizeof block);
        }
        walk.leaveBlock();
    }
    // Returning before enterBlock matters: entering would use up a block that belongs to the next
    // batch.
    if (pixel == count) {
        return walk;
    }

    // A partial last block may reach past the narrow window.
    walk.enterBlock();
    // Goes pixel by pixel, so no index, weight or value beyond `count` is touched. There is no
    // leaveBlock afterwards, as a partial block ends the row.
    for (int i = 0; pixel + i < count; ++i) {
        const uint32_t index = walk.indexes[2 * i];
        for (int phase = 0; phase < 2; ++phase) {
            const uint16_t* window = rows[phase].window(walk.windowStart);
            values[phase][pixel + i] = static_cast<int32_t>(interpolate<uint32_t>(
                pickOne<kShrinkingWindow>(window, index),
                pickOne<kShrinkingWindow>(window, index + kNextSample), walk.weights[i]));
        }
    }
    return walk;
}

// Makes two pixels per round, each block adding two taps to both. An odd `count` still computes
// the pair's second pixel; the table has entries for it, and `values` has room because a full
// batch is even.
ZV_VECTORISED Walk shrinkBatch(Walk walk, const Rows& rows, int count, int taps,
                               Batch& __restrict values)
{
    for (int pixel = 0; pixel < count; pixel += 2) {
        Lanes sums[2] = {};
        for (int tap = 0; tap < taps; tap += 2) {
            walk.enterBlock();
            const Lanes index = loadLanes(walk.indexes);
            const Lanes weight = loadLanes(walk.weights);
            for (int phase = 0; phase < 2; ++phase) {
                const uint16_t* window = rows[phase].window(walk.windowStart);
                sums[phase] += pick<kShrinkingWindow>(window, index) * weight;
            }
            walk.leaveBlock();
        }
        // Lanes 0 and 1 hold partial sums of the even pixel, lanes 2 and 3 those of the next one.
        for (int phase = 0; phase < 2; ++phase) {
            values[phase][pixel] = static_cast<int32_t>(sums[phase][0] + sums[phase][1]);
            values[phase][pixel + 1] = static_cast<int32_t>(sums[phase][2] + sums[phase][3]);
        }
    }
    return walk;
}

// Alternates between filling a batch of Q8 values and writing it out. Since kPixelBatch is a
// multiple of both the block size and the pixel pair, only the last batch can end inside a block.
template <class T>
Walk resampleRow(const Resampler& table, int group, const Rows& rows, int width,
                 PixelWriter<T>& writer)
{
    Walk walk(table, group);
    Batch values;
    for (int done = 0; done < width; done += kPixelBatch) {
        const int count = std::min(width - done, kPixelBatch);
        walk = table.mMode == Resampler::kEnlarging
                   ? enlargeBatch(walk, rows, count, values)
                   : shrinkBatch(walk, rows, count, table.mTaps, values);
        writer.write(values[0].data(), values[1].data(), count);
    }
    return walk;
}

/// Runs `kernel` on const copies of the two row positions, and moves them on as it moved those.
template <class Kernel>
bool advancing(uint16_t*& srcA, uint16_t*& srcB, Kernel kernel)
{
    const uint16_t* a = srcA;
    const uint16_t* b = srcB;
    const bool done = kernel(a, b);
    // The distance moved is added to the caller's pointer, which avoids casting const away. A
    // refused call moves nothing, so it adds 0.
    srcA += a - srcA;
    srcB += b - srcB;
    return done;
}

} // namespace

// Checks the table, resamples the whole row and then advances the positions. A `dst_w` above the
// table's width is cut to it, so fewer pixels may be written than asked for.
template <class T>
bool upsampleXOnly(const Resampler& table, int src_w, int dst_w, int channels, float scale,
                   float offset, const uint16_t*& srcA, const uint16_t*& srcB, T*& dst, int& group)
{
    if (table.mMode != Resampler::kEnlarging || !table.mXFrac || channels < 2 || src_w < 1 ||
        group < 0) {
        return false;
    }
    // A finished row leaves `group` at mGroupNum, so calling again without resetting it succeeds
    // and writes nothing.
    if (group >= table.mGroupNum) {
        return true;
    }
    PixelWriter<T> writer{dst, channels, scale, offset};
    resampleRow(table, group, {{{srcA, src_w}, {srcB, src_w}}}, std::min(dst_w, table.mDstW),
                writer);

    // Each group stands for one window step of 4 samples. Five groups over 18 samples would give
    // 20, so the advance is limited to the row's length.
    const int passed = std::min((table.mGroupNum - group) * kResampleBlock, src_w);
    srcA += passed;
    srcB += passed;
    dst = writer.next;
    group = table.mGroupNum;
    return true;
}

// Accepts widths up to mDstWEven, which is the table's width rounded up to even. All refusals come
// before the first write, so the positions and `dst` are then unchanged.
template <class T>
bool downsampleXOnly(const Resampler& table, int src_w, int dst_w, int channels, float scale,
                     float offset, const uint16_t*& srcA, const uint16_t*& srcB, T*& dst,
                     int& group)
{
    if (table.mMode != Resampler::kShrinking || !table.mXFrac || channels < 2 ||
        dst_w > table.mDstWEven || group < 0 || group >= table.mGroupNum) {
        return false;
    }
    if (src_w < kShrinkingWindow) {
        LOGE_IN(kKernelLog, "DownsampleXOnly",
                "The width of input buffer should >= 16. (current width: %d)", src_w);
        return false;
    }
    // The final false turns clearSpare off, so channels from 2 up keep their contents.
    PixelWriter<T> writer{dst, channels, scale, offset, false};
    const Walk end = resampleRow(table, group, {{{srcA, src_w}, {srcB, src_w}}}, dst_w, writer);

    // The sources advance to the end of the last window used, limited to the row. A window
    // starting at 88 in a row of 100 gives 100, not 104.
    const int loaded = std::min(end.windowStart + kShrinkingWindow, src_w);
    srcA += loaded;
    srcB += loaded;
    dst = writer.next;
    // Ends on the last group used, not one past it as in upsampleXOnly. The caller has to set it
    // back to 0 before the next row.
    group += end.windowStart / kResampleBlock;
    return true;
}

#define INSTANTIATE(kernel, T)                                                                     \
    template bool kernel(const Resampler&, int, int, int, float, float, const uint16_t*&,          \
                         const uint16_t*&, T*&, int&);
// These templates are only declared in the header, so both pixel types must be instantiated here
// for other sources to link.
INSTANTIATE(upsampleXOnly, Half)
INSTANTIATE(upsampleXOnly, float)
INSTANTIATE(downsampleXOnly, Half)
INSTANTIATE(downsampleXOnly, float)
#undef INSTANTIATE

} // namespace ai

using namespace ai;

template <class Sample>
bool BilinearLookUpTable4SIMD<Sample>::UpsampleXOnlyFP16Ch4(int src_w, int dst_w, int channels,
                                                            float scale, float offset,
                                                            Sample*& srcA, Sample*& srcB,
                                                            Half*& dst, int& group)
{
    // The channel test comes first and short-circuits, so a mismatch leaves every position alone.
    // `dst` and `group` pass straight through; only the sources need const copies.
    return channels == 4 && advancing(srcA, srcB, [&](const Sample*& a, const Sample*& b) {
               return upsampleXOnly(*this, src_w, dst_w, channels, scale, offset, a, b, dst, group);
           });
}

template <class Sample>
bool BilinearLookUpTable4SIMD<Sample>::UpsampleXOnlyFP32Ch2(int src_w, int dst_w, int channels,
                                                            float scale, float offset,
                                                            Sample*& srcA, Sample*& srcB,
                                                            float*& dst, int& group)
{
    return channels == 2 && advancing(srcA, srcB, [&](const Sample*& a, const Sample*& b) {
               return upsampleXOnly(*this, src_w, dst_w, channels, scale, offset, a, b, dst, group);
           });
}

// Has no channel test of its own: downsampleXOnly refuses fewer than 2 and accepts any larger
// number.
template <class Sample>
template <class T>
bool BilinearLookUpTable4SIMD<Sample>::DownsampleXOnly(int src_w, int dst_w, int channels,
                                                       float scale, float offset, Sample*& srcA,
                                                       Sample*& srcB, T*& dst, int& group)
{
    return advancing(srcA, srcB, [&](const Sample*& a, const Sample*& b) {
        return downsampleXOnly(*this, src_w, dst_w, channels, scale, offset, a, b, dst, group);
    });
}

#define INSTANTIATE(kernel, T)                                                                     \
    template bool Resampler::kernel(int, int, int, float, float, uint16_t*&, uint16_t*&, T*&, int&);
// The class is instantiated in another source, where the bodies of these kernels are not visible,
// so each one is instantiated by itself here.
INSTANTIATE(UpsampleXOnlyFP16Ch4, Half)
INSTANTIATE(UpsampleXOnlyFP32Ch2, float)
INSTANTIATE(DownsampleXOnly, Half)
INSTANTIATE(DownsampleXOnly, float)
