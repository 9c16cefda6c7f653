/*
 * Measures disparity in regions of a map by weighted sums, either for each region alone or by
 * splitting the pixels into a foreground and a background cluster. `WeightAvgFP` returns the raw
 * sums of one box. With clustering, `PdClusterFP` surveys the box around the valid regions, seeds
 * two clusters with the extremes found, and lets `splitPixels` assign the pixels and fill the
 * regions' totals. It then decides between one depth and two, sets each region's value, and rates
 * it last, because the rating reads the totals that this choice leaves behind.
 */
#include "ai/kernels/cluster.h"

#include "ai/kernels/half.h"
#include "common/numeric.h"
#include "common/records.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace AIAFUtils {
namespace {

constexpr int kUncertaintyChannel = 2;

/// The floor of every uncertainty and weight sum that is divided by.
constexpr double kLeastDivisor = 0.0001;

/// The search for the clusters' seeds starts from here, far beyond any disparity.
constexpr float kDisparityBound = 256;

/// How many pixels of weight 1 a cluster's seed is worth.
constexpr float kSeedWeight = 5;

/// The share of foreground from which a region belongs to it.
constexpr float kForeMajority = 0.5F;

struct Sample {
    float disparity;
    float weight;
};

struct Sums {
    float sum = 0;
    float weight = 0;

    void add(Sample sample)
    {
        sum += sample.weight * sample.disparity;
        weight += sample.weight;
    }
};

/// Columns x0 to x1 - 1 of rows y0 to y1 - 1.
struct Box {
    int x0, y0, x1, y1;

    int width() const { return x1 - x0; }
    int pixels() const { return width() * (y1 - y0); }
};

// Adds in 64 bits and saturates, since a region's corner and size may overflow an int: 2147483000
// + 1000 gives 2147483647.
int endOf(int start, int length)
{
    return static_cast<int>(std::clamp<int64_t>(int64_t{start} + length, INT32_MIN, INT32_MAX));
}

Box boxOf(const ClusterRoiInput_T& roi)
{
    return {roi.x, roi.y, endOf(roi.x, roi.w), endOf(roi.y, roi.h)};
}

/// The part of `box` inside `bounds`; a side is 0, never negative, when they do not meet.
Box clipped(const Box& box, const Box& bounds)
{
    const int x0 = zv::limit(box.x0, bounds.x0, bounds.x1);
    const int y0 = zv::limit(box.y0, bounds.y0, bounds.y1);
    // Each end is limited from below by the start just found, which keeps sides from turning
    // negative: columns 10 to 20 against bounds 0 to 8 give x0 = 8 and x1 = 8.
    return {x0, y0, zv::limit(box.x1, x0, bounds.x1), zv::limit(box.y1, y0, bounds.y1)};
}

// Needs at least one region, as it starts from an empty box at the corner of the first. If no
// region is valid, that empty box is the result.
Box commonBox(std::span<const ClusterRoiInput_T> rois)
{
    Box common{rois[0].x, rois[0].y, rois[0].x, rois[0].y};
    for (const ClusterRoiInput_T& roi : rois) {
        if (roi.valid) {
            const Box box = boxOf(roi);
            common = {std::min(common.x0, box.x0), std::min(common.y0, box.y0),
                      std::max(common.x1, box.x1), std::max(common.y1, box.y1)};
        }
    }
    return common;
}

// Reads a map of interleaved channels, with disparity in channel 0. `stride` and `weightStride`
// count elements, not bytes.
template <class T>
struct Map {
    const T* data;
    ptrdiff_t stride;
    ptrdiff_t channels;
    float offset;
    const uint8_t* weights;
    ptrdiff_t weightStride;
    bool weighByUncertainty;

    Sample at(int x, int y) const
    {
        const T* pixel = data + y * stride + x * channels;
        const float disparity = ai::toFloat(pixel[0]) - offset;
        if (weighByUncertainty) {
            // Weight is the inverse of uncertainty, and the floor caps it at 1 / 0.0001 = 10000.
            // This mode ignores `weights` and needs at least three channels per pixel.
            const double uncertainty = ai::toFloat(pixel[kUncertaintyChannel]);
            return {disparity, static_cast<float>(1 / std::max(uncertainty, kLeastDivisor))};
        }
        return {disparity, weights ? static_cast<float>(weights[y * weightStride + x]) : 1.0F};
    }

    template <class Visit>
    void sweep(const Box& box, Visit visit) const
    {
        for (int y = box.y0; y < box.y1; ++y) {
            for (int x = box.x0; x < box.x1; ++x) {
                visit(at(x, y));
            }
        }
    }

    Sums sum(const Box& box) const
    {
        Sums sums;
        sweep(box, [&](Sample sample) { sums.add(sample); });
        return sums;
    }
};

/// Turns sums in the model's units into results in sensor PD pixels.
struct Rating {
    float scale;
    float pixelFactor;
    bool byUncertainty;
    float confWeight;

    float disparity(float sum, float weight) const { return sum * scale / weight * pixelFactor; }
    float disparity(float centroid) const { return centroid * scale * pixelFactor; }

    // With uncertainty weights, pixel / weight is the harmonic mean of the uncertainties: 0.5 and
    // 0.25 weigh 2 + 4 = 6, and 2 / 6 = 0.33. A result of 0, as when a region has no pixels, gives
    // confidence 0 rather than the highest. Otherwise confidence is the mean weight, and `out.unc`
    // is left alone.
    void rate(ClusterRoiOutput_T& out) const
    {
        float confidence = 0;
        if (byUncertainty) {
            const double weight = std::max<double>(out.weight, kLeastDivisor);
            out.unc = static_cast<float>(out.pixel / weight * pixelFactor);
            confidence = out.unc == 0 ? 0 : zv::kMaxConfidence - out.unc * confWeight;
        } else {
            confidence = out.weight / static_cast<float>(out.pixel);
        }
        out.conf = zv::limit(confidence, 0, zv::kMaxConfidence);
    }
};

/// A cluster whose centroid follows every pixel that joins it.
struct Cluster {
    // Must stay declared before `centroid`, whose initialiser reads it.
    Sums sums;
    float centroid;
    int pixels = 0;

    explicit Cluster(float seed)
        : sums{kSeedWeight * seed, kSeedWeight}, centroid(sums.sum / sums.weight)
    {}

    // The seed keeps counting as weight 5, which damps the first pixels: seed 2 joined by a pixel
    // of disparity 8 and weight 1 moves to (10 + 8) / 6 = 3. `pixels` leaves the seed out.
    void add(Sample sample)
    {
        sums.add(sample);
        centroid = sums.sum / sums.weight;
        ++pixels;
    }
};

struct Split {
    Cluster fore;
    Cluster back;
    int roiPixels = 0;
};

struct Member {
    Sample sample;
    bool isFore;
    bool inRoi;
};

// Keeps totals for the whole region beside those of its two sides, so either outcome of the depth
// decision can be served without a second pass. They add onto what `out` already holds, so the
// caller has to pass in zeroed totals.
void addMember(ClusterRoiOutput_T& out, Member& member)
{
    const auto add = [sample = member.sample](float& sum, float& weight, int32_t& pixels) {
        sum += sample.weight * sample.disparity;
        weight += sample.weight;
        ++pixels;
    };
    if (member.isFore) {
        add(out.foreSum, out.foreWeight, out.forePixel);
    } else {
        add(out.backSum, out.backWeight, out.backPixel);
    }
    add(out.sum, out.weight, out.pixel);
    member.inRoi = true;
}

/// Gives each pixel of the box to the nearer cluster, and adds it to the regions that contain it.
template <class T>
void splitPixels(const Map<T>& map, const Box& box, std::span<const ClusterRoiInput_T> rois,
                 std::span<ClusterRoiOutput_T> outs, Split& split)
{
    std::vector<Member> row(box.width());
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            const Sample sample = map.at(x, y);
            // Centroids move with each pixel, so the result depends on the scan order, and rows
            // cannot be handled independently. A tie goes to the background.
            const bool isFore = std::abs(split.fore.centroid - sample.disparity) <
                                std::abs(split.back.centroid - sample.disparity);
            (isFore ? split.fore : split.back).add(sample);
            row[x - box.x0] = {sample, isFore, false};
        }
        for (size_t i = 0; i < rois.size(); ++i) {
            // The region's part of this one row. A region that misses the row gets 0 pixels and an
            // empty span; with the box starting at column 10, a region over columns 14 to 16 gets
            // subspan(4, 3).
            const Box part = clipped(boxOf(rois[i]), {box.x0, y, box.x1, y + 1});
            for (Member& member : std::span(row).subspan(part.x0 - box.x0, part.pixels())) {
                addMember(outs[i], member);
            }
        }
        // Counted from the flags after all regions are done, so a pixel shared by overlapping
        // regions counts once.
        split.roiPixels += static_cast<int>(std::ranges::count(row, true, &Member::inRoi));
    }
}

/// The region with the most foreground takes it even without a majority, so that one always does.
void assignDepths(std::span<ClusterRoiOutput_T> outs, float foreDisparity, float backDisparity)
{
    const auto foreShare = [](const ClusterRoiOutput_T& out) {
        return out.pixel > 0 ? static_cast<float>(out.forePixel) / static_cast<float>(out.pixel)
                             : 0.0F;
    };
    // Found before the loop, which overwrites the pixel counts that the shares are made of. With
    // shares 0.3 and 0.4 neither reaches 0.5, yet the second region becomes foreground; at equal
    // shares the first one wins.
    const ClusterRoiOutput_T* main = &*std::ranges::max_element(outs, {}, foreShare);
    for (ClusterRoiOutput_T& out : outs) {
        const float share = foreShare(out);
        out.isFore = share >= kForeMajority || (&out == main && share > 0);
        out.val = out.isFore ? foreDisparity : backDisparity;
        // From here on the totals describe only the chosen side, and `rate` works on that side
        // alone.
        out.sum = out.isFore ? out.foreSum : out.backSum;
        out.weight = out.isFore ? out.foreWeight : out.backWeight;
        out.pixel = out.isFore ? out.forePixel : out.backPixel;
    }
}

void keepOwnDepth(ClusterRoiOutput_T& out, const Rating& rating)
{
    out.isFore = false;
    out.val = rating.disparity(out.sum, out.weight);
}

template <class T>
void measureAlone(const Map<T>& map, const Box& box, const Rating& rating, ClusterRoiOutput_T& out)
{
    const Sums sums = map.sum(box);
    out.sum = sums.sum;
    out.weight = sums.weight;
    out.pixel = box.pixels();
    // `rate` sets this only when it weighs by uncertainty, so it is cleared first.
    out.unc = 0;
    keepOwnDepth(out, rating);
    rating.rate(out);
}

/// The sums of a box, and the extremes of its disparities.
struct Survey {
    Sums whole;
    float least = kDisparityBound;
    float greatest = -kDisparityBound;
};

template <class T>
Survey survey(const Map<T>& map, const Box& box)
{
    // For an empty box the extremes keep their starting values, 256 and -256, so the seeds stay
    // finite.
    Survey found;
    map.sweep(box, [&](Sample sample) {
        found.whole.add(sample);
        found.least = std::min(found.least, sample.disparity);
        found.greatest = std::max(found.greatest, sample.disparity);
    });
    return found;
}

} // namespace

// Reads the box as given, without clipping, so the caller must keep it inside the map. The sums
// are not divided, which lets the caller combine several boxes before taking a mean.
template <class T>
bool WeightAvgFP(int x, int y, int w, int h, int stride, int channel, const T* data, float offset,
                 uint8_t* weightMap, int weightStride, float& sumWD, float& sumW,
                 bool useConfWeight)
{
    const Map<T> map{data, stride, channel, offset, weightMap, weightStride, useConfWeight};
    const Sums sums = map.sum({x, y, endOf(x, w), endOf(y, h)});
    sumWD = sums.sum;
    sumW = sums.weight;
    return true;
}

template <class T>
bool PdClusterFP(std::vector<ClusterRoiOutput_T>& outs, bool& twoDepth, float& unionVal,
                 float& unionSum, float& unionWeight, int& roiPixels,
                 const std::vector<ClusterRoiInput_T>& rois, const T* data, int channel, int height,
                 int width, uint8_t* weightMap, float scale, float offset, float pixelFactor,
                 bool mirror, bool enableCluster, bool useConfWeight, float confWeight,
                 float ratioIn, float ratioOut, float minDiff, float maxRatio)
{
    if (rois.empty() || outs.size() != rois.size()) {
        return false;
    }
    // Cleared for both modes, so they stay 0 without clustering. `twoDepth` is not reset, because
    // its incoming value takes part in the decision below.
    unionVal = unionSum = unionWeight = 0;
    roiPixels = 0;

    const Map<T> map{data,         ptrdiff_t{width} * channel, channel, offset, weightMap, width,
                     useConfWeight};
    const Rating rating{scale, pixelFactor, useConfWeight, confWeight};
    // The map's last column and row are never read.
    const Box readable{0, 0, std::max(width, 1) - 1, std::max(height, 1) - 1};
    if (!enableCluster) {
        for (size_t i = 0; i < rois.size(); ++i) {
            // Without clustering, the output of an invalid region stays as it was passed in.
            if (rois[i].valid) {
                measureAlone(map, clipped(boxOf(rois[i]), readable), rating, outs[i]);
            }
        }
        return true;
    }

    const Box box = clipped(commonBox(rois), readable);
    const auto [whole, least, greatest] = survey(map, box);
    unionSum = whole.sum;
    unionWeight = whole.weight;
    unionVal = rating.disparity(whole.sum, whole.weight);

    // Foreground starts from the least disparity, or from the greatest when mirrored; swapping the
    // seeds is all that `mirror` changes.
    Split split{Cluster(mirror ? greatest : least), Cluster(mirror ? least : greatest)};
    splitPixels(map, box, rois, outs, split);
    roiPixels = split.roiPixels;

    const float fore = rating.disparity(split.fore.centroid);
    const float back = rating.disparity(split.back.centroid);
    // Counts foreground over the whole common box, whereas `roiPixels` counts only pixels inside
    // some region. Gaps between regions can therefore push the ratio above 1.
    const auto forePixels = static_cast<float>(split.fore.pixels);
    const auto allPixels = static_cast<float>(roiPixels);
    // The previous answer picks the threshold. With ratioIn 0.2, ratioOut 0.1 and 150 foreground
    // pixels of 1000, two depths persist if they held before but do not begin; this stops flicker
    // between the two states. `minDiff` is compared after scaling, in the units of the results.
    twoDepth = forePixels > allPixels * (twoDepth ? ratioOut : ratioIn) &&
               forePixels < allPixels * maxRatio && std::abs(fore - back) > minDiff;
    if (twoDepth) {
        assignDepths(outs, fore, back);
    }
    // Covers invalid regions too: they do not widen the common box, but they still collect the
    // pixels of it that they overlap.
    for (ClusterRoiOutput_T& out : outs) {
        if (!twoDepth) {
            keepOwnDepth(out, rating);
        }
        rating.rate(out);
    }
    return true;
}

template <class T>
bool WeightAvgFP(int x, int y, int w, int h, int stride, int channel, T* data, float offset,
                 uint8_t* weightMap, int weightStride, float& sumWD, float& sumW,
                 bool useConfWeight)
{
    // The cast selects the overload for const maps; with plain `data` this function would call
    // itself without end.
    return WeightAvgFP<T>(x, y, w, h, stride, channel, static_cast<const T*>(data), offset,
                          weightMap, weightStride, sumWD, sumW, useConfWeight);
}

template <class T>
bool PdClusterFP(std::vector<ClusterRoiOutput_T>& outs, bool& twoDepth, float& unionVal,
                 float& unionSum, float& unionWeight, int& roiPixels,
                 const std::vector<ClusterRoiInput_T>& rois, T* data, int channel, int height,
                 int width, uint8_t* weightMap, float scale, float offset, float pixelFactor,
                 bool mirror, bool enableCluster, bool useConfWeight, float confWeight,
                 float ratioIn, float ratioOut, float minDiff, float maxRatio)
{
    return PdClusterFP<T>(outs, twoDepth, unionVal, unionSum, unionWeight, roiPixels, rois,
                          static_cast<const T*>(data), channel, height, width, weightMap, scale,
                          offset, pixelFactor, mirror, enableCluster, useConfWeight, confWeight,
                          ratioIn, ratioOut, minDiff, maxRatio);
}

// For the exported forms, and for those that read a const map.
#define INSTANTIATE(T)                                                                             \
    template bool WeightAvgFP(int, int, int, int, int, int, T*, float, uint8_t*, int, float&,      \
                              float&, bool);                                                       \
    template bool PdClusterFP(std::vector<ClusterRoiOutput_T>&, bool&, float&, float&, float&,     \
                              int&, const std::vector<ClusterRoiInput_T>&, T*, int, int, int,      \
                              uint8_t*, float, float, float, bool, bool, bool, float, float,       \
                              float, float, float);
// The definitions are in this source file, so a map of another element type needs its own line
// here before other files can link to it.
INSTANTIATE(float)
INSTANTIATE(const float)
INSTANTIATE(ai::Half)
INSTANTIATE(const ai::Half)

} // namespace AIAFUtils
