// The course of one analysis, and the judgement at its end.
#include "multidepth/multi_depth.h"

#include "common/numeric.h"
#include "common/records.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pd {
namespace {

constexpr int kVersion = 7479;

constexpr int kDefaultDistThrLowPct = 3;
constexpr int kDefaultCorrThr = 300;
constexpr int kDefaultAbnormalPct = 10;

/// How far beyond the lens's reach a disparity may lie, percent of that reach.
constexpr int kRangeMarginPct = 8;

/// Once a scene is abnormal or multi-depth, its test favours it by this much, so that the verdict
/// does not flicker.
constexpr int kHysteresisPct = 3;

/// The depth gap is worked out in tenths of a disparity.
constexpr double kTenths = 10;
constexpr double kLeastGapTenths = 6;

constexpr int kFullCorrelation = 1000;

/// Stable frames in a row from which the box is held.
constexpr int kFramesToHoldBox = 2;

constexpr int kBitsPerMapWord = 32;

// Keeps m_print callable at all times, so that no message needs a null check.
int printNothing(const char* /*format*/, ...)
{
    return 0;
}

int orDefault(int value, int fallback)
{
    return value != 0 ? value : fallback;
}

/// The largest change of any one side.
int largestMove(const MultiDepth::BoundingBox& a, const MultiDepth::BoundingBox& b)
{
    return std::max({std::abs(a.left - b.left), std::abs(a.top - b.top),
                     std::abs(a.right - b.right), std::abs(a.bottom - b.bottom)});
}

} // namespace

MultiDepth::MultiDepth() : m_print(printNothing) {}

MultiDepth::~MultiDepth() = default;

int MultiDepth::init()
{
    // Clears the tuning and the history as well, so setPara has to come after init.
    m_input = {};
    m_param = {};
    m_history = {};
    printVersion();
    return 0;
}

void MultiDepth::setPara(const InitParam& param)
{
    const int distThrLowPct = orDefault(param.distThrLowPct, kDefaultDistThrLowPct);
    m_param = {
        .confThr = clipValue(param.confThr, 0, zv::kMaxConfidence),
        .minNearCount = clipValue(param.minNearCount, 3, 50),
        .maxFrontPercent = clipValue(param.maxFrontPercent, 30, 100),
        .distThrLowPct = distThrLowPct,
        .distThrHighPct = param.distThrHighPct < param.distThrLowPct
                              ? distThrLowPct
                              : clipValue(param.distThrHighPct, 0, 50),
        .maxIter = clipValue(param.maxIter, 1, 30),
        .rangeLowPct = param.rangeLowPct,
        .rangeHighPct = param.rangeHighPct,
        .corrThr = orDefault(param.corrThr, kDefaultCorrThr),
        .boxStableDiff = clipValue(param.boxStableDiff, 1, 10),
        .abnormalPct = orDefault(param.abnormalPct, kDefaultAbnormalPct),
    };
    m_print("[MDAF] SetParaDefault: %d,%d,%d,%d, %d,%d,%d, %d,%d,%d, %d\n", m_param.confThr,
            m_param.minNearCount, m_param.maxFrontPercent, m_param.distThrLowPct,
            m_param.distThrHighPct, m_param.rangeHighPct, m_param.rangeLowPct, m_param.maxIter,
            m_param.corrThr, m_param.boxStableDiff, m_param.abnormalPct);
    printVersion();
}

void MultiDepth::printVersion() const
{
    m_print("[MDAF]Version %d\n", kVersion);
}

void MultiDepth::setPrintFunc(const PrintFunc& print)
{
    m_print = print ? print : printNothing;
}

MultiDepth::PrintFunc MultiDepth::getPrintFunc() const
{
    return m_print;
}

void MultiDepth::setIntermediate(Intermediate* stages, HistoryInfo& history)
{
    // Only the pointer is kept, so the record has to outlive every run that fills it. Null stops
    // the recording.
    m_intermediate = stages;
    m_history = history;
}

int MultiDepth::initHistory(HistoryInfo& history)
{
    history = m_history = {};
    return 0;
}

int MultiDepth::run(const Input& input, Output& output, HistoryInfo& history)
{
    m_input = input;
    // The output is read as well as written: a high-frequency frame returns labels, box, map and
    // correlation as the caller passed them.
    m_output = output;
    m_history = history;

    if (isHighFrequencyScene()) {
        m_output.isMultiDepth = false;
    } else {
        labelBlocks();
        if (m_history.valid) {
            doMdTemporalSmooth();
        } else {
            // There is no earlier box or depth map to compare with. The correlation of 0 does not
            // count against the frame, since isMulti skips that test without a history.
            m_output.box = m_history.box = m_morphologyBox;
            m_output.corr = 0;
        }
        generateMap();
        m_output.isMultiDepth = isMulti();
    }

    // Set last, because calDisThr and isMulti still need the previous verdict and `valid`, and the
    // correlation needs the previous disparities.
    m_history.isMultiDepth = m_output.isMultiDepth;
    m_history.pd = m_input.pd;
    m_history.valid = true;
    history = m_history;
    output = m_output;
    return 0;
}

void MultiDepth::labelBlocks()
{
    const auto record = [this](ClusterMapResult Intermediate::* stage) {
        if (m_intermediate) {
            getSimulateIntermediate(&(m_intermediate->*stage));
        }
    };

    if (m_intermediate) {
        calKMeansCluster(&m_output.label);
        record(&Intermediate::kMeans);
        doMorphology(m_input.numY, m_input.numX);
        record(&Intermediate::kMeansCleaned);
    }
    doSoftMeansCluster();
    record(&Intermediate::softMeans);
    // Needed before the clean-up that follows, where morpholoryResultRefine compares each near
    // block's distance from the background with m_distThr.
    m_distThr = calDisThr();
    doMorphology(m_input.numY, m_input.numX);
    record(&Intermediate::softMeansCleaned);
}

void MultiDepth::getSimulateIntermediate(ClusterMapResult* labels)
{
    if (m_intermediate) {
        std::copy_n(m_output.label.begin(), storedBlocks(m_input.count), labels->begin());
    }
}

bool MultiDepth::isHighFrequencyScene()
{
    // With a reach of -50 to 50 the margin is 8, so confident disparities count from -58 down and
    // from 58 up.
    const double margin = (m_input.pdMax - m_input.pdMin) * kRangeMarginPct / 100;
    int outOfRange = 0;
    for (int i = 0; i < storedBlocks(m_input.count); ++i) {
        const double pd = m_input.pd[i];
        outOfRange += m_input.conf[i] >= m_param.confThr &&
                      (pd <= m_input.pdMin - margin || pd >= m_input.pdMax + margin);
    }

    // Of 100 blocks with abnormalPct 10, ten are tolerated and the eleventh makes the scene
    // abnormal. From then on only seven are, so it takes seven or fewer to return to normal.
    const double percent =
        static_cast<double>(m_param.abnormalPct) - (m_history.isAbnormal ? kHysteresisPct : 0);
    const int tolerated = zv::truncate(percent * m_input.count / 100);
    if (outOfRange > 0) {
        m_print("[MDAF] abnormalCnt:%d(%d)", outOfRange, tolerated);
    }
    m_history.isAbnormal = outOfRange > tolerated;
    return m_history.isAbnormal;
}

double MultiDepth::calDisThr()
{
    // For a range of -100 to 100, a usable part from 10 to 90 percent and gaps of 5 and 10
    // percent, low and high are -80 and 80, and the gaps 80 and 160 tenths. At 0 that gives 120
    // tenths, a disparity of 12. After a multi-depth frame 60 tenths come off, which leaves 6.
    const double span = m_input.pdMax - m_input.pdMin;
    const double low = m_input.pdMin + span * m_param.rangeLowPct / 100;
    const double high = m_input.pdMax - span * (100.0 - m_param.rangeHighPct) / 100;
    const double gapAtLow = (high - low) * m_param.distThrLowPct / 100 * kTenths;
    const double gapAtHigh = (high - low) * m_param.distThrHighPct / 100 * kTenths;

    // Disparity 0 is where the lens stands now.
    const int x0 = zv::truncate(low);
    const int x1 = zv::truncate(high);
    const int y0 = zv::truncate(gapAtLow);
    const int y1 = zv::truncate(gapAtHigh);
    const double gapAtLens = get1DInterpolation(0, x0, x1, y0, y1);
    m_print("[MDAF] distThr = %.0f/10 (%d,0,%d) : (%d,%d)\n", gapAtLens, x0, x1, y0, y1);

    // Disparity 0 may lie outside x0..x1, where the line runs on past the two gaps.
    double gap = zv::limit(gapAtLens, gapAtLow, gapAtHigh);
    if (m_history.isMultiDepth) {
        gap -= span * kHysteresisPct / 100 * kTenths;
    }
    return std::max(kLeastGapTenths, gap) / kTenths;
}

void MultiDepth::calFrontPercent()
{
    // Avoids a division by zero; the last share stays.
    if (m_input.count == 0) {
        return;
    }
    const auto first = m_output.label.begin();
    const auto near = std::count(first, first + storedBlocks(m_input.count), kLabelNear);
    m_output.frontPercent = static_cast<int>(near * 100 / m_input.count);
}

int MultiDepth::minNearPercent() const
{
    return zv::divide(m_param.minNearCount * 100, m_input.count);
}

bool MultiDepth::isMulti()
{
    calFrontPercent();
    const int size = m_output.frontPercent;
    const double nearDepth = m_centres.front();
    const double gap = std::abs(nearDepth - m_backgroundDepth);

    // The lower bound is exclusive. With minNearCount 10 in 200 blocks it is 5 percent, and as
    // shares are cut to whole percent, 11 near blocks (5) fail and 12 (6) pass.
    const bool plausibleSize = size > minNearPercent() && size <= m_param.maxFrontPercent;
    const bool steadyScene = !m_history.valid || m_output.corr > m_param.corrThr;
    const bool verdict = plausibleSize && steadyScene && gap >= m_distThr;

    m_print("[MDAF] isMD:%d, diffPos= %.2f ( %.2f), near/backDepth = %.2f,%.2f (%.2f~%.2f) "
            "size:%d (%d~%d) corr %d(%d)\n",
            verdict, gap, m_distThr, nearDepth, m_backgroundDepth, m_input.pdMin, m_input.pdMax,
            size, minNearPercent(), m_param.maxFrontPercent, m_output.corr, m_param.corrThr);
    return verdict;
}

int MultiDepth::calDepthMapCorrelation()
{
    if (m_input.count > kMaxBlocks) {
        m_print("[MDAF] error : history size mismatch. (%d!=%d)\n", kMaxBlocks, m_input.count);
        return 0;
    }
    // Both passes go through this one filter, so that means and variances cover the same blocks.
    // Only this frame's confidence decides; the history holds none.
    const auto forConfidentBlocks = [this](auto visit) {
        for (int i = 0; i < m_input.count; ++i) {
            if (m_input.conf[i] > m_param.confThr) {
                visit(m_input.pd[i], m_history.pd[i]);
            }
        }
    };

    int blocks = 0;
    double sumNow = 0;
    double sumBefore = 0;
    forConfidentBlocks([&](double now, double before) {
        ++blocks;
        sumNow += now;
        sumBefore += before;
    });
    const double meanNow = sumNow / std::max(blocks, 1);
    const double meanBefore = sumBefore / std::max(blocks, 1);

    double covariance = 0;
    double varianceNow = 0;
    double varianceBefore = 0;
    forConfidentBlocks([&](double now, double before) {
        covariance += (now - meanNow) * (before - meanBefore);
        varianceNow += (now - meanNow) * (now - meanNow);
        varianceBefore += (before - meanBefore) * (before - meanBefore);
    });

    // A constant map has no variance to divide by and counts as fully alike, as does a frame
    // without confident blocks.
    const bool flat = varianceNow == 0 || varianceBefore == 0;
    // The squared correlation: 0.5 gives 0.25 and so 250. Squaring drops the sign, so an inverted
    // depth map scores as high as a like one.
    const double squared = flat ? 1 : covariance * covariance / (varianceNow * varianceBefore);
    m_output.corr = zv::truncate(squared * kFullCorrelation);
    return m_output.corr;
}

void MultiDepth::doMdTemporalSmooth()
{
    // The correlation has to be the left operand: it also sets m_output.corr for isMulti, and &&
    // would skip it after a failed box test.
    const bool stable = calDepthMapCorrelation() > m_param.corrThr &&
                        largestMove(m_morphologyBox, m_history.box) < m_param.boxStableDiff;
    // The first stable frame is still averaged, the second holds the box, and one unstable frame
    // starts the count again.
    m_history.stableCount = stable ? std::min(m_history.stableCount + 1, kFramesToHoldBox) : 0;

    if (m_history.stableCount == kFramesToHoldBox) {
        m_output.box = m_history.box;
    } else {
        smoothingBoundingBox();
    }
    const BoundingBox& box = m_output.box;
    m_print("[MDAF] OutWin(%d,%d,%d,%d), mdStbCnt =%d  ", box.left, box.top, box.right, box.bottom,
            m_history.stableCount);
    // Stores the reported box, not the measured one. While the box is held, slow drift therefore
    // adds up against it until it reaches boxStableDiff.
    m_history.box = box;
}

void MultiDepth::smoothingBoundingBox()
{
    const BoundingBox& now = m_morphologyBox;
    const BoundingBox& before = m_history.box;
    // A jump fades in: a side that moves from 10 to 20 is reported at 15, then at 17.
    m_output.box = {(now.left + before.left) / 2, (now.top + before.top) / 2,
                    (now.right + before.right) / 2, (now.bottom + before.bottom) / 2};
}

void MultiDepth::generateMap()
{
    std::array<bool, kMaxBlocks> gridMap{};
    std::array<bool, kMaxBlocks> boxMap{};
    doBinarization(m_input.numY, m_input.numX, &m_output.label, gridMap.data());
    translateActiveMapToSubjectiveMap(gridMap.data(), boxMap.data(), &m_morphologyBox);

    const int blocks = storedBlocks(m_input.count);
    // Cleared first, because the loop only adds bits.
    m_output.map = {};
    for (int k = 0; k < blocks; ++k) {
        // Cell 35 sets bit 3 of word 1.
        m_output.map[k / kBitsPerMapWord] |= uint32_t{boxMap[k]} << (k % kBitsPerMapWord);
    }
    if (m_intermediate) {
        std::copy_n(boxMap.begin(), blocks, m_intermediate->nearMap.begin());
    }
    if (m_input.count > kMaxBlocks) {
        m_print("[MDAF] error: wrong map size");
    }
}

int MultiDepth::storedBlocks(int64_t count)
{
    // Takes 64 bits so that callers can pass a product such as numX * numY without overflow. A
    // negative count becomes 0.
    return static_cast<int>(std::clamp<int64_t>(count, 0, kMaxBlocks));
}

int MultiDepth::clipValue(int v, int lo, int hi)
{
    return v < lo ? lo : std::min(v, hi);
}

int MultiDepth::get1DInterpolation(int x, int x0, int x1, int y0, int y1)
{
    if (x1 == x0) {
        return y0;
    }
    // Doubles hold these integers exactly, and cannot overflow on a wild tuning.
    const double dx = static_cast<double>(x1) - x0;
    const double dy = static_cast<double>(y1) - y0;
    // Half of dx, with the sign of dy, turns the truncation into rounding. From (0, 10) to (4,
    // 20), x = 1 gives (10 + 2) / 4 = 3 and so 13; falling from 20 to 10 it gives -3 and so 17.
    const double half = dy >= 0 ? std::floor(dx / 2) : -std::floor(dx / 2);
    return zv::truncate(y0 + std::trunc((dy * (static_cast<double>(x) - x0) + half) / dx));
}

} // namespace pd
