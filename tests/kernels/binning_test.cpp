#include "ai/kernels/binning.h"

#include "tests/kernels/support.h"

namespace {

using namespace AIAFUtils;
using testing::ElementsAre;

constexpr auto kPairs = PLACEMENT_ORDER_0 | PLACEMENT_INTERLEAVED;
constexpr int kHeight = 3;
constexpr int kUnwritten = 77;

struct Geometry {
    int rows, columns; ///< of a bin
    int shift;
    int channels; ///< 1: two planes
};

/// The destination for `w` x `h` samples per phase; `sample(channel, x, y)` reads them.
template <class T, class Sample>
std::vector<T> plainBins(Geometry bin, int w, int h, int dst_w, Sample sample)
{
    std::vector<T> out(dst_w * kHeight * std::max(bin.channels, 2), kUnwritten);
    if (w < bin.columns || h < bin.rows) {
        return out;
    }
    std::ranges::fill(out, 0);
    for (int pixel = 0; pixel < dst_w * kHeight; ++pixel) {
        const int x = std::min(pixel % dst_w, w / bin.columns - 1) * bin.columns;
        const int y = std::min(pixel / dst_w, h / bin.rows - 1) * bin.rows;
        for (int c = 0; c < 2; ++c) {
            int sum = 1 << (bin.shift - 1);
            for (int i = 0; i < bin.rows * bin.columns; ++i) {
                sum += sample(c, x + i % bin.columns, y + i / bin.columns);
            }
            out[bin.channels == 1 ? c * dst_w * kHeight + pixel : pixel * bin.channels + c] =
                std::min<int>(sum >> bin.shift, std::numeric_limits<T>::max());
        }
    }
    return out;
}

/// Sources that are narrower and wider, shorter and taller than the destination.
template <class Check>
void forEachSize(Geometry bin, Check check)
{
    for (const int w : kWidths) {
        for (const int h : {bin.rows - 1, 2 * bin.rows + 1, 4 * bin.rows}) {
            for (const int dst_w : {w / bin.columns + 2, std::max(w / bin.columns - 1, 1)}) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << " into " << dst_w);
                check(w, h, dst_w, true);
                check(w, h, dst_w, false);
            }
        }
    }
}

template <class T, class Kernel>
void sweep(Kernel kernel, Geometry bin, DataPlacement layout)
{
    const bool planar = layout == PLACEMENT_PLANAR;
    const auto flag = bin.channels == 1 ? PLACEMENT_ORDER_0 | PLACEMENT_PLANAR : kPairs;
    forEachSize(bin, [&](int w, int h, int dst_w, bool keepOrder) {
        auto source = randomSamples<uint16_t>(2 * w * h + (h == 0), 1100);
        const auto expected = plainBins<T>(bin, w, h, dst_w, [&](int channel, int x, int y) {
            const int phase = keepOrder ? channel : 1 - channel;
            return source[planar ? (phase * h + y) * w + x : (y * w + x) * 2 + phase];
        });
        std::vector<T> out(expected.size(), kUnwritten);
        const bool done = kernel(
            w, h, planar ? w : 2 * w, layout | (keepOrder ? PLACEMENT_ORDER_0 : PLACEMENT_ORDER_1),
            source.data(), nullptr, dst_w, kHeight, flag, out.data(), nullptr, 0, -1);
        EXPECT_TRUE(done || h < bin.rows);
        EXPECT_EQ(out, expected);
    });
}

TEST(Binning, WordKernelsGiveThePlainValues)
{
    for (const DataPlacement layout : {PLACEMENT_PLANAR, PLACEMENT_INTERLEAVED}) {
        [&]<int... K>(std::integer_sequence<int, K...>) {
            (sweep<uint8_t>(DownscalePow2_1xX<K, 2>, {1 << K, 1, K + 2, 2}, layout), ...);
            (sweep<uint8_t>(DownscalePow2_1xX<K, 4>, {1 << K, 1, K + 2, 4}, layout), ...);
        }(std::make_integer_sequence<int, 5>{});
        sweep<uint8_t>(DownscalePow2_1x2, {2, 1, 3, 2}, layout);
        sweep<uint16_t>(DownscalePow2_2x2, {2, 2, 2, 2}, layout);
    }
    sweep<uint16_t>(DownscalePow2_2x2, {2, 2, 2, 1}, PLACEMENT_PLANAR);
}

TEST(Binning, PackedKernelsGiveThePlainValues)
{
    for (const Geometry bin : {Geometry{2, 2, 2, 1}, {2, 2, 2, 2}, {4, 4, 4, 1}, {4, 4, 4, 2}}) {
        const auto kernel =
            bin.rows == 2 ? DownscalePow2PDMipiRaw10_2x2 : DownscalePow2PDMipiRaw10_4x4;
        forEachSize(bin, [&](int w, int h, int dst_w, bool keepOrder) {
            const int bytes = (w + 2) * 5 / 2;
            auto source = randomSamples<uint8_t>(bytes * h, 256);
            const auto expected =
                plainBins<uint8_t>(bin, w + 2, h, dst_w, [&](int channel, int x, int y) {
                    const int pixel = 2 * x + (keepOrder ? channel : 1 - channel);
                    return source[y * bytes + pixel + pixel / 4];
                });
            std::vector<uint8_t> out(expected.size(), kUnwritten);
            const auto flag = (bin.channels == 1 ? PLACEMENT_PLANAR : PLACEMENT_INTERLEAVED) |
                              (keepOrder ? PLACEMENT_ORDER_0 : PLACEMENT_ORDER_1);
            EXPECT_TRUE(kernel(bytes, h, bytes, source.data(), dst_w, kHeight, flag, out.data(),
                               nullptr, 0, -1));
            EXPECT_EQ(out, expected);
        });
    }
}

TEST(Binning, BandsAndRefusals)
{
    // One pixel per row; the three bins give 1, 2 and 3.
    std::vector<uint16_t> source{4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12};
    const auto run = [&](auto kernel, int row0, int rowEnd, DataPlacement placement = kPairs,
                         DataPlacement flag = kPairs) {
        std::vector<uint8_t> out(8);
        const bool done = kernel(1, 6, 2, placement, source.data(), nullptr, 1, 4, flag, out.data(),
                                 nullptr, row0, rowEnd);
        return done ? std::vector<int>{out[0], out[2], out[4], out[6]} : std::vector<int>{};
    };
    EXPECT_THAT(run(DownscalePow2_1x2, 1, 3), ElementsAre(0, 2, 3, 0));
    EXPECT_THAT(run(DownscalePow2_1x2, 2, 9), ElementsAre(0, 0, 3, 3));
    EXPECT_THAT(run(DownscalePow2_1xX<1, 2>, 0, 2), ElementsAre(1, 2, 0, 0));
    EXPECT_THAT(run(DownscalePow2_1xX<1, 2>, 1, -1), ElementsAre(2, 3, 3, 0));
    EXPECT_THAT(run(DownscalePow2_1xX<3, 2>, 0, -1), ElementsAre());
    for (const auto kernel : {DownscalePow2_1x2, DownscalePow2_1xX<1, 2>}) {
        EXPECT_THAT(run(kernel, 0, -1, PLACEMENT_ORDER_0), ElementsAre());
        EXPECT_THAT(run(kernel, 0, -1, kPairs, PLACEMENT_PLANAR), ElementsAre());
    }
}

} // namespace
