// Sensor modes that are binned against the calibration. The engine works at the sensor's
// resolution, at which a binned mode's PD data come, and converts the windows that the caller hands
// over in the binned image's pixels.
//
// Along each axis a mode is binned by the whole quotient of the calibration's raw size over its
// own. The record does not say which part of the sensor a binned mode shows, so the engine reads
// it as one of two things:
// - the whole calibrated image binned: the calibration's size over the scale is the mode's. The
//   engine reads the calibration's raw size and block count, as a binning of the whole sensor;
// - a crop binned by 2: the mode's size times 2 from its full raw offset, and the whole blocks from
//   the PD offset to that crop's end, which binned alike must be the mode's block count.
// A crop binned by 3 or more could as well be a larger crop binned by more, whose PD data would be
// larger: it is refused, as is a crop whose block count is not that of its blocks binned.
#include "sparse/af_assist.h"

#include "common/records.h"
#include "sparse/pattern.h"
#include "sparse/settings.h"

#include <algorithm>
#include <optional>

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

/// The only binning of a crop that the layout tells from a larger crop binned by more.
constexpr int kCropBinning = 2;

/// A binned mode along one axis at the sensor's resolution: the pixels that it shows, and the
/// blocks of PD data that it brings.
struct Reading {
    int raw;
    int blocks;
};

/// Empty when the mode does not tell which PD data it brings. `firstBlock` is the full-raw pixel at
/// which the engine's PD grid begins.
std::optional<Reading> readingOf(const sparse::Axis& mode, int scale,
                                 const sparse::Axis& calibration, int firstBlock)
{
    if (zv::divide(calibration.raw, scale) == mode.raw) {
        return Reading{calibration.raw, calibration.blocks};
    }
    if (scale == 1) {
        return Reading{mode.raw, mode.blocks}; // a crop, already at the sensor's resolution
    }
    if (scale != kCropBinning) {
        return std::nullopt;
    }
    const int64_t raw = int64_t{mode.raw} * scale;
    const int64_t blocks =
        std::max<int64_t>(zv::divide(mode.cropStart + raw - firstBlock, mode.pitch), 0);
    if (zv::divide(blocks, scale) != mode.blocks) {
        return std::nullopt;
    }
    return Reading{zv::saturate(raw), zv::saturate(blocks)};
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
    const PD_CONFIG_T& calibration = m_calibration.layout;
    const sparse::Axis calibratedX = sparse::Axis::x(calibration);
    const sparse::Axis calibratedY = sparse::Axis::y(calibration);
    // The offset of the driver's positions, or the one that the calibration's will have.
    const bool fromDriver = config.i4BlockInfoSrc != 0;
    const int firstX = fromDriver ? config.i4OffsetX
                                  : sparse::adoptedOffset(calibratedX, zv::mirrors(m_orientation),
                                                          config.i4FullRawOffsetX);
    const int firstY = fromDriver ? config.i4OffsetY
                                  : sparse::adoptedOffset(calibratedY, zv::flips(m_orientation),
                                                          config.i4FullRawOffsetY);
    const auto x = readingOf(sparse::Axis::x(config), m_binning.BinScaleX, calibratedX, firstX);
    const auto y = readingOf(sparse::Axis::y(config), m_binning.BinScaleY, calibratedY, firstY);
    if (!x || !y) {
        m_binning.unreadable = true;
        LOGE_IN(kLog, "setPDBlockInfo",
                "[setPDBlockInfo] Error! Binned mode raw size = (%d, %d), block num = (%d, %d), "
                "full raw offset = (%d, %d), binning = (%d, %d) does not tell its PD data; "
                "calibration raw size = (%d, %d), block num = (%d, %d)\n",
                config.i4RawWidth, config.i4RawHeight, config.i4BlockNumX, config.i4BlockNumY,
                config.i4FullRawOffsetX, config.i4FullRawOffsetY, m_binning.BinScaleX,
                m_binning.BinScaleY, calibration.i4RawWidth, calibration.i4RawHeight,
                calibration.i4BlockNumX, calibration.i4BlockNumY);
        return;
    }
    config.i4RawWidth = x->raw;
    config.i4RawHeight = y->raw;
    config.i4BlockNumX = x->blocks;
    config.i4BlockNumY = y->blocks;
    logSizes("After");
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
