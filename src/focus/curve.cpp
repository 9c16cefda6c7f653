#include "focus/curve.h"

#include "common/numeric.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

/// The parts of the parabola through three points that depend on their abscissas alone.
struct Abscissas {
    explicit Abscissas(const int* x)
        : x0(static_cast<float>(x[0])), x1(static_cast<float>(x[1])), x2(static_cast<float>(x[2]))
    {}

    float x0, x1, x2;
    float q0 = x0 * x0, q1 = x1 * x1, q2 = x2 * x2;
    float determinant = ((q0 * x1 + q1 * x2) + q2 * x0) - (q0 * x2 + (q1 * x0 + q2 * x1));

    /// Where the extremum lies when no parabola has it between the ends.
    std::optional<float> withoutVertex(const float* y, focus::Extremum extremum) const
    {
        const float sign = extremum == focus::Extremum::Maximum ? 1.0F : -1.0F;
        if (sign * y[0] >= sign * y[1]) {
            return x0;
        }
        if (sign * y[2] >= sign * y[1]) {
            return x2;
        }
        return determinant == 0 ? std::optional(x1) : std::nullopt;
    }
};

double wide(float a, float b)
{
    return static_cast<double>(a) * b;
}

} // namespace

float calSubPixelPeak(int* x, float* y)
{
    const Abscissas p(x);
    if (const auto end = p.withoutVertex(y, focus::Extremum::Maximum)) {
        return *end;
    }
    const float a = static_cast<float>(wide(y[2], p.x0 - p.x1) +
                                       (wide(y[0], p.x1 - p.x2) - wide(y[1], p.x0 - p.x2))) /
                    p.determinant;
    const auto b = static_cast<float>((wide(y[1], p.q0 - p.q2) - wide(y[0], p.q1 - p.q2)) -
                                      wide(y[2], p.q0 - p.q1));
    return a == 0 ? p.x1 : (-b / p.determinant) / (a + a);
}

namespace focus {
namespace {

template <class Real>
void score(const CorrelationSums& sums, ScoreCurve& curve, Ranking ranking)
{
    const auto count = static_cast<Real>(std::max(sums.count, 1));
    const Moments right{sums.right, sums.rightSquares};

    // Rounding can push every score of a flat window below -1; the best shift is then 0.
    curve.best = sums.shifts.usable() ? -sums.shifts.start : 0;
    float best = -1;
    for (size_t k = 0; k < curve.scores.size(); ++k) {
        const Moments left{sums.left[k], sums.leftSquares[k]};
        const Real value = squaredCorrelation<Real>(count, right, left, sums.products[k], 1);
        curve.scores[k] = static_cast<float>(value);
        const Real ranked = ranking == Ranking::Computed ? value : curve.scores[k];
        if (ranked > best) {
            best = curve.scores[k];
            curve.best = static_cast<int>(k);
        }
    }
}

/// The score at which the curve, followed from `peak` in steps of `step`, stops falling.
float valley(std::span<const float> scores, int peak, int step, FirstStep first)
{
    const int end = step < 0 ? 0 : static_cast<int>(scores.size()) - 1;
    int k = peak;
    if (first == FirstStep::Taken && k != end) {
        k += step;
    }
    while (k != end && scores[k + step] <= scores[k]) {
        k += step;
    }
    return scores[k];
}

} // namespace

float fitParabola(const int* x, const float* y, Extremum extremum)
{
    const Abscissas p(x);
    if (const auto end = p.withoutVertex(y, extremum)) {
        return *end;
    }
    const auto a = static_cast<float>(
        ((wide(y[0], p.x1 - p.x2) - wide(y[1], p.x0 - p.x2)) + y[2] * (p.x0 - p.x1)) /
        p.determinant);
    const auto b = static_cast<float>(
        ((wide(y[1], p.q0 - p.q2) - wide(y[0], p.q1 - p.q2)) - y[2] * (p.q0 - p.q1)) /
        p.determinant);
    return a == 0 ? p.x1 : -b / (a + a);
}

float fitPeak(int* x, float* y)
{
    return fitParabola(x, y, Extremum::Maximum);
}

float refinePeak(std::span<const float> scores, int best, int firstShift, PeakFit fit)
{
    const int first = std::clamp(best - 1, 0, static_cast<int>(scores.size()) - 3);
    const auto shift = [&](int i) { return zv::saturate(int64_t{firstShift} + first + i); };
    std::array x{shift(0), shift(1), shift(2)};
    std::array y{scores[first], scores[first + 1], scores[first + 2]};
    return fit(x.data(), y.data());
}

float ScoreCurve::disparity(PeakFit fit) const
{
    return refinePeak(scores, best, shifts.start, fit);
}

float ScoreCurve::lowest() const
{
    float least = 1;
    for (const float value : scores) {
        least = std::min(least, value);
    }
    return least;
}

ScoreCurve scoreCurve(const CorrelationSums& sums, Precision precision, Ranking ranking)
{
    ScoreCurve curve{sums.shifts, std::vector<float>(sums.products.size())};
    if (precision == Precision::Double) {
        score<double>(sums, curve, ranking);
    } else {
        score<float>(sums, curve, ranking);
    }
    return curve;
}

int bestIndex(std::span<const float> scores, int none)
{
    int best = none;
    float bestScore = -1;
    for (size_t k = 0; k < scores.size(); ++k) {
        if (scores[k] > bestScore) {
            bestScore = scores[k];
            best = static_cast<int>(k);
        }
    }
    return best;
}

float meanScore(std::span<const float> scores, int first, int count)
{
    float sum = 0;
    for (int k = first; k < first + count; ++k) {
        sum += scores[std::clamp(k, 0, static_cast<int>(scores.size()) - 1)];
    }
    return sum / static_cast<float>(std::max(count, 1));
}

float sideMinimum(std::span<const float> scores, int peak, FirstStep first)
{
    return std::min(valley(scores, peak, -1, first), valley(scores, peak, +1, first));
}

CurveShape describeCurve(std::span<const float> scores, int best, int neighbours)
{
    const int last = static_cast<int>(scores.size()) - 1;
    CurveShape shape{scores[best]};
    shape.range = zv::limit(shape.peak - sideMinimum(scores, best, FirstStep::Taken), 0, 1);
    for (int k = 1; k < last; ++k) {
        shape.peakCount += scores[k - 1] < scores[k] && scores[k] > scores[k + 1];
    }
    if (best != 0 && best != last) {
        const float below = meanScore(scores, best - neighbours, neighbours);
        const float above = meanScore(scores, best + 1, neighbours);
        shape.curvature = shape.peak - (below + above) / 2;
    }
    return shape;
}

CurveShape describeCurve(const float* scores, int from, int to, int neighbours)
{
    if (to < from) {
        return {.peak = -1};
    }
    const std::span curve(scores, static_cast<size_t>(to - from) + 1);
    return describeCurve(curve, bestIndex(curve), neighbours);
}

Match evaluate(const CorrelationSums& sums, const ScoreCurve& curve, PeakFit fit, int neighbours)
{
    if (sums.offered == 0 || !curve.shifts.usable()) {
        return {};
    }
    Match match{curve.disparity(fit), describeCurve(curve.scores, curve.best, neighbours),
                sums.usedRatio()};
    match.shape.curvature = zv::limit(match.shape.curvature, 0, 1);
    return match;
}

void handOut(const CurveShape& shape, float& peak, float& curvature, float& range, int& peakCount)
{
    peak = shape.peak;
    curvature = shape.curvature;
    range = shape.range;
    peakCount = shape.peakCount;
}

void handOut(const Match& match, const MatchOutputs& outputs)
{
    outputs.pd = match.pd;
    outputs.usedRatio = match.usedRatio;
    handOut(match.shape, outputs.corr, outputs.curvature, outputs.range, outputs.peakCount);
}

} // namespace focus
