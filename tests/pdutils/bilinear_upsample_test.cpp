/*
 * Checks one-row bilinear upsampling against plain scalar models and literal values. The helpers
 * build a table from a pattern of sample columns, run a kernel on it and compare. The single-row
 * tests use a model that knows only the columns, so table and kernel are checked together; the
 * pair-kernel tests use a model that reads the table's own entries, so they check the kernel
 * alone. Random samples come from fixed seeds, which makes a failure repeatable.
 */
#include "focus/bilinear_upsample.h"

#include "common/numeric.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

namespace {

using testing::Each;
using testing::ElementsAre;
using Row = std::vector<uint16_t>;

template <class Dst = uint16_t>
using Table = NS3A::PdUtils::BilinearUpsample<uint16_t, Dst>;

/// Builds the table of a pattern, and returns its listing.
template <class Dst>
std::string build(Table<Dst>& table, int pitch, std::vector<int> columns)
{
    testing::internal::CaptureStdout();
    table.initRepeatedPattern(pitch, static_cast<int>(columns.size()), 1, columns.data(), 4);
    return testing::internal::GetCapturedStdout();
}

// The row is taken by value because the kernel needs mutable samples and moves the pointer it is
// given. The check on dst covers each test that comes through here.
template <class Dst>
std::vector<Dst> upsample(Table<Dst>& table, Row row, int outputs)
{
    std::vector<Dst> out(outputs);
    uint16_t* src = row.data();
    Dst* dst = out.data();
    table.UpsampleXOnlyIntCh1(static_cast<int>(row.size()), outputs, &src, &dst);
    EXPECT_EQ(dst - out.data(), outputs);
    return out;
}

/// Interpolates from the pixels' columns alone.
Row interpolated(const Row& row, int pitch, const std::vector<int>& columns, int outputs)
{
    const int perPitch = static_cast<int>(columns.size());
    // Column of sample k, counted from the first sample: for pitch 16 and columns {2, 10}, sample
    // 3 lies at 3 / 2 * 16 + 10 - 2 = 24.
    const auto columnOf = [&](int k) {
        return k / perPitch * pitch + columns[k % perPitch] - columns[0];
    };
    const auto sample = [&](size_t k) { return row[std::min(k, row.size() - 1)]; };
    Row out;
    for (int x = 0, k = 0; x < outputs; ++x) {
        // The left sample moves on by at most one per output, so the columns must ascend without
        // duplicates; a gap of zero would also divide by zero below.
        k += x == columnOf(k + 1);
        const int gap = columnOf(k + 1) - columnOf(k);
        // Rounded to the nearest 1/4096: in a gap of 3, the second and third outputs weigh (4096 +
        // 1) / 3 = 1365 and (8192 + 1) / 3 = 2731.
        const int weight = ((x - columnOf(k)) * 4096 + gap / 2) / gap;
        out.push_back((sample(k) * (4096 - weight) + sample(k + 1) * weight + 2048) / 4096);
    }
    return out;
}

std::vector<int> runsOf(const Table<>& table)
{
    return {table.groupTbl.get(), table.groupTbl.get() + table.groupNum};
}

TEST(BilinearUpsample, BuildsAndListsOnePeriodOfAPattern)
{
    Table<> table;
    const std::string listing = build(table, 16, {2, 10});
    // An entry lists the output, its left sample and the right sample's weight. Samples lie 8
    // apart, so the weight grows by 4096 / 8 = 512 and sample 1 takes over at output 8.
    EXPECT_THAT(listing, testing::StartsWith("  0[  0][ 0]   1[  0][512] "));
    EXPECT_THAT(listing, testing::HasSubstr("  7[  0][3584] \n  8[  1][ 0] "));
    EXPECT_THAT(listing, testing::EndsWith(" 31[  3][3584] "));
    EXPECT_THAT(runsOf(table), ElementsAre(8));

    build(table, 24, {1, 9, 17});
    EXPECT_EQ(table.dstWidth, 96);
    EXPECT_EQ(table.srcWidth, 12);
    EXPECT_EQ(table.patternStep, 8);
    // A run ends where its window of 8 samples, which starts 4 further on per run, no longer holds
    // the right neighbour. Window 0 allows left samples 0 to 6, which is 7 * 8 = 56 outputs or 14
    // groups of 4; window 1 goes on to sample 10, 8 groups more; the last 8 outputs make 2.
    EXPECT_THAT(runsOf(table), ElementsAre(14, 8, 2));

    build(table, 16, {3, 6});
    EXPECT_EQ(table.patternStep, -1);
    EXPECT_THAT(Row(&table.weightTblX[0], &table.weightTblX[4]), ElementsAre(0, 1365, 2731, 0));
}

TEST(BilinearUpsample, EveryPathInterpolatesExactlyAtEveryLength)
{
    // Even steps, uneven ones, gaps longer than a vector, and periods too long for the gap path.
    const std::pair<int, std::vector<int>> patterns[] = {
        {16, {2, 10}},       {24, {1, 9, 17}}, {16, {0, 4, 8, 12}},      {16, {5}},
        {32, {7}},           {16, {3, 6}},     {15, {0, 5, 10}},         {32, {0, 1, 2, 31}},
        {16, {3, 13}},       {24, {1, 4, 17}}, {40, {0, 3, 21, 22, 39}}, {255, {0, 200}},
        {255, {0, 100, 201}}};
    std::mt19937 random(1);
    for (const auto& [pitch, columns] : patterns) {
        Table<> table;
        Table<float> floats;
        build(table, pitch, columns);
        build(floats, pitch, columns);
        for (const int samples : {1, 2, 5, 32, 80}) {
            Row row(samples);
            // About a third of the samples are 0 or 65535, since -1 wraps to the largest uint16_t;
            // a signed or overflowing product would show there first.
            std::ranges::generate(row, [&] { return random() % 3 ? random() : -(random() % 2); });
            for (int outputs = 1; outputs < 300; ++outputs) {
                const Row expected = interpolated(row, pitch, columns, outputs);
                ASSERT_EQ(upsample(table, row, outputs), expected) << pitch << " " << samples;
                ASSERT_EQ(upsample(floats, row, outputs),
                          std::vector<float>(expected.begin(), expected.end()));
            }
        }
    }
}

TEST(BilinearUpsample, AnyPatternInterpolatesExactly)
{
    std::mt19937 random(7);
    const auto below = [&](int bound) { return static_cast<int>(random() % bound); };
    for (int trial = 0; trial < 300; ++trial) {
        // As a sensor's pattern: the pitch holds whole sub-blocks, one per PD pixel of a row.
        const int perPitch = 1 + below(6);
        const int pitch = perPitch * (1 + below(16));
        // Shuffling all columns and keeping the first few gives distinct ones; sorted, they ascend
        // as interpolated() requires.
        std::vector<int> columns(pitch);
        std::iota(columns.begin(), columns.end(), 0);
        std::shuffle(columns.begin(), columns.end(), random);
        columns.resize(perPitch);
        std::ranges::sort(columns);

        Table<> table;
        build(table, pitch, columns);
        Row row(1 + below(100));
        std::ranges::generate(row, [&] { return below(3) ? random() : -below(2); });
        const int outputs = 1 + below(600);
        ASSERT_EQ(upsample(table, row, outputs), interpolated(row, pitch, columns, outputs))
            << pitch << " " << columns.size() << " " << row.size() << " " << outputs;
    }
}

TEST(BilinearUpsample, TheSourceMovesOnByWholePasses)
{
    // Columns 2 and 10 are evenly spaced, 2 and 6 are not. Either table covers 32 outputs from 4
    // samples, so output 33 starts a second pass and the source moves by a full 2 * 4 = 8.
    for (const int second : {10, 6}) {
        Table<> table;
        build(table, 16, {2, second});
        Row row(12), out(33);
        uint16_t* src = row.data();
        uint16_t* dst = out.data();
        table.UpsampleXOnlyIntCh1(12, 33, &src, &dst);
        EXPECT_EQ(src - row.data(), 8);
    }
}

TEST(BilinearUpsample, PlainTableEndsJustShortOfTheLastSample)
{
    Table<> table;
    ASSERT_EQ(table.init(5, 9, 4), 1);
    EXPECT_THAT(runsOf(table), ElementsAre(3));
    // The outputs lie half a sample apart, so output 3 is 50.5, rounded to 51. The last keeps
    // sample 3 on its left with weight 4095, hence 8192 * 4095 / 4096 = 8190, and its right
    // neighbour stays inside the row.
    EXPECT_THAT(upsample(table, {0, 1, 100, 0, 8192}, 9),
                ElementsAre(0, 1, 1, 51, 100, 50, 0, 4096, 8190));
    upsample(table, {0, 1, 100, 0, 8192}, 30); // past the partial group, into further passes

    table.init(5, 1, 4);
    EXPECT_THAT(upsample(table, {7, 9, 9, 9, 9}, 1), ElementsAre(7));

    Row index(3), weight(3);
    table.gen_index_tbl_y_axis(index.data(), weight.data(), 5, 3, 8);
    EXPECT_THAT(index, ElementsAre(0, 1, 3));
    EXPECT_THAT(weight, ElementsAre(0, 128, 0));
}

TEST(BilinearUpsample, SurvivesPatternsThatNoSensorHas)
{
    Table<> table;
    for (const std::vector<int>& columns :
         {std::vector{10, 2}, {4, 4}, {INT32_MIN, INT32_MAX}, {0, 900, -900}}) {
        build(table, 16, columns);
        // Equal samples blend to 42 under whatever weights, provided these sum to one and both
        // reads stay inside the row, so no model is needed for such columns.
        EXPECT_THAT(upsample(table, Row(6, 42), 100), Each(42));
    }
    int column = 0;
    // A refused pattern also drops the table that the loop above built, as the last two checks
    // show.
    EXPECT_EQ(table.initRepeatedPattern(0, 1, 1, &column, 4), 0);
    EXPECT_EQ(table.initRepeatedPattern(INT32_MAX, 1, 1, &column, 4), 0);
    EXPECT_EQ(table.groupNum, 0);
    EXPECT_EQ(table.weightTblX, nullptr);
}

/// A pair kernel's call, and where it leaves its pointers.
struct PairCall {
    int firstRun;
    int srcLen;
    int dstLen;
    int dstStride;
    float scale;
    float offset;
    int consumed = 0;
    int written = 0;
};

template <class Channel>
Channel channelOf(float value)
{
    if constexpr (std::is_integral_v<Channel>) {
        return static_cast<Channel>(zv::truncate(value)); // the low bits of a saturated int
    } else {
        return static_cast<Channel>(value);
    }
}

/// What a pair kernel writes, one output at a time from the table's entries.
template <int Channels, class Channel, class Dst>
std::vector<Channel> pairByEntries(const Table<Dst>& table, PairCall& call, const Row& a,
                                   const Row& b, std::vector<Channel> pixels)
{
    // Entries of the skipped runs come first in the table: with runs {14, 8, 2} and groups of 4,
    // run 1 starts at entry 56.
    int entry = 0;
    for (int run = 0; run < call.firstRun; ++run) {
        entry += table.groupTbl[run] * table.groupSize;
    }
    int output = 0;
    for (int run = call.firstRun; run < table.groupNum; ++run) {
        const int window = (run - call.firstRun) * 4;
        for (int i = 0; i < table.groupTbl[run] * table.groupSize && output < call.dstLen; ++i) {
            // The index table has two slots per output and holds byte offsets into the window, so
            // halving gives the sample.
            const int left = window + table.indexTblX[2 * entry] / 2;
            const int weight = table.weightTblX[entry++];
            const auto value = [&](const Row& row) {
                const int q12 = row[left] * 4096 + (row[left + 1] - row[left]) * weight;
                return channelOf<Channel>(static_cast<float>(q12) * call.scale + call.offset);
            };
            Channel* pixel = &pixels[output * call.dstStride];
            pixel[0] = value(a);
            pixel[1] = value(b);
            // Padding is cleared only in whole groups of four whose 8-sample window lies within
            // srcLen; elsewhere the old contents stay. With dstLen 5, pixel 4 keeps its padding.
            if (Channels == 4 && call.dstStride >= 4 && output < call.dstLen / 4 * 4 &&
                window + 8 <= call.srcLen) {
                pixel[2] = pixel[3] = 0;
            }
            ++output;
        }
    }
    call.consumed = (table.groupNum - call.firstRun) * 4;
    call.written = output * call.dstStride;
    return pixels;
}

// Comparing bits tells 0 from -0 and lets identical NaNs match, which comparing the values would
// not. The word starts at zero because narrower types fill only part of it.
template <class Channel>
std::vector<uint32_t> bitsOf(const std::vector<Channel>& values)
{
    std::vector<uint32_t> bits;
    for (const Channel value : values) {
        uint32_t word = 0;
        std::memcpy(&word, &value, sizeof value);
        bits.push_back(word);
    }
    return bits;
}

/// Every output as the table says, whichever path the kernel takes: packed or spaced pixels, rows
/// that end inside a window, partial groups and their padding, saturated integers.
template <int Channels, class Channel, class Dst, class Kernel>
void expectPairsByEntries(Kernel kernel)
{
    std::vector<Table<Dst>> tables(5);
    build(tables[0], 16, {3, 13});
    build(tables[1], 24, {1, 9, 17});
    build(tables[2], 40, {0, 3, 21, 22, 39});
    tables[3].init(33, 256, 4);
    tables[4].init(5, 9, 4); // a partial group

    std::mt19937 random(5);
    for (Table<Dst>& table : tables) {
        // The last window starts at 4 * (groupNum - 1) and spans 8 samples, so each entry finds
        // both neighbours even when srcLen is shorter.
        const int rowLength = 4 * table.groupNum + 8;
        Row a(rowLength), b(rowLength);
        std::ranges::generate(a, [&] { return random() % 3 ? random() : -(random() % 2); });
        std::ranges::generate(b, [&] { return random() % 3 ? random() : -(random() % 2); });
        for (int trial = 0; trial < 200; ++trial) {
            PairCall call{static_cast<int>(random() % table.groupNum),
                          static_cast<int>(random() % (rowLength + 1)),
                          static_cast<int>(random() % 300),
                          random() % 4 ? Channels : 1 + static_cast<int>(random() % 5),
                          random() % 2 ? 1.0F / 4096 : 0.37F,
                          random() % 2 ? 0.5F : -300.25F};
            // The fill of 3 reveals writes outside the expected channels, including the spare ones
            // at the end. The model works on a copy made before the kernel writes.
            std::vector<Channel> pixels(call.dstLen * call.dstStride + Channels, Channel(3));
            const std::vector expected = pairByEntries<Channels>(table, call, a, b, pixels);

            uint16_t* srcA = a.data();
            uint16_t* srcB = b.data();
            Channel* dst = pixels.data();
            int run = call.firstRun;
            (table.*kernel)(call.srcLen, call.dstLen, call.dstStride, call.scale, call.offset,
                            &srcA, &srcB, &dst, &run);
            ASSERT_EQ(bitsOf(pixels), bitsOf(expected)) << trial;
            EXPECT_EQ(srcA - a.data(), call.consumed);
            EXPECT_EQ(dst - pixels.data(), call.written);
            EXPECT_EQ(run, table.groupNum);
        }
    }
}

TEST(BilinearUpsample, PairKernelsFollowTheirTablesAtEveryLength)
{
    expectPairsByEntries<4, _Float16, uint16_t>(&Table<>::UpsampleXOnlyFP16Ch4);
    expectPairsByEntries<2, float, uint16_t>(&Table<>::UpsampleXOnlyFP32Ch2);
    expectPairsByEntries<2, uint16_t, uint16_t>(&Table<>::UpsampleXOnlyFPCh2CPU);
    expectPairsByEntries<2, float, float>(&Table<float>::UpsampleXOnlyFPCh2CPU);
    expectPairsByEntries<2, _Float16, _Float16>(&Table<_Float16>::UpsampleXOnlyFPCh2CPU);
}

TEST(BilinearUpsample, PairKernelsMakeOnePassFromTheGivenRun)
{
    Table<> table;
    build(table, 24, {1, 9, 17});
    Row a, b;
    // Samples lie 8 outputs apart, so output x is exactly x in the first row and 200 - 2x in the
    // second.
    for (int k = 0; k < 13; ++k) {
        a.push_back(8 * k);
        b.push_back(200 - 16 * k);
    }
    constexpr float kScale = 1.0F / 4096;

    std::vector<float> pixels(2 * 39);
    uint16_t* srcA = &a[4];
    uint16_t* srcB = &b[4];
    float* dst = pixels.data();
    int run = 1; // begins at output 56
    // The second call finds run already at groupNum and must move nothing.
    for (int call = 0; call < 2; ++call) {
        table.UpsampleXOnlyFP32Ch2(9, 39, 2, kScale, 0.5F, &srcA, &srcB, &dst, &run);
        EXPECT_EQ(run, 3);
        EXPECT_EQ(srcA, &a[12]);
        EXPECT_EQ(dst - pixels.data(), 2 * 39);
    }
    for (int x = 0; x < 39; ++x) {
        EXPECT_EQ(pixels[2 * x], 56.5F + x);
        EXPECT_EQ(pixels[2 * x + 1], 88.5F - 2 * x);
    }

    std::vector<_Float16> halves(4 * 5, -1);
    _Float16* half = halves.data();
    srcA = a.data();
    srcB = b.data();
    table.UpsampleXOnlyFP16Ch4(13, 5, 4, kScale, 0, &srcA, &srcB, &half, nullptr);
    // Five outputs hold one whole group, so pixel 3 has cleared padding and pixel 4 keeps its -1.
    EXPECT_THAT(std::vector<float>(halves.begin() + 12, halves.end()),
                ElementsAre(3, 194, 0, 0, 4, 192, -1, -1));

    Row whole(4);
    uint16_t* out = whole.data();
    srcA = a.data();
    srcB = b.data();
    table.UpsampleXOnlyFPCh2CPU(0, 2, 2, kScale, -1.5F, &srcA, &srcB, &out, nullptr);
    // 0 - 1.5 truncates to -1, which wraps to 65535, while 1 - 1.5 truncates to 0.
    EXPECT_THAT(whole, ElementsAre(65535, 198, 0, 196));
}

} // namespace
