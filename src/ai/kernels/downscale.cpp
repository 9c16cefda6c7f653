/*
 * Chooses how a region is scaled to the size of a model's input and hands the work to a kernel.
 * Each axis is fitted on its own, to a power of two or to the exact size, and the resulting scales
 * are reported to the caller. Sizes are checked first, since the ratios divide by them. The sample
 * type then decides between a table of integer kernels, indexed by the row exponent, and the
 * floating-point kernel, which also takes over the resampling table.
 */
#include "ai/kernels/downscale.h"

#include "ai/kernels/binning.h"
#include "ai/kernels/half.h"
#include "ai/kernels/kernel_log.h"
#include "ai/kernels/resampler.h"
#include "common/numeric.h"

#include <array>
#include <bit>
#include <cmath>
#include <optional>

int GetPow2Exponent(float ratio)
{
    // A ratio that only rounding has lifted above a whole number still counts as that number.
    constexpr double kSlack = 1e-5;
    const bool shrinks = ratio >= 1;
    // Shrinking rounds the factor up and widening rounds it down, so the result does not outgrow
    // the destination.
    const auto factor = zv::truncate<int>(shrinks ? std::ceil(static_cast<float>(ratio - kSlack))
                                                  : std::floor(1 / ratio));
    if (factor < 2) {
        return 0;
    }
    const auto bits = [](unsigned value) { return static_cast<int>(std::bit_width(value)); };
    // Shrinking by 3 gives bits(2) = 2, thus bins of 4, and by exactly 4 gives bits(3) = 2 as
    // well. A ratio of 0.3 leaves a factor of 3 and 1 - bits(3) = -1, thus a widening by 2.
    return shrinks ? bits(factor - 1) : 1 - bits(factor);
}

namespace AIAFUtils {
namespace {

constexpr const char* kOperation = "DownscalePow2";

/// A region is widened by 4 at most.
constexpr float kLeastRatio = 0.25F;

/// How one axis is scaled.
struct Fit {
    int exponent;
    float scale;
};

Fit powerOfTwo(float ratio)
{
    const int exponent = GetPow2Exponent(ratio);
    return {exponent, std::ldexp(1.0F, exponent)};
}

float ratioOf(int source, int destination)
{
    // The two float divisions can land just above a whole number, which the slack in
    // GetPow2Exponent absorbs.
    return 1 / (static_cast<float>(destination) / static_cast<float>(source));
}

bool pads(BorderType border)
{
    return border != BORDER_PADDING_X_ONLY && border != BORDER_RESIZE_LUT;
}

/// Builds `table` when the border type needs one.
std::optional<Fit> fitColumns(BorderType border, float ratio, int w, int dst_w,
                              std::shared_ptr<ai::Resampler>& table)
{
    if (border == BORDER_RESIZE_LUT) {
        table = std::make_shared<ai::Resampler>();
        if (!table->init(w, 1, dst_w, 1)) {
            LOGE_IN(ai::kKernelLog, kOperation, "%d to %d is not supported by LookUpTable4SIMD", w,
                    dst_w);
            return std::nullopt;
        }
        return Fit{kExactSize, ratio};
    }
    // Equal widths are refused too; of the border types, only BORDER_RESIZE_LUT accepts a
    // destination that is no wider than the source.
    if (dst_w <= w) {
        LOGE_IN(ai::kKernelLog, kOperation, "Axis-X downscale (width:%d=>%d) in %s is not support.",
                w, dst_w, pads(border) ? "BORDER_PADDING" : "BORDER_PADDING_X_ONLY");
        return std::nullopt;
    }
    // A width of 100 for a destination of 250 has a ratio of 0.4: exponent -1, scale 0.5, 200
    // columns of content and 50 to pad.
    return powerOfTwo(std::max(ratio, kLeastRatio));
}

Fit fitRows(BorderType border, float ratio)
{
    // Rows are not widened. Too few of them are taken one by one and the rest is padded, since an
    // exact fit would need at least one whole row per bin.
    if (ratio < 1) {
        return {0, 1};
    }
    // 300 rows for a destination of 100 become bins of 4, which fill 75 rows; the exact fit bins
    // by 3 and fills the destination.
    return pads(border) ? powerOfTwo(ratio) : Fit{kExactSize, ratio};
}

/// By row exponent.
template <int C>
constexpr std::array kIntegerKernels{DownscalePow2_1xX<0, C>, DownscalePow2_1xX<1, C>,
                                     DownscalePow2_1xX<2, C>, DownscalePow2_1xX<3, C>,
                                     DownscalePow2_1xX<4, C>};

} // namespace

template <class T>
bool DownscalePow2(int w, int h, int src_w, unsigned placement, void* ptrL, void* ptrR, int dst_w,
                   int dst_h, DataPlacement flag, T* va, T* unused, int& off_x, int& off_y,
                   float& scale_x, float& scale_y, BorderType border_type, unsigned vd_bit,
                   unsigned truncated_bit)
{
    constexpr bool kInteger = std::is_integral_v<T>;
    if (kInteger && truncated_bit != 0) {
        LOGE(ai::kKernelLog, "Bit truncation (>>%u) is not support in integer mode.",
             truncated_bit);
        return false;
    }
    const auto source = static_cast<DataPlacement>(placement);
    const bool packed = (source & PLACEMENT_MIPI_RAW10) != 0;
    // Here `w` counts packed bytes: 500 of them hold 200 samples per phase. The wider type keeps
    // the doubling from overflowing.
    const int samples = packed ? static_cast<int>(int64_t{w} * 2 / 5) : w;
    if (std::min({samples, h, dst_w, dst_h}) < 1 || isReserved(border_type)) {
        return false;
    }

    // These border types report zero offsets even if fitting the columns then fails; the others
    // leave the caller's values alone in that case.
    if (!pads(border_type)) {
        off_x = off_y = 0;
    }
    std::shared_ptr<ai::Resampler> table;
    const auto x = fitColumns(border_type, ratioOf(samples, dst_w), w, dst_w, table);
    if (!x) {
        return false;
    }
    const Fit y = fitRows(border_type, ratioOf(h, dst_h));
    off_x = off_y = 0;
    // Set before the placement is examined, so a caller receives the scales of a packed source
    // although the result is false.
    scale_x = x->scale;
    scale_y = y.scale;

    if (packed || !(source & PLACEMENT_UNPACKED16)) {
        return false;
    }
    auto* left = static_cast<uint16_t*>(ptrL);
    auto* right = static_cast<uint16_t*>(ptrR);
    if constexpr (kInteger) {
        const auto& kernels = channelsOf(flag) == 4 ? kIntegerKernels<4> : kIntegerKernels<2>;
        // The integer kernels do not widen columns, so the destination must be less than twice as
        // wide as the source.
        return x->exponent == 0 && y.exponent < std::ssize(kernels) &&
               kernels[y.exponent](w, h, src_w, source, left, right, dst_w, dst_h, flag, va, unused,
                                   0, -1);
    } else {
        return DownscalePow2_fp(x->exponent, y.exponent, w, h, src_w, source, left, right, dst_w,
                                dst_h, flag, va, unused, std::move(table), vd_bit, truncated_bit);
    }
}

#define INSTANTIATE(T)                                                                             \
    template bool DownscalePow2(int, int, int, unsigned, void*, void*, int, int, DataPlacement,    \
                                T*, T*, int&, int&, float&, float&, BorderType, unsigned,          \
                                unsigned);
INSTANTIATE(uint8_t)
INSTANTIATE(float)
INSTANTIATE(ai::Half)

} // namespace AIAFUtils
