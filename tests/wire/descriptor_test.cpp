/*
 * Descriptors are built from lists of ROIs, flow values and tables, checked as raw bytes at fixed
 * offsets, read back from a copy, and cut or corrupted until the reader refuses them. Tests that
 * call prepare() fill the fixture's lists first; the record it returns lies inside image, so
 * writing through it edits the bytes that are read next. The tests at the end compare memory map
 * sizes with sums written out term by term, and a measuring pass with a laid-out one.
 */
#include "tests/support/host_test.h"
#include "vpu/wire/bytes.h"
#include "vpu/wire/descriptor_writer.h"
#include "vpu/wire/memory_map.h"

namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using wire::DescriptorStatus;

class Descriptor : public HostTest {
protected:
    /// For a plane of 100 x 60 samples; the image is cut to its size.
    VPU_PROC_INFO* prepare(int format = 0, size_t room = 4096)
    {
        image.assign(room, 0);
        auto* info = PreparePDInfo(rois, 100, 60, 8, format, image.data(), &bytes, room,
                                   flow.data(), flow.size() * 2, &tables, 5, 0, 0);
        // Taking the smaller size means this can only shrink, which does not reallocate, so info
        // stays valid. After a refusal bytes can be larger than room.
        image.resize(std::min<size_t>(bytes, room));
        return info;
    }

    template <class T>
    std::vector<T> at(size_t offset, size_t count)
    {
        std::vector<T> values;
        for (size_t i = 0; i < count; ++i) {
            values.push_back(wire::load<T>(image, offset + i * sizeof(T)));
        }
        return values;
    }

    std::vector<PD_ROI_INFO_T_> rois{{.x = 8, .y = 4, .w = 32, .h = 24}};
    std::vector<unsigned short> flow;
    std::vector<UPSAMPLE_1D*> tables;
    std::vector<uint8_t> image;
    // No descriptor here has this size, so a call that leaves the count alone can be told from one
    // that sets it to 0.
    unsigned int bytes = 77;
};

TEST_F(Descriptor, IsWrittenByteForByte)
{
    // In the first ROI 61 and 31 come out even, as 60 and 30, and rows 50 to 74 would pass the
    // plane's 60, so y becomes 60 - 24 = 36. The empty ROI gets no area, yet the third keeps its
    // index 2.
    rois = {{61, 50, 31, 24, 1, -10, 30, 9, 2, 3, 0, 0, 0, 0, 0x300},
            wire::kEmptyRoi,
            {-3, 2, 64, 30, 8, -20, 20, 0, 4, 1, 2, 3, 4, 4, 0}};
    flow = {1, 2, 3, 4};
    int positions[] = {0, 5};
    UPSAMPLE_1D_CPP table(16, 2, 1, positions, 32);
    tables = {&table};
    ASSERT_NE(prepare(), nullptr);

    // A head of 204 bytes, the areas at 204 and 252, ROI records of 32 bytes at 300 and 340 with a
    // queue entry of 8 behind each, the flow at 380 and the table at 388.
    EXPECT_EQ(bytes, 204 + 2 * (48 + 40) + 8 + table.bytes);
    EXPECT_THAT(at<uint8_t>(0, 4), ElementsAre(0x08, 0x20, 0x30, 0xC8));
    EXPECT_THAT(at<uint32_t>(4 + 0x08, 1), ElementsAre(bytes));
    EXPECT_THAT(at<int32_t>(4 + 0x54, 1), ElementsAre(8));
    EXPECT_THAT(at<uint16_t>(4 + 0x6E, 2), ElementsAre(2, 3));
    EXPECT_THAT(at<int32_t>(4 + 0x74, 10), ElementsAre(1, 2, 0, 64, 64, 28, 0, 2, 1, 2));
    EXPECT_THAT(at<uint32_t>(4 + 0xB8, 2), ElementsAre(1 + (5 << 16), table.bytes));

    EXPECT_THAT(at<int32_t>(204, 8), ElementsAre(60, 36, 30, 24, 1, 1, 0, 0));
    EXPECT_THAT(at<int32_t>(252, 8), ElementsAre(0, 2, 64, 28, 1, 1, 4 + (4 << 16), 0));
    EXPECT_THAT(at<uint8_t>(300, 6), ElementsAre(0, 0, 2, 3, 0, 0));
    EXPECT_THAT(at<int16_t>(306, 13),
                ElementsAre(60, 30, 24, 9, 0x301, 0, -10, 30, 1, 1, 24, 12, 0));
    EXPECT_THAT(at<uint8_t>(332, 8), ElementsAre(0, 2, 1, 0, 60, 0, 30, 0));
    EXPECT_THAT(at<uint8_t>(340, 6), ElementsAre(2, 0, 4, 1, 0, 1));
    EXPECT_THAT(at<int16_t>(346, 13), ElementsAre(0, 64, 16, 0, 1, 0, -20, 20, 2, 3, 28, 2, 2));
    EXPECT_EQ(at<uint16_t>(380, 4), flow);
    EXPECT_TRUE(std::equal(image.begin() + 388, image.end(), table.block));
}

TEST_F(Descriptor, SlotsAlternateAndDualFormatsNeedTwo)
{
    EXPECT_EQ(prepare(1)->workSlots, 1);
    EXPECT_EQ(prepare(17)->workSlots, 2);
    rois.resize(5, rois[0]);
    for (int i = 0; const wire::AreaEntry& area : prepare()->areas()) {
        EXPECT_EQ(area.rois()[0].rid, i++ % 2);
    }
}

TEST_F(Descriptor, ARoiThatSpansAreasKeepsItsQueueAndSlot)
{
    rois = {{0, 0, 10, 10}, {20, 0, 10, 20}};
    // Rows 0 to 10 hold both ROIs, rows 10 to 20 just ROI 1. It must stay in queue 1 in both
    // bands, though it is then alone in the second.
    std::vector<PD_MERGED_AREA_T_> areas;
    MergeRect(areas, 0, rois[0]);
    MergeRect(areas, 1, rois[1]);
    image.resize(1024);
    ASSERT_TRUE(wire::writeDescriptor({rois, areas, 8}, image));
    const auto written = wire::readDescriptor(image).info->areas();
    EXPECT_THAT(written[0].queues(),
                ElementsAre(FieldsAre(0, 16, 3, 0, 0, 10), FieldsAre(1, 16, 1, 0, 20, 10)));
    EXPECT_THAT(written[1].queues(), ElementsAre(FieldsAre(1, 16, 0, 0, 20, 10)));

    // The added indexes are 0 and name a real ROI, so the count alone gets the area refused.
    areas[0].rois.resize(SIZE_QUEUE_ROI_INFO + 1);
    EXPECT_FALSE(wire::writeDescriptor({rois, areas, 8}, image));
    EXPECT_THAT(errors(), HasLine("nProcROI > SIZE_QUEUE_ROI_INFO"));
}

TEST_F(Descriptor, SaysWhyItWasNotWritten)
{
    EXPECT_EQ(CalPDInfoBytes(128, 32, 128), 42828);
    const auto roi = std::exchange(rois[0], {.w = 101, .h = 10});
    EXPECT_EQ(prepare(), nullptr);
    EXPECT_EQ(bytes, 77U) << "no ROI fits the plane";

    rois = {roi};
    // One ROI needs 204 + 48 + 40 = 292 bytes. The rooms run from nothing to one byte short, and
    // the needed size is reported all the same.
    for (const size_t room : {0, 3, 203, 260, 291}) {
        EXPECT_EQ(prepare(0, room), nullptr);
        EXPECT_EQ(bytes, 292U);
    }
    rois.resize(wire::kMaxRois + 1, roi);
    EXPECT_EQ(prepare(0, 1 << 16), nullptr);
    EXPECT_EQ(bytes, 0U);
}

TEST_F(Descriptor, IsReadBackWhereverItWasCopied)
{
    flow = {1, 2, 3, 4};
    VPU_PROC_INFO* written = prepare();
    written->roiCount = 2;
    written->iPDFlags = wire::kFlagChecksum;
    // Summed after the count and the flag are set, because the sum covers them. A later change,
    // such as the flipped bit below, makes the reader refuse the image.
    written->checksum = CalBufferCheckSum4Align(image.data(), bytes);

    std::vector<uint8_t> copy = image;
    VPU_PROC_INFO* info = nullptr;
    ASSERT_EQ(UnpackVPUProcINFO2(copy.data(), bytes, &info), 0);
    EXPECT_EQ(info->flowData - copy.data(), 292);
    CvtVPUProcINFO2ROIInfo(info, rois);
    EXPECT_THAT(rois, ElementsAre(FieldsAre(8, 4, 32, 24, 4, -20, 20, 0, 16, 0, 1, 1, 0, 0, 0),
                                  FieldsAre(0, 0, 0, 0, 4, -20, 20, 0, 16, 0, 1, 1, 0, 0, 0)));
    PrintVPUProcINFO(info, 2);
    EXPECT_THAT(logged(), HasLine("\t0 ProcQueue[q: 0  ds: 16  posX: 8  sizeW: 32  flag: 1]"));

    image.back() ^= 1;
    EXPECT_EQ(wire::readDescriptor(image).status, DescriptorStatus::BadChecksum);
    alignas(4) uint8_t text[] = {0x61, 0x62, 0x63};
    // 0x61 + 0x62 + 0x63 = 0x126: a length that is not a multiple of four still counts to its last
    // byte. The odd address below gives 0.
    EXPECT_EQ(CalBufferCheckSum4Align(text, 3), 0x126U);
    EXPECT_EQ(CalBufferCheckSum4Align(text + 1, 2), 0U);
}

TEST_F(Descriptor, NoCountIsFollowedBeyondTheBuffer)
{
    prepare();
    const std::vector<uint8_t> good = image;
    for (const size_t offset : {4 + 0x08, 4 + 0x98, 4 + 0xA8, 4 + 0xBC, 204 + 0x10, 204 + 0x14}) {
        // 1 << 28 strains the multiplication: times 48 bytes an area it is 3 * 2^32, which 32 bits
        // would show as 0.
        for (const int32_t count : {-1, 2, 1 << 28, INT32_MAX}) {
            image = good;
            wire::store(image, offset, count);
            EXPECT_EQ(wire::readDescriptor(image).status, DescriptorStatus::BadSize) << offset;
        }
    }
    // Below 4 bytes the mark at the start is incomplete; from 4 on it matches, and the size is
    // what fails.
    for (size_t length = 0; length < good.size(); ++length) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + length);
        EXPECT_EQ(wire::readDescriptor(cut).status,
                  length < 4 ? DescriptorStatus::BadMagic : DescriptorStatus::BadSize);
    }
}

TEST(MemoryMap, RegionsHaveTheirSizes)
{
    MEM_INFO_BUFFER set;
    // Two queues of three lines: L = 256 and W = 16, behind 480 bytes of tables.
    constexpr int kLines = 2 * (256 + 3 * (4 * 256 + 2 * 64));
    EXPECT_EQ(CalPtrBuffer(&set, nullptr, nullptr, 100, 2, 3, 0x800, true, 0),
              576 + kLines + 2 * 16 + 2 * 8 + 2 * 1024);
    EXPECT_EQ(set.lineMemoryBytes, kLines);

    MEM_INFO_BASE base;
    EXPECT_EQ(CalPtrBase(&base, nullptr, nullptr, 1, 100, 60, 64, 8, 0, 0, true),
              128 + 2 * 256 + 2 * 2048 + 64 + 2 * 4 * 48);
    EXPECT_EQ(
        CalPtrBaseQuadPD(&base, nullptr, nullptr, 0, 0, 60, 0, 60, 9, 32, 24, 8, 4, 0, 0, true),
        64 + 4 * 2304 + 64 + 2 * 4 * 32);
}

TEST_F(Descriptor, MemoryMapIsTheSameMeasuredOrLaidOut)
{
    VPU_PROC_INFO& info = *prepare();
    info.iPDFlags = wire::kFlagSparse | wire::kFlagPitchBinning;
    info.roiCount = 1;
    info.disparities = 41;
    info.densityLR = info.densityTB = 8;
    info.blockRows = 2;
    info.workSlots = 3;
    const auto quad = [](auto* i, auto... rest) { CalPtrQuadPD(i, 1, 2, 3, 4, 5, 6, rest...); };
    using Map = std::function<decltype(CalPtrDualPD)>;

    // The measuring pass rounds up from address 0, so the real memory must begin on a coarse
    // boundary for the padding to come out the same.
    struct alignas(64) Memory {
        uint8_t bytes[2][wire::kLocalMemoryBytes];
    };
    const auto memory = std::make_unique<Memory>();
    auto& [start0, start1] = memory->bytes;
    VPU_MEM_INFO out;
    for (const Map& map : {Map(CalPtrDualPD), Map(CalPtr2by1PD), Map(quad)}) {
        // Cursors that start at null hold the byte counts themselves after the pass.
        uint8_t* measured[2] = {};
        map(&info, &measured[0], &measured[1], nullptr, nullptr, &out);
        uint8_t* used[] = {start0, start1};
        map(&info, &used[0], &used[1], std::end(start0), std::end(start1), &out);
        EXPECT_EQ(used[0] - start0, reinterpret_cast<intptr_t>(measured[0]));
        EXPECT_EQ(used[1] - start1, reinterpret_cast<intptr_t>(measured[1]));
        EXPECT_EQ(out.buffer.table1[0][0], out.buffer.lineMemory + 2 * out.buffer.lineBytes);
        EXPECT_EQ(out.result.header->nROI, 1);
    }
    // The halves lie one behind the other, so one comparison tells which of them holds a slot. out
    // is still that of the last map, the quad one.
    const auto inSecond = [&](int slot) {
        return reinterpret_cast<uint8_t*>(out.sumBlocks[slot].sxx) >= memory->bytes[1];
    };
    EXPECT_THAT((std::array{inSecond(0), inSecond(1), inSecond(2)}),
                ElementsAre(false, true, false));
}

} // namespace
