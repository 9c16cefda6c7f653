// From a focus window to the block of whole PD pitches that the sparse engine measures.
//
// Windows and tuning sizes are the caller's, so lengths are worked out in 64 bits.
#include "common/trace.h"
#include "focus/window_check.h"
#include "sparse/af_assist.h"
#include "sparse/axis.h"
#include "sparse/settings.h"

#include <algorithm>

namespace NS3A {
namespace {

using sparse::Axis;
using sparse::kLog;

/// One axis of an area, in pixels.
struct Extent {
    int64_t start;
    int64_t size;
};

// Callers work in 64 bits up to here; this narrows the result back to the int fields of an area.
PD_AREA_T areaOf(Extent x, Extent y, int type)
{
    return {zv::saturate(x.start), zv::saturate(y.start), zv::saturate(x.size),
            zv::saturate(y.size), type};
}

/// `window` with its ends on the nearest pitch boundaries of the PD area, and at least as long as
/// `leastSamples`. The area is in full-raw pixels.
Extent snapToPitches(const Axis& axis, Extent window, int areaStart, int areaEnd, int leastSamples)
{
    // Adding half a pitch before the division makes it round to the nearest boundary, with a tie
    // going up. With offset 8 and pitch 16, pixel 30 gives 30 / 16 = 1 and so 24, while pixel 32,
    // midway between 24 and 40, gives 40.
    const auto snap = [&axis](int64_t pixel) {
        return axis.offset +
               zv::divide(pixel - axis.offset + axis.pitch / 2, axis.pitch) * axis.pitch;
    };
    // Windows count from the crop's start but the area's bounds from the full sensor's, so the
    // crop start is added here and taken off again in the return.
    const int64_t first = window.start + axis.cropStart;
    int64_t start = first < areaStart ? areaStart : snap(first);
    const int64_t end = first + window.size >= areaEnd ? areaEnd : snap(first + window.size);

    // The tuning size is in samples, and the density is the pixels per sample.
    const int64_t least = axis.inWholePitches(leastSamples) * axis.density;
    const int64_t size = std::max(end - start, least);
    if (end - start < least) {
        // A window that is too short grows at its end, and moves back only if it would then pass
        // the area's end. In an area ending at 160, start 144 with 64 pixels to cover becomes 96.
        // Nothing here stops the start from falling before the area; liesInPdArea refuses such a
        // block later.
        start = std::min(start, areaEnd - least);
    }
    return {start - axis.cropStart, size};
}

/// The whole pitches in the middle of a window, between `least` and `most` samples.
Extent centreBlock(const Axis& axis, int start, int size, int least, int most)
{
    const int available = axis.samplesIn(size);
    // std::clamp needs its lower bound not to exceed the upper, hence the inner max. A `most` of 0
    // therefore pins the size to `least`, however long the window is.
    const int64_t samples =
        axis.inWholePitches(std::clamp(available, least, std::max(least, most)));
    // Half of the surplus is skipped in whole pitches, so a block in a snapped window stays on the
    // pitch grid. With 48 samples available, 16 taken, 8 to a pitch and density 4, the start moves
    // by 16 samples, or 64 pixels.
    return {start + axis.density * axis.inWholePitches((available - samples) / 2),
            axis.density * samples};
}

} // namespace

int AfAssist::alignPDWin(PD_AREA_T& pdWin, PD_AREA_T& afWin)
{
    const int cropX = m_layout.i4FullRawOffsetX;
    const int cropY = m_layout.i4FullRawOffsetY;
    const Extent x = snapToPitches(Axis::x(m_layout), {afWin.i4X, afWin.i4W}, m_grid.PDAreaStartX,
                                   m_grid.PDAreaEndX, m_tuningData.i4FocusPDSizeX);
    const Extent y = snapToPitches(Axis::y(m_layout), {afWin.i4Y, afWin.i4H}, m_grid.PDAreaStartY,
                                   m_grid.PDAreaEndY, m_tuningData.i4FocusPDSizeY);
    const PD_AREA_T aligned = areaOf(x, y, afWin.i4Type);
    LOGV(kLog,
         "[aPDWin] AF win = (%d, %d, %d, %d), PD win = (%d, %d, %d, %d), FullRawOffset: (%d, %d)\n",
         afWin.i4X, afWin.i4Y, afWin.i4W, afWin.i4H, zv::saturate(x.start + cropX),
         zv::saturate(y.start + cropY), aligned.i4W, aligned.i4H, cropX, cropY);
    // Written last, after the log has read `afWin`, so both arguments may be the same object.
    pdWin = aligned;
    return zv::kSuccess;
}

int AfAssist::getPDBlock(PD_AREA_T& pdWin, PD_AREA_T& block)
{
    // Otherwise a maximum of 0 is passed, and the block has the tuning's size whatever the
    // window's.
    const bool followsWindow = m_tuning.SzAlignEn == 1;
    const Extent x =
        centreBlock(Axis::x(m_layout), pdWin.i4X, pdWin.i4W, m_tuningData.i4FocusPDSizeX,
                    followsWindow ? m_tuning.SzAlignMaxW : 0);
    const Extent y =
        centreBlock(Axis::y(m_layout), pdWin.i4Y, pdWin.i4H, m_tuningData.i4FocusPDSizeY,
                    followsWindow ? m_tuning.SzAlignMaxH : 0);
    block = areaOf(x, y, pdWin.i4Type);
    LOGV(kLog, "[gPDBlock] PD block = (%d, %d, %d, %d)\n", block.i4X, block.i4Y, block.i4W,
         block.i4H);
    return zv::kSuccess;
}

int AfAssist::getPDSize(PD_AREA_T& area, int& width, int& height)
{
    width = Axis::x(m_layout).samplesIn(area.i4W);
    height = Axis::y(m_layout).samplesIn(area.i4H);
    return zv::kSuccess;
}

// Gives the distance from `from` to `to` in samples, negative where `to` starts earlier.
int AfAssist::getPDOffset(PD_AREA_T& from, PD_AREA_T& to, int& dx, int& dy)
{
    dx = zv::saturate(zv::divide(int64_t{to.i4X} - from.i4X, m_layout.i4DensityX));
    dy = zv::saturate(zv::divide(int64_t{to.i4Y} - from.i4Y, m_layout.i4DensityY));
    return zv::kSuccess;
}

int AfAssist::getWinParam(PD_EXTRACT_INPUT_T& in, PD_AREA_T& block)
{
    const zv::TraceSection trace("getWinParam", sparse::tracesWindows());
    if (!requireConfiguration(__func__)) {
        return zv::kFailure;
    }
    // Must run before the window is read, since the block is chosen from the scaled one.
    ScaleFocusWindowForBinning(in);
    const PD_AREA_T& window = in.sAfWin;
    if (!chooseBlock(window, block)) {
        LOGE(kLog, "[getWinParam] AF Win x:%d, y:%d, w:%d, h:%d is wrong", window.i4X, window.i4Y,
             window.i4W, window.i4H);
        return zv::kFailure;
    }
    // By now `block` has been written, so a failure from this last check still leaves the chosen
    // block with the caller.
    return zv::resultOf(focus::holdsSamples(block, pdSamplesOf(block), __func__, kLog));
}

/// False, and `block` untouched, for a window outside the image or a block that finds no room.
bool AfAssist::chooseBlock(PD_AREA_T afWin, PD_AREA_T& block)
{
    if (!zv::startsInside(afWin, m_layout)) {
        return false;
    }
    // The work is done on locals, which is what keeps `block` untouched when the choice is
    // refused.
    PD_AREA_T pdWin{};
    PD_AREA_T chosen{};
    alignPDWin(pdWin, afWin);
    getPDBlock(pdWin, chosen);
    if (!liesInPdArea(chosen)) {
        return false;
    }
    block = chosen;
    return true;
}

bool AfAssist::liesInPdArea(const PD_AREA_T& block) const
{
    // Ends are exclusive: in an area from 8 to 104, a block starting at 88 with size 16 still
    // fits. An empty extent passes too.
    const auto fits = [](const Axis& axis, Extent extent, int areaStart, int areaEnd) {
        const int64_t start = extent.start + axis.cropStart;
        return extent.size >= 0 && start >= areaStart && start + extent.size <= areaEnd;
    };
    return fits(Axis::x(m_layout), {block.i4X, block.i4W}, m_grid.PDAreaStartX,
                m_grid.PDAreaEndX) &&
           fits(Axis::y(m_layout), {block.i4Y, block.i4H}, m_grid.PDAreaStartY, m_grid.PDAreaEndY);
}

int AfAssist::rowStep(int roiType, const char* operation) const
{
    if (m_tuning.KenrEn != 1) {
        return 1;
    }
    // The type indexes RoiSmplFctr, so it has to be checked first. An unknown one is logged and
    // treated as if no rows were skipped.
    if (roiType < 0 || roiType >= eAF_ROI_TYPE_COUNT) {
        LOGE_IN(kLog, operation, "Unknown AF Type : %d", roiType);
        return 1;
    }
    // Callers multiply by the step, so a factor of 0 or less from the tuning counts as 1.
    return std::max(m_tuning.RoiSmplFctr[roiType], 1);
}

void AfAssist::rotatePDWin(PD_AREA_T& area)
{
    area = zv::reoriented(area, m_orientation, m_layout.i4RawWidth, m_layout.i4RawHeight);
}

int AfAssist::rotatePDPos(int width, int height, int x, int y)
{
    // The sample is turned as an area of one by one, so the same code serves windows and
    // positions. The result is an index into a row-major plane whose width the turn does not
    // change.
    const PD_AREA_T sample = zv::reoriented({x, y, 1, 1, 0}, m_orientation, width, height);
    return sample.i4X + sample.i4Y * width;
}

} // namespace NS3A
