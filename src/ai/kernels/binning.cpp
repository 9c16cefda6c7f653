/*
 * Averages blocks of samples of two phases, A and B, into smaller 8-bit or 16-bit images, stored
 * as pixels of 2 or 4 channels or as two planes. Each exported function picks a bin shape and a
 * destination, then hands over to `bin`, `binAs` or `binRaw10`, which settle the sample layout and
 * the phase order. `fillBand` walks the requested output rows, has `binRow` or `binRaw10Row`
 * compute those that the source can fill, and pads the rest. Layout, bin shape and channel count
 * are template arguments, so the inner loops do not decide them at run time.
 */
#include "ai/kernels/binning.h"

#include "ai/kernels/phases.h"
#include "common/numeric.h"

#include <bit>

namespace AIAFUtils {
namespace {

using ai::Phases;

/// From 10-bit samples to 8-bit ones.
constexpr int kTenToEight = 2;

/// Where the samples of one phase lie in a row.
struct Planar {
    static constexpr int at(int sample) { return sample; }
};

struct Interleaved {
    static constexpr int at(int sample) { return 2 * sample; }
};

/// Five bytes hold the high bytes of A, B, A, B, and then their low bits.
struct Raw10 {
    // Each pair of samples takes one group of five bytes, and the second of a pair sits two bytes
    // in: samples 0 to 3 lie at 0, 2, 5 and 7. For an even count this is also the distance to the
    // next bin, as at(4) = 10.
    static constexpr int at(int sample) { return sample / 2 * 5 + sample % 2 * 2; }
};

/// The sum of Rows x Columns samples, formed in Sum, divided by 2^Shift and rounded half up.
template <int Rows, int Columns, int Shift, class Sum, class Out>
struct Bin {
    static constexpr int kRows = Rows;
    static constexpr int kColumns = Columns;

    template <class Layout>
    static Out of(const uint16_t* corner, ptrdiff_t stride)
    {
        // `Sum` must hold Rows * Columns samples at their largest: 16 rows of 10-bit samples reach
        // 16 * 1023 = 16368, which fits 16 bits.
        Sum sum = 0;
#pragma GCC unroll 16
        for (int i = 0; i < Rows * Columns; ++i) {
            sum += corner[i / Columns * stride + Layout::at(i % Columns)];
        }
        const uint32_t mean = (sum + (1U << (Shift - 1))) >> Shift;
        // Rounding can pass the largest output: a single sample of 1023 with Shift 2 gives (1023 +
        // 2) >> 2 = 256, which would wrap to 0 without this limit.
        return static_cast<Out>(std::min<uint32_t>(mean, std::numeric_limits<Out>::max()));
    }
};

/// Pixels of 2 or 4 channels or, with 1 channel, two planes.
template <class T, int Channels>
struct Destination {
    T* first;
    T* second; ///< the second plane; not used for pixels
    int width;
    int height;
    int topRow = 0; ///< the row that the pointers point at

    ptrdiff_t pitch() const { return ptrdiff_t{width} * Channels; }
    ptrdiff_t offsetOf(int row) const { return (row - topRow) * pitch(); }

    template <class Visit>
    void forEachPlane(Visit visit) const
    {
        visit(first);
        if (Channels == 1) {
            visit(second);
        }
    }
};

template <class T>
Destination<T, 1> twoPlanes(T* dst, T* dst2, int width, int height)
{
    // Without `dst2` the second plane starts width * height elements after the first, so `dst`
    // must then have room for both.
    return {dst, dst2 ? dst2 : dst + ptrdiff_t{width} * height, width, height};
}

template <int Channels, class T>
Destination<T, Channels> pixels(T* dst, int width, int height, int topRow = 0)
{
    // Both pointers are equal here. For pixels neither `binRow` nor `forEachPlane` accesses memory
    // through `second`, so the `__restrict` promise of `binRow` still holds.
    return {dst, dst, width, height, topRow};
}

template <class B, class Layout, int Channels, class T>
ZV_VECTORISED void binRow(Phases<uint16_t> source, int count, T* __restrict first,
                          T* __restrict second)
{
    for (ptrdiff_t i = 0; i < count; ++i) {
        // Bins lie side by side: with two columns, the next bin starts 4 elements on in an
        // interleaved row and 2 in a planar one.
        const ptrdiff_t corner = i * Layout::at(B::kColumns);
        const T a = B::template of<Layout>(source.first + corner, source.stride);
        const T b = B::template of<Layout>(source.second + corner, source.stride);
        first[i * Channels] = a;
        (Channels == 1 ? second[i] : first[i * Channels + 1]) = b;
        if constexpr (Channels == 4) {
            first[i * Channels + 2] = first[i * Channels + 3] = 0;
        }
    }
}

/// The output rows that a call is asked for.
struct Band {
    int begin;
    int end;
};

/// Has `computeRow(row, count, first, second)` fill the band, of a source that yields `columns` x
/// `rows` bins, and pads the rest. False when the source yields none.
template <class T, int Channels, class ComputeRow>
bool fillBand(const Destination<T, Channels>& out, Band band, int columns, int rows,
              ComputeRow computeRow)
{
    const int count = std::min(columns, out.width);
    if (count < 1 || rows < 1) {
        return false;
    }
    // `end` never passes the destination's height, whatever the band asks for; a negative `begin`
    // is likewise raised to 0 below.
    const int end = band.end < 0 ? out.height : std::min(band.end, out.height);
    for (int row = std::max(band.begin, 0); row < std::min(end, rows); ++row) {
        const ptrdiff_t offset = out.offsetOf(row);
        computeRow(row, count, out.first + offset, out.second + offset);
        out.forEachPlane(
            [&](T* plane) { ai::padRight(plane + offset, count, out.width, Channels); });
    }
    // Row rows - 1 is the pattern to repeat, so it must already be written, by this call or by an
    // earlier one for a band above. The length runs from that row to the bottom of the
    // destination, not to the band's end: height 10 and rows 7 give 4 pitches, rows 6 to 9. If
    // `topRow` is at or past `rows`, the pattern lies before the pointers and nothing is repeated.
    if (end > rows && out.topRow < rows) {
        out.forEachPlane([&](T* plane) {
            ai::repeat(plane + out.offsetOf(rows - 1), out.pitch(),
                       (out.height - rows + 1) * out.pitch());
        });
    }
    return true;
}

/// A region of 16-bit samples.
struct Source {
    int width;
    int height;
    int stride;
    DataPlacement placement;
    const uint16_t* ptrL;
    const uint16_t* ptrR;

    bool hasLayout() const { return (placement & (PLACEMENT_INTERLEAVED | PLACEMENT_PLANAR)) != 0; }
};

template <class B, class Layout, class T, int Channels>
bool binAs(const Source& source, DataPlacement flag, const Destination<T, Channels>& out, Band band)
{
    // In an interleaved source phase B is one element after A in the same row, so `ptrR` is not
    // used there.
    const Phases<uint16_t> stored =
        std::is_same_v<Layout, Planar>
            ? ai::planarPhases(source.ptrL, source.ptrR, source.stride, source.height)
            : Phases<uint16_t>{source.ptrL, source.ptrL + 1, source.stride};
    const Phases<uint16_t> phases = stored.inOrder(keepsPhaseOrder(source.placement, flag));
    // The divisions drop samples at the right and bottom that do not make a whole bin: 101 rows in
    // bins of 4 give 25 output rows.
    return fillBand(out, band, source.width / B::kColumns, source.height / B::kRows,
                    [&](int row, int count, T* first, T* second) {
                        binRow<B, Layout, Channels>(phases.row(row * B::kRows), count, first,
                                                    second);
                    });
}

/// A source that claims both layouts is interleaved.
template <class B, class T, int Channels>
bool bin(const Source& source, DataPlacement flag, const Destination<T, Channels>& out, Band band)
{
    return (source.placement & PLACEMENT_INTERLEAVED)
               ? binAs<B, Interleaved>(source, flag, out, band)
               : binAs<B, Planar>(source, flag, out, band);
}

template <int Rows>
ZV_VECTORISED void sumColumns(const uint8_t* top, ptrdiff_t stride, int count,
                              uint16_t* __restrict sums)
{
    for (int x = 0; x < count; ++x) {
        uint16_t sum = 0;
        for (int y = 0; y < Rows; ++y) {
            sum += top[y * stride + x];
        }
        sums[x] = sum;
    }
}

/// Groups of five bytes suit no vector, so whole rows are added first and the bytes picked after.
template <int K, int Channels>
void binRaw10Row(const uint8_t* top, int stride, bool keepOrder, int count, uint8_t* first,
                 uint8_t* second)
{
    using Across = Bin<1, K, std::countr_zero(unsigned{K * K}), uint16_t, uint8_t>;
    constexpr int kBatch = 128;
    constexpr int kBytes = Raw10::at(K);
    // Column sums for one batch, at most 128 * 10 = 1280 of them on the stack for K = 4. Rows of
    // any length go through this buffer in pieces.
    uint16_t sums[kBatch * kBytes];
    // The sums form a single row that already holds K source rows, so the stride is 0 and `Across`
    // spans just one row.
    const auto phases = Phases<uint16_t>{sums, sums + 1, 0}.inOrder(keepOrder);
    for (ptrdiff_t done = 0; done < count; done += kBatch) {
        const auto batch = static_cast<int>(std::min<ptrdiff_t>(count - done, kBatch));
        // This adds up all five bytes of a group, the low bits included; `Raw10::at` then steps
        // over that fifth sum.
        sumColumns<K>(top + done * kBytes, stride, batch * kBytes, sums);
        binRow<Across, Raw10, Channels>(phases, batch, first + done * Channels, second + done);
    }
}

template <int K>
bool binRaw10(int w, int h, int stride, const uint8_t* src, int dst_w, int dst_h,
              DataPlacement flag, uint8_t* dst, uint8_t* dst2, Band band)
{
    // The flag is compared as a whole, not bit by bit: any value other than these two keeps A
    // first.
    const bool keepOrder = flag != (PLACEMENT_ORDER_1 | PLACEMENT_PLANAR) &&
                           flag != (PLACEMENT_ORDER_1 | PLACEMENT_INTERLEAVED);
    const auto fill = [&]<int Channels>(const Destination<uint8_t, Channels>& out) {
        // `w` counts bytes, so for K = 4 each bin takes 10 of them. The result is not passed on: a
        // source smaller than one bin still ends in true.
        fillBand(out, band, w / Raw10::at(K), h / K,
                 [&](int row, int count, uint8_t* first, uint8_t* second) {
                     binRaw10Row<K, Channels>(src + ptrdiff_t{row} * K * stride, stride, keepOrder,
                                              count, first, second);
                 });
    };
    if (flag == (PLACEMENT_ORDER_0 | PLACEMENT_INTERLEAVED) ||
        flag == (PLACEMENT_ORDER_1 | PLACEMENT_INTERLEAVED)) {
        fill(pixels<2>(dst, dst_w, dst_h));
    } else {
        fill(twoPlanes(dst, dst2, dst_w, dst_h));
    }
    return true;
}

} // namespace

template <int K, int C>
bool DownscalePow2_1xX(int w, int h, int src_w, DataPlacement placement, uint16_t* ptrL,
                       uint16_t* ptrR, int dst_w, int dst_h, DataPlacement flag, uint8_t* va,
                       uint8_t* /*unused*/, int row0, int rowEnd)
{
    const Source source{w, h, src_w, placement, ptrL, ptrR};
    // `va` points at row `row0`, so `topRow` gets the same lower limit of 0 that `fillBand`
    // applies to the band's begin; the two must agree for rows to land in place.
    return (flag & PLACEMENT_INTERLEAVED) && source.hasLayout() &&
           bin<Bin<1 << K, 1, K + kTenToEight, uint16_t, uint8_t>>(
               source, flag, pixels<C>(va, dst_w, dst_h, std::max(row0, 0)), {row0, rowEnd});
}

#define INSTANTIATE(K, C)                                                                          \
    template bool DownscalePow2_1xX<K, C>(int, int, int, DataPlacement, uint16_t*, uint16_t*, int, \
                                          int, DataPlacement, uint8_t*, uint8_t*, int, int);
// The template is defined in this source file, so other files can link only to the ten forms made
// here: K from 0 to 4, each with C 2 and 4.
#define INSTANTIATE_EXPONENTS(C)                                                                   \
    INSTANTIATE(0, C) INSTANTIATE(1, C) INSTANTIATE(2, C) INSTANTIATE(3, C) INSTANTIATE(4, C)
INSTANTIATE_EXPONENTS(2)
INSTANTIATE_EXPONENTS(4)

bool DownscalePow2_1x2(int w, int h, int src_w, DataPlacement placement, uint16_t* ptrL,
                       uint16_t* ptrR, int dst_w, int dst_h, DataPlacement flag, uint8_t* dst,
                       uint8_t* /*unused*/, int row0, int rowEnd)
{
    const Source source{w, h, src_w, placement, ptrL, ptrR};
    if (!(flag & PLACEMENT_INTERLEAVED) || !source.hasLayout()) {
        return false;
    }
    // The result is dropped, so unlike `DownscalePow2_1xX` this gives true even when the source is
    // smaller than one bin.
    bin<Bin<2, 1, 1 + kTenToEight, uint32_t, uint8_t>>(source, flag, pixels<2>(dst, dst_w, dst_h),
                                                       {row0, rowEnd});
    return true;
}

// The sample depth stays as it is, since the shift of 2 only divides by the four samples. They can
// add up to 4 * 65535 = 262140, hence the 32-bit sum.
bool DownscalePow2_2x2(int w, int h, int src_w, DataPlacement placement, uint16_t* ptrL,
                       uint16_t* ptrR, int dst_w, int dst_h, DataPlacement flag, uint16_t* dst,
                       uint16_t* dst2, int row0, int rowEnd)
{
    using Mean = Bin<2, 2, 2, uint32_t, uint16_t>;
    const Source source{w, h, src_w, placement, ptrL, ptrR};
    const bool toPixels = (flag & PLACEMENT_INTERLEAVED) != 0;
    if (toPixels ? !source.hasLayout() : !(placement & flag & PLACEMENT_PLANAR)) {
        return false;
    }
    if (toPixels) {
        bin<Mean>(source, flag, pixels<2>(dst, dst_w, dst_h), {row0, rowEnd});
    } else {
        // `binAs` is called directly because `bin` would read a source that claims both layouts as
        // interleaved, while the check above has established that it is planar.
        binAs<Mean, Planar>(source, flag, twoPlanes(dst, dst2, dst_w, dst_h), {row0, rowEnd});
    }
    return true;
}

bool DownscalePow2PDMipiRaw10_4x4(int w, int h, int src_stride, uint8_t* src, int dst_w, int dst_h,
                                  DataPlacement flag, uint8_t* dst, uint8_t* dst2, int row0,
                                  int rowEnd)
{
    return binRaw10<4>(w, h, src_stride, src, dst_w, dst_h, flag, dst, dst2, {row0, rowEnd});
}

bool DownscalePow2PDMipiRaw10_2x2(int w, int h, int src_stride, uint8_t* src, int dst_w, int dst_h,
                                  DataPlacement flag, uint8_t* dst, uint8_t* dst2, int row0,
                                  int rowEnd)
{
    return binRaw10<2>(w, h, src_stride, src, dst_w, dst_h, flag, dst, dst2, {row0, rowEnd});
}

} // namespace AIAFUtils
