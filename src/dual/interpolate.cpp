// Stretches the dual engine's 16-bit planes to one value per raw pixel, from edge to edge.
#include "dual/dual_af_assist.h"
#include "focus/spread.h"

#include <algorithm>
#include <vector>

namespace NS3A {
namespace {

/// The columns of `count` samples, from 0 to `width`.
std::vector<uint16_t> evenPositions(int count, int width)
{
    constexpr int kStepBits = 14;
    const int64_t step = zv::divide(int64_t{width} << kStepBits, count - 1);
    std::vector<uint16_t> positions(count);
    for (int i = 0; i < count; ++i) {
        positions[i] = static_cast<uint16_t>(i * step >> kStepBits);
    }
    return positions;
}

} // namespace

int DualAfAssist::interpPD(unsigned short** left, unsigned short** right, int& width, int& height,
                           PD_AREA_T& block, unsigned short* inLeft, unsigned short* inRight)
{
    const int columns = std::max(block.i4W, 0);
    width = m_channels.pdFormats[0].binning_factor_x * columns;
    height = block.i4H;
    std::vector<uint16_t> positions = evenPositions(columns, width);
    const auto stretch = [&](uint16_t* samples) {
        auto stretched = zv::uninitialisedArray<uint16_t>(zv::area(width, height));
        for (int row = 0; row < height; ++row) {
            interpPDLine(stretched.get() + zv::area(width, row), width,
                         samples + zv::area(columns, row), columns, positions.data());
        }
        return stretched.release();
    };
    *left = stretch(inLeft);
    *right = stretch(inRight);
    return zv::kSuccess;
}

void DualAfAssist::interpPDLine(unsigned short* out, int outLen, unsigned short* in, int inLen,
                                unsigned short* pos)
{
    if (outLen == inLen) {
        std::copy_n(in, inLen, out);
        return;
    }
    focus::spreadSamples({{pos, zv::area(inLen, 1)}}, in, {out, zv::area(outLen, 1)});
}

} // namespace NS3A
