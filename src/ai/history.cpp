#include "ai/history.h"

#include "ai/sections.h"
#include "common/numeric.h"
#include "common/records.h"

#include <algorithm>
#include <cmath>

namespace ai {
namespace {

using AIAFUtils::GetMedian;

constexpr int kMaxAge = 15;
constexpr int kFaceStartAge = -15;
constexpr size_t kCrowded = 512; ///< entries; the largest grid of windows takes 72
constexpr float kSameFaceOverlap = 0.3F;
constexpr uint32_t kOwnRegionKey = 1U << 16;
constexpr float kMaxRatedDac = 1000;

AIAFUtils::Rect_T rectOf(const PD_AREA_T& window)
{
    return {window.i4X, window.i4Y, window.i4W, window.i4H};
}

void pushNewest(std::vector<float>& values, float value)
{
    std::shift_right(values.begin(), values.end(), 1);
    values.front() = value;
}

/// The further the spread exceeds its target, the more the earlier value counts.
float steadyWeight(float spread, float target, const Tuning& tuning)
{
    const float weight = spread > target ? 1 - target / spread : 0;
    return std::max(std::min(weight, tuning.iir.max), tuning.iir.min);
}

/// Drops to the least weight when the lens starts to move, and ramps back to `steady`.
float rampedWeight(PDData_T& entry, int lens, float steady, const Tuning& tuning)
{
    const int ramp = std::max(tuning.unstablecount, 0);
    const bool still = entry.lens == lens;
    if (still) {
        entry.unstableCnt = ramp;
    } else if (entry.lensStill) {
        entry.unstableCnt = 0;
    } else if (entry.unstableCnt <= ramp) {
        ++entry.unstableCnt;
    }
    entry.lensStill = still;

    if (entry.unstableCnt >= ramp) {
        return steady;
    }
    return (steady * static_cast<float>(entry.unstableCnt) +
            tuning.iir.min * static_cast<float>(ramp - entry.unstableCnt)) /
           static_cast<float>(ramp);
}

/// Starts as if the window had long been in focus where the lens stands.
void begin(PDData_T& entry, const Measurement& now, const Tuning& tuning)
{
    const zv::TraceSection trace(TraceName("build_history_%d", now.ownRegion));
    entry.dacHist.assign(kHistoryLength, static_cast<float>(now.lens));
    entry.medDacHist = entry.dacHist;
    entry.confHist.assign(kHistoryLength, now.confidence);
    entry.dacHist.front() = now.dacProc;
    entry.iirDac = entry.medDacHist.front() = GetMedian(tuning.medianlen, entry.dacHist);
    entry.medConf = GetMedian(tuning.medianlen, entry.confHist);
    entry.rect = rectOf(now.window);
    entry.roiType = now.window.i4Type;
}

void refresh(PDData_T& entry, const Measurement& now, const Tuning& tuning, std::string* trail)
{
    const zv::TraceSection trace(TraceName("iir_%d", now.ownRegion));
    pushNewest(entry.dacHist, now.dacProc);
    pushNewest(entry.confHist, now.confidence);
    const float medConf = GetMedian(tuning.medianlen, entry.confHist);
    const float medDac = GetMedian(tuning.medianlen, entry.dacHist);
    pushNewest(entry.medDacHist, medDac);

    float rawMean = 0;
    float rawStd = 0;
    float medMean = 0;
    float medStd = 0;
    AIAFUtils::GetMeanStd(tuning.adaptlen, entry.dacHist, rawMean, rawStd);
    AIAFUtils::GetMeanStd(tuning.adaptlen, entry.medDacHist, medMean, medStd);
    const float spread =
        tuning.stdconfmergeweight * rawStd + (1 - tuning.stdconfmergeweight) * medStd;

    const float steady =
        tuning.useconf3IIR != 0
            ? steadyWeight(now.uncertainty, tuning.conftargetpdstd, tuning)
            : steadyWeight(spread, std::abs(now.slope) * tuning.conftargetpdstd, tuning);
    const float weight =
        now.damped ? tuning.iir.min : rampedWeight(entry, now.lens, steady, tuning);

    // Properties are not range-checked, and a weight far outside 0..1 makes the filter diverge.
    const float blended = weight * entry.iirDac + (1 - weight) * medDac;
    entry.iirDac = std::isfinite(blended) ? blended : medDac;
    entry.medConf = std::trunc(medConf + 0.5F);

    if (trail) {
        const float lost = tuning.stdconfweight * spread / now.slope;
        const float stdConf = medMean > kMaxRatedDac
                                  ? 0
                                  : zv::limit(zv::kMaxConfidence - lost, 0.0F, zv::kMaxConfidence);
        *trail += zv::format("(%s/%.3f/%.3f/%.3f/%.3f/%.3f/%.3f/%.3f/%.3f/%.3f/%.3f/%.3f/%.3f) ",
                             now.ownRegion ? "Detail" : "Full", now.slope, now.dacProc, medDac,
                             entry.iirDac, rawStd, medStd, now.uncertainty, now.weightSum, stdConf,
                             now.confidence, medConf, weight);
    }
}

} // namespace

uint32_t windowKey(const PD_AREA_T& window, bool ownRegion)
{
    const auto shifted = [](int32_t value, int bits) {
        return static_cast<uint32_t>(value) << bits;
    };
    return shifted(window.i4Y, 20) + shifted(window.i4X, 12) + shifted(window.i4W, 8) +
           shifted(window.i4H, 0) + (ownRegion ? kOwnRegionKey : 0);
}

void History::age()
{
    const bool crowded = m_entries.size() > kCrowded;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        const bool expired = entry->second.age++ >= kMaxAge;
        entry = expired ? m_entries.erase(entry) : std::next(entry);
        if (expired && !crowded) {
            return;
        }
    }
}

void History::update(const Measurement& measurement, const Tuning& tuning, std::string* trail)
{
    const uint32_t key = windowKey(measurement.window, measurement.ownRegion);
    const bool isFace = measurement.window.i4Type == eAF_ROI_TYPE_FACE;
    if (isFace && !m_entries.contains(key)) {
        followFace(key, rectOf(measurement.window));
    }

    const auto [position, isNew] = m_entries.try_emplace(key);
    PDData_T& entry = position->second;
    if (isNew) {
        begin(entry, measurement, tuning);
    } else {
        refresh(entry, measurement, tuning, trail);
    }
    entry.age = isFace ? kFaceStartAge : 0;
    entry.lens = measurement.lens;
    entry.disparity = measurement.disparity;
}

const PDData_T* History::find(uint32_t key) const
{
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

void History::followFace(uint32_t key, const AIAFUtils::Rect_T& face)
{
    auto best = m_entries.end();
    float bestOverlap = kSameFaceOverlap;
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (entry->second.roiType != eAF_ROI_TYPE_FACE) {
            continue;
        }
        const zv::TraceSection trace("get_IOU");
        if (const float overlap = GetIOU(face, entry->second.rect); overlap > bestOverlap) {
            best = entry;
            bestOverlap = overlap;
        }
    }
    if (best != m_entries.end()) {
        auto node = m_entries.extract(best);
        node.key() = key;
        node.mapped().rect = face;
        m_entries.insert(std::move(node));
    }
}

} // namespace ai
