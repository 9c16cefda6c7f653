/*
 * Checks the parts of a configuration, logs why one is turned down, and publishes whether the CPU
 * can serve. The functions hold no state: callers pass in what they have accepted so far and act
 * on the result.
 */
#include "focus/configuration.h"

#include <algorithm>
#include <array>

namespace focus {

bool describesImage(const PD_CONFIG_T& layout, const zv::Log& log)
{
    // All six lengths share the range 0..32768, but only the raw width and height must also be
    // non-zero; a full size of 0 is accepted.
    const std::array lengths{layout.i4RawWidth,       layout.i4RawHeight,
                             layout.i4FullRawWidth,   layout.i4FullRawHeight,
                             layout.i4FullRawOffsetX, layout.i4FullRawOffsetY};
    const auto isLength = [](int length) { return within(length, 0, kMaxImageSide); };
    if (!std::ranges::all_of(lengths, isLength) || layout.i4RawWidth == 0 ||
        layout.i4RawHeight == 0) {
        LOGE_IN(log, "setPDBlockInfo",
                "[setPDBlockInfo] raw size (%d, %d) at (%d, %d) of (%d, %d) is not supported\n",
                layout.i4RawWidth, layout.i4RawHeight, layout.i4FullRawOffsetX,
                layout.i4FullRawOffsetY, layout.i4FullRawWidth, layout.i4FullRawHeight);
        return false;
    }
    return true;
}

// Both 8 and 16 are accepted.
bool isBitDepth(int bits, const zv::Log& log)
{
    if (!within(bits, 8, 16)) {
        LOGE_IN(log, "setPDBlockInfo", "[setPDBlockInfo] bit depth %d is not supported\n", bits);
        return false;
    }
    return true;
}

bool acceptsOrientation(ePDWIN_ORIENTATION_T orientation, const zv::Log& log)
{
    LOGV(log, "[setPDOrientation]\n");
    // The test is on the numeric range, so it relies on NONE being the least enumerator and BOTH
    // the greatest.
    if (!within(orientation, ePDWIN_ORIENTATION_NONE, ePDWIN_ORIENTATION_BOTH)) {
        LOGE_IN(log, "setPDOrientation", "[setPDOrientation]Wonrg PD Orientation: %d\n",
                orientation);
        return false;
    }
    return true;
}

bool isConfigured(bool calibration, bool layout, const char* operation, const zv::Log& log)
{
    if (calibration && layout) {
        return true;
    }
    // With both missing, the message names the calibration data, so the block info is reported
    // only once a calibration is there.
    LOGE_IN(log, operation, "[%s] No valid %s", operation,
            calibration ? "PD block info" : "calibration data");
    return false;
}

// Only logs; the flag chooses between the two messages. The result is the same either way, so a
// caller can return it directly.
int refuseConfiguration(bool calibrated, const char* operation, const zv::Log& log)
{
    if (calibrated) {
        LOGE_IN(log, operation,
                "[%s] Calibration and tuning refused: going on with the last accepted ones",
                operation);
    } else {
        LOGE_IN(log, operation,
                "[%s] Calibration and tuning refused: frames are refused until a calibration is "
                "accepted",
                operation);
    }
    return zv::kFailure;
}

void reportCpu(AF_ASSIST_CAPACITY_T& capacity, bool calibrated, bool layout)
{
    const bool serves = calibrated && layout;
    zv::setCapability(capacity, AF_ASSIST_CAPACITY_T::CPU, serves);
    // Losing the CPU clears the upper bits at once, while gaining it leaves them as they were.
    if (!serves) {
        // The layers above set theirs again with the next layout.
        zv::setCapability(capacity, AF_ASSIST_CAPACITY_T::VPU, false);
        zv::setCapability(capacity, AF_ASSIST_CAPACITY_T::AI, false);
    }
}

} // namespace focus
