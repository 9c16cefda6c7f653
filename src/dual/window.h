// What the steps of one window hand to each other.
#pragma once

#include "dual/dual_af_assist.h"

namespace dual {

/// 16-bit channels carry six more bits than the gradient's thresholds expect.
inline constexpr int kWideGradientShift = 6;

/// A frame's gain in Q10.
constexpr int gainOf(const AF_ASSIST_INPUT_T& in)
{
    return in.i4Gain > 0 ? in.i4Gain : 1024;
}

struct Window {
    const AF_ASSIST_INPUT_T& in;
    PD_AREA_T block; ///< as the calibration saw it
    DirectionChoice directions;
    focus::ShiftRange shifts; ///< in the planes, which lie as the sensor delivered them
    int satLevel;
};

/// One direction of a window, turned so that its phase runs along the rows.
struct Direction {
    int formatIndex;
    bool transposed;
    int factor;      ///< raw pixels per column
    PD_AREA_T block; ///< its width and height are the turned planes'
    uint16_t* left;
    uint16_t* right;

    int rows = 0; ///< of all the planes below
    int saturated = 0;
    zv::Array<int> leftFlags{}, rightFlags{};
    zv::Array<int> leftSums{}, rightSums{};
    int width = 0; ///< of the stretched planes
    zv::Array<uint32_t> leftStretched{}, rightStretched{};
};

} // namespace dual
