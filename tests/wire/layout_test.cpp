// Buffer information, PD positions, upsampling tables, ratio maps and ROI lists.

#include "tests/support/host_test.h"
#include "vpu/wire/buffer_info.h"
#include "vpu/wire/positions.h"
#include "vpu/wire/ratio_map.h"
#include "vpu/wire/roi.h"
#include "vpu/wire/upsample_table.h"

#include <unistd.h>

#include <array>
#include <bit>
#include <fstream>
#include <span>

namespace {

using testing::ElementsAre;
using testing::FieldsAre;

using Layout = HostTest;

TEST_F(Layout, BufferInformationFollowsTheFormat)
{
    using Words = std::array<uint32_t, 17>;
    // All words are 0 where a row is refused. Format 1 packs 100 pairs into 200 * 1.25 = 250
    // bytes; 101 pairs would need 252.5 and are refused. A requested stride counts if it is large
    // enough: in format 5, 16 replaces 10, but 9 does not replace 15.
    const struct {
        int w, h, tbW, tbH, lrBin, tbBin, format, lrStride, tbStride;
        Words words;
    } cases[] = {
        {320, 120, 320, 120, 1, 1, 0, -1, -1, {2, 2, 1, 1, 320, 320, 240, 1, 320, 120, 0, 0, 0, 1}},
        {8, 10, 0, 0, 4, 1, 17, 12, 0, {2, 2, 1, 1, 8, 12, 6, 4, 8, 3, 0, 0, 0, 1, 0, 0, 17}},
        {100, 7, 0, 0, 2, 1, 1, -1, -1, {1, 2, 1, 1, 250, 250, 7, 1, 100, 7, 0, 0, 0, 1, 0, 0, 1}},
        {4, 3, 6, 5, 1, 1, 3, -1, -1, {1, 2, 1, 2, 10, 10, 6, 1, 4, 3, 15, 15, 10, 1, 6, 5, 3}},
        {4, 3, 6, 5, 1, 1, 5, 16, 9, {1, 2, 2, 2, 10, 16, 3, 1, 4, 3, 15, 15, 5, 1, 6, 5, 5}},
        {8, 4, 10, 5, 1, 4, 16, -1, 13, {2, 2, 2, 2, 8, 8, 8, 1, 8, 4, 3, 4, 10, 4, 3, 5, 16}},
        {101, 7, 0, 0, 1, 1, 1, -1, -1, {}},
        {100, 7, 3, 7, 1, 1, 5, -1, -1, {}},
        {100, 7, 0, 0, 1, 1, 2, -1, -1, {}},
        {100, 7, 0, 0, 1, 1, 18, -1, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Starts with ones, so that a refusal is seen to clear the record and not just to leave it
        // alone.
        PD_BUFFER_INFO info{1, 1, 1, 1, {}, {}, PD_RAW_FMT_PLANES};
        const bool valid = c.words[0] != 0;
        EXPECT_EQ(CalPDBuferInfo(c.w, c.h, c.tbW, c.tbH, c.lrBin, c.tbBin,
                                 PD_RAW_PIXEL_FORMAT{c.format}, &info, c.lrStride, c.tbStride),
                  valid);
        EXPECT_EQ(std::bit_cast<Words>(info), c.words);
        EXPECT_EQ(CheckPDBuferInfo(&info), valid);
    }
}

TEST_F(Layout, PositionsAreSortedIntoTheirCells)
{
    // Pairs of x and y. With offset 16 and density 8, (26, 28) falls in column (26 - 16) / 8 = 1
    // and row (28 - 16) / 8 = 1, the last place. Sorting is in place, so the calls below start
    // from the sorted arrays.
    std::array<short, 8> left{26, 28, 18, 20, 18, 28, 26, 20};
    std::array<short, 8> right{18, 21, 26, 29, 26, 21, 18, 29};
    ASSERT_TRUE(CheckPDPos(left.data(), right.data(), 2, 2, 16, 16, 8, 8, 4));
    EXPECT_THAT(left, ElementsAre(18, 20, 26, 20, 18, 28, 26, 28));
    EXPECT_THAT(right, ElementsAre(18, 21, 26, 21, 18, 29, 26, 29));

    EXPECT_FALSE(CheckPDPos(left.data(), right.data(), 2, 3, 16, 16, 8, 8, 4)) << "too few pairs";
    left[2] = left[6] = 19;
    EXPECT_FALSE(CheckPDPos(left.data(), right.data(), 2, 2, 16, 16, 8, 8, 4)) << "a shared cell";
    // left still has its shared cells, so false alone would prove nothing; the log line shows that
    // the offset was the cause.
    right[0] = 2;
    EXPECT_FALSE(CheckPDPos(left.data(), right.data(), 2, 2, 16, 16, 8, 8, 4));
    EXPECT_THAT(logged(), HasLine("negative offset (R 2,21 offset 16,16 density 8,8)"));
}

TEST_F(Layout, OnlyEvenStepsSuitTheFixedUpsampling)
{
    // Steps are taken round the pitch of 16: 2, 10 and 2 + 16 = 18 are 8 apart, while 2, 8 and 18
    // are 6 and 10 apart. The result is 0 if suited, 1 if not, and -1 for too few pairs or an
    // offset beyond a position.
    int even[] = {2, 0, 10, 0, 6, 8, 14, 8};
    int uneven[] = {2, 0, 8, 0, 2, 8, 8, 8};
    EXPECT_EQ(CheckPDFixUpsampleSupport(even, even, 2, 2, 0, 0, 16, 4), 0);
    EXPECT_EQ(CheckPDFixUpsampleSupport(uneven, uneven, 2, 2, 0, 0, 16, 4), 1);
    EXPECT_EQ(logged().size(), 1U);
    EXPECT_EQ(CheckPDFixUpsampleSupport(even, uneven, 2, 2, 0, 0, 16, 4), 1);
    EXPECT_EQ(CheckPDFixUpsampleSupport(even, even, 2, 2, 0, 0, 16, 3), -1);
    EXPECT_EQ(CheckPDFixUpsampleSupport(even, even, 2, 2, 4, 0, 16, 4), -1);
}

TEST_F(Layout, ATurnedPitchKeepsItsOrder)
{
    // In a pitch of 24 x 16, (x, y) goes to (23 - x, 15 - y) and the list is reversed as well: the
    // last pair, (19, 10), becomes the first, (4, 5).
    std::array<short, 12> pos{1, 0, 9, 1, 17, 2, 3, 8, 11, 9, 19, 10};
    RotatePitchPos(true, true, pos.data(), 3, 2, 24, 16);
    EXPECT_THAT(pos, ElementsAre(4, 5, 12, 6, 20, 7, 6, 13, 14, 14, 22, 15));
}

TEST_F(Layout, AnUpsamplingTableHoldsWeightsIndexesAndRuns)
{
    // 32 samples, two to a pitch of 16, give 256 outputs. Their weights fill the 512 bytes from
    // 128 to 640, their indexes the 256 bytes from there to 896.
    int pos[] = {2, 10};
    const UPSAMPLE_1D_CPP table(16, 2, 1, pos, 32);
    EXPECT_THAT(std::span(reinterpret_cast<const uint32_t*>(table.block), 2), ElementsAre(960, 32));
    EXPECT_THAT(std::span(reinterpret_cast<const uint32_t*>(table.block + 48), 8),
                ElementsAre(128, 640, 896, 8, 9, 1, 8, 0));
    EXPECT_THAT(std::span(table.weights + 8, 9),
                ElementsAre(0, 512, 1024, 1536, 2048, 2560, 3072, 3584, 0));
    EXPECT_EQ(table.indexes[255], 31);
    EXPECT_EQ(table.runs[0], 8);

    // 96 samples are more than one base reaches.
    int three[] = {1, 4, 17};
    const UPSAMPLE_1D_CPP longer(24, 3, 1, three, 32);
    EXPECT_EQ(longer.step, UPSAMPLE_1D::kUnevenSteps);
    // Runs count groups of 32 outputs: (15 + 8 + 1) * 32 = 768 here, and 8 * 32 = 256 in the table
    // above.
    EXPECT_THAT(std::span(longer.runs, longer.runCount), ElementsAre(15, 8, 1));
    EXPECT_EQ(longer.indexes[767], 95 - 64);
    EXPECT_TRUE(table != longer);

    int dense[32] = {};
    EXPECT_EQ(CreateUpsample1D(2, 32, 1, dense, 32), nullptr);
    EXPECT_EQ(CreateUpsample1D(16, 0, 1, dense, 32), nullptr);
}

TEST_F(Layout, RowsThatAreAlikeShareATable)
{
    // The rows 2, 10 and 6, 14 are shifted by 4 but have the same step of 8, so one table serves
    // both. The second row of mixed steps by 3 and 13.
    short alike[] = {2, 0, 10, 0, 6, 8, 14, 8};
    short mixed[] = {2, 0, 10, 0, 6, 8, 9, 8};
    std::vector<UPSAMPLE_1D*> tables;
    int offset = -1;
    ASSERT_TRUE(CreateUpsample1D(&offset, &tables, 16, 2, 2, 2, alike, alike, 32));
    EXPECT_EQ(std::pair(tables.size(), offset), std::pair(1UL, 0));
    ASSERT_TRUE(CreateUpsample1D(&offset, &tables, 16, 2, 2, 2, alike, mixed, 32));
    // offset is the length that the list had before the call, which is where the new tables begin.
    EXPECT_EQ(std::pair(tables.size(), offset), std::pair(3UL, 1));

    EXPECT_FALSE(CreateUpsample1D(&offset, &tables, 0, 2, 2, 2, alike, mixed, 32));
    EXPECT_THAT(errors(), HasLine("CreateUpsample1D failed @ 0"));
    EXPECT_EQ(tables.size(), 3U);
    ReleaseUpsample1D(&tables);
}

TEST_F(Layout, RatioMapsPlaceTheGridByTheirConvention)
{
    float ratios[] = {1.0F, 1.5F, 2.0F, 2.5F};
    unsigned short scaled[] = {1024, 1536, 2048, 2560};
    std::array<unsigned short, 64> centred{};
    // A grid value sits in the middle of its 4 x 4 cell, at 2 and 6, in units of 16384: column 4
    // is halfway between 1.0 and 1.5, so 1.25 * 16384 = 20480.
    GenDualPDRatioFullMap(2, 2, ratios, 8, 8, centred.data());
    EXPECT_THAT((std::array{centred[0], centred[4], centred[6], centred[6 * 8 + 6]}),
                ElementsAre(16384, 20480, 24576, 40960));

    std::array<unsigned short, 64> map{};
    // Here it sits at the end of its cell, at 4 and 8, in units of 1024, so column 6 is the
    // halfway point: 1.25 * 1024 = 1280.
    GenPDRatioFullMap(2, 2, 1024, scaled, 8, 8, map.data());
    EXPECT_THAT((std::array{map[4 * 8 + 4], map[6], map[6 * 8]}), ElementsAre(1024, 1280, 1536));

    unsigned short positions[] = {1, 1, 9, 1, 1, 9, 9, 9};
    GenPDRatioFullMapV2(2, 2, 1024, scaled, 16, 16, 0, 0, 8, 8, 4, 4, 0, 0, 64, 64, positions, 4,
                        map.data());
    EXPECT_EQ(map, centred);
}

TEST_F(Layout, ReadsARoiFile)
{
    const std::string path = testing::TempDir() + "rois_" + std::to_string(getpid());
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before it is read.
    std::ofstream(path) << "3. (10,20,30,40)\nno window\n3. (1,2,3,4)4 2 3\n"
                        << " 5. ( 0, 0, 0, 0) 65536 65535 0\n"
                        << std::string(1500, ' ') << "6. (5,6,7,8)\n";
    std::vector<PD_ROI_INFO_T_> list(1);
    // The passed ROI supplies its coring to the entries, but its gridRows and rowsTaken do not
    // come through: a bare line yields 1 and 0. What is read is appended to the entry already
    // there.
    ASSERT_TRUE(ReadROIFile(path.c_str(), {.coring = 7, .gridRows = 9, .rowsTaken = 9}, list));
    std::remove(path.c_str());
    EXPECT_FALSE(ReadROIFile(path.c_str(), {}, list));
    ASSERT_EQ(list.size(), 5U);
    EXPECT_THAT(list[1], FieldsAre(10, 20, 30, 40, 4, -20, 20, 7, 16, 0, 1, 1, 0, 0, 0));
    // The first number behind the bracket is stored as 1 and the rest: 4 becomes 1 and 3, and
    // 65536 becomes 1 and 65535.
    EXPECT_THAT(list[2], FieldsAre(1, 2, 3, 4, 4, -20, 20, 7, 16, 0, 2, 3, 1, 3, 0));
    EXPECT_THAT(list[3], FieldsAre(0, 0, 0, 0, 4, -20, 20, 7, 16, 0, 65535, 0, 1, 65535, 0));
    EXPECT_THAT(list[4], FieldsAre(5, 6, 7, 8, 4, -20, 20, 7, 16, 0, 1, 1, 0, 0, 0));
    EXPECT_THAT(errors(), testing::IsEmpty());
}

TEST_F(Layout, ARoiFileLineThatTheDescriptorCannotHoldIsLeftOut)
{
    const std::string refused[] = {
        "1. (1,2,-3,4)",
        "1. (1,2,3,-4)",
        "1. (1,2,3,4)2 -1 1",
        "1. (1,2,3,4)2 1 65536",
        "1. (1,2,3,4)65537",
        "1. (2147483648,2,3,4)",
        "1. (1,2,3,-2147483649)",
        "99999999999999999999. (1,2,3,4)",
        "1. (1,2,3,4)2 1 1" + std::string(30, '9'),
    };
    const std::string path = testing::TempDir() + "rois_" + std::to_string(getpid());
    std::ofstream file(path);
    for (const std::string& line : refused) {
        file << line << "\n3. (1,2,3,4)\n";
    }
    file.close();
    std::vector<PD_ROI_INFO_T_> list;
    ASSERT_TRUE(ReadROIFile(path.c_str(), {}, list));
    std::remove(path.c_str());
    EXPECT_EQ(list.size(), std::size(refused));
    const std::vector<std::string> lines = errors();
    ASSERT_EQ(lines.size(), std::size(refused));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_THAT(lines[i], testing::HasSubstr("line " + std::to_string(2 * i + 1) + " of"));
    }
}

auto IsArea(std::vector<uint8_t> rois, int x, int y, int w, int h)
{
    using testing::_;
    return FieldsAre(rois, x, y, w, h, _, _, _, _);
}

TEST_F(Layout, RoisMergeIntoBandsOrNeighbourhoods)
{
    // The ROIs begin or end at rows 0, 10, 20, 25, 30 and 35, which makes five bands. A band
    // reaches as far as its ROIs do: rows 10 to 20 go from column 0 to 40 + 10 = 50.
    PD_ROI_INFO_T_ rois[] = {{0, 10, 10, 20}, {14, 10, 10, 20}, {40, 0, 10, 20}, {60, 25, 5, 10}};
    std::vector<PD_MERGED_AREA_T_> bands;
    std::vector<PD_MERGED_AREA_T_> near;
    std::vector<PD_MERGED_AREA_T_> apart;
    for (int id = 0; id < 4; ++id) {
        MergeRect(bands, id, rois[id]);
        // ROI 0 ends at column 10 and ROI 1 starts at 14: a permitted gap of 4 joins them, 3 does
        // not.
        MergeNeighborRect(near, id, rois[id], 24, 2, 4);
        MergeNeighborRect(apart, id, rois[id], 24, 2, 3);
    }
    EXPECT_THAT(bands, ElementsAre(IsArea({2}, 40, 0, 10, 10), IsArea({0, 1, 2}, 0, 10, 50, 10),
                                   IsArea({0, 1}, 0, 20, 24, 5), IsArea({0, 1, 3}, 0, 25, 65, 5),
                                   IsArea({3}, 60, 30, 5, 5)));
    EXPECT_THAT(near.front(), IsArea({0, 1}, 0, 10, 24, 20));
    EXPECT_EQ(apart.size(), 4U);
}

} // namespace
