// From a disparity to a lens position.
//
// A subject in focus at DAC f, seen with the lens at c, shows the disparity (c - f) / slope. The
// slope comes from the calibration; a small offset, in 1/16 pixel, is what the sensor still
// measures at true focus.
#pragma once

#include "common/log.h"
#include "focus/correlation.h"

#include <zorvane/records.h>

#include <span>

namespace focus {

/// Offsets are in 1/16 pixel.
inline constexpr float kOffsetUnit = 0.0625F;

/// The usable lens positions of a frame. Aligned so that threads can share it in one word.
struct alignas(8) LensRange {
    int MinPos = 0;
    int MaxPos = 0;

    /// The input's range, limited to 0..1023.
    static LensRange of(const AF_ASSIST_INPUT_T& in);

    bool contains(int position) const { return MinPos <= position && position <= MaxPos; }

    /// The range with an eighth of its length added on each side.
    LensRange withMargin() const;
};

/// The shifts to search: -20..20, or, when `limited`, a range of the same size around the
/// disparities that the lens can reach.
ShiftRange searchRange(float slope, int lens, LensRange range, bool limited, const zv::Log& log);

/// The disparities at which the lens would stand at the ends of its range.
struct DisparityRange {
    float pdMax;
    float pdMin;
};

DisparityRange reachableDisparities(float slope, int lens, LensRange range);

/// Where the lens must go to cancel `pd`; not limited to 0..1023.
int lensTarget(int lens, float slope, float pd);

/// The DAC steps that an offset in 1/16 pixel is worth.
float offsetSteps(float offset, float slope);

/// `target` moved by `steps`, rounded half away from zero.
int withOffset(int target, float steps);

/// The factor, 0.5..2, by which the slope changes for a large disparity whose `target` lies near an
/// end of the lens range. `points` is the tuning's CompSlope.
float slopeFactor(std::span<const float, 8> points, int target, float pd, LensRange range);

/// `reduced`, unless that takes `confidence` from at or above `bound` to below it.
int reducedConfidence(int confidence, int reduced, int bound);

/// The confidence of a target: kept inside the lens range, halved (but not pushed below `bound`)
/// within its margin, and 0 beyond.
int confidenceAt(int target, int confidence, LensRange range, int bound);

/// The confidence-weighted mean of two directions' targets; their plain mean when neither has any.
int mergeTargets(int target0, int confidence0, int target1, int confidence1);

} // namespace focus
