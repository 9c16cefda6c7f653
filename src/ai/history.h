// Steadies each window's lens target over time.
//
// The reported target follows the median of the last few measured ones. It follows slowly while the
// model is unsure and the lens at rest, and quickly once the lens moves. A window is known by its
// rectangle; a face, whose rectangle changes with every frame, by overlap.
//
// The history outlives every configuration and every camera, until the engine goes with the
// process. It holds at most History::kMaxEntries windows, in room that it takes once, when it is
// made (63 KB on a 64-bit device): however the windows come and go, it never takes more.
#pragma once

#include "ai/kernels/statistics.h"
#include "ai/tuning.h"

#include <zorvane/records.h>

#include <array>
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
    int32_t age = 0; ///< frames since the last refresh; faces start below 0
    std::array<float, kHistoryLength> dacHist{};    ///< newest first, like the next two
    std::array<float, kHistoryLength> medDacHist{}; ///< the medians of dacHist
    std::array<float, kHistoryLength> confHist{};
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
    /// Windows remembered: 36 a frame, each on two models, for two frames.
    static constexpr size_t kMaxEntries = 144;

    History();

    /// Once per frame; forgets at most one window.
    void age();

    /// Refreshes or creates the window's entry. A new window in a full history takes the place of
    /// the one refreshed longest ago. A refresh is described in `trail`, if given.
    void update(const Measurement& measurement, const Tuning& tuning, std::string* trail = nullptr);

    /// Null for an unknown key.
    const PDData_T* find(uint32_t key) const;

    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        uint32_t key;
        uint64_t refreshed; ///< the update that last touched it
        PDData_T data;
    };

    std::vector<Entry>::iterator lowerBound(uint32_t key);
    Entry& place(uint32_t key);
    void followFace(uint32_t key, const AIAFUtils::Rect_T& face);

    std::vector<Entry> m_entries; ///< in ascending key order, within the room taken at the start
    uint64_t m_updates = 0;
};

} // namespace ai
