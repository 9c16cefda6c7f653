#include "focus/bilinear_upsample.h"

#include "common/numeric.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace focus {
namespace {

constexpr int kWeightBits = 12;
constexpr int kUnitWeight = 1 << kWeightBits;

/// Far beyond the period of any sensor.
constexpr int64_t kLongestPeriod = 1 << 20;

} // namespace

int patternPeriod(int pitch, int perPitch, int groupSize)
{
    if (std::min({pitch, perPitch, groupSize}) < 1) {
        return 0;
    }
    const int64_t pitches = std::lcm<int64_t, int64_t>(pitch, perPitch);
    const int64_t sourceGroup = int64_t{groupSize} * pitch / perPitch;
    if (std::max(pitches, sourceGroup) > kLongestPeriod) {
        return 0;
    }
    const int64_t period = std::lcm(pitches, sourceGroup);
    return period <= kLongestPeriod ? static_cast<int>(period) : 0;
}

UpsampleTaps patternTaps(int pitch, std::span<const int> columns, int period)
{
    const auto perPitch = std::ssize(columns);
    const auto columnOf = [&](int sample) {
        return sample / perPitch * pitch + columns[sample % perPitch] - columns.front();
    };

    UpsampleTaps taps{std::vector<int>(period), std::vector<uint16_t>(period)};
    const int64_t samples = zv::divide(period, pitch) * perPitch;
    for (int sample = 0; sample < samples; ++sample) {
        const int64_t begin = columnOf(sample);
        const int64_t gap = columnOf(sample + 1) - begin;
        taps.step = sample == 0 || gap == taps.step ? static_cast<int>(gap) : kIrregularStep;

        const int64_t end = std::min<int64_t>(begin + gap, period);
        for (int64_t output = std::max<int64_t>(begin, 0); output < end; ++output) {
            taps.source[output] = sample;
            taps.weight[output] =
                static_cast<uint16_t>(zv::divideRounded((output - begin) * kUnitWeight, gap));
        }
    }
    return taps;
}

std::vector<uint8_t> groupIntoRuns(std::span<int> source, int groupSize)
{
    std::vector<uint8_t> runs;
    int groups = 0;
    const auto endRun = [&] {
        runs.push_back(static_cast<uint8_t>(std::min(groups, UINT8_MAX)));
        groups = 0;
    };

    int window = 0;
    for (auto rest = source; !rest.empty(); ++groups) {
        const auto group = rest.first(std::min<size_t>(groupSize, rest.size()));
        rest = rest.subspan(group.size());
        const int rightmost = group.back() + 1 - window;
        if (std::ssize(group) == groupSize && rightmost >= 2 * groupSize) {
            endRun();
            window += groupSize;
        }
        for (int& sample : group) {
            sample -= window;
        }
    }
    if (groups > 0) {
        endRun();
    }
    return runs;
}

} // namespace focus

namespace NS3A::PdUtils {
namespace {

using focus::kUnitWeight;
using focus::kWeightBits;

/// The default group, which fills a vector of four lanes.
constexpr int kLanes = 4;

/// An index is stored as the positions of its sample's two bytes.
constexpr int kBytesPerIndex = 2;
constexpr int kLargestIndex = UINT8_MAX / kBytesPerIndex;

/// Writes the index and run tables for absolute `source` samples. Returns the number of runs.
int storeGroups(std::span<int> source, int groupSize, uint8_t* indexTbl, std::span<uint8_t> runTbl)
{
    const std::vector<uint8_t> runs = focus::groupIntoRuns(source, groupSize);
    for (const int sample : source) {
        const int firstByte = kBytesPerIndex * std::clamp(sample, 0, kLargestIndex);
        *indexTbl++ = static_cast<uint8_t>(firstByte);
        *indexTbl++ = static_cast<uint8_t>(firstByte + 1);
    }
    const size_t stored = std::min(runs.size(), runTbl.size());
    std::copy_n(runs.begin(), stored, runTbl.begin());
    return static_cast<int>(stored);
}

void listTable(std::span<const int> source, std::span<const uint16_t> weight, int perLine)
{
    for (int output = 0; output < std::ssize(source); ++output) {
        if (output > 0 && output % perLine == 0) {
            std::putchar('\n');
        }
        std::printf("%3d[%3d][%2d] ", output, source[output], weight[output]);
    }
}

/// Output `i` of `outputs`, spread evenly over `length` source steps; `shift` fractional bits.
int64_t spreadPosition(int i, int outputs, int length, int shift)
{
    return zv::divide((int64_t{i} * length) << shift, outputs - 1);
}

/// The value between two samples, Q12.
constexpr int blend(int left, int right, int weight)
{
    return left * kUnitWeight + (right - left) * weight;
}

/// The table's results for samples that lie Step apart, without the table. The weights are then
/// multiples of 1 / Step, and with the rise split into whole steps and a rest, every term fits a
/// 16-bit lane.
template <int Step>
[[gnu::always_inline]] inline void stretchEvenly(std::span<const uint16_t> row,
                                                 std::span<uint16_t> out)
{
    const auto fillGap = [](uint16_t left, uint16_t right, uint16_t* gap, int count) {
        const int rise = right - left;
        const auto rest = static_cast<uint16_t>(rise & (Step - 1));
        const auto whole = static_cast<uint16_t>((rise - rest) / Step);
#pragma GCC unroll 1 // one vector per gap; unrolled first, the loop would stay scalar
        // NOLINTNEXTLINE(bugprone-too-small-loop-variable): count is at most Step; 16-bit lanes
        for (uint16_t j = 0; j < count; ++j) {
            const uint16_t rounded = static_cast<uint16_t>(rest * j + Step / 2) / Step;
            gap[j] = static_cast<uint16_t>(left + whole * j + rounded);
        }
    };

    const size_t gaps = std::min(row.size() - 1, out.size() / Step);
    for (size_t k = 0; k < gaps; ++k) {
        fillGap(row[k], row[k + 1], &out[k * Step], Step);
    }
    const std::span tail = out.subspan(gaps * Step);
    if (gaps + 1 < row.size()) {
        fillGap(row[gaps], row[gaps + 1], tail.data(), static_cast<int>(tail.size()));
    } else {
        std::ranges::fill(tail, row.back());
    }
}

/// False, with nothing written, for a step that needs the table.
ZV_VECTORISED bool stretchEvenly(int step, std::span<const uint16_t> row, std::span<uint16_t> out)
{
    switch (step) {
    case 4:
        stretchEvenly<4>(row, out);
        return true;
    case 8:
        stretchEvenly<8>(row, out);
        return true;
    case 16:
        stretchEvenly<16>(row, out);
        return true;
    default:
        return false;
    }
}

template <class Table>
int outputsBefore(const Table& table, int run)
{
    return std::accumulate(table.groupTbl.get(), table.groupTbl.get() + run, 0) * table.groupSize;
}

/// One pass over the table from `firstRun` on, for at most `wanted` outputs. Calls
/// emit(output, runs passed, source index in the window, weight), and returns how often.
template <class Table, class Emit>
int walkTable(const Table& table, int firstRun, int wanted, Emit emit)
{
    const int skipped = outputsBefore(table, firstRun);
    const uint8_t* indices = table.indexTblX.get() + kBytesPerIndex * skipped;
    const uint16_t* weights = table.weightTblX.get() + skipped;

    int output = 0;
    for (int run = firstRun; run < table.groupNum; ++run) {
        const int end = std::min(output + table.groupTbl[run] * table.groupSize, wanted);
        for (; output < end; ++output) {
            emit(output, run - firstRun, indices[kBytesPerIndex * output] / kBytesPerIndex,
                 weights[output]);
        }
    }
    return output;
}

/// What the floating-point kernels are given.
struct PairPass {
    int srcLen;
    int dstLen;
    int dstStride;
    float scale;
    float offset;
    uint16_t** srcA;
    uint16_t** srcB;
    int* groupIdx;
};

template <class Channel>
Channel toChannel(float value)
{
    if constexpr (std::is_integral_v<Channel>) {
        return static_cast<Channel>(zv::truncate(value));
    } else {
        return static_cast<Channel>(value);
    }
}

/// Their windows move on by kLanes samples, whatever the table's group size.
template <int Channels, class Table, class Channel>
void upsamplePair(const Table& table, const PairPass& pass, Channel** dst)
{
    const int firstRun = pass.groupIdx ? std::max(*pass.groupIdx, 0) : 0;
    if (firstRun >= table.groupNum) {
        return;
    }
    const int inWholeGroups = pass.dstStride >= Channels ? pass.dstLen / kLanes * kLanes : 0;
    const auto emit = [&](int output, int runsPassed, int index, int weight) {
        const int window = runsPassed * kLanes;
        const auto valueOf = [&](const uint16_t* row) {
            const int value = blend(row[window + index], row[window + index + 1], weight);
            return toChannel<Channel>(static_cast<float>(value) * pass.scale + pass.offset);
        };
        Channel* pixel = *dst + ptrdiff_t{output} * pass.dstStride;
        pixel[0] = valueOf(*pass.srcA);
        pixel[1] = valueOf(*pass.srcB);
        if (output < inWholeGroups && window + 2 * kLanes <= pass.srcLen) {
            std::fill(pixel + 2, pixel + Channels, Channel{});
        }
    };
    const int written = walkTable(table, firstRun, pass.dstLen, emit);

    const int consumed = (table.groupNum - firstRun) * kLanes;
    *pass.srcA += consumed;
    *pass.srcB += consumed;
    *dst += ptrdiff_t{written} * pass.dstStride;
    if (pass.groupIdx) {
        *pass.groupIdx = table.groupNum;
    }
}

} // namespace

template <class Src, class Dst>
BilinearUpsample<Src, Dst>::BilinearUpsample() = default;

template <class Src, class Dst>
BilinearUpsample<Src, Dst>::~BilinearUpsample() = default;

template <class Src, class Dst>
void BilinearUpsample<Src, Dst>::release()
{
    *this = {};
}

template <class Src, class Dst>
void BilinearUpsample<Src, Dst>::allocate(int outputs, int outputsPerGroup)
{
    groupSize = outputsPerGroup;
    groupTblSize = outputs / groupSize + 1;

    // A run counts whole groups, so a partial one is padded.
    const size_t entries = zv::area(groupTblSize, groupSize);
    weightTblX = zv::zeroedArray<uint16_t>(entries);
    indexTblX = zv::zeroedArray<uint8_t>(entries * kBytesPerIndex);
    weightTblY = zv::zeroedArray<uint16_t>(1);
    indexTblY = zv::zeroedArray<uint16_t>(1);
    groupTbl = zv::zeroedArray<uint8_t>(groupTblSize);
}

template <class Src, class Dst>
int BilinearUpsample<Src, Dst>::init(int srcW, int dstW, int outputsPerGroup)
{
    release();
    if (srcW < 2 || dstW < 1 || outputsPerGroup < 1) {
        return 0;
    }
    allocate(dstW, outputsPerGroup);
    gen_index_tbl_x_axis(indexTblX.get(), weightTblX.get(), groupTbl.get(), groupTblSize, &groupNum,
                         srcW, dstW, kWeightBits, groupSize);
    weightTblY[0] = kUnitWeight;
    return 1;
}

template <class Src, class Dst>
int BilinearUpsample<Src, Dst>::initRepeatedPattern(int pitch, int nPer, int stride, int* pos,
                                                    int outputsPerGroup)
{
    release();
    const int period = focus::patternPeriod(pitch, nPer, outputsPerGroup);
    if (period == 0) {
        return 0;
    }
    std::vector<int> columns(nPer);
    for (int i = 0; i < nPer; ++i) {
        columns[i] = pos[i * stride];
    }
    focus::UpsampleTaps taps = focus::patternTaps(pitch, columns, period);

    allocate(period, outputsPerGroup);
    srcWidth = period / pitch * nPer;
    dstWidth = period;
    srcHeight = dstHeight = 1;
    patternStep = taps.step;
    std::ranges::copy(taps.weight, weightTblX.get());
    groupNum = storeGroups(taps.source, groupSize, indexTblX.get(),
                           std::span(groupTbl.get(), groupTblSize));
    listTable(taps.source, taps.weight, 2 * groupSize);
    return 1;
}

template <class Src, class Dst>
void BilinearUpsample<Src, Dst>::gen_index_tbl_x_axis(uint8_t* indexTbl, uint16_t* weightTbl,
                                                      uint8_t* runs, int capacity, int* runCount,
                                                      int srcW, int dstW, int shift,
                                                      int outputsPerGroup)
{
    const int64_t fraction = (int64_t{1} << shift) - 1;

    // Just short of the last sample, so that the last output has a pair to lie between.
    const int64_t furthest = (int64_t{srcW - 1} << shift) - 1;

    std::vector<int> source(std::max(dstW, 0));
    for (int i = 0; i < dstW; ++i) {
        const int64_t position = std::min(spreadPosition(i, dstW, srcW - 1, shift), furthest);
        source[i] = static_cast<int>(position >> shift);
        weightTbl[i] = static_cast<uint16_t>(position & fraction);
    }
    *runCount = storeGroups(source, outputsPerGroup, indexTbl, std::span(runs, capacity));
}

template <class Src, class Dst>
void BilinearUpsample<Src, Dst>::gen_index_tbl_y_axis(uint16_t* index, uint16_t* weight, int srcH,
                                                      int dstH, int shift)
{
    const int64_t fraction = (int64_t{1} << shift) - 1;
    for (int i = 0; i < dstH; ++i) {
        const int64_t position = spreadPosition(i, dstH, srcH - 2, shift);
        index[i] = static_cast<uint16_t>(position >> shift);
        weight[i] = static_cast<uint16_t>(position & fraction);
    }
}

template <class Src, class Dst>
void BilinearUpsample<Src, Dst>::UpsampleXOnlyIntCh1(int srcLen, int dstLen, Src** src, Dst** dst)
{
    if (groupNum == 0 || srcLen < 1 || dstLen < 1) {
        return;
    }
    const std::span<const Src> row(*src, srcLen);
    const std::span<Dst> out(*dst, dstLen);
    const int samplesPerPass = groupNum * groupSize;
    const int outputsPerPass = outputsBefore(*this, groupNum);
    *src += zv::divideUp(dstLen, outputsPerPass) * samplesPerPass;
    *dst += dstLen;

    if constexpr (std::is_same_v<Dst, uint16_t>) {
        if (samplesPerPass == srcWidth && stretchEvenly(patternStep, row, out)) {
            return;
        }
    }

    // Each entry is read once, and serves its output in every pass.
    walkTable(*this, 0, dstLen, [&](int entry, int runsPassed, int index, int weight) {
        size_t left = runsPassed * groupSize + index;
        size_t output = entry;
        for (; output < out.size() && left + 1 < row.size(); output += outputsPerPass) {
            const int value = blend(row[left], row[left + 1], weight);
            out[output] = static_cast<Dst>((value + kUnitWeight / 2) >> kWeightBits);
            left += samplesPerPass;
        }
        for (; output < out.size(); output += outputsPerPass) {
            out[output] = static_cast<Dst>(row.back());
        }
    });
}

template <class Src, class Dst>
void BilinearUpsample<Src, Dst>::UpsampleXOnlyFP16Ch4(int srcLen, int dstLen, int dstStride,
                                                      float scale, float offset, Src** srcA,
                                                      Src** srcB, _Float16** dst, int* groupIdx)
{
    upsamplePair<4>(*this, {srcLen, dstLen, dstStride, scale, offset, srcA, srcB, groupIdx}, dst);
}

template <class Src, class Dst>
void BilinearUpsample<Src, Dst>::UpsampleXOnlyFP32Ch2(int srcLen, int dstLen, int dstStride,
                                                      float scale, float offset, Src** srcA,
                                                      Src** srcB, float** dst, int* groupIdx)
{
    upsamplePair<2>(*this, {srcLen, dstLen, dstStride, scale, offset, srcA, srcB, groupIdx}, dst);
}

template <class Src, class Dst>
void BilinearUpsample<Src, Dst>::UpsampleXOnlyFPCh2CPU(int srcLen, int dstLen, int dstStride,
                                                       float scale, float offset, Src** srcA,
                                                       Src** srcB, Dst** dst, int* groupIdx)
{
    upsamplePair<2>(*this, {srcLen, dstLen, dstStride, scale, offset, srcA, srcB, groupIdx}, dst);
}

template class BilinearUpsample<unsigned short, unsigned short>;
template class BilinearUpsample<unsigned short, float>;
template class BilinearUpsample<unsigned short, _Float16>;

} // namespace NS3A::PdUtils
