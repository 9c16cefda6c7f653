// The sparse engine's gain compensation. The calibration's ratios lie as the sensor was calibrated;
// the map that is built from them lies as the PD data arrives.
#include "focus/gain.h"
#include "common/trace.h"
#include "sparse/af_assist.h"
#include "sparse/axis.h"
#include "sparse/settings.h"

#include <algorithm>

namespace NS3A {
namespace {

using sparse::Axis;
using sparse::kLog;

constexpr int kUnitGain = 1 << focus::kSparseGainBits;

/// Without the map, shallower samples may grow to the full scale of this depth.
constexpr int kLeastFieldBits = 10;

/// Where the map's first sample lies on the calibration's grid, in raw pixels: the PD area's start,
/// counted from the calibrated area's start, as the compensation without the map counts every
/// sample. The crop start would serve only where the area begins exactly the calibrated offset
/// after it; elsewhere every sample would take its gain from up to a pitch away, or farther for an
/// area that begins before the crop.
int gainOrigin(const Axis& axis, int calibratedOffset)
{
    return zv::saturate(int64_t{axis.offset} - calibratedOffset);
}

/// The samples of the full sensor's whole pitches from `offset` on.
int64_t calibratedSamples(const Axis& axis, int offset)
{
    return zv::divide(int64_t{axis.fullRaw} - offset, axis.pitch) * axis.samples();
}

} // namespace

int AfAssist::CheckAndGenPDRatioFullMap()
{
    if (m_pattern.PDRatioFullMap) {
        return 1;
    }
    const zv::TraceSection outerTrace("CheckAndGenPDRatioFullMap");
    const zv::TraceSection trace("GenPDRatioFullMap");
    const bool mirror = zv::mirrors(m_orientation);
    const bool flip = zv::flips(m_orientation);
    const Axis x = Axis::x(m_layout).reversedIf(mirror);
    const Axis y = Axis::y(m_layout).reversedIf(flip);

    const size_t count = zv::area(x.planeSamples(), y.planeSamples());
    m_pattern.PDRatioFullMap = zv::uninitialisedArray<uint16_t>(count);
    uint16_t* map = m_pattern.PDRatioFullMap.get();
    std::fill_n(map, count, kUnitGain);

    // Every sub-block gets a gain, wherever in it the pair lies. The positions count from the
    // first block, so that they fit their 16 bits.
    std::vector<uint16_t> positions;
    for (int row = 0; row < y.samples(); ++row) {
        for (int column = 0; column < x.samples(); ++column) {
            positions.push_back(static_cast<uint16_t>(column * x.density));
            positions.push_back(static_cast<uint16_t>(row * y.density));
        }
    }
    focus::RatioGrid& grid = m_calibration.ratioGrid;
    const PD_CONFIG_T& calibrated = m_calibration.layout;
    PdUtils::GenPDRatioFullMapV2(
        grid.gridX, grid.gridY, grid.ratios.data(), x.pitch, y.pitch, 0, 0, calibrated.i4OffsetX,
        calibrated.i4OffsetY, x.density, y.density, x.blocks, y.blocks,
        gainOrigin(x, calibrated.i4OffsetX), gainOrigin(y, calibrated.i4OffsetY), x.fullRaw,
        y.fullRaw, positions.data(), static_cast<int>(positions.size() / 2), map, kUnitGain);

    const zv::TraceSection rotateTrace("RotatePDRatioMap");
    PdUtils::RotateData(mirror, flip, map, x.planeSamples(), y.planeSamples());
    return 1;
}

int AfAssist::compPdRatio(PD_AREA_T& window, PD_AREA_T& block, unsigned short* right)
{
    const int step = rowStep(block.i4Type, __func__);
    const bool applied = m_pattern.PDRatioFullMap ? applyGainMap(window, step, right)
                                                  : applyGainField(window, block, step, right);
    if (!applied) {
        LOGE(kLog, "PD block x:%d, y:%d, w:%d, h:%d is outside the PD area", block.i4X, block.i4Y,
             block.i4W, block.i4H);
        return zv::kFailure;
    }
    return zv::kSuccess;
}

bool AfAssist::applyGainMap(PD_AREA_T window, int step, unsigned short* right)
{
    const Axis x = Axis::x(m_layout);
    const Axis y = Axis::y(m_layout);
    const zv::Plane<uint16_t> samples{right, x.samplesIn(window.i4W),
                                      y.keptSamples(window.i4H, step)};
    const bool turned = !m_flow.isSkipRotBuf;
    const auto turnSamples = [&] {
        PdUtils::RotateData(turned && zv::mirrors(m_orientation),
                            turned && zv::flips(m_orientation), right, samples.width,
                            samples.height);
    };
    if (turned) {
        rotatePDWin(window);
    }
    if (window.i4H < y.pitch || !canExtract(window, false)) {
        return false;
    }

    const zv::Plane<const uint16_t> map{m_pattern.PDRatioFullMap.get(), x.planeSamples(),
                                        y.planeSamples()};
    const int left = x.sampleAt(window.i4X);
    const int top = y.sampleAt(window.i4Y);
    const int run = step == 1 ? samples.height : y.samples(); // rows that follow each other
    turnSamples();
    for (int row = 0; row < samples.height; row += run) {
        focus::applyGain(map.crop(left, top + row * step, samples.width, run),
                         focus::fullScale(m_layout.i4RawBits),
                         samples.crop(0, row, samples.width, run));
    }
    turnSamples();
    return true;
}

bool AfAssist::applyGainField(const PD_AREA_T& window, const PD_AREA_T& block, int step,
                              unsigned short* right)
{
    const bool turned = !m_flow.isSkipRotBuf;
    const Axis x = Axis::x(m_layout).reversedIf(turned && zv::mirrors(m_orientation));
    const Axis y = Axis::y(m_layout).reversedIf(turned && zv::flips(m_orientation));
    const zv::Plane<uint16_t> plane{right, x.samplesIn(window.i4W),
                                    y.keptSamples(window.i4H, step)};
    const PD_AREA_T part{zv::saturate(zv::divide(int64_t{block.i4X} - window.i4X, x.density)),
                         zv::saturate(zv::divide(int64_t{block.i4Y} - window.i4Y, y.density)),
                         x.samplesIn(block.i4W), y.keptSamples(block.i4H, step), block.i4Type};
    if (block.i4H < y.pitch || !zv::fitsInside(part, plane.width, plane.height)) {
        return false;
    }

    const PD_CONFIG_T& calibrated = m_calibration.layout;
    const focus::GainField field(m_calibration.ratioGrid,
                                 calibratedSamples(x, calibrated.i4OffsetX),
                                 calibratedSamples(y, calibrated.i4OffsetY));
    const auto onSensor = [](const Axis& axis, int64_t pixel, int calibratedOffset) {
        return zv::divide(pixel + axis.cropStart - calibratedOffset, axis.density);
    };
    const int64_t left = onSensor(x, window.i4X, calibrated.i4OffsetX) + part.i4X;
    const int64_t top = onSensor(y, window.i4Y, calibrated.i4OffsetY) + part.i4Y;
    const uint16_t ceiling = focus::fullScale(std::max(m_layout.i4RawBits, kLeastFieldBits));
    const zv::Plane<uint16_t> samples = plane.crop(part.i4X, part.i4Y, part.i4W, part.i4H);
    for (int row = 0; row < samples.height; ++row) {
        focus::applyGain(field, left, top + y.sourceSample(row, step), ceiling, samples.row(row));
    }
    return true;
}

float AfAssist::interpRatio(int x, int y)
{
    const auto samples = [](const Axis& axis) {
        const int64_t blocks = zv::divide(int64_t{axis.raw} - axis.offset, axis.pitch);
        return zv::divide(blocks * axis.pitch, axis.density);
    };
    return focus::GainField(m_calibration.ratioGrid, samples(Axis::x(m_layout)),
                            samples(Axis::y(m_layout)))
        .at(x, y);
}

} // namespace NS3A
