// Sensor modes that are binned against the calibration. The engine works at the sensor's
// resolution, at which a binned mode's PD data come, and converts the windows that the caller hands
// over in the binned image's pixels.
//
// Along each axis the scale is the whole quotient of the calibration's raw size over the mode's.
// The record does not say how a mode is binned, nor which part of the sensor it shows; an axis
// tells the binning in two cases:
// - the calibration's size over the scale is the mode's: the axis is the whole calibrated length
//   binned by the scale, as the calibration's raw size and block count are read;
// - the scale is 2: no larger crop binned by more gives the same size.
// An axis that is the whole calibrated length binned, from the sensor's first pixel, is read as
// that at its own scale, as a binning of the whole sensor always was, whatever the other axis.
// Otherwise the smallest binning that an axis tells is the mode's, and each binned axis that is not
// the whole length at that binning is read as a crop of the binning times its size, from the full
// raw offset, with the whole blocks from the PD offset to that crop's end; binned alike, they must
// be the mode's block count. A mode whose axes tell no binning (a crop binned by 3 or more could as
// well be a larger one binned by more, with more PD data) is refused, as is a crop whose block
// count is not that of its blocks binned.
#include "sparse/af_assist.h"

#include "common/records.h"
#include "sparse/pattern.h"
#include "sparse/settings.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace NS3A {

using sparse::kLog;

namespace {

/// How many times the calibration's sizes hold the sensor mode's.
template <class T>
struct Quotients {
    T x, y, xBlocks, yBlocks;

    bool usable() const { return std::min({x, y, xBlocks, yBlocks}) > 0; }
};

template <class Divide>
auto quotients(const PD_CONFIG_T& calibration, const PD_CONFIG_T& config, Divide divide)
{
    return Quotients<decltype(divide(1, 1))>{divide(calibration.i4RawWidth, config.i4RawWidth),
                                             divide(calibration.i4RawHeight, config.i4RawHeight),
                                             divide(calibration.i4BlockNumX, config.i4BlockNumX),
                                             divide(calibration.i4BlockNumY, config.i4BlockNumY)};
}

void computeWholeScale(const PD_CONFIG_T& calibration, const PD_CONFIG_T& config,
                       sparse::Binning& binning)
{
    const auto scale = quotients(calibration, config, zv::divide<int, int>);
    if (!scale.usable()) {
        LOGD(kLog,
             "[BinScale] Error: Scale values contain zero! (X*, Y*, XBlocks*, YBlocks*) = (%d, %d, "
             "%d, %d)\n",
             scale.x, scale.y, scale.xBlocks, scale.yBlocks);
        return;
    }
    LOGD_IF(scale.x != scale.xBlocks, kLog,
            "[BinScale] Error: XScale != XBlocksScale! (X*, XBlocks*) = (%d, %d)\n", scale.x,
            scale.xBlocks);
    LOGD_IF(scale.y != scale.yBlocks, kLog,
            "[BinScale] Error: YScale != YBlocksScale! (Y*, YBlocks*) = (%d, %d)\n", scale.y,
            scale.yBlocks);
    binning.BinScaleX = scale.x;
    binning.BinScaleY = scale.y;
    LOGD(kLog, "[BinScale] Binning scale factor (X*, Y*) = (%d, %d)\n", scale.x, scale.y);
}

/// Fractional modes are served at their own scale: the quotients only explain them in the log.
void computeFractionalScale(const PD_CONFIG_T& calibration, const PD_CONFIG_T& config,
                            sparse::Binning& binning)
{
    const auto scale = quotients(calibration, config, [](int calibrated, int current) {
        constexpr int kSteps = 8;
        return static_cast<float>(zv::divide(kSteps * calibrated, current)) / kSteps;
    });
    if (!scale.usable()) {
        LOGV(kLog,
             "[BinScale] Error: Scale values contain zero! (X*, Y*, XBlocks*, YBlocks*) = (%.2f, "
             "%.2f, %.2f, %.2f)\n",
             scale.x, scale.y, scale.xBlocks, scale.yBlocks);
        return;
    }
    LOGD_IF(scale.x != scale.xBlocks, kLog,
            "[BinScale] XScale != XBlocksScale! (X*, XBlocks*) = (%.2f, %.2f)\n", scale.x,
            scale.xBlocks);
    LOGD_IF(scale.y != scale.yBlocks, kLog,
            "[BinScale] YScale != YBlocksScale! (Y*, YBlocks*) = (%.2f, %.2f)\n", scale.y,
            scale.yBlocks);
    binning.FracBinScaleX = binning.FracBinScaleY = 1;
    LOGD(kLog, "[BinScale] Binning scale factor (X*, Y*) = (%.2f, %.2f)\n", binning.FracBinScaleX,
         binning.FracBinScaleY);
}

/// The scale of one axis, whole or fractional.
struct Scale {
    double factor;

    int up(int length) const { return zv::truncate(length * factor); }
    int down(int length) const { return zv::truncate(length / factor); }
};

struct Scales {
    Scale x, y;
};

Scales scalesOf(const sparse::Binning& binning, bool fractional)
{
    if (fractional) {
        const Scale scale{std::min(binning.FracBinScaleX, binning.FracBinScaleY)};
        return {scale, scale};
    }
    return {{static_cast<double>(binning.BinScaleX)}, {static_cast<double>(binning.BinScaleY)}};
}

void convertWindow(PD_AREA_T& window, Scales scales, int (Scale::*convert)(int) const)
{
    window.i4X = (scales.x.*convert)(window.i4X);
    window.i4Y = (scales.y.*convert)(window.i4Y);
    window.i4W = (scales.x.*convert)(window.i4W);
    window.i4H = (scales.y.*convert)(window.i4H);
    LOGV(kLog, "[BinScale] Focus window (X, Y, W, H) = (%d, %d, %d, %d)\n", window.i4X, window.i4Y,
         window.i4W, window.i4H);
}

/// The one binning of a crop whose size no larger crop binned by more gives.
constexpr int kCropBinning = 2;

/// The axis is the whole calibrated length, binned by `scale`.
bool isWhole(const sparse::Axis& mode, int scale, const sparse::Axis& calibration)
{
    return zv::divide(calibration.raw, scale) == mode.raw;
}

/// The binning that a binned axis tells, or 0.
int toldBinning(const sparse::Axis& mode, int scale, const sparse::Axis& calibration)
{
    const bool tells =
        scale >= kCropBinning && (scale == kCropBinning || isWhole(mode, scale, calibration));
    return tells ? scale : 0;
}

/// An axis of a binned mode at the sensor's resolution: the pixels that it shows, the blocks of PD
/// data that it brings, and the binning by which its windows are scaled.
struct Reading {
    int raw;
    int blocks;
    int binning;
};

/// Empty when the axis does not tell which PD data it brings at the mode's `binning`. `firstBlock`
/// is the full-raw pixel at which the engine's PD grid begins.
std::optional<Reading> readingOf(const sparse::Axis& mode, int scale, int binning,
                                 const sparse::Axis& calibration, int firstBlock)
{
    // From the first pixel, the whole length binned by its scale cannot be told from a crop binned
    // by less: it is read as the whole length, as the calibration's raw size and block count are.
    if (isWhole(mode, scale, calibration) &&
        (scale == 1 || scale == binning || mode.cropStart == 0)) {
        return Reading{calibration.raw, calibration.blocks, scale};
    }
    if (scale == 1) {
        return Reading{mode.raw, mode.blocks, 1}; // a crop, already at the sensor's resolution
    }
    if (binning < kCropBinning || scale < binning) {
        return std::nullopt; // no binning, or a crop larger than the calibrated length
    }
    const int64_t raw = int64_t{mode.raw} * binning;
    const int64_t blocks =
        std::max<int64_t>(zv::divide(mode.cropStart + raw - firstBlock, mode.pitch), 0);
    if (zv::divide(blocks, binning) != mode.blocks) {
        return std::nullopt;
    }
    return Reading{zv::saturate(raw), zv::saturate(blocks), binning};
}

/// Where the engine's PD grid begins along each axis, full-raw pixels: at the driver's offset, or
/// where the calibration's positions are placed in the crop.
std::array<int, 2> gridStart(const PD_CONFIG_T& config, const PD_CONFIG_T& calibration,
                             ePDWIN_ORIENTATION_T orientation)
{
    if (config.i4BlockInfoSrc != 0) {
        return {config.i4OffsetX, config.i4OffsetY};
    }
    return {sparse::adoptedOffset(sparse::Axis::x(calibration), zv::mirrors(orientation),
                                  config.i4FullRawOffsetX),
            sparse::adoptedOffset(sparse::Axis::y(calibration), zv::flips(orientation),
                                  config.i4FullRawOffsetY)};
}

/// Both axes of a binned mode as the engine reads them, or nothing when one does not tell its PD
/// data.
std::optional<std::pair<Reading, Reading>> readMode(const PD_CONFIG_T& config,
                                                    const PD_CONFIG_T& calibration,
                                                    const sparse::Binning& scales,
                                                    ePDWIN_ORIENTATION_T orientation)
{
    const sparse::Axis calibratedX = sparse::Axis::x(calibration);
    const sparse::Axis calibratedY = sparse::Axis::y(calibration);
    const sparse::Axis modeX = sparse::Axis::x(config);
    const sparse::Axis modeY = sparse::Axis::y(config);
    const int toldX = toldBinning(modeX, scales.BinScaleX, calibratedX);
    const int toldY = toldBinning(modeY, scales.BinScaleY, calibratedY);
    const int binning = toldX == 0 || toldY == 0 ? std::max(toldX, toldY) : std::min(toldX, toldY);
    const auto [firstX, firstY] = gridStart(config, calibration, orientation);
    const auto x = readingOf(modeX, scales.BinScaleX, binning, calibratedX, firstX);
    const auto y = readingOf(modeY, scales.BinScaleY, binning, calibratedY, firstY);
    if (!x || !y) {
        return std::nullopt;
    }
    return std::pair{*x, *y};
}

void reportUnreadable(const PD_CONFIG_T& config, const PD_CONFIG_T& calibration,
                      const sparse::Binning& scales)
{
    LOGE_IN(kLog, "setPDBlockInfo",
            "[setPDBlockInfo] Error! Binned mode raw size = (%d, %d), block num = (%d, %d), full "
            "raw offset = (%d, %d), binning = (%d, %d) does not tell its PD data; calibration raw "
            "size = (%d, %d), block num = (%d, %d)\n",
            config.i4RawWidth, config.i4RawHeight, config.i4BlockNumX, config.i4BlockNumY,
            config.i4FullRawOffsetX, config.i4FullRawOffsetY, scales.BinScaleX, scales.BinScaleY,
            calibration.i4RawWidth, calibration.i4RawHeight, calibration.i4BlockNumX,
            calibration.i4BlockNumY);
}

/// The raw pixels of the whole blocks within `samples` PD samples.
int inWholeBlocks(int samples, const sparse::Axis& axis)
{
    return zv::saturate(axis.density * axis.inWholePitches(samples));
}

} // namespace

void AfAssist::ComputeBinningScale(const PD_CONFIG_T& config)
{
    if (m_calibration.binsByFraction()) {
        computeFractionalScale(m_calibration.layout, config, m_binning);
    } else {
        computeWholeScale(m_calibration.layout, config, m_binning);
    }
}

void AfAssist::SetNonBinningRawSizeAndBlockNum(PD_CONFIG_T& config)
{
    m_binning.unreadable = false;
    const bool binned = m_binning.BinScaleX != 1 || m_binning.BinScaleY != 1;
    // Restoring an empty layout would hide that it is one.
    const bool empty = std::min({config.i4RawWidth, config.i4RawHeight, config.i4BlockNumX,
                                 config.i4BlockNumY}) < 1;
    if (m_calibration.binsByFraction() || !binned || empty) {
        return;
    }
    const auto logSizes = [&](const char* when) {
        LOGD(kLog, "[BinFactor] %s restore. raw size = (%d, %d), block num = (%d, %d)\n", when,
             config.i4RawWidth, config.i4RawHeight, config.i4BlockNumX, config.i4BlockNumY);
    };
    logSizes("Before");
    const auto read = readMode(config, m_calibration.layout, m_binning, m_orientation);
    if (!read) {
        m_binning.unreadable = true;
        reportUnreadable(config, m_calibration.layout, m_binning);
        return;
    }
    const auto& [x, y] = *read;
    config.i4RawWidth = x.raw;
    config.i4RawHeight = y.raw;
    config.i4BlockNumX = x.blocks;
    config.i4BlockNumY = y.blocks;
    logSizes("After");
    if (x.binning != m_binning.BinScaleX || y.binning != m_binning.BinScaleY) {
        m_binning.BinScaleX = x.binning;
        m_binning.BinScaleY = y.binning;
        LOGD(kLog, "[BinScale] Binning scale factor (X*, Y*) = (%d, %d)\n", m_binning.BinScaleX,
             m_binning.BinScaleY);
    }
}

void AfAssist::ScaleFocusWindowForBinning(PD_EXTRACT_INPUT_T& in)
{
    convertWindow(in.sAfWin, scalesOf(m_binning, m_calibration.binsByFraction()), &Scale::up);
}

void AfAssist::RestoreFocusWindowForBinning(PD_EXTRACT_INPUT_T& in)
{
    convertWindow(in.sAfWin, scalesOf(m_binning, m_calibration.binsByFraction()), &Scale::down);
}

void AfAssist::ScaleMinBlockWidthAndHeight(int& width, int& height)
{
    const bool fractional = m_calibration.binsByFraction();
    const Scales scales = scalesOf(m_binning, fractional);
    if (scales.x.factor == 0 || scales.y.factor == 0) {
        if (fractional) {
            LOGV(kLog, "[BinScale] Error: Scale values contain zero! (%.2f, %.2f)\n",
                 m_binning.FracBinScaleX, m_binning.FracBinScaleY);
        } else {
            LOGV(kLog, "[BinScale] Error: Scale values contain zero! (%d, %d)\n",
                 m_binning.BinScaleX, m_binning.BinScaleY);
        }
        return;
    }
    width = scales.x.down(width);
    height = scales.y.down(height);
    LOGV(kLog, "[BinScale] Min. block (W, H) = (%d, %d)\n", width, height);
}

int AfAssist::getInfoForHybridAF(int* info)
{
    if (!info) {
        LOGE(kLog, "[getInfoForHybridAF]a_arrInfo is NULL.\n");
        return zv::kFailure;
    }
    info[0] = inWholeBlocks(m_tuningData.i4FocusPDSizeX, sparse::Axis::x(m_layout));
    info[1] = inWholeBlocks(m_tuningData.i4FocusPDSizeY, sparse::Axis::y(m_layout));
    ScaleMinBlockWidthAndHeight(info[0], info[1]);
    return zv::kSuccess;
}

} // namespace NS3A
