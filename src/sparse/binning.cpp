// Sensor modes that are binned against the calibration. The engine works at the calibration's scale
// and converts what the caller hands over.
#include "sparse/af_assist.h"

#include "common/records.h"
#include "sparse/pattern.h"
#include "sparse/settings.h"

#include <algorithm>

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
    const PD_CONFIG_T& calibration = m_calibration.layout;
    logSizes("Before");
    config.i4RawWidth = calibration.i4RawWidth;
    config.i4RawHeight = calibration.i4RawHeight;
    config.i4BlockNumX = calibration.i4BlockNumX;
    config.i4BlockNumY = calibration.i4BlockNumY;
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
