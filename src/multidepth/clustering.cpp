// Splits the blocks into near and far: fuzzy c-means ("soft means") with three clusters and a
// fuzzifier of 2, and the plain k-means that tuning tools compare it with.
#include "multidepth/multi_depth.h"

#include "common/numeric.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <span>

namespace pd {
namespace {

// The values index the membership rows and m_centres. kNear has to stay 0, since isMulti reads the
// near centre as m_centres.front(). Nothing sorts the centres; their order comes from the split
// that starts the clustering.
enum Cluster { kNear, kMiddle, kFar };

using PerCluster = std::array<double, kClusterCount>;

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

/// The iteration has settled once its objective changes by less.
constexpr double kObjectiveTolerance = 5.0;

/// A block is near from the usual membership on, or from a lower one when the near layer would
/// otherwise be too small.
constexpr double kUsualNearThreshold = 0.5;
constexpr double kLowestNearThreshold = 0.3;

constexpr int kMaxKMeansPasses = 21;

constexpr double square(double value)
{
    return value * value;
}

/// A sample on a centre belongs wholly to it, and to every other centre in the same place.
PerCluster membershipsOf(double sample, const PerCluster& centres)
{
    PerCluster distances{};
    std::ranges::transform(centres, distances.begin(),
                           [sample](double centre) { return std::abs(sample - centre); });
    const auto coincides = [](double distance) { return distance < kEpsilon; };

    PerCluster memberships{};
    // Handled first because the ratios below would divide by zero. Each coinciding centre gets 1,
    // so a sample on two centres has memberships that add up to 2.
    if (std::ranges::any_of(distances, coincides)) {
        std::ranges::transform(distances, memberships.begin(), coincides);
        return memberships;
    }
    // Each membership is 1 / sum((d_k / d_j)^2), so the three add up to 1. Distances 1, 2, 2 give
    // 1 + 0.25 + 0.25 = 1.5 and so 0.67 for the first cluster, and 4 + 1 + 1 = 6 and so 0.17 for
    // each other.
    for (int k = 0; k < kClusterCount; ++k) {
        double ratios = 0;
        for (const double other : distances) {
            ratios += square(distances[k] / other);
        }
        memberships[k] = ratios > 0 ? 1 / ratios : 0;
    }
    return memberships;
}

/// One of the two clusters of k-means.
struct HardCluster {
    double centre = 0;
    // Samples are added in ascending order, so this is also the highest member. recentre leaves it
    // alone.
    double last = 0; ///< the sample that joined last
    double sum = 0;
    int size = 0;

    void add(double sample)
    {
        sum += sample;
        ++size;
        last = sample;
    }

    /// Moves the centre to the members' mean, and empties the cluster. True when it moved.
    bool recentre()
    {
        const double previous = centre;
        if (size > 0) {
            centre = sum / size;
        }
        sum = 0;
        size = 0;
        return centre != previous;
    }
};

/// The highest near disparity by k-means. A sample further than `reach` from both centres joins
/// neither cluster.
double kMeansBoundary(std::span<const double> ascending, double reach)
{
    const size_t count = ascending.size();
    const auto startFrom = [](std::span<const double> members, double centre) {
        return HardCluster{.centre = centre,
                           .sum = std::accumulate(members.begin(), members.end(), 0.0),
                           .size = static_cast<int>(members.size())};
    };
    // Each half brings its sum and size, so the first recentre already moves the centre to the
    // half's mean. For 1, 2, 8, 9 the centres start at 2 and 9 and move to 1.5 and 8.5.
    HardCluster near = startFrom(ascending.first(count / 2), ascending[count / 4]);
    HardCluster far = startFrom(ascending.subspan(count / 2), ascending[3 * count / 4]);

    for (int pass = 0; pass < kMaxKMeansPasses; ++pass) {
        const bool nearMoved = near.recentre();
        const bool farMoved = far.recentre();
        for (const double sample : ascending) {
            const double toNear = std::abs(sample - near.centre);
            if (std::abs(sample - far.centre) < std::min(toNear, reach)) {
                far.add(sample);
            } else if (toNear < reach) {
                near.add(sample);
            }
        }
        // Tested after the samples have joined, so that `last` is set even when the starting
        // centres already are the means. Samples 1 and 9 end in the first pass this way, with 1 as
        // the boundary.
        if (!nearMoved && !farMoved) {
            break;
        }
    }
    // The lower of the two highest members ends the lower cluster, whichever of the two that is.
    return std::min(near.last, far.last);
}

} // namespace

int MultiDepth::doSoftMeansCluster()
{
    std::array<double, kMaxBlocks> samples;
    const int blocks = storedBlocks(m_input.count);
    if (getValidData(samples.data(), blocks) < kClusterCount) {
        return 0;
    }
    // The iteration starts from the memberships set here, and the labels need both the block
    // memberships and the threshold, so these stages cannot change places.
    setDefaultMBSFunc(samples.data());
    calSoftMeansCluster(samples.data());
    updateMBSFunc(blocks);
    m_backgroundDepth = calBackGroundDepth(samples.data());
    doClusterThdJudgement();
    getClusterResult(blocks);
    return 0;
}

bool MultiDepth::isValidBlock(int block) const
{
    const double pd = m_input.pd[block];
    return m_input.conf[block] >= m_param.confThr && pd >= m_input.pdMin && pd <= m_input.pdMax;
}

int MultiDepth::getValidData(double* x, int n)
{
    m_sampleCount = 0;
    for (int i = 0; i < storedBlocks(n); ++i) {
        if (isValidBlock(i)) {
            // Packs the valid blocks without gaps in block order; updateMBSFunc relies on that
            // order to find each block's sample again.
            x[m_sampleCount++] = m_input.pd[i];
        }
    }
    return m_sampleCount;
}

void MultiDepth::setDefaultMBSFunc(double* x)
{
    // Disparity 0, where the lens stands, is ranked with the samples.
    std::array<double, kMaxBlocks + 1> ranked{};
    std::copy_n(x, m_sampleCount, ranked.begin());
    std::sort(ranked.begin(), ranked.begin() + m_sampleCount + 1);

    // With samples 1 to 6 the ranking is 0, 1, 2, 3, 4, 5, 6 and a third is 2, so near ends at
    // ranked[2] = 2 and middle at ranked[4] = 4; 5 and 6 start as far.
    const int third = m_sampleCount / kClusterCount;
    const double lowest = ranked.front();
    const double nearEnd = ranked[third];
    const double middleEnd = ranked[2 * third];
    const double highest = ranked[m_sampleCount];

    for (int j = 0; j < m_sampleCount; ++j) {
        const bool near = x[j] <= nearEnd;
        const bool middle = x[j] > nearEnd && x[j] <= middleEnd;
        const bool far = x[j] > middleEnd || x[j] == highest;
        m_sampleMemberships[kNear][j] = near;
        m_sampleMemberships[kMiddle][j] = middle;
        m_sampleMemberships[kFar][j] = far;

        const int clusters = near + middle + far;
        if (clusters != 1 && x[j] != lowest && x[j] != highest) {
            m_print(" out of protectVal %d %f \n", clusters, x[j]);
        }
    }
}

void MultiDepth::setDefaultMBSFuncByHis()
{
    const auto& [near, middle, far] = m_sampleMemberships;
    for (int j = 0; j < m_sampleCount; ++j) {
        if (near[j] + middle[j] + far[j] != 1.0) {
            m_print(" out of protectVal %d (%d)", j, m_sampleCount);
        }
    }
}

int MultiDepth::calSoftMeansCluster(const double* x)
{
    // The sums run on over all iterations, which damps the centres' movement.
    PerCluster sums{};
    PerCluster weights{};
    // Centres are means weighted by squared membership, so m_sampleMemberships must be filled
    // before the first round. A cluster that gathers weight 10 around 4 and then weight 10 around
    // 6 moves to 5, not to 6.
    const auto moveCentres = [&] {
        for (int k = 0; k < kClusterCount; ++k) {
            for (int j = 0; j < m_sampleCount; ++j) {
                if (const double membership = m_sampleMemberships[k][j]; membership != 0) {
                    sums[k] += square(membership) * x[j];
                    weights[k] += square(membership);
                }
            }
            // A cluster that has gathered no weight keeps the centre it had, possibly from an
            // earlier frame.
            if (weights[k] > 0) {
                m_centres[k] = sums[k] / weights[k];
            }
        }
    };

    double previousObjective = 0;
    for (int iteration = 0;; ++iteration) {
        moveCentres();
        double objective = 0;
        for (int j = 0; j < m_sampleCount; ++j) {
            const PerCluster memberships = membershipsOf(x[j], m_centres);
            for (int k = 0; k < kClusterCount; ++k) {
                m_sampleMemberships[k][j] = memberships[k];
                objective += square(memberships[k]) * square(x[j] - m_centres[k]);
            }
        }

        const double change = std::abs(objective - previousObjective);
        // In the first round the change is the objective itself, so tightly packed samples settle
        // at once. The limit is tested after the work and with >, so with maxIter 1 the third
        // round is the last.
        if (iteration > m_param.maxIter || change < kObjectiveTolerance) {
            m_print("[MDAF] objectFuncDiff: %.1f (%.1f) clusterCen : %.3f, %.3f, %.3f, CalCnt=%d\n",
                    change, kObjectiveTolerance, m_centres[kNear], m_centres[kMiddle],
                    m_centres[kFar], iteration);
            return 0;
        }
        m_history.center = m_centres;
        previousObjective = objective;
    }
}

void MultiDepth::updateMBSFunc(int nb)
{
    const int blocks = storedBlocks(nb);
    int sample = 0;
    for (int i = 0; i < blocks; ++i) {
        const bool valid = isValidBlock(i);
        for (int k = 0; k < kClusterCount; ++k) {
            // Invalid blocks have no sample, so they get an even share and do not advance
            // `sample`. Input and confidence threshold must be those that getValidData saw, or
            // memberships land on the wrong blocks.
            const double membership = valid ? m_sampleMemberships[k][sample] : 1.0 / kClusterCount;
            m_blockMemberships[k][i] = membership;
            m_history.mbsPercent[k * blocks + i] = valid ? zv::truncate(membership * 100) : 0;
        }
        sample += valid;
    }
}

double MultiDepth::calBackGroundDepth(const double* x)
{
    double sum = 0;
    double weight = 0;
    for (int j = 0; j < m_sampleCount; ++j) {
        // Samples 2 and 10 with background shares of 0.1 and 0.9 give (0.2 + 9) / 1 = 9.2, so near
        // samples hardly pull the depth.
        const double background = m_sampleMemberships[kMiddle][j] + m_sampleMemberships[kFar][j];
        sum += x[j] * background;
        weight += background;
    }
    return weight > kEpsilon ? sum / weight : m_input.pdMax;
}

void MultiDepth::doClusterThdJudgement()
{
    // A copy, because getMBSFuncThdBySize sorts its list and the original has to stay aligned with
    // the samples.
    auto nearMemberships = m_sampleMemberships[kNear];
    m_nearThreshold = getMBSFuncThdBySize(nearMemberships.data());
}

double MultiDepth::getMBSFuncThdBySize(double* list)
{
    std::sort(list, list + m_sampleCount, std::greater{});
    const int rank = std::max(minNearPercent() - 1, 0);
    const double membership = rank < m_sampleCount ? list[rank] : 0;
    // A ranked membership of 0.62 gives 0.5, one of 0.42 gives 0.42, and one of 0.2 gives 0.3.
    if (membership >= kUsualNearThreshold) {
        return kUsualNearThreshold;
    }
    const double threshold = std::max(membership, kLowestNearThreshold);
    m_print("[MDAF] clustering result smaller then limit size, MBS reset as %f \n", threshold);
    return threshold;
}

void MultiDepth::getClusterResult(int nb)
{
    for (int i = 0; i < storedBlocks(nb); ++i) {
        const bool near = m_blockMemberships[kNear][i] >= m_nearThreshold;
        // Validity comes first: an invalid block holds 1/3 for near, which would pass a threshold
        // of 0.3.
        m_output.label[i] = !isValidBlock(i) ? kLabelInvalid : near ? kLabelNear : kLabelFar;
    }
}

int MultiDepth::calKMeansCluster(ClusterMapResult* labels)
{
    const int blocks = storedBlocks(m_input.count);
    const auto usable = [this](int i) {
        return isValidBlock(i) && m_input.conf[i] > m_param.confThr;
    };

    std::array<double, kMaxBlocks> storage;
    size_t count = 0;
    for (int i = 0; i < blocks; ++i) {
        if (usable(i)) {
            storage[count++] = m_input.pd[i];
        }
    }
    if (count < 2) {
        return 0;
    }
    const std::span samples(storage.data(), count);
    std::ranges::sort(samples);
    const double boundary = kMeansBoundary(samples, std::abs(m_input.pdMax - m_input.pdMin));

    for (int i = 0; i < blocks; ++i) {
        const double pd = m_input.pd[i];
        // Disparities exactly on either end of the range take part in the clustering but get no
        // near or far label.
        const bool labelled = usable(i) && pd != m_input.pdMin && pd != m_input.pdMax;
        (*labels)[i] = !labelled ? kLabelInvalid : pd > boundary ? kLabelFar : kLabelNear;
    }
    return 0;
}

} // namespace pd
