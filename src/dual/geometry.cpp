// From a focus window in raw pixels to the block of PD samples that the dual engine measures.
//
// Windows and tuning sizes are the caller's, so lengths are worked out in 64 bits.
#include "common/trace.h"
#include "dual/dual_af_assist.h"
#include "dual/settings.h"
#include "focus/pd_utils.h"
#include "focus/window_check.h"

#include <algorithm>

namespace NS3A {

using dual::kLog;

int DualAfAssist::alignPDWin(PD_AREA_T& pdWin, PD_AREA_T& afWin)
{
    const auto align = [](int start, int size, int rawSize, int binning) {
        const auto snap = [binning](int64_t pixel) {
            return zv::divide(pixel + (binning >> 1), binning) * binning;
        };
        const int64_t end = std::min<int64_t>(int64_t{start} + size, rawSize);
        return std::pair{zv::saturate(snap(start)), zv::saturate(snap(end) - snap(start))};
    };
    const DUAL_PD_FORMAT_T& format = m_channels.pdFormats[0];
    const auto [x, w] = align(afWin.i4X, afWin.i4W, m_layout.i4RawWidth, format.binning_factor_x);
    const auto [y, h] = align(afWin.i4Y, afWin.i4H, m_layout.i4RawHeight, format.binning_factor_y);
    LOGV(kLog, "[aPDWin] AF win = (%d, %d, %d, %d), PD win = (%d, %d, %d, %d)\n", afWin.i4X,
         afWin.i4Y, afWin.i4W, afWin.i4H, x, y, w, h);
    pdWin = {x, y, w, h, afWin.i4Type};
    return zv::kSuccess;
}

int DualAfAssist::getPDBlock(PD_AREA_T& pdWin, PD_AREA_T& block)
{
    const auto blockSize = [this](int windowSize, int least, int most, int scale) {
        int size = zv::divide(least, scale);
        if (m_tuning.SzAlignEn == 1) {
            size = zv::limit(windowSize, size, zv::divide(std::max(most, least), scale));
        }
        return zv::divide(size, m_tuning.DZFctr) * m_tuning.DZFctr;
    };
    const auto centre = [](int64_t windowStart, int64_t windowSize, int64_t size, int planeSize) {
        return zv::saturate(zv::limit(windowStart + (windowSize - size) / 2, 0, planeSize - size));
    };
    const int binX = m_channels.pdFormats[0].binning_factor_x;
    const int binY = m_channels.pdFormats[0].binning_factor_y;
    const int columns = zv::divide(pdWin.i4W, binX);
    const int rows = zv::divide(pdWin.i4H, binY);
    const int w =
        blockSize(columns, m_tuningData.i4FocusPDSizeX, m_tuning.SzAlignMaxW, m_geometry.rawScaleX);
    const int h =
        blockSize(rows, m_tuningData.i4FocusPDSizeY, m_tuning.SzAlignMaxH, m_geometry.rawScaleY);
    block = {centre(zv::divide(pdWin.i4X, binX), columns, w, m_geometry.pdWidth),
             centre(zv::divide(pdWin.i4Y, binY), rows, h, m_geometry.pdHeight), w, h, pdWin.i4Type};
    LOGV(kLog, "[gPDBlock] PD block = (%d, %d, %d, %d), Type = %d (AP:%d,FD:%d)\n", block.i4X,
         block.i4Y, w, h, block.i4Type, eAF_ROI_TYPE_TOUCH, eAF_ROI_TYPE_FACE);
    return zv::kSuccess;
}

int DualAfAssist::getWinParam(PD_EXTRACT_INPUT_T& in, PD_AREA_T& block)
{
    const zv::TraceSection trace("getWinParam", dual::tracesWindows());
    PD_AREA_T window{};
    return requireConfiguration(__func__) && chooseBlock(in.sAfWin, window, block, __func__)
               ? zv::kSuccess
               : zv::kFailure;
}

/// False, with an error line and `block` untouched, for a window outside the image or a block that
/// finds no room in the PD plane.
bool DualAfAssist::chooseBlock(PD_AREA_T afWin, PD_AREA_T& window, PD_AREA_T& block,
                               const char* operation)
{
    if (!zv::liesInside(afWin, m_layout.i4RawWidth, m_layout.i4RawHeight)) {
        LOGE_IN(kLog, operation, "[%s] AF Win x:%d, y:%d, w:%d, h:%d is wrong", operation,
                afWin.i4X, afWin.i4Y, afWin.i4W, afWin.i4H);
        return false;
    }
    PD_AREA_T chosen{};
    alignPDWin(window, afWin);
    getPDBlock(window, chosen);
    if (!zv::fitsInside(chosen, m_geometry.pdWidth, m_geometry.pdHeight)) {
        LOGE_IN(kLog, operation, "[%s] PD block w:%d, h:%d does not fit the PD plane (%d, %d)",
                operation, chosen.i4W, chosen.i4H, m_geometry.pdWidth, m_geometry.pdHeight);
        return false;
    }
    if (!focus::holdsSamples(chosen, pdSamplesOf(chosen), operation, kLog)) {
        return false;
    }
    block = chosen;
    return true;
}

focus::SampleCount DualAfAssist::pdSamplesOf(const PD_AREA_T& block) const
{
    focus::SampleCount fewest{block.i4W, block.i4H};
    for (int direction = 0; direction < m_channels.DirNum; ++direction) {
        const PD_AREA_T part = m_channels.directionBlock(block, direction);
        fewest = {std::min(fewest.columns, part.i4W), std::min(fewest.rows, part.i4H)};
    }
    return fewest;
}

/// The whole PD plane in the samples of one direction.
PD_AREA_T DualAfAssist::directionPlane(int direction) const
{
    return m_channels.directionBlock({0, 0, m_geometry.pdWidth, m_geometry.pdHeight, 0}, direction);
}

void DualAfAssist::rotatePDWin(PD_AREA_T& area)
{
    rotatePDBlk(area);
}

void DualAfAssist::rotatePDBlk(PD_AREA_T& block)
{
    block = zv::reoriented(block, m_orientation, m_geometry.pdWidth, m_geometry.pdHeight);
}

int DualAfAssist::rotatePDInfo(PD_AREA_T& block, unsigned short* left, unsigned short* right)
{
    for (unsigned short* plane : {left, right}) {
        PdUtils::RotateData(zv::mirrors(m_orientation), zv::flips(m_orientation), plane, block.i4W,
                            block.i4H);
    }
    rotatePDBlk(block);
    return zv::kSuccess;
}

} // namespace NS3A
