/*
 * Turns disparities into lens targets and fits the search to what the lens can reach. searchRange
 * and reachableDisparities go from lens positions to shifts, and lensTarget goes back. slopeFactor
 * derives a slope correction from a target, while confidenceAt judges the target by where it lies
 * in the range.
 */
#include "focus/lens.h"

#include "common/numeric.h"
#include "common/records.h"
#include "focus/breakpoints.h"

#include <cmath>

namespace focus {
namespace {

/// Truncates, and leaves room to add a few of the results without overflow.
int toSteps(double value)
{
    constexpr int kFar = 1 << 28;
    return std::clamp(zv::truncate(value), -kFar, kFar);
}

/// `y0` up to `x0`, `y1` beyond `x1`, and a straight line between.
float ramp(float x, float x0, float x1, float y0, float y1)
{
    if (x <= x0) {
        return y0;
    }
    return x <= x1 ? lineAt(x, x0, x1, y0, y1) : y1;
}

ShiftRange aroundReachable(float slope, int lens, LensRange range)
{
    // Every search keeps this many shifts on each side of 0.
    constexpr int kLeastReach = 10;

    // With slope 10, lens 400 and range 100..450, the reachable shifts are -5..30 and the margin
    // is 2. That puts start at -8, which is then limited to -10, so -10..30 is searched. Reachable
    // shifts that fill the whole span leave no margin, and the search stays centred.
    const int lowest = toSteps(distance(range.MaxPos, lens) / slope);
    const int highest = toSteps(distance(range.MinPos, lens) / slope);
    const int margin = (kSearchSpan - (highest - lowest)) / 2;
    int start = kCentredShifts.start;
    if (margin > 0 && lowest < kCentredShifts.start) {
        start = lowest - margin;
    } else if (margin > 0 && highest > kCentredShifts.end) {
        start = highest + margin - kSearchSpan;
    }
    start = std::clamp(start, kLeastReach - kSearchSpan, -kLeastReach);
    return {start, start + kSearchSpan};
}

} // namespace

LensRange LensRange::of(const AF_ASSIST_INPUT_T& in)
{
    return {std::clamp(in.i4LensPosMin, 0, zv::kMaxDac),
            std::clamp(in.i4LensPosMax, 0, zv::kMaxDac)};
}

LensRange LensRange::withMargin() const
{
    const int margin = (MaxPos - MinPos) / 8;
    return {MinPos - margin, MaxPos + margin};
}

ShiftRange searchRange(float slope, int lens, LensRange range, bool limited, const zv::Log& log)
{
    if (slope == 0) {
        return kCentredShifts;
    }
    const ShiftRange shifts =
        limited && range.contains(lens) ? aroundReachable(slope, lens, range) : kCentredShifts;
    LOGV(log, "[calSrchRng] Start=%d, End=%d, En=%d, MinPos=%d, MaxPos=%d\n", shifts.start,
         shifts.end, limited, range.MinPos, range.MaxPos);
    return shifts;
}

DisparityRange reachableDisparities(float slope, int lens, LensRange range)
{
    constexpr float kLeastSlope = 0.01F;
    // Zero and negative slopes become 0.01 too, so the division is defined and pdMax still belongs
    // to MinPos.
    slope = std::max(kLeastSlope, slope);
    return {distance(range.MinPos, lens) / slope, distance(range.MaxPos, lens) / slope};
}

int lensTarget(int lens, float slope, float pd)
{
    // A negative move comes out one step short of the nearest; tunings are made with that.
    return toSteps(lens) - toSteps(static_cast<double>(slope * pd) + 0.5);
}

float offsetSteps(float offset, float slope)
{
    return offset * kOffsetUnit * slope;
}

int withOffset(int target, float steps)
{
    return target + toSteps(steps + (steps < 0 ? -0.5 : 0.5));
}

float slopeFactor(std::span<const float, 8> points, int target, float pd, LensRange range)
{
    const float farEnd = points[4];
    const float nearEnd = points[5];
    const float place =
        zv::limit(zv::share(int64_t{target} - range.MinPos, range.MaxPos - range.MinPos), 0, 1);
    // With ascending points, the factor runs from farEnd to 1 between points[0] and points[1],
    // stays 1 up to points[2] and reaches nearEnd at points[3]. The ramp over pd then phases it
    // in: halfway between points[6] and points[7], 1.4 counts as 1.2.
    const float byPlace = place <= points[0] || place <= points[1]
                              ? ramp(place, points[0], points[1], farEnd, 1)
                              : ramp(place, points[2], points[3], 1, nearEnd);
    return zv::limit(ramp(std::abs(pd), points[6], points[7], 1, byPlace), 0.5F, 2);
}

int reducedConfidence(int confidence, int reduced, int bound)
{
    // With bound 60, a confidence of 100 halved to 50 is returned as 60, while 55 halved to 27
    // stays 27, as it was below the bound already.
    return bound > 0 && reduced < bound && bound <= confidence ? bound : reduced;
}

int confidenceAt(int target, int confidence, LensRange range, int bound)
{
    if (!range.withMargin().contains(target)) {
        return 0;
    }
    return range.contains(target) ? confidence
                                  : reducedConfidence(confidence, confidence / 2, bound);
}

int mergeTargets(int target0, int confidence0, int target1, int confidence1)
{
    // Targets 400 and 500 with confidences 30 and 10 give 425.
    const int weight = confidence0 + confidence1;
    return weight > 0 ? (target0 * confidence0 + target1 * confidence1) / weight
                      : (target0 + target1) / 2;
}

} // namespace focus
