// Rates the detail and the full-field model as wholes, and decides which of them leads.
//
// The detail model sees the centre at its own resolution and normally leads ("centre mode"). When
// it stays unsure while the full-field model, with its wider context, is not, the lead passes over;
// hysteresis and a cross-fade keep the lens from jumping.
#pragma once

#include "ai/batch.h"

namespace ai {

struct Lead {
    bool centerMode = true;
    int toDetailCount = 0; ///< net frames that spoke for returning to the centre mode
    int toFullCount = 0;   ///< net frames that spoke for leaving it

    /// Takes one frame's filtered confidences.
    void update(float detailConf, float fullConf, const Tuning& tuning);

    /// How far the cross-fade towards the other model has come, from 0 to 1.
    float fade(const Tuning& tuning) const;
};

class ModelConfidence {
public:
    /// Changes nothing unless both models work in half precision.
    void update(const Batch& batch);

    const Lead& lead() const { return m_lead; }
    const ConfidenceCounters& counters() const { return confCounters; }

private:
    float rateDetail(const Batch& batch);
    float rateFull(const Batch& batch);

    Lead m_lead;
    float detailConfIir = 0;
    float fullConfIir = 0;
    ConfidenceCounters confCounters;
};

/// The saturated share of the detail model's input, percent, in the worse of its two planes.
int saturationPercent(const Batch& batch);

} // namespace ai
