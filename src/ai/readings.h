// Reads each window's disparity out of the output maps: out of the full field's, and out of that of
// the window's own region.
#pragma once

#include "ai/batch.h"
#include "ai/kernels/cluster.h"
#include "ai/kernels/statistics.h"

#include <vector>

namespace ai {

/// Where a window lies in the output map of a slot.
struct MapPlace {
    AIAFUtils::Rect_T rect; ///< map pixels
    float scaleX;           ///< raw pixels per map pixel
    float scaleY;
};

MapPlace placeInMap(const PD_AREA_T& window, const NS3A::AIModelIOBuf& slot,
                    const Geometry& geometry);

class Readings {
public:
    /// Finds the windows in the maps that this frame has inferred.
    Readings(const Batch& batch, Resources& resources);

    /// Measures them. `twoDepth` is each region's last decision on whether it holds two depths.
    void cluster(std::array<bool, kRegionCount>& twoDepth);

    /// The resource whose map a region is read from, or null.
    const NS3A::AIInferenceResource* source(Region region) const { return m_maps[region].resource; }

    /// All zero when the window was not measured in that region.
    const AIAFUtils::ClusterRoiOutput_T& of(size_t window, Region region) const
    {
        return region == kFull ? m_full[window] : m_own[window];
    }

private:
    struct Map {
        const NS3A::AIInferenceResource* resource = nullptr;
        std::vector<AIAFUtils::ClusterRoiInput_T> rois;
    };

    void place(size_t window, Region region, const NS3A::AIInferenceResource* resource);
    void clusterRegion(Region region, bool& twoDepth);
    std::string listing() const;

    const Batch& m_batch;
    std::array<Map, kRegionCount> m_maps;
    bool m_hasSubject = false; ///< a face or a touch window exists
    std::vector<AIAFUtils::ClusterRoiOutput_T> m_full;
    std::vector<AIAFUtils::ClusterRoiOutput_T> m_own;
};

} // namespace ai
