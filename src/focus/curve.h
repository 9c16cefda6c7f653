// The score curve of a window: the squared correlation coefficient at every shift.
//
// Its highest point, refined by a parabola, is the disparity. Its shape says how far that can be
// trusted: a sharp, high, single peak comes from a textured subject at one depth.
#pragma once

#include "focus/correlation.h"

#include <zorvane/export.h>

#include <span>
#include <vector>

/// The abscissa of the vertex of the parabola through three shifts and their scores; an end shift
/// when the middle score is not the highest.
ZORVANE_API float calSubPixelPeak(int* x, float* y);

namespace focus {

enum class Extremum { Minimum, Maximum };

/// The dual engine's parabola: calSubPixelPeak's rule, rounded in another order.
float fitParabola(const int* x, const float* y, Extremum extremum);

/// How an engine refines a peak from three shifts and their scores.
using PeakFit = float (*)(int* x, float* y);

/// fitParabola for a maximum.
float fitPeak(int* x, float* y);

/// Where `fit` puts the peak around index `best` of three or more scores; index 0 is `firstShift`.
float refinePeak(std::span<const float> scores, int best, int firstShift, PeakFit fit);

/// What the samples of one signal add up to.
struct Moments {
    Sum sum;
    Sum squares;
};

/// The squared correlation coefficient of `count` pairs; `flat` when a signal has no variance.
template <class Real>
Real squaredCorrelation(Real count, Moments right, Moments left, Sum products, Real flat)
{
    const auto rightSum = static_cast<Real>(right.sum);
    const auto leftSum = static_cast<Real>(left.sum);
    const Real mean = leftSum / count;
    const Real rightVariance = static_cast<Real>(right.squares) - rightSum / count * rightSum;
    const Real leftVariance = static_cast<Real>(left.squares) - mean * leftSum;
    const Real covariance = static_cast<Real>(products) - mean * rightSum;
    return leftVariance == 0 || rightVariance == 0
               ? flat
               : covariance * covariance / (rightVariance * leftVariance);
}

enum class Precision { Single, Double };

/// What the best shift is chosen by. The two differ only where scores tie in float.
enum class Ranking {
    Stored,   ///< the scores as kept, in float
    Computed, ///< each score as computed, against the best as kept (the sparse multi-depth window)
};

struct ScoreCurve {
    ShiftRange shifts;
    std::vector<float> scores; ///< 0..1, by shift; 1 where a signal has no variance
    int best = 0;              ///< index of the first greatest score

    float peak() const { return scores[best]; }

    /// The best shift, refined to a fraction. Needs three shifts.
    float disparity(PeakFit fit) const;

    /// The smallest score, but at most 1.
    float lowest() const;
};

ScoreCurve scoreCurve(const CorrelationSums& sums, Precision precision = Precision::Single,
                      Ranking ranking = Ranking::Stored);

/// The index of the first greatest score; `none` when none exceeds -1.
int bestIndex(std::span<const float> scores, int none = 0);

/// The mean of `count` scores from index `first`; the ends repeat.
float meanScore(std::span<const float> scores, int first, int count);

struct CurveShape {
    float peak = 0;      ///< the best score
    float curvature = 0; ///< how far the peak stands above its neighbours; 0 at an end
    float range = 0;     ///< how far it stands above the deeper of its two valleys, 0..1
    int peakCount = 0;   ///< strict maxima between the ends
};

/// How a walk from a peak down into its valley begins.
enum class FirstStep {
    Taken,    ///< whatever lies there, for a peak that is the highest score
    Downhill, ///< only where the curve does not rise, for a peak that need not be
};

/// The lower of the valleys beside index `peak`: the scores at which the curve, followed from the
/// peak to either side, stops falling. A peak at an end is its own valley on that side.
float sideMinimum(std::span<const float> scores, int peak, FirstStep first);

/// The shape around index `best`, the curvature taken over `neighbours` scores on each side.
CurveShape describeCurve(std::span<const float> scores, int best, int neighbours);

/// The shape of a caller's curve for the shifts `from`..`to`.
CurveShape describeCurve(const float* scores, int from, int to, int neighbours);

/// What the correlation of a window, or of a part of it, found.
struct Match {
    float pd = 0; ///< raw pixels
    CurveShape shape;
    float usedRatio = 0; ///< share of the pairs that was not excluded

    /// False for a window that was too small to correlate.
    bool found() const { return usedRatio > 0; }
};

/// Disparity and shape of a curve, its curvature limited to 0..1.
Match evaluate(const CorrelationSums& sums, const ScoreCurve& curve, PeakFit fit, int neighbours);

/// Where an exported operation wants a match.
struct MatchOutputs {
    float& pd;
    float& corr;
    float& curvature;
    float& range;
    float& usedRatio;
    int& peakCount;
};

void handOut(const Match& match, const MatchOutputs& outputs);
void handOut(const CurveShape& shape, float& peak, float& curvature, float& range, int& peakCount);

} // namespace focus
