// What happens to a window's planes before the correlation: clipped samples, texture, row sums.
#include "sparse/af_assist.h"

#include "focus/clipping.h"
#include "focus/gradient.h"
#include "focus/rows.h"

namespace NS3A {
namespace {

void markSpoiltSamples(zv::Plane<uint16_t> map, const focus::ClippingTuning& tuning)
{
    constexpr int kInteriorReach = 3;

    uint16_t around = tuning.RjctClpGradEn == 1 ? focus::kSpoilsGradient : 0;
    if (tuning.RjctClpPxlEn == focus::ClippingTuning::kDilated) {
        around |= focus::kSpoilsCorrelation;
    }
    focus::markCrosses<uint16_t>(map, focus::kClipped, tuning.RjctClpPxlH, tuning.RjctClpPxlV, map,
                                 around);
    if (tuning.RjctClpPxlEn == focus::ClippingTuning::kInterior) {
        focus::markInteriors(map, focus::kClipped, kInteriorReach, focus::kSpoilsCorrelation);
    }
}

} // namespace

zv::Plane<unsigned short> AfAssist::planeOf(unsigned short* samples, PD_AREA_T& area)
{
    int width = 0;
    int height = 0;
    getPDSize(area, width, height);
    return {samples, width, height};
}

void AfAssist::getBlkFromWin(unsigned short** out, unsigned short* plane, PD_AREA_T& window,
                             PD_AREA_T& block)
{
    int dx = 0;
    int dy = 0;
    getPDOffset(window, block, dx, dy);
    auto cut = planeOf(nullptr, block);
    const auto source = planeOf(plane, window).crop(dx, dy, cut.width, cut.height);
    cut.data = *out = zv::uninitialisedArray<uint16_t>(zv::area(cut.width, cut.height)).release();
    zv::copyPlane(source, cut);
}

void AfAssist::identClipPxl(unsigned short* left, unsigned short* right, PD_AREA_T& block,
                            int& count, unsigned short** leftClipMap, unsigned short** rightClipMap)
{
    const auto leftPlane = planeOf(left, block);
    const auto rightPlane = planeOf(right, block);
    const int width = leftPlane.width;
    const int height = leftPlane.height;
    m_tuning.DZFctr = std::clamp(m_tuning.DZFctr, 1, std::max(height, 1));
    m_window.SumRowNum = std::max(zv::divideUp(height, m_tuning.DZFctr), 1);
    m_window.ItrpFctrX = std::max(m_layout.i4DensityX, 1);
    m_tuning.SmplFctr = std::clamp(m_tuning.SmplFctr, 1, m_window.ItrpFctrX);

    const int level = focus::levelAtDepth(m_tuningData.i4SaturateLevel, m_layout.i4RawBits);
    count = focus::countClippedPairs(leftPlane, rightPlane, level);
    m_window.RjctClpPxlFlag = count != 0 && m_tuning.clipping.RjctClpPxlEn >= 1;
    m_window.RjctClpGradFlag = count != 0 && m_tuning.clipping.RjctClpGradEn == 1;

    const auto clipMapOf = [&](zv::Plane<const uint16_t> plane) {
        auto flags = zv::zeroedArray<uint16_t>(zv::area(width, height));
        if (count != 0) {
            const zv::Plane<uint16_t> map{flags.get(), width, height};
            focus::flagClipped<uint16_t>(plane, level, 1, map, focus::kClipped);
            markSpoiltSamples(map, m_tuning.clipping);
        }
        return flags.release();
    };
    *leftClipMap = clipMapOf(leftPlane);
    *rightClipMap = clipMapOf(rightPlane);
}

int AfAssist::getCoringThr(int iso, int baseIso, eAF_ROI_TYPE_T type)
{
    return focus::coringThreshold(m_tuningData, m_tuning, type, iso, baseIso);
}

void AfAssist::calGrad(unsigned short* plane, unsigned short* clipMap, PD_AREA_T& block,
                       int coringEn, int coring, int& grad, unsigned short** gradMap)
{
    const auto samples = planeOf(plane, block);
    const auto spoilt = planeOf(m_window.RjctClpGradFlag ? clipMap : nullptr, block);
    *gradMap = zv::zeroedArray<uint16_t>(zv::area(samples.width, samples.height)).release();
    const auto map = planeOf(*gradMap, block);
    grad = coringEn == 1 && samples.height >= 3
               ? focus::coredGradient(samples, spoilt, m_tuning.GradDst, coring, map)
               : focus::deviationGradient(samples, spoilt, m_tuning.GradDst, map);
}

int AfAssist::calGrad(unsigned short* plane, unsigned short* clipMap, PD_AREA_T& block,
                      int coringEn, int coring, int& grad)
{
    zv::Array<uint16_t> discarded;
    calGrad(plane, clipMap, block, coringEn, coring, grad, zv::into(discarded));
    return zv::kSuccess;
}

void AfAssist::sumItrpData(unsigned int** out, unsigned short* plane, int width, int height,
                           int groupSize)
{
    *out = focus::sumRowGroups<uint32_t>({plane, width, height}, groupSize).release();
}

void AfAssist::sumItrpMap(unsigned short** out, unsigned short* map, int width, int height,
                          int groupSize)
{
    *out = focus::sumRowGroups<uint16_t>({map, width, height}, groupSize).release();
}

void AfAssist::applyGaussFilt(unsigned int* plane, PD_AREA_T& block)
{
    const int width = planeOf(nullptr, block).width * m_window.ItrpFctrX;
    focus::smoothRows({plane, width, m_window.SumRowNum});
}

} // namespace NS3A
