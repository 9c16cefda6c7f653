// The dual engine's left/right gain ratios over the PD plane.
#include "focus/gain.h"
#include "dual/dual_af_assist.h"
#include "dual/settings.h"

namespace NS3A {

void DualAfAssist::genPdRatioFullMap()
{
    constexpr float kUnitGain = 1 << focus::kDualGainBits;
    const int width = m_geometry.pdWidth;
    const int height = m_geometry.pdHeight;
    const focus::GainField field(m_calibration.ratioGrid, width, height);
    m_pdRatioFullMap = zv::uninitialisedArray<uint32_t>(zv::area(width, height));
    uint32_t* gain = m_pdRatioFullMap.get();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            *gain++ = static_cast<uint32_t>(zv::truncate(field.at(x, y) * kUnitGain));
        }
    }
}

float DualAfAssist::interpRatio(int x, int y)
{
    return focus::GainField(m_calibration.ratioGrid, m_geometry.pdWidth, m_geometry.pdHeight)
        .at(x, y);
}

int DualAfAssist::compPdRatio(PD_AREA_T& /*window*/, PD_AREA_T& block, unsigned short* plane)
{
    if (!requireConfiguration(__func__)) {
        return zv::kFailure;
    }
    const auto [x, y, w, h, type] = block;
    const zv::Plane<const uint32_t> map{m_pdRatioFullMap.get(), m_geometry.pdWidth,
                                        m_geometry.pdHeight};
    if (!map || !zv::fitsInside(block, map.width, map.height)) {
        LOGE(dual::kLog, "PD block x:%d, y:%d, w:%d, h:%d is outside the ratio map", x, y, w, h);
        return zv::kFailure;
    }
    focus::applyGain(map.crop(x, y, w, h), focus::fullScale(m_channels.pdFormats[0].bits),
                     {plane, w, h});
    return zv::kSuccess;
}

} // namespace NS3A
