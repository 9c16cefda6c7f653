/*
 * A result buffer is put together word by word and decoded into views that point into that same
 * buffer; the tests then overwrite single words, cut the buffer or fill it with noise, and decode
 * again. The views in out are good for as long as bytes is neither replaced nor resized. The tests
 * at the end need no buffer: they check the correlation sums and the curve fit on numbers small
 * enough to work out by hand.
 */
#include "tests/support/host_test.h"
#include "vpu/wire/bytes.h"
#include "vpu/wire/curve_fit.h"
#include "vpu/wire/result.h"

#include <cstring>
#include <random>

namespace {

using testing::ElementsAre;

/// The answer to two ROIs in two directions, put together by hand; the second has two sub-windows.
class Result : public HostTest {
protected:
    // Four curves, two ROIs by two directions, of 48 words each, since 41 disparities round up to
    // 48. The trailer is then at 72 + 768 = 840 and the main part ends at 920; the blocks begin at
    // the next multiple of 16, 928.
    static constexpr size_t kCurves = 40 + 8 * 4;
    static constexpr size_t kTrailer = kCurves + 4 * 48 * 4;
    static constexpr size_t kMainBytes = kTrailer + 64 + 4 * 4;
    static constexpr size_t kBlocks = (kMainBytes + 15) / 16 * 16;
    static constexpr size_t kBlockBytes = 2176;
    static constexpr size_t kBlockHeader = 9 * 192 + 404;

    Result()
    {
        rois[1].gridColumns = 2;
        info.disparities = 41;
        info.slotTotal = 3;
        set(0, {kMainBytes, 4 + (48 << 16)});
        set(kTrailer + 12, {7, 0x311, 1, 4});
        // Two directions of three slots: slot 0 is ROI 0, slots 1 and 2 are the sub-windows of ROI
        // 1. For i = 5 that is slot 2, ROI 1, sub-window 2 / 2 = 1.
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t slot = i % 3;
            const uint32_t roi = slot > 0;
            set(kBlocks + i * kBlockBytes + kBlockHeader,
                {roi << 16, slot / 2 + ((roi + 1) << 16)});
        }
    }

    void set(size_t offset, std::initializer_list<uint32_t> words)
    {
        std::memcpy(&bytes[offset], words.begin(), words.size() * sizeof(uint32_t));
    }

    bool decode(int logLevel = 0) { return wire::decodeResult(bytes, info, rois, out, logLevel); }

    ptrdiff_t offsetOf(const void* field) const
    {
        return static_cast<const uint8_t*>(field) - bytes.data();
    }

    std::vector<uint8_t> bytes = std::vector<uint8_t>(kBlocks + 6 * kBlockBytes);
    // A number does not convert to a ROI, so the braces choose the count constructor and make two
    // ROIs.
    std::vector<PD_ROI_INFO_T_> rois{2};
    VPU_PROC_INFO info{};
    VPU_RESULT_INFO out;
};

TEST_F(Result, IsSizedByItsFlags)
{
    const std::array<unsigned, 3> cases[] = {{4, 16, 0x301}, {4, 2, 0x301}, {4, 17, 0x101},
                                             {4, 1, 0x101},  {4, 6, 1},     {4, 0, 1},
                                             {6, 16, 0},     {5, 16, 1},    {0, 16, 0}};
    for (const auto& [flags, format, extra] : cases) {
        EXPECT_EQ(GetExtraResultFlags(flags, format), extra) << flags << " " << format;
    }
    int main = 0;
    int sums = 0;
    CalPDResultBytes(2, 41, 0x100004, 16, 3, &main, &sums);
    EXPECT_EQ(std::pair(main, sums), std::pair(960, 6 * 2176));
    CalPDResultBytes(1, 16, 2, 0, 1, &main, &sums);
    EXPECT_EQ(std::pair(main, sums), std::pair(192, 0));

    std::vector<unsigned char> own;
    const MEM_INFO_RESULT* fields = PreparePDResult(2, 33, own, 0x301);
    EXPECT_EQ(own.size(), 92U + 960);
    EXPECT_EQ(fields->header->nResBytes, kMainBytes);
    EXPECT_EQ(wire::load<uint8_t*>(own, 92 + 8) - own.data(), 92 + 32 + kCurves + 192);
}

TEST_F(Result, IsDecodedIntoViews)
{
    ASSERT_TRUE(DecodePDResult(bytes.data(), &info, rois, &out, 1));
    EXPECT_THAT(logged(), HasLine("vpuelf 7"));
    EXPECT_EQ(offsetOf(out.main.saturations), 56);
    EXPECT_EQ(offsetOf(out.counts), kTrailer + 64);
    // Curves are stored direction by direction, so ROI 0 in direction 1 comes third, behind both
    // curves of direction 0.
    EXPECT_EQ(offsetOf(out.curves[0][1]), kCurves + 2 * 192);
    EXPECT_EQ(offsetOf(out.nccBlocks[1][1].at(1).sxx), kBlocks + 5 * kBlockBytes);
    EXPECT_EQ(offsetOf(out.nccBlocks[0][0].at(0).commonCount), kBlocks + 9 * 192 + 396);

    set(kBlocks + kBlockHeader, {wire::NccHeader::kInvalid});
    set(kBlocks + kBlockBytes + kBlockHeader, {9 << 16});
    set(kTrailer + 24, {2});
    // Block 0 is now marked invalid and block 1 names ROI 9 instead of 1. The damage stays with
    // those blocks: the second sub-window of ROI 1 still holds its sums.
    ASSERT_TRUE(decode());
    ASSERT_EQ(out.nccBlocks[1].size(), 1U) << "only one group was filled";
    EXPECT_TRUE(out.nccBlocks[0][0].empty());
    EXPECT_FALSE(wire::holdsSums(out.nccBlocks[1][0].at(0)));
    EXPECT_TRUE(wire::holdsSums(out.nccBlocks[1][0].at(1)));
}

TEST_F(Result, IsRefusedUnlessItFitsRequestAndBuffer)
{
    // Two ROIs in two directions need 4 curves, not 6 or 3, and 32 entries are too few for 41
    // disparities. The last size would wrap to 14 if 15 were added to round it up in 32 bits.
    const std::array<uint32_t, 2> headers[] = {{kMainBytes, 6 + (48 << 16)},
                                               {kMainBytes, 3 + (48 << 16)},
                                               {kMainBytes, 4 + (32 << 16)},
                                               {kMainBytes + 16, 4 + (48 << 16)},
                                               {~0U, 4 + (48 << 16)}};
    for (const auto& [size, shape] : headers) {
        set(0, {size, shape});
        EXPECT_FALSE(decode()) << size << " " << shape;
    }
    set(0, {0, 4, 100, 300});
    // A size of 0 marks a failure with its code in the second word; for code 4 the bytes left and
    // needed follow.
    EXPECT_FALSE(decode());
    set(0, {0, 9});
    EXPECT_FALSE(decode());
    EXPECT_THAT(errors(),
                HasLine("VPU Error 4: VPU run out of mem. Left 100 bytes, Need 300 bytes"));
    EXPECT_THAT(errors(), HasLine("VPU Error 9: Unknown error."));
}

TEST_F(Result, WithShorterCurvesIsRefusedBeforeItsTrailerIsSought)
{
    set(0, {kCurves + 4 * 32 * 4 + 64, 4 + (32 << 16)});
    // Cut to the 648 bytes that the header claims. The decoder gets no length, and a trailer
    // sought at 840 would lie outside, so the shape must be refused first.
    std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + wire::load<uint32_t>(bytes));
    EXPECT_FALSE(DecodePDResult(exact.data(), &info, rois, &out, 1));
    EXPECT_THAT(logged(), testing::IsEmpty());
}

TEST_F(Result, NoiseIsNeverFollowedOutOfTheBuffer)
{
    const std::vector<uint8_t> good = bytes;
    std::minstd_rand random;
    int accepted = 0;
    for (int round = 0; round < 300; ++round) {
        // Every third round also cuts the end off, by less than the whole size, so at least one
        // byte remains for the modulo below. The generator has its default seed, which makes the
        // rounds repeatable.
        bytes = std::vector(good.begin(), good.end() - (round % 3 ? 0 : random() % good.size()));
        for (int i = 0; i < 2000; ++i) {
            bytes[random() % bytes.size()] = random();
        }
        if (decode(3)) {
            PrintPDResult(rois, &out, 1, 0);
            ++accepted;
        }
        clearLog();
    }
    // Without some accepted rounds, nothing would show that printing stays inside the buffer too.
    EXPECT_GT(accepted, 10);
}

TEST_F(Result, IsComparedAndListed)
{
    set(kTrailer + 16, {0});
    set(kCurves + 4 * 21, {0x4000, 0x10000, 0x4000});
    ASSERT_TRUE(decode());
    // The peak is entry 22 of the first curve. Its equal neighbours leave it unshifted, and
    // 0x10000 stands for a correlation of 1.
    PrintPDResult(rois, &out, 1, 10);
    EXPECT_THAT(logged(), HasLine("[cPD2D] pd=+12.00000, r.=1.00000, r var.=0.91667"));

    std::vector<uint8_t> reference = bytes;
    EXPECT_TRUE(CheckPDResult(bytes.data(), reference.data()));
    set(kCurves + 4 * 50, {5});
    EXPECT_FALSE(CheckPDResult(bytes.data(), reference.data()));
    EXPECT_THAT(logged(), HasLine("corr value @ ROI 1 and Disp 2  (cur: 5, bt: 0, diff: 5)"));
}

TEST(NccSums, BothModesGiveTheSquaredCorrelationAndAddUp)
{
    // x = 1 2 3 against y = 2 4 6, then 1 3 2, then 5 5 5.
    for (const bool perDisparity : {false, true}) {
        wire::NccAccumulator source;
        MEM_INFO_ROI& block = source.sum();
        std::array<float, 3> curve{9, 9, 9};
        EXPECT_FALSE(CalNCCSum(3, &block, curve.data(), nullptr, nullptr, nullptr)) << "empty";

        *block.header = {perDisparity, 0, 0, 1, {}};
        // For x and the first y, n * sxy - sx * sy is 3 * 28 - 6 * 12 = 12, and the variances are
        // 3 * 14 - 36 = 6 and 3 * 56 - 144 = 24, so the result is 144 / (6 * 24) = 1. The third y
        // has no variance and must give 0.
        std::ranges::copy(std::array{12, 6, 15}, block.sy);
        std::ranges::copy(std::array{56, 14, 75}, block.syy);
        std::ranges::copy(std::array{28, 13, 30}, block.sxy);
        *block.commonCount = perDisparity ? 2 : 3;
        std::fill_n(block.extraCount, 3, perDisparity);
        std::fill_n(block.sx, perDisparity ? 3 : 1, 3);
        std::fill_n(block.sxx, perDisparity ? 3 : 1, 9);
        (perDisparity ? block.commonSx : block.sx)[31] = 3;
        (perDisparity ? block.commonSxx : block.sxx)[31] = 5;
        *block.gradientSum = 10;
        *block.gradientCount = 6;

        wire::NccAccumulator twice;
        // Doubled sums and counts scale the numerator and the denominator alike, so the curve must
        // stay that of a single block.
        ASSERT_TRUE(twice.add(3, block) && twice.add(3, block));
        std::array<int, 3> found{};
        ASSERT_TRUE(CalNCCSum(3, &twice.sum(), curve.data(), &found[0], &found[1], &found[2]));
        EXPECT_THAT(curve, ElementsAre(1, 0.25, 0));
        EXPECT_THAT(found, ElementsAre(0, 2, 27));
        EXPECT_FALSE(twice.add(49, block)) << "more than the blocks hold";
    }
}

TEST(CurveFit, DescribesThePeak)
{
    unsigned int curve[] = {30, 10, 20, 80, 100, 40, 40, 50};
    float pd = 0, sideMin = 0, strength = 0, range = 0;
    int maxima = 0;
    const auto fit = [&](int peak, int other = 1) {
        return CalPDResult(curve, peak, other, 8, -4, 2, &pd, &sideMin, &strength, &range, &maxima);
    };
    ASSERT_TRUE(fit(4));
    // The parabola through 80, 100 and 40 peaks (80 - 40) / (2 * (80 - 200 + 40)) = -0.25 from
    // entry 4, which lies at -4 + 4 = 0. The range is 100 - 10 = 90.
    EXPECT_THAT((std::array{pd, sideMin, strength, range}), ElementsAre(-0.25, 10, 55, 90));
    EXPECT_EQ(maxima, 1);
    ASSERT_TRUE(fit(7));
    EXPECT_THAT((std::array{sideMin, strength, range}), ElementsAre(40, 0, 10));
    // A peak that is not the highest value: the walk to the left stops at once, where it rises.
    ASSERT_TRUE(fit(5));
    EXPECT_THAT((std::array{sideMin, range}), ElementsAre(40, 0));
    EXPECT_FALSE(fit(-1) || fit(8) || fit(4, -1));

    // A squared correlation slightly above 0x10000 is still taken and its peak limited to 1; one
    // step more is refused, as is a curve of zeros.
    EXPECT_FLOAT_EQ(wire::fitCurve(std::array{0U, 0x10042U, 0U}, -1, 1)->peak, 1);
    EXPECT_FALSE(wire::fitCurve(std::array{0U, 0x10043U, 0U}, -1, 1));
    EXPECT_FALSE(wire::fitCurve(std::array{0U, 0U, 0U}, -1, 1));
}

} // namespace
