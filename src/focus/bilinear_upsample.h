// Stretches a row of PD samples to one value per sensor column, by table.
//
// A table gives each output its left-hand source sample and the Q12 weight of the right-hand one.
// Outputs come in groups, and the source is seen through a window of two groups' length that moves
// on by one group's length at a time, so an index fits a byte however long the row is. A "run" is
// the number of groups that one position of the window serves. The vision processor's tables follow
// the same rules with longer groups.
#pragma once

#include "common/plane.h"

#include <zorvane/export.h>

#include <cstdint>
#include <span>
#include <vector>

namespace focus {

/// The step of a pattern whose samples are not evenly spaced.
inline constexpr int kIrregularStep = -1;

/// Outputs after which the pitch and the source groups both repeat. 0 when an argument is not
/// positive or the period is too long for any table.
int patternPeriod(int pitch, int perPitch, int groupSize);

/// Where each output of a row lies between the source samples.
struct UpsampleTaps {
    std::vector<int> source;      ///< the left-hand sample
    std::vector<uint16_t> weight; ///< of the right-hand sample
    int step = kIrregularStep;    ///< outputs from one sample to the next
};

/// One `period` of a row whose PD pixels lie at `columns` in every pitch. Output 0 is the first
/// pixel. Where the columns do not increase, the last pair that spans an output serves it.
UpsampleTaps patternTaps(int pitch, std::span<const int> columns, int period);

/// Makes the sources relative to the moving window, and returns the runs: at most
/// source.size() / groupSize + 1, each limited to what a byte holds.
std::vector<uint8_t> groupIntoRuns(std::span<int> source, int groupSize);

} // namespace focus

namespace NS3A::PdUtils {

/// Built for Src = unsigned short, with Dst = unsigned short, float or _Float16.
///
/// The kernels move the pointers that they are given past what they consumed and wrote. They only
/// read the table, so several threads may share one.
template <class Src, class Dst>
class ZORVANE_API BilinearUpsample {
public:
    BilinearUpsample();
    ~BilinearUpsample();
    BilinearUpsample(BilinearUpsample&&) noexcept = default;
    BilinearUpsample& operator=(BilinearUpsample&&) noexcept = default;

    void release();

    /// A table from `srcW` samples (2..256) to `dstW` outputs. Returns 1; with sizes that describe
    /// no table, 0, and the object is left empty.
    int init(int srcW, int dstW, int outputsPerGroup);

    /// A table for a row with `nPer` PD pixels per pitch, at the increasing columns pos[0],
    /// pos[stride], ... Lists it on standard output. Returns as init does.
    int initRepeatedPattern(int pitch, int nPer, int stride, int* pos, int outputsPerGroup);

    void gen_index_tbl_x_axis(uint8_t* indexTbl, uint16_t* weightTbl, uint8_t* runs, int capacity,
                              int* runCount, int srcW, int dstW, int shift, int outputsPerGroup);
    void gen_index_tbl_y_axis(uint16_t* index, uint16_t* weight, int srcH, int dstH, int shift);

    /// Writes `dstLen` rounded outputs, repeating the table as needed. Beyond its `srcLen` samples
    /// the row continues with the last one. An empty table or row writes nothing.
    void UpsampleXOnlyIntCh1(int srcLen, int dstLen, Src** src, Dst** dst);

    // One pass over the table from run *groupIdx on, from two rows into channels 0 and 1 of pixels
    // `dstStride` elements apart: Q12 value * scale + offset. The rows must hold every sample that
    // the table addresses.

    /// Clears channels 2 and 3 too, except in a partial group and near the row's end.
    void UpsampleXOnlyFP16Ch4(int srcLen, int dstLen, int dstStride, float scale, float offset,
                              Src** srcA, Src** srcB, _Float16** dst, int* groupIdx);
    void UpsampleXOnlyFP32Ch2(int srcLen, int dstLen, int dstStride, float scale, float offset,
                              Src** srcA, Src** srcB, float** dst, int* groupIdx);
    void UpsampleXOnlyFPCh2CPU(int srcLen, int dstLen, int dstStride, float scale, float offset,
                               Src** srcA, Src** srcB, Dst** dst, int* groupIdx);

    int32_t srcWidth = 0; ///< samples of one period; repeated patterns only
    int32_t srcHeight = 0;
    int32_t dstWidth = 0; ///< outputs of one period; repeated patterns only
    int32_t dstHeight = 0;
    zv::Array<uint16_t> weightTblX; ///< Q12, one per output
    zv::Array<uint16_t> weightTblY;
    zv::Array<uint8_t> indexTblX; ///< per output, the two byte positions of its left-hand sample
    zv::Array<uint16_t> indexTblY;
    int32_t groupTblSize = 0;    ///< capacity of groupTbl
    zv::Array<uint8_t> groupTbl; ///< the runs
    int32_t groupNum = 0;        ///< runs in use
    int32_t groupSize = 4;       ///< outputs per group
    int32_t patternStep = focus::kIrregularStep;

private:
    ZORVANE_LOCAL void allocate(int outputs, int outputsPerGroup);
};

} // namespace NS3A::PdUtils
