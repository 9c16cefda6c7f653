// Reads disparities out of a model's output map, whose samples are float or _Float16.
//
// Channel 0 of a pixel is its disparity and channel 2 its uncertainty, a standard deviation. A
// region's disparity is the mean of its pixels, each weighted by the reciprocal of its uncertainty.
// Where a near subject stands before a background such a mean would lie between the two, so the
// pixels can first be split into two depth clusters; each region then takes one of them.
#pragma once

#include <zorvane/export.h>

#include <cstdint>
#include <vector>

namespace AIAFUtils {

struct ClusterRoiInput_T {
    int32_t x, y, w, h; ///< map pixels; may reach past the map
    int32_t type;       ///< the window's ROI type, carried for the caller
    int32_t idx;        ///< the window's place in its batch, carried for the caller
    bool valid;
};

/// Sums are of weight x disparity, of weights and of pixels. The caller passes the record zeroed.
struct ClusterRoiOutput_T {
    float foreSum, foreWeight;
    int32_t forePixel;
    float backSum, backWeight;
    int32_t backPixel;
    float sum, weight; ///< behind the result: of the whole region, or of the cluster it took
    int32_t pixel;
    bool isFore;
    float val;  ///< disparity, sensor PD pixels; not a number for a region without pixels
    float unc;  ///< uncertainty, sensor PD pixels
    float conf; ///< 0 to 100
};

static_assert(sizeof(ClusterRoiInput_T) == 7 * 4 && sizeof(ClusterRoiOutput_T) == 13 * 4);

/// Sums weight x (disparity - offset) and the weights over a rectangle, which must lie inside the
/// map. `stride` counts samples. Without `useConfWeight` the weights are `weightMap`'s, or else 1.
template <class T>
ZORVANE_API bool WeightAvgFP(int x, int y, int w, int h, int stride, int channel, T* data,
                             float offset, uint8_t* weightMap, int weightStride, float& sumWD,
                             float& sumW, bool useConfWeight);

/// Measures every region, by itself or (`enableCluster`) after splitting their common box in two.
/// False, with nothing written, unless the two lists have the same length and are not empty.
///
/// @param twoDepth    the last decision, replaced by the new one
/// @param unionVal    disparity of the common box; `unionSum` and `unionWeight` are its sums
/// @param roiPixels   pixels of the box that lie in a region
/// @param weightMap   null, or `width` weights per row
/// @param pixelFactor sensor PD pixels per model pixel
/// @param mirror      the foreground has the greatest disparity, not the least
/// @param confWeight  confidence lost per pixel of uncertainty
/// @param ratioIn     share of foreground that begins two depths; `ratioOut` keeps them
/// @param minDiff     least distance of two depths, sensor PD pixels
/// @param maxRatio    share of foreground from which there is one depth again
template <class T>
ZORVANE_API bool
PdClusterFP(std::vector<ClusterRoiOutput_T>& outs, bool& twoDepth, float& unionVal, float& unionSum,
            float& unionWeight, int& roiPixels, const std::vector<ClusterRoiInput_T>& rois, T* data,
            int channel, int height, int width, uint8_t* weightMap, float scale, float offset,
            float pixelFactor, bool mirror, bool enableCluster, bool useConfWeight,
            float confWeight, float ratioIn, float ratioOut, float minDiff, float maxRatio);

// The exported forms above have the parameters that their callers declare, and only read through
// `data` and `weightMap`. Each forwards to its twin below, which takes the map as const, as the
// library's own callers hold it. The twin's weight map stays plain, or a null one would fit both.

template <class T>
bool WeightAvgFP(int x, int y, int w, int h, int stride, int channel, const T* data, float offset,
                 uint8_t* weightMap, int weightStride, float& sumWD, float& sumW,
                 bool useConfWeight);

template <class T>
bool PdClusterFP(std::vector<ClusterRoiOutput_T>& outs, bool& twoDepth, float& unionVal,
                 float& unionSum, float& unionWeight, int& roiPixels,
                 const std::vector<ClusterRoiInput_T>& rois, const T* data, int channel, int height,
                 int width, uint8_t* weightMap, float scale, float offset, float pixelFactor,
                 bool mirror, bool enableCluster, bool useConfWeight, float confWeight,
                 float ratioIn, float ratioOut, float minDiff, float maxRatio);

} // namespace AIAFUtils
