// The floating-point kernel: each destination row is a sum of source rows, scaled along X.
#include "ai/kernels/downscale.h"

#include "ai/kernels/half.h"
#include "ai/kernels/phases.h"
#include "ai/kernels/pixel_writer.h"
#include "ai/kernels/resampler.h"
#include "common/numeric.h"

#include <cmath>

namespace ai {
namespace {

using AIAFUtils::kExactSize;

/// The model's inputs run from -1 to 1.
constexpr float kInputLow = -1;
constexpr float kInputRange = 2;

constexpr int kMaxWideningBits = 2;

/// The most that an int can be shifted by.
constexpr unsigned kMaxShift = 30;

// Low bits are dropped from each sample before adding, not from the sum. The sums have 16 bits,
// which is enough for 64 rows of 10-bit samples: 64 * 1023 = 65472.
ZV_VECTORISED void sumRows(const uint16_t* source, ptrdiff_t stride, int rows, int width,
                           unsigned droppedBits, uint16_t* __restrict sums)
{
    // The first row is assigned rather than added, because the buffer arrives uninitialised.
    for (int x = 0; x < width; ++x) {
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete): an empty row has no x
        sums[x] = source[x] >> droppedBits;
    }
    for (int y = 1; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
            sums[x] += source[y * stride + x] >> droppedBits;
        }
    }
}

/// Sums the rows of one bin after another. Spare rows are spread over the bins as in a line drawn
/// by Bresenham's rule.
class RowBinner {
public:
    RowBinner(Phases<uint16_t> source, int width, int rowsPerBin, int spareRows, int bins,
              unsigned droppedBits)
        : m_source(source), m_width(width), m_rowsPerBin(rowsPerBin), m_spareRows(spareRows),
          m_bins(bins), m_droppedBits(droppedBits),
          m_sums(zv::uninitialisedArray<uint16_t>(zv::area(width, 2)))
    {}

    // The sums may point into the source or into the binner's buffer, which the next call
    // overwrites, so a bin has to be used up before another is requested. The row count goes with
    // it because it can differ between bins.
    struct Bin {
        Phases<uint16_t> sums;
        int rows;
    };

    Bin next()
    {
        // For 10 rows in 4 bins, with 2 rows per bin and 2 spare, the error runs 0, 2, 4, 2 and
        // the bins take 2, 2, 3 and 2 rows. Without spare rows the error stays 0.
        const bool takesSpare = m_error >= m_bins;
        const int rows = m_rowsPerBin + takesSpare;
        const Phases<uint16_t> top = m_source.row(m_nextRow);
        m_error += m_spareRows - (takesSpare ? m_bins : 0);
        m_nextRow += rows;
        // A single row without dropped bits is its own sum, so the source is passed on without a
        // copy.
        if (rows == 1 && m_droppedBits == 0) {
            return {top, rows};
        }
        sumRows(top.first, top.stride, rows, m_width, m_droppedBits, &m_sums[0]);
        sumRows(top.second, top.stride, rows, m_width, m_droppedBits, &m_sums[m_width]);
        return {{&m_sums[0], &m_sums[m_width], m_width}, rows};
    }

private:
    Phases<uint16_t> m_source;
    int m_width;
    int m_rowsPerBin;
    int m_spareRows;
    int m_bins;
    unsigned m_droppedBits;
    zv::Array<uint16_t> m_sums;
    int m_nextRow = 0;
    int m_error = 0;
};

/// `Factor` values per sample, on the line to the next sample; they are `Factor` times too large.
template <int Factor>
ZV_VECTORISED void interpolate(const uint16_t* samples, int count, bool endsRow,
                               int32_t* __restrict values)
{
    // The last sample of a row has no right neighbour and is repeated instead. Elsewhere in the
    // row, samples[count] exists and is read, which joins one batch to the next without a seam.
    const int spans = endsRow ? count - 1 : count;
    for (int x = 0; x < spans; ++x) {
        for (int k = 0; k < Factor; ++k) {
            // With a factor of 4, samples 100 and 200 give 400, 500, 600 and 700, which is 100,
            // 125, 150 and 175 once scaled.
            values[x * Factor + k] = (Factor - k) * samples[x] + k * samples[x + 1];
        }
    }
    if (endsRow) {
        std::fill_n(values + spans * Factor, Factor, Factor * samples[spans]);
    }
}

template <int Factor, class T>
void writeWidened(Phases<uint16_t> row, int width, int pixels, PixelWriter<T>& writer)
{
    int32_t first[kPixelBatch];
    int32_t second[kPixelBatch];
    for (int done = 0; done < pixels; done += kPixelBatch) {
        // The batch size must be a multiple of the factor, or batches would not begin on a source
        // sample.
        const int x = done / Factor;
        const int count = std::min(width - x, kPixelBatch / Factor);
        interpolate<Factor>(row.first + x, count, x + count == width, first);
        interpolate<Factor>(row.second + x, count, x + count == width, second);
        // The destination may end inside the last batch, so fewer pixels can be written than were
        // interpolated.
        writer.write(first, second, std::min(pixels - done, kPixelBatch));
    }
}

/// How rows of `width` sums become rows of `dstWidth` pixels.
struct Columns {
    int width;
    int dstWidth;
    const Resampler* table; ///< null: widen by 2^gainBits
    int gainBits;           ///< the weights of a pixel's sums add up to 2^gainBits

    template <class T>
    bool write(Phases<uint16_t> row, PixelWriter<T> writer) const
    {
        // The table covers the full destination width, so this path needs no padding. Equal widths
        // do not get here, as the caller then passes no table.
        if (table) {
            auto& [next, channels, scale, offset, clearSpare] = writer;
            int group = 0;
            return width < dstWidth ? upsampleXOnly(*table, width, dstWidth, channels, scale,
                                                    offset, row.first, row.second, next, group)
                                    : downsampleXOnly(*table, width, dstWidth, channels, scale,
                                                      offset, row.first, row.second, next, group);
        }
        // The writer keeps its own position from batch to batch, so the start of the row is saved
        // for the padding.
        T* const start = writer.next;
        const auto pixels =
            static_cast<int>(std::min<int64_t>(int64_t{width} << gainBits, dstWidth));
        if (gainBits == 0) {
            writer.write(row.first, row.second, pixels);
        } else if (gainBits == 1) {
            writeWidened<2>(row, width, pixels, writer);
        } else {
            writeWidened<4>(row, width, pixels, writer);
        }
        padRight(start, pixels, dstWidth, writer.channels);
        return true;
    }
};

/// Fills the rows below the first `filled` by walking up and down those, the turning row twice.
template <class T>
void mirrorDown(zv::Plane<T> image, int filled)
{
    for (int y = filled; y < image.height; ++y) {
        // With 3 rows filled, rows 3 to 8 repeat rows 2, 1, 0, 0, 1 and 2. The row copied from
        // lies above the current one and is thus complete. `filled` must not be 0.
        const int back = y % filled;
        std::copy_n(image[y - 1 - 2 * back], image.width, image[y]);
    }
}

} // namespace
} // namespace ai

template <class T>
bool DownscalePow2_fp(int kx, int ky, int w, int h, int src_w, AIAFUtils::DataPlacement placement,
                      uint16_t* ptrL, uint16_t* ptrR, int dst_w, int dst_h,
                      AIAFUtils::DataPlacement flag, T* va, T* /*unused*/,
                      std::shared_ptr<ai::Resampler> table, unsigned vd_bit, unsigned truncated_bit)
{
    using namespace ai;
    using namespace AIAFUtils;

    const bool exactX = kx == kExactSize;
    const bool exactY = ky == kExactSize;
    const bool validX = exactX ? table != nullptr : kx <= 0 && kx >= -kMaxWideningBits;
    // The cast turns a negative exponent into a huge number, so one comparison checks both ends.
    const bool validY = exactY || static_cast<unsigned>(ky) <= kMaxShift;
    const bool planar = (placement & PLACEMENT_PLANAR) && !(placement & PLACEMENT_INTERLEAVED);
    if (!validX || !validY || !planar || !(flag & PLACEMENT_INTERLEAVED) ||
        std::min({w, dst_w, dst_h}) < 1 || std::max(vd_bit, truncated_bit) > kMaxShift) {
        return false;
    }
    const int rowsPerBin = exactY ? h / dst_h : 1 << ky;
    // Refuses an exact fit to more rows than the source has, where the division gives 0, and also
    // guarantees at least one filled row for the mirroring.
    if (rowsPerBin < 1 || h < rowsPerBin) {
        return false;
    }

    // Equal widths skip the table even though one must be supplied, and the samples are then taken
    // over without any gain.
    const Columns columns = exactX && w != dst_w ? Columns{w, dst_w, table.get(), kResampleBits}
                                                 : Columns{w, dst_w, nullptr, exactX ? 0 : -kx};
    const int channels = channelsOf(flag);
    const zv::Plane<T> image{va, dst_w * channels, dst_h};
    // The limit matters for an exact fit with spare rows: 10 rows for 4 make 10 / 2 = 5 bins, one
    // too many.
    const int filled = std::min(h / rowsPerBin, dst_h);
    const auto unit = std::ldexp(1.0F, static_cast<int>(vd_bit) + columns.gainBits);
    RowBinner binner(planarPhases(ptrL, ptrR, src_w, h).inOrder(keepsPhaseOrder(placement, flag)),
                     w, rowsPerBin, exactY ? h % dst_h : 0, dst_h, truncated_bit);
    for (int y = 0; y < filled; ++y) {
        const RowBinner::Bin bin = binner.next();
        // Computed per bin, so that bins of 2 and of 3 rows come out equally bright. With 10-bit
        // samples, 4 rows and one gain bit the scale is 2 / 8192; samples of 512 add up to 4096,
        // which becomes 1 and, with the offset of -1, 0.
        const float scale = kInputRange / (static_cast<float>(bin.rows) * unit);
        if (!columns.write(bin.sums, PixelWriter<T>{image[y], channels, scale, kInputLow})) {
            return false;
        }
    }
    mirrorDown(image, filled);
    return true;
}

#define INSTANTIATE(T)                                                                             \
    template bool DownscalePow2_fp(int, int, int, int, int, AIAFUtils::DataPlacement, uint16_t*,   \
                                   uint16_t*, int, int, AIAFUtils::DataPlacement, T*, T*,          \
                                   std::shared_ptr<ai::Resampler>, unsigned, unsigned);
INSTANTIATE(float)
INSTANTIATE(ai::Half)
