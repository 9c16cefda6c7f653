// What happens to a direction's planes before the correlation: turning, clipped samples, row sums,
// texture, stretching.
#include "dual/dual_af_assist.h"

#include "dual/settings.h"
#include "focus/clipping.h"
#include "focus/gradient.h"
#include "focus/rows.h"

namespace NS3A {

using dual::kLog;

// Prepares a direction's left and right planes for matching by wrapping raw pointers as planes and
// passing them to focus/. countStrangePair flags clipped samples, sumPDData and sumItrpData add up
// groups of rows, calGrad rates texture from such sums and flags, and interpPD widens unsigned
// sums to the size that applyGaussFilt smooths in place. Flags and sums line up only while
// m_tuning.DZFctr stays the same between the calls. The factor and row count in m_window must
// likewise belong to the direction at hand.
void DualAfAssist::transpose(unsigned short* src, int srcStride, int cols, int rows,
                             unsigned short* dst, int dstStride, int, int)
{
    focus::transpose({src, cols, rows, srcStride}, {dst, rows, cols, dstStride});
}

void DualAfAssist::countStrangePair(unsigned short* left, unsigned short* right, PD_AREA_T& block,
                                    int level, int* saturatedCount, int** leftFlags,
                                    int** rightFlags)
{
    const focus::ClippingTuning& tuning = m_tuning.clipping;
    const int width = block.i4W;
    // A partial last group still gets a flag row: 10 sample rows at a DZFctr of 4 give 3.
    const int rows = zv::divideUp(block.i4H, m_tuning.DZFctr);
    const zv::Plane<const uint16_t> leftPlane{left, width, block.i4H};
    const zv::Plane<const uint16_t> rightPlane{right, width, block.i4H};
    const int count = focus::countClippedPairs(leftPlane, rightPlane, level);
    // With RjctClpPxlEn other than 1 the count is still reported, but strangePairs becomes false
    // and both flag planes stay zero.
    m_window.strangePairs = tuning.RjctClpPxlEn == 1 && count != 0;

    // Allocates even when nothing is rejected, so the caller gets two arrays to free either way.
    const auto flagsOf = [&](zv::Plane<const uint16_t> plane) {
        auto flags = zv::zeroedArray<int>(zv::area(width, rows));
        if (m_window.strangePairs) {
            const auto clipped = zv::zeroedArray<int>(zv::area(width, rows));
            const zv::Plane<int> seeds{clipped.get(), width, rows};
            focus::flagClipped(plane, level, m_tuning.DZFctr, seeds, 1);
            // The crosses, sized by RjctClpPxlH and RjctClpPxlV, go to a second plane, so that
            // fresh marks are not taken for seeds.
            focus::markCrosses<int>(seeds, 1, tuning.RjctClpPxlH, tuning.RjctClpPxlV,
                                    {flags.get(), width, rows}, 1);
        }
        return flags.release();
    };
    *leftFlags = flagsOf(leftPlane);
    *rightFlags = flagsOf(rightPlane);
    if (saturatedCount) {
        *saturatedCount = count;
    }
    LOGV(kLog, "[countStrangePair] maxSatCnt=%d, overLevel=%d\n", count, level);
}

void DualAfAssist::sumPDData(int** sums, unsigned short* plane, PD_AREA_T& block)
{
    *sums = focus::sumRowGroups<int>({plane, block.i4W, block.i4H}, m_tuning.DZFctr).release();
}

void DualAfAssist::sumItrpData(unsigned int** out, unsigned short* plane, int width, int height,
                               int rowsPerGroup)
{
    *out = focus::sumRowGroups<uint32_t>({plane, width, height}, rowsPerGroup).release();
}

void DualAfAssist::calGrad(int* plane, int* flags, PD_AREA_T& block, int& grad, int shift)
{
    const int rows = zv::divideUp(block.i4H, m_tuning.DZFctr);
    const auto deviations =
        focus::sumDeviations({plane, block.i4W, rows}, {flags, block.i4W, rows}, m_tuning.GradDst);
    // The shift acts on the finished gradient, so 100 with a shift of 2 comes out as 25; the
    // overload with a map passes it to mapDeviations instead.
    grad = deviations.gradient(m_tuning.DZFctr) >> shift;
    LOGV(kLog, "[calGrad] Grad=%d, UnclipCnt=%d\n", grad, deviations.count);
}

// The map has one entry per sample of the grouped rows, and the caller must free it.
void DualAfAssist::calGrad(int* sums, int* flags, PD_AREA_T& block, int& grad, unsigned short** map,
                           int shift)
{
    const int width = block.i4W;
    const int rows = zv::divideUp(block.i4H, m_tuning.DZFctr);
    *map = zv::zeroedArray<uint16_t>(zv::area(width, rows)).release();
    const auto deviations = focus::mapDeviations({sums, width, rows}, {flags, width, rows},
                                                 m_tuning.GradDst, shift, {*map, width, rows});
    grad = deviations.gradient(m_tuning.DZFctr);
    LOGV(kLog, "[calGrad] Grad=%d, UnclipCnt=%d\n", grad, deviations.count);
}

int DualAfAssist::getCoringThr(int iso, int baseIso, eAF_ROI_TYPE_T type)
{
    return focus::coringThreshold(m_tuningData, m_tuning, type, iso, baseIso);
}

int DualAfAssist::interpPD(unsigned int** left, unsigned int** right, int& width, int& height,
                           int w, int rows, unsigned int* leftSums, unsigned int* rightSums)
{
    // By the factor of the direction at hand; before the first window, by the first format's.
    const int factor =
        m_window.ItrpFctrX > 0 ? m_window.ItrpFctrX : m_channels.pdFormats[0].binning_factor_x;
    // Both outputs share this width: 64 samples at a factor of 2 become 128. The arrays pass to
    // the caller whatever status comes back.
    width = factor * w;
    height = rows;
    *left = zv::uninitialisedArray<uint32_t>(zv::area(width, rows)).release();
    *right = zv::uninitialisedArray<uint32_t>(zv::area(width, rows)).release();
    return interpPDLineUpSample(*left, width, leftSums, w, rows, factor) |
           interpPDLineUpSample(*right, width, rightSums, w, rows, factor);
}

int DualAfAssist::interpPDLineUpSample(unsigned int* out, int outLen, unsigned int* in, int inLen,
                                       unsigned int rows, int factor)
{
    // Widened to 64 bits so that an overflowing product cannot wrap round and match outLen. On a
    // mismatch, out is left unwritten.
    if (int64_t{factor} * inLen != outLen) {
        return zv::kFailure;
    }
    const auto height = static_cast<int>(rows);
    focus::upsampleRows({in, inLen, height}, factor, {out, outLen, height});
    return zv::kSuccess;
}

void DualAfAssist::applyGaussFilt(unsigned int* plane, PD_AREA_T& block)
{
    // There is no fallback factor as in interpPD, so m_window must already hold the one used for
    // stretching.
    focus::smoothRows({plane, m_window.ItrpFctrX * block.i4W, m_window.SumRowNum});
}

} // namespace NS3A
