/*
 * Turns the uncertainty that the two models put out into confidences and chooses the leading model
 * by them. On each update rateDetail runs before rateFull, because rateFull hands the filtered
 * values of both to Lead::update. A usable output is averaged over part of its map, smoothed over
 * frames and checked for weakness; the unsmoothed values go only to the log. saturationPercent
 * stands apart: it reads the detail model's input and keeps no state.
 */
#include "ai/model_confidence.h"

#include "ai/kernels/cluster.h"
#include "ai/sections.h"
#include "common/numeric.h"
#include "common/records.h"

#include <algorithm>

namespace ai {
namespace {

using NS3A::AIModelIOBuf;

constexpr float kMaxLevel = 1023;
// Keeps the division finite when the area carries no weight.
constexpr double kLeastWeight = 0.0001;

/// A run of columns or rows of an output map.
struct Extent {
    int start;
    int length;
};

/// Carries a run of PD samples into an output map, and clips it there.
Extent intoMap(int start, int length, float scale, size_t inputSize, size_t mapSize)
{
    // An input of 512 over a map of 64 reduces by 8, so at scale 1 a start of 400 lands on cell
    // 50, and a length of 200 makes 25 cells, cut to the 14 that are left. The start has to be
    // limited first, because the length may only take what remains after it.
    const size_t wholeReduction = inputSize / mapSize;
    const auto reduction = static_cast<float>(wholeReduction);
    const auto carry = [&](int samples, int most) {
        return zv::limit(zv::truncate(static_cast<float>(samples) / scale / reduction), 0, most);
    };
    const int first = carry(start, static_cast<int>(mapSize));
    return {first, carry(length, static_cast<int>(mapSize) - first)};
}

/// 100 less the harmonic mean of the uncertainty, weighted; it may be negative.
float confidenceOver(const Batch& batch, const NS3A::AIInferenceResource& resource, Region region,
                     Extent columns, Extent rows)
{
    const AIModelIOBuf& slot = resource.mIOBufs[region];
    const auto channels = static_cast<int>(slot.mOutBuf.chPerPixel);
    float weightedSum = 0;
    float weight = 0;
    AIAFUtils::WeightAvgFP(
        columns.start, rows.start, columns.length, rows.length,
        static_cast<int>(slot.mOutBuf.w) * channels, channels, slot.mOutBuf.as<const Half>(),
        static_cast<float>(resource.pRuntime->info.offset), nullptr, 0, weightedSum, weight, true);
    // The cell count over the weight is the harmonic mean: 40 cells with a weight of 80 give 0.5,
    // which pixelFactor then scales.
    const auto uncertainty =
        static_cast<float>(columns.length * rows.length / std::max<double>(weight, kLeastWeight) *
                           batch.pixelFactor(slot));
    // An empty area has an uncertainty of 0 and rates 0, not full confidence. A NaN fails the
    // comparison and rates 0 as well.
    return uncertainty > 0 ? zv::kMaxConfidence - batch.tuning.conf3weight * uncertainty : 0;
}

// Weighs the past by `ratio`: at 0.9, an earlier 50 and a new 100 give 55. The limit comes after
// the mixing, so a negative confidence still pulls the value down, though not below 0.
float filtered(float earlier, float confidence, const Tuning& tuning)
{
    const float ratio = tuning.centerroiconfiirratio;
    return zv::limit(ratio * earlier + (1 - ratio) * confidence, 0.0F, zv::kMaxConfidence);
}

} // namespace

void Lead::update(float detailConf, float fullConf, const Tuning& tuning)
{
    // Each mode has its own ratio, so the bar for leaving the centre mode can differ from the bar
    // for returning. With a ratio of 0.5, a detail confidence of 30 against a full one of 60 is
    // good even below the threshold.
    const float ratio = centerMode ? tuning.roiswitchratiomin : tuning.roiswitchratiomax;
    const bool detailIsGood =
        detailConf >= tuning.centerroiconfthreshold || detailConf >= fullConf * ratio;

    int& count = centerMode ? toFullCount : toDetailCount;
    const int needed = centerMode ? tuning.roiswittofullthd : tuning.roiswittodetailthd;
    // A vote against the present mode adds one and a vote for it takes one away. With 3 needed,
    // the votes against, against, for, against, against count 1, 2, 1, 2, 3 and switch the lead.
    count = detailIsGood == centerMode ? std::max(count - 1, 0) : std::min(count + 1, needed);
    (centerMode ? toDetailCount : toFullCount) = 0; // what a mode kept of the other is stale
    // The fresh Lead has both counts at 0, so the new mode starts without votes. A needed count of
    // 0 or less is met on every call.
    if (count >= needed) {
        *this = {.centerMode = !centerMode};
    }
}

// Reads the count that update raises in the present mode: 2 of 4 needed gives 0.5, and a switch
// brings it back to 0. The lower bound of 1 avoids a division by 0.
float Lead::fade(const Tuning& tuning) const
{
    const auto count = static_cast<float>(centerMode ? toFullCount : toDetailCount);
    const int needed = centerMode ? tuning.roiswittofullthd : tuning.roiswittodetailthd;
    return zv::limit(count / static_cast<float>(std::max(needed, 1)), 0.0F, 1.0F);
}

void ModelConfidence::update(const Batch& batch)
{
    // confidenceOver reads the outputs as Half, so other formats have to stop here.
    if (batch.full.pRuntime->info.eBufType != AI_PDAF_BUFFER_HALF ||
        batch.detail.pRuntime->info.eBufType != AI_PDAF_BUFFER_HALF) {
        return;
    }
    const zv::TraceSection trace("model_conf_1");
    const float detailConf = rateDetail(batch);
    const float fullConf = rateFull(batch);
    LOGV_AT(1, batch.log,
            "#(%d) [center region result] use center mode(%d), full:(conf:%.3f/confiir:%.3f), "
            "detail:(conf:%.3f/confiir:%.3f), count(%d/%d)",
            batch.frame, m_lead.centerMode, fullConf, fullConfIir, detailConf, detailConfIir,
            m_lead.toDetailCount, m_lead.toFullCount);
}

float ModelConfidence::rateDetail(const Batch& batch)
{
    AIModelIOBuf& slot = batch.detailSlot();
    if (!slot.bReady || !slot.mOutBuf.is_valid()) {
        if (slot.bReady) {
            LOGE_IN(batch.log, kHandling,
                    "#(%d) abnormal : detail model (center) is calculated but buffer is not valid",
                    batch.frame);
        } else {
            LOGE_IN(batch.log, kHandling,
                    "#(%d) abnormal :  detail model (center) should always be calculated",
                    batch.frame);
        }
        // The filter restarts from 0, and rateFull then compares the full model with that 0 in the
        // same frame.
        detailConfIir = 0;
        confCounters.detail = {};
        return 0;
    }

    const float confidence =
        confidenceOver(batch, batch.detail, kDetail, {0, static_cast<int>(slot.mOutBuf.w)},
                       {0, static_cast<int>(slot.mOutBuf.h)});
    detailConfIir = filtered(detailConfIir, confidence, batch.tuning);
    confCounters.detail.count(detailConfIir < batch.tuning.detailWeakThd);
    return confidence;
}

float ModelConfidence::rateFull(const Batch& batch)
{
    AIModelIOBuf& slot = batch.fullSlot();
    if (!watchesFullField(batch.state)) {
        fullConfIir = 0;
        m_lead = {};
        confCounters.full = {};
        return 0;
    }
    // In a watched state other than Full, a model that is not ready is no error: filter, counters
    // and lead wait unchanged for the next frame.
    if (!slot.bReady) {
        if (batch.state == RegionState::Full) {
            fullConfIir = 0;
            LOGE_IN(batch.log, kHandling, "#(%d) full fov is not calculated in state (%d)",
                    batch.frame, static_cast<int>(batch.state));
        }
        return 0;
    }
    if (!slot.mInBuf.is_valid() || !slot.mOutBuf.is_valid()) {
        fullConfIir = 0;
        // Only the mode is forced. toFullCount survives, and the next Lead::update clears
        // toDetailCount.
        m_lead.centerMode = true;
        confCounters.full = {};
        LOGE_IN(batch.log, kHandling,
                "#(%d) abnormal : full fov model is calculated but buffer is not valid",
                batch.frame);
        return 0;
    }

    // The two models are compared where both look.
    const NS3A::ImgBuf::UserData& centre = batch.detailSlot().mInBuf.userData;
    const NS3A::ImgBuf& input = slot.mInBuf;
    const float confidence = confidenceOver(
        batch, batch.full, kFull,
        intoMap(centre.mGrabX, centre.mGrabW, input.userData.mScaleX, input.w, slot.mOutBuf.w),
        intoMap(centre.mGrabY, centre.mGrabH, input.userData.mScaleY, input.h, slot.mOutBuf.h));
    fullConfIir = filtered(fullConfIir, confidence, batch.tuning);
    // Frames that returned earlier cast no vote. Both filtered values must belong to this frame by
    // now.
    m_lead.update(detailConfIir, fullConfIir, batch.tuning);
    confCounters.full.count(fullConfIir < batch.tuning.fullWeakThd);
    return confidence;
}

int saturationPercent(const Batch& batch)
{
    const zv::TraceSection trace(TraceName("model_sat_%d", batch.tuning.usemodelsat));
    if (batch.tuning.usemodelsat != 1) {
        return 0;
    }

    const NS3A::ImgBuf& input = batch.detailSlot().mInBuf;
    const size_t pixels = input.w * input.h;
    const auto level = static_cast<float>(batch.tuning.satlevel);
    std::array<int, 2> counts{};
    withFloatingSamples(input, batch.detail.pRuntime->info.eBufType, [&](const auto* samples) {
        // Samples are interleaved, so the pointer advances by whole pixels, and channels after the
        // second are skipped.
        for (size_t i = 0; i < pixels; ++i, samples += input.chPerPixel) {
            // Maps -1..1 to 0..1023: a sample of 0.5 becomes 767.25. One that equals the level
            // does not count.
            counts[0] += (toFloat(samples[0]) + 1) * 0.5F * kMaxLevel > level;
            counts[1] += (toFloat(samples[1]) + 1) * 0.5F * kMaxLevel > level;
        }
    });

    // The count is widened before the multiplication by 100, which could overflow an int. Counts
    // of 30 and 50 in 200 pixels give 25.
    const auto percent =
        static_cast<int>(zv::divide(static_cast<size_t>(std::ranges::max(counts)) * 100, pixels));
    LOGV_AT(1, batch.log,
            "#(%d) [sat count] sat level: %d, sat left: %d, sat right: %d, sat ratio: %d",
            batch.frame, batch.tuning.satlevel, counts[0], counts[1], percent);
    return percent;
}

} // namespace ai
