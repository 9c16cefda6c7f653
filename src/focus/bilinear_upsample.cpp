#include "focus/bilinear_upsample.h"

#include "common/lanes.h"
#include "common/numeric.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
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

// The pair kernels take a group of four outputs at a time, with its samples looked up in a window
// of two groups: the current one and the next. Any table whose indices stay inside that window can
// be taken so; where a window reaches past the row's end, or a partial group ends the outputs, each
// output is taken alone as in the plain form.

using zv::Lanes;
using Floats = float __attribute__((vector_size(16)));
using Halves = _Float16 __attribute__((vector_size(8)));
using SignedLanes = int32_t __attribute__((vector_size(16)));

constexpr int kWindow = 2 * kLanes;

/// The byte of the last sample that has a right-hand neighbour in the window.
constexpr int kLastLeftByte = kBytesPerIndex * (kWindow - 2) + 1;

/// The first `count` outputs from `first` on name their samples inside the window.
ZV_VECTORISED bool staysInWindows(const uint8_t* indices, int first, int count)
{
    const uint8_t* begin = indices + ptrdiff_t{kBytesPerIndex} * first;
    uint8_t highest = 0;
    for (ptrdiff_t i = 0; i < ptrdiff_t{kBytesPerIndex} * count; ++i) {
        highest = std::max(highest, begin[i]);
    }
    return highest <= kLastLeftByte;
}

template <class Table>
bool takesGroups(const Table& table, int first, int count)
{
    return table.groupSize == kLanes && staysInWindows(table.indexTblX.get(), first, count);
}

/// blend() for the four outputs of a group. The sums stay below 2^28, so unsigned lanes hold them.
[[gnu::always_inline]] inline Lanes blendGroup(const uint16_t* window, const uint8_t* indices,
                                               const uint16_t* weights)
{
    // The sample's first byte names it, as in the plain form: the padding of a partial group holds
    // 0 in both bytes.
    const Lanes firstByte = zv::loadLanes(indices) & 0xFEU;
    const Lanes index = firstByte | (firstByte + 1) << 8U;
    const Lanes left = zv::pick<kWindow>(window, index);
    const Lanes right = zv::pick<kWindow>(window, index + zv::kNextSample);
    return (left << kWeightBits) + (right - left) * zv::loadLanes(weights);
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

/// One pixel of a pair kernel, from the samples at `window` + `index` of both rows.
template <int Channels, class Channel>
void writePixel(const PairPass& pass, int window, int index, int weight, bool clearsSpare,
                Channel* pixel)
{
    const auto valueOf = [&](const uint16_t* row) {
        const int value = blend(row[window + index], row[window + index + 1], weight);
        return toChannel<Channel>(static_cast<float>(value) * pass.scale + pass.offset);
    };
    pixel[0] = valueOf(*pass.srcA);
    pixel[1] = valueOf(*pass.srcB);
    if (clearsSpare) {
        std::fill(pixel + 2, pixel + Channels, Channel{});
    }
}

/// Whether a pixel written alone clears channels 2 and 3: inside whole groups, away from the end.
struct SpareChannels {
    int inWholeGroups;
    int srcLen;

    bool cleared(int output, int window) const
    {
        return output < inWholeGroups && window + kWindow <= srcLen;
    }
};

template <int Channels>
SpareChannels spareChannels(const PairPass& pass)
{
    return {pass.dstStride >= Channels ? pass.dstLen / kLanes * kLanes : 0, pass.srcLen};
}

/// The pair kernels one pixel at a time. Returns the outputs written.
template <int Channels, class Table, class Channel>
int upsamplePairPlainly(const Table& table, const PairPass& pass, int firstRun, Channel* dst)
{
    const SpareChannels spare = spareChannels<Channels>(pass);
    return walkTable(
        table, firstRun, pass.dstLen, [&](int output, int runsPassed, int index, int weight) {
            const int window = runsPassed * kLanes;
            writePixel<Channels>(pass, window, index, weight, spare.cleared(output, window),
                                 dst + ptrdiff_t{output} * pass.dstStride);
        });
}

template <class Vector>
void store(const Vector& vector, void* to)
{
    std::memcpy(to, &vector, sizeof vector);
}

/// Four pixels of `Channels` channels, packed; channels 2 and 3 are cleared.
template <int Channels, class Channel>
[[gnu::always_inline]] inline void writeGroup(Floats a, Floats b, Channel* pixels)
{
    if constexpr (std::is_same_v<Channel, float> && Channels == 2) {
        store(__builtin_shufflevector(a, b, 0, 4, 1, 5, 2, 6, 3, 7), pixels);
    } else if constexpr (std::is_same_v<Channel, _Float16> && (Channels == 2 || Channels == 4)) {
        const auto pairs =
            __builtin_shufflevector(__builtin_convertvector(a, Halves),
                                    __builtin_convertvector(b, Halves), 0, 4, 1, 5, 2, 6, 3, 7);
        if constexpr (Channels == 2) {
            store(pairs, pixels);
        } else {
            const decltype(pairs) zeros{};
            store(__builtin_shufflevector(pairs, zeros, 0, 1, 8, 8, 2, 3, 8, 8, 4, 5, 8, 8, 6, 7, 8,
                                          8),
                  pixels);
        }
    } else {
        for (int lane = 0; lane < kLanes; ++lane) {
            Channel* pixel = pixels + ptrdiff_t{lane} * Channels;
            pixel[0] = toChannel<Channel>(a[lane]);
            pixel[1] = toChannel<Channel>(b[lane]);
            std::fill(pixel + 2, pixel + Channels, Channel{});
        }
    }
}

/// The pair kernels a group at a time, into packed pixels. Returns the outputs written.
template <int Channels, class Table, class Channel>
ZV_VECTORISED_HALVES int upsamplePairByGroups(const Table& table, const PairPass& pass,
                                              int firstRun, Channel* __restrict dst)
{
    const int skipped = outputsBefore(table, firstRun);
    const uint8_t* indices = table.indexTblX.get() + ptrdiff_t{kBytesPerIndex} * skipped;
    const uint16_t* weights = table.weightTblX.get() + skipped;
    const SpareChannels spare = spareChannels<Channels>(pass);
    const uint16_t* rowA = *pass.srcA;
    const uint16_t* rowB = *pass.srcB;
    const float scale = pass.scale;
    const float offset = pass.offset;
    const auto valuesOf = [&](const uint16_t* window) {
        const Lanes value = blendGroup(window, indices, weights);
        return __builtin_convertvector(std::bit_cast<SignedLanes>(value), Floats) * scale + offset;
    };

    int output = 0;
    for (int run = firstRun, window = 0; run < table.groupNum; ++run, window += kLanes) {
        const int groups = table.groupTbl[run];
        const int whole = window + kWindow <= pass.srcLen
                              ? std::clamp((pass.dstLen - output) / kLanes, 0, groups)
                              : 0;
        for (int group = 0; group < whole; ++group) {
            writeGroup<Channels>(valuesOf(rowA + window), valuesOf(rowB + window),
                                 dst + ptrdiff_t{output} * Channels);
            output += kLanes;
            indices += kBytesPerIndex * kLanes;
            weights += kLanes;
        }
        for (int group = whole; group < groups && output < pass.dstLen; ++group) {
            for (int lane = 0; lane < kLanes && output + lane < pass.dstLen; ++lane) {
                writePixel<Channels>(pass, window, indices[kBytesPerIndex * lane] / 2,
                                     weights[lane], spare.cleared(output + lane, window),
                                     dst + ptrdiff_t{output + lane} * Channels);
            }
            output += kLanes;
            indices += kBytesPerIndex * kLanes;
            weights += kLanes;
        }
    }
    return std::min(output, pass.dstLen);
}

/// Their windows move on by kLanes samples, whatever the table's group size.
template <int Channels, class Table, class Channel>
void upsamplePair(const Table& table, const PairPass& pass, Channel** dst)
{
    const int firstRun = pass.groupIdx ? std::max(*pass.groupIdx, 0) : 0;
    if (firstRun >= table.groupNum) {
        return;
    }
    const int skipped = outputsBefore(table, firstRun);
    const int wanted = std::min(outputsBefore(table, table.groupNum) - skipped, pass.dstLen);
    const int written = pass.dstStride == Channels && takesGroups(table, skipped, wanted)
                            ? upsamplePairByGroups<Channels>(table, pass, firstRun, *dst)
                            : upsamplePairPlainly<Channels>(table, pass, firstRun, *dst);

    const int consumed = (table.groupNum - firstRun) * kLanes;
    *pass.srcA += consumed;
    *pass.srcB += consumed;
    *dst += ptrdiff_t{written} * pass.dstStride;
    if (pass.groupIdx) {
        *pass.groupIdx = table.groupNum;
    }
}

/// One output of UpsampleXOnlyIntCh1, between the samples `left` and `left` + 1; beyond its end
/// the row continues with its last sample.
template <class Dst>
Dst stretchedSample(std::span<const uint16_t> row, size_t left, int weight)
{
    if (left + 1 < row.size()) {
        const int value = blend(row[left], row[left + 1], weight);
        return static_cast<Dst>((value + kUnitWeight / 2) >> kWeightBits);
    }
    return static_cast<Dst>(row.back());
}

/// UpsampleXOnlyIntCh1 one output at a time. Each entry is read once, and serves its output in
/// every pass.
template <class Table, class Dst>
void stretchPlainly(const Table& table, std::span<const uint16_t> row, std::span<Dst> out)
{
    const size_t samplesPerPass = zv::area(table.groupNum, table.groupSize);
    const size_t outputsPerPass = outputsBefore(table, table.groupNum);
    const auto wanted = static_cast<int>(out.size());
    walkTable(table, 0, wanted, [&](int entry, int runsPassed, int index, int weight) {
        size_t left = zv::area(runsPassed, table.groupSize) + index;
        for (size_t output = entry; output < out.size(); output += outputsPerPass) {
            out[output] = stretchedSample<Dst>(row, left, weight);
            left += samplesPerPass;
        }
    });
}

// The integer kernel takes the outputs of a pass gap by gap: the outputs between the same two
// samples lie side by side, so a step of kGapLanes outputs needs its two samples and a run of
// weights, and no look-up. A step that reaches past its gap writes outputs of the next gaps, which
// write them again.

/// The outputs of a pass that lie between the same two samples.
struct Gap {
    int sample; ///< the left-hand one, from the pass's first
    int first;  ///< output, from the pass's first
};

/// Longer passes are left to the plain form, so that their gaps fit the stack.
constexpr int kLongestGappedPass = 512;
constexpr int kGapLanes = 8;

/// The gaps of a pass's first outputs, and their weights, with a step of zeros past the last.
struct PassGaps {
    std::array<Gap, kLongestGappedPass + 1> gaps; ///< the last one marks the end
    int count = 0;
    int lastSample = 0; ///< the highest left-hand sample
    int reach = 0;      ///< outputs that the steps write
    std::array<uint16_t, kLongestGappedPass + kGapLanes> weights;

    int length(int gap) const { return gaps[gap + 1].first - gaps[gap].first; }
};

template <class Table>
void findGaps(const Table& table, int outputs, PassGaps& pass)
{
    int last = -1;
    walkTable(table, 0, outputs, [&](int output, int runsPassed, int index, int) {
        const int sample = runsPassed * table.groupSize + index;
        if (sample != last) {
            pass.gaps[pass.count++] = {sample, output};
            pass.lastSample = std::max(pass.lastSample, sample);
            last = sample;
        }
    });
    pass.gaps[pass.count].first = outputs;
    for (int gap = 0; gap < pass.count; ++gap) {
        pass.reach =
            std::max(pass.reach, pass.gaps[gap].first + zv::alignUp(pass.length(gap), kGapLanes));
    }
    std::copy_n(table.weightTblX.get(), outputs, pass.weights.begin());
    std::fill_n(&pass.weights[outputs], kGapLanes, 0);
}

/// A gap's outputs in whole steps, from samples that both lie in the row.
template <class Dst>
[[gnu::always_inline]] inline void fillGap(int left, int right, const uint16_t* weights, int count,
                                           Dst* __restrict out)
{
    const int rounded = left * kUnitWeight + kUnitWeight / 2;
    const int rise = right - left;
    for (int step = 0; step < count; step += kGapLanes) {
        for (int lane = step; lane < step + kGapLanes; ++lane) {
            out[lane] = static_cast<Dst>((rounded + rise * weights[lane]) >> kWeightBits);
        }
    }
}

/// UpsampleXOnlyIntCh1 gap by gap, pass after pass.
template <class Dst>
ZV_VECTORISED void stretchByGaps(const PassGaps& pass, size_t samplesPerPass, size_t outputsPerPass,
                                 std::span<const uint16_t> row, std::span<Dst> out)
{
    size_t start = 0;
    size_t sample = 0;
    // Passes whose steps all lie inside the row and the outputs.
    for (; sample + pass.lastSample + 1 < row.size() && start + pass.reach <= out.size();
         start += outputsPerPass, sample += samplesPerPass) {
        for (int gap = 0; gap < pass.count; ++gap) {
            const Gap& at = pass.gaps[gap];
            const size_t left = sample + at.sample;
            fillGap(row[left], row[left + 1], &pass.weights[at.first], pass.length(gap),
                    &out[start + at.first]);
        }
    }
    for (; start < out.size(); start += outputsPerPass, sample += samplesPerPass) {
        for (int gap = 0; gap < pass.count; ++gap) {
            const Gap& at = pass.gaps[gap];
            const size_t left = sample + at.sample;
            const size_t first = start + at.first;
            const int count = pass.length(gap);
            const uint16_t* weights = &pass.weights[at.first];
            if (left + 1 < row.size() && first + zv::alignUp(count, kGapLanes) <= out.size()) {
                fillGap(row[left], row[left + 1], weights, count, &out[first]);
                continue;
            }
            for (size_t i = 0; i < static_cast<size_t>(count) && first + i < out.size(); ++i) {
                out[first + i] = stretchedSample<Dst>(row, left, weights[i]);
            }
        }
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
    const int firstPass = std::min(outputsPerPass, dstLen);
    if (outputsPerPass > 0 && firstPass <= kLongestGappedPass) {
        PassGaps pass;
        findGaps(*this, firstPass, pass);
        stretchByGaps(pass, samplesPerPass, outputsPerPass, row, out);
    } else {
        stretchPlainly(*this, row, out);
    }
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
