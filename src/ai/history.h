// Steadies each window's lens target over time.
//
// The reported target follows the median of the last few measured ones. It follows slowly while the
// model is unsure and the lens at rest, and quickly once the lens moves. A window is known by its
// rectangle; a face, whose rectangle changes with every frame, by overlap.
#pragma once

#include "ai/kernels/statistics.h"
#include "ai/tuning.h"

#include <zorvane/records.h>

#include <map>
#include <string>
#include <vector>

namespace ai {

/// One window's result from one model on one frame. Target and confidence are finite.
struct Measurement {
    PD_AREA_T window;  ///< raw pixels, not corrected for the orientation
    bool ownRegion;    ///< from the model of the window's region, not of the full field
    int lens;          ///< DAC during the frame
    float dacProc;     ///< the target, damped
    bool damped;       ///< a long move, shortened by the model's uncertainty
    float confidence;  ///< 0..100
    float disparity;   ///< raw pixels
    float uncertainty; ///< raw pixels
    float weightSum;   ///< only logged
    float slope;       ///< DAC per raw pixel
};

struct PDData_T {
    float iirDac = 0; ///< the filtered target
    float medConf = 0;
    int32_t age = 0;               ///< frames since the last refresh; faces start below 0
    std::vector<float> dacHist;    ///< newest first, like the next two
    std::vector<float> medDacHist; ///< the medians of dacHist
    std::vector<float> confHist;
    int32_t lens = 0;
    int32_t unstableCnt = 0; ///< refreshes since the lens began to move
    bool lensStill = false;
    AIAFUtils::Rect_T rect{};
    int32_t roiType = 0;
    float disparity = 0;
};

/// A hash of the rectangle and the model.
uint32_t windowKey(const PD_AREA_T& window, bool ownRegion);

class History {
public:
    /// Once per frame; forgets at most one window. Windows that keep changing, as in a zoom, would
    /// outrun that, so a crowded history forgets all that have expired.
    void age();

    /// Refreshes or creates the window's entry. A refresh is described in `trail`, if given.
    void update(const Measurement& measurement, const Tuning& tuning, std::string* trail = nullptr);

    /// Null for an unknown key.
    const PDData_T* find(uint32_t key) const;

private:
    void followFace(uint32_t key, const AIAFUtils::Rect_T& face);

    std::map<uint32_t, PDData_T> m_entries;
};

} // namespace ai
