#include "ai/history.h"

#include "ai/sections.h"
#include "common/numeric.h"
#include "common/records.h"

#include <algorithm>
#include <cmath>

namespace ai {
namespace {

using AIAFUtils::GetMedian;
using Values = std::array<float, kHistoryLength>;

constexpr int kMaxAge = 15;
constexpr int kFaceStartAge = -15;
constexpr float kSameFaceOverlap = 0.3F;
constexpr uint32_t kOwnRegionKey = 1U << 16;
constexpr float kMaxRatedDac = 1000;

AIAFUtils::Rect_T rectOf(const PD_AREA_T& window)
{
    return {window.i4X, window.i4Y, window.i4W, window.i4H};
}

/// How many of the newest values a statistic over `count` of them takes.
int newest(int count)
{
    return std::min(count, kHistoryLength);
}

float medianOf(int count, const Values& values)
{
    return GetMedian(newest(count), values.data());
}

void pushNewest(Values& values, float value)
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
    entry.dacHist.fill(static_cast<float>(now.lens));
    entry.medDacHist = entry.dacHist;
    entry.confHist.fill(now.confidence);
    entry.dacHist.front() = now.dacProc;
    entry.iirDac = entry.medDacHist.front() = medianOf(tuning.medianlen, entry.dacHist);
    entry.medConf = medianOf(tuning.medianlen, entry.confHist);
    entry.rect = rectOf(now.window);
    entry.roiType = now.window.i4Type;
}

void refresh(PDData_T& entry, const Measurement& now, const Tuning& tuning, std::string* trail)
{
    const zv::TraceSection trace(TraceName("iir_%d", now.ownRegion));
    pushNewest(entry.dacHist, now.dacProc);
    pushNewest(entry.confHist, now.confidence);
    const float medConf = medianOf(tuning.medianlen, entry.confHist);
    const float medDac = medianOf(tuning.medianlen, entry.dacHist);
    pushNewest(entry.medDacHist, medDac);

    float rawMean = 0;
    float rawStd = 0;
    float medMean = 0;
    float medStd = 0;
    AIAFUtils::GetMeanStd(newest(tuning.adaptlen), entry.dacHist.data(), rawMean, rawStd);
    AIAFUtils::GetMeanStd(newest(tuning.adaptlen), entry.medDacHist.data(), medMean, medStd);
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

History::History()
{
    m_entries.reserve(kMaxEntries);
}

void History::age()
{
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (entry->data.age++ >= kMaxAge) {
            m_entries.erase(entry);
            return;
        }
    }
}

void History::update(const Measurement& measurement, const Tuning& tuning, std::string* trail)
{
    const uint32_t key = windowKey(measurement.window, measurement.ownRegion);
    const bool isFace = measurement.window.i4Type == eAF_ROI_TYPE_FACE;
    if (isFace && !find(key)) {
        followFace(key, rectOf(measurement.window));
    }

    const auto found = lowerBound(key);
    const bool isNew = found == m_entries.end() || found->key != key;
    Entry& entry = isNew ? place(key) : *found;
    if (isNew) {
        begin(entry.data, measurement, tuning);
    } else {
        refresh(entry.data, measurement, tuning, trail);
    }
    entry.refreshed = ++m_updates;
    entry.data.age = isFace ? kFaceStartAge : 0;
    entry.data.lens = measurement.lens;
    entry.data.disparity = measurement.disparity;
}

const PDData_T* History::find(uint32_t key) const
{
    const auto found = std::ranges::lower_bound(m_entries, key, {}, &Entry::key);
    return found == m_entries.end() || found->key != key ? nullptr : &found->data;
}

std::vector<History::Entry>::iterator History::lowerBound(uint32_t key)
{
    return std::ranges::lower_bound(m_entries, key, {}, &Entry::key);
}

/// A new entry under `key`, which is not in the history, with the room that it had from the start.
History::Entry& History::place(uint32_t key)
{
    if (m_entries.size() >= kMaxEntries) {
        m_entries.erase(std::ranges::min_element(m_entries, {}, &Entry::refreshed));
    }
    return *m_entries.insert(lowerBound(key), Entry{key, 0, {}});
}

void History::followFace(uint32_t key, const AIAFUtils::Rect_T& face)
{
    auto best = m_entries.end();
    float bestOverlap = kSameFaceOverlap;
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (entry->data.roiType != eAF_ROI_TYPE_FACE) {
            continue;
        }
        const zv::TraceSection trace("get_IOU");
        if (const float overlap = GetIOU(face, entry->data.rect); overlap > bestOverlap) {
            best = entry;
            bestOverlap = overlap;
        }
    }
    if (best != m_entries.end()) {
        Entry moved = *best;
        moved.key = key;
        moved.data.rect = face;
        m_entries.erase(best);
        m_entries.insert(lowerBound(key), moved);
    }
}

} // namespace ai
