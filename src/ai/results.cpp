// Post-processing: from the output maps to a lens target and a confidence per window.
//
// A window is measured in up to two passes, in the full field's map and in its own region's. Each
// pass has a history of its own, and the two are merged by which model leads.

#include "ai/algo_base.h"

#include "ai/dumps.h"
#include "common/numeric.h"
#include "common/records.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace NS3A {
namespace {

using ai::kHandling;

constexpr float kLeastSlopeFactor = 0.1F;
constexpr size_t kSmallFaceModelWidth = 63; ///< at most

/// A window and the keys of its two passes; 0 for a pass that did not run.
struct Passes {
    int index;
    const PD_AREA_T& window;
    uint32_t fullKey = 0;
    uint32_t ownKey = 0;
};

float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

int lastIndex(const ai::Batch& batch)
{
    return static_cast<int>(batch.windows.size()) - 1;
}

void logPlace(const ai::Batch& batch, const Passes& passes, ai::Region region,
              const AIModelIOBuf& slot)
{
    const PD_AREA_T& w = passes.window;
    const ai::MapPlace place = ai::placeInMap(w, slot, batch.geometry);
    LOGD(batch.log,
         "#(%d) roi:(%2d/%2d) %s[(x,y,w,h):(%4d,%4d,%4d,%4d)->(%4d,%4d,%4d,%4d) scale(%f,%f) "
         "obuffer:(w:%zu, h:%zu)]",
         batch.frame, passes.index, lastIndex(batch), region == ai::kFull ? "Full" : "Detail",
         w.i4X, w.i4Y, w.i4W, w.i4H, place.rect.x, place.rect.y, place.rect.w, place.rect.h,
         place.scaleX, place.scaleY, slot.mOutBuf.w, slot.mOutBuf.h);
}

void logUnmeasured(const ai::Batch& batch, const Passes& passes)
{
    const auto where = [&] {
        const PD_AREA_T& w = passes.window;
        return zv::format("roi:%2d/%d, type:%d, key:(%d/%d), (x,y,w,h):(%d,%d,%d,%d)", passes.index,
                          lastIndex(batch), w.i4Type, passes.fullKey, passes.ownKey, w.i4X, w.i4Y,
                          w.i4W, w.i4H);
    };
    if (batch.state == ai::RegionState::Full) {
        LOGE_IN(batch.log, kHandling, "#(%d) flow control error. %s", batch.frame, where().c_str());
    } else {
        LOGV_AT(1, batch.log,
                "#(%d) no enough inference resource for calculating region result at current "
                "state (%d). %s",
                batch.frame, static_cast<int>(batch.state), where().c_str());
    }
}

/// The leading model gives confidence and disparity; the target fades towards the other model's.
AF_ASSIST_OUTPUT_T merge(const ai::Batch& batch, const Passes& passes, const ai::History& history,
                         const ai::Lead& lead)
{
    const ai::PDData_T* full = passes.fullKey != 0 ? history.find(passes.fullKey) : nullptr;
    const ai::PDData_T* own = passes.ownKey != 0 ? history.find(passes.ownKey) : nullptr;
    AF_ASSIST_OUTPUT_T out{};
    out.i4AlgoType = lead.centerMode ? eAF_ASSIST_TYPE_AI_CENTER : eAF_ASSIST_TYPE_AI;
    if (!full && !own) {
        logUnmeasured(batch, passes);
        out.f4Pd = FLT_MAX;
        return out;
    }

    const ai::PDData_T& leader = !full || (own && lead.centerMode) ? *own : *full;
    float dac = leader.iirDac;
    if (full && own) {
        const float fade = lead.fade(batch.tuning);
        dac = dac * (1 - fade) + (lead.centerMode ? full : own)->iirDac * fade;
        LOGV_AT(1, batch.log,
                "#(%d) roi:(%2d/%2d) disparity:%.4f/%.4f target_dac:%.4f/%.4f "
                "confidence:%.4f/%.4f merge_dac:%.4f switch_cnt:%d/%d",
                batch.frame, passes.index, lastIndex(batch), full->disparity, own->disparity,
                full->iirDac, own->iirDac, full->medConf, own->medConf, dac, lead.toDetailCount,
                lead.toFullCount);
    } else if (own && !lead.centerMode && passes.window.i4Type != eAF_ROI_TYPE_DETAIL) {
        LOGE_IN(batch.log, kHandling,
                "#(%d) expect output algo type (0x%x), but no related result, roi type:%d",
                batch.frame, eAF_ASSIST_TYPE_AI, passes.window.i4Type);
    }
    out.i4FocusDac = std::clamp(zv::truncate(dac + 0.5F), 0, zv::kMaxDac);
    out.i4Confidence = out.i4PeakCnt = zv::truncate(leader.medConf);
    out.f4Pd = leader.disparity;
    return out;
}

/// Moire looks like being in focus, and a small face in poor light is mostly noise.
int discounted(const AF_ASSIST_OUTPUT_T& out, bool smallFace, int iso, const ai::Tuning& tuning)
{
    const int64_t confidence =
        std::abs(out.f4Pd) < tuning.moire.pd ? tuning.moire.conf : out.i4Confidence;
    const bool noisy = smallFace && iso >= tuning.smallFaceIsoThd;
    return static_cast<int>(noisy ? confidence * tuning.smallFaceConfPercent / 100 : confidence);
}

} // namespace

bool AIAfAssistAlgoBase::postProcess(std::span<AF_ASSIST_INPUT_T*> in,
                                     const std::vector<bool>& refused, AF_ASSIST_OUTPUT_T** out,
                                     ai::RegionState state)
{
    const auto frame = static_cast<int>(in[0]->u4FrameNum);
    const ai::Geometry& g = m_pdGeometry;

    // The windows have been through the caller's hands since the extraction fitted them. Those
    // that hold no pixel formed no region there.
    std::vector<PD_AREA_T> windows(in.size());
    std::ranges::transform(in, windows.begin(), [&](const auto* input) {
        const PD_AREA_T& window = input->sExtract.sPDWin;
        return g.holdsPixel(window) ? g.fitted(window) : PD_AREA_T{};
    });
    const int detailWidth = ai::boundingBox(windows, ai::kDetail).value_or(PD_AREA_T{}).i4W;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (refused[i]) {
            windows[i] = {};
        }
    }

    AIInferenceResource* full = ai::resourceFor(mResources, g.modelWidthFor(g.fullField().i4W));
    AIInferenceResource* detail = ai::resourceFor(mResources, g.modelWidthFor(detailWidth));
    if (!full || !detail) {
        LOGE_IN(m_baseLog, kHandling,
                "#(%d) abnormal:can not find suiable runtime for postprocessing", frame);
        return false;
    }
    m_windowHistory.age();

    const zv::ProfiledSection profiled(ai::baseProfiler(), "PostProcessing",
                                       ai::kStepPostProcessing);
    const ai::Batch batch{m_aiTuning, g, m_baseLog, frame, state, windows, *full, *detail};
    const int satRatio = ai::saturationPercent(batch);
    m_modelConfidence.update(batch);

    ai::Readings readings(batch, mResources);
    if (m_aiTuning.dump) {
        ai::dumpInference(batch, readings);
    }
    readings.cluster(clusterTwoDepth);

    const zv::TraceSection trace(ai::TraceName("outputs_%zu", in.size()));
    LOGV_AT(1, m_baseLog,
            "#(%d) [model type/slope/dac/mean dac/iir dac/dac std/dac proc/model std/"
            "model weight sum/std conf/model conf/med conf/ratio]:",
            frame);
    for (int i = 0; i <= lastIndex(batch); ++i) {
        if (refused[i]) {
            continue;
        }
        AF_ASSIST_OUTPUT_T& result = *out[i] = windowResult(batch, readings, i, *in[i]);
        result.i4SatPercent = satRatio;
        LOGV_AT(1, m_baseLog,
                "#(%d) roi:(%2d/%2d) outputs:[type:%d algo type:0x%x disparity:%+.5f sat:%d "
                "dac:%d->%d conf:%d/%d]",
                frame, i, lastIndex(batch), windows[i].i4Type, result.i4AlgoType, result.f4Pd,
                satRatio, in[i]->i4CurLensPos, result.i4FocusDac, result.i4Confidence,
                result.i4PeakCnt);
    }
    return true;
}

AF_ASSIST_OUTPUT_T AIAfAssistAlgoBase::windowResult(const ai::Batch& batch,
                                                    const ai::Readings& readings, int index,
                                                    const AF_ASSIST_INPUT_T& in)
{
    const PD_AREA_T& window = batch.windows[index];
    Passes passes{index, window};
    std::string trail;
    const auto pass = [&](ai::Region region) -> uint32_t {
        const uint32_t key = ai::windowKey(window, region != ai::kFull);
        if (!readings.source(region) || key == 0) {
            return 0;
        }
        if (m_baseLog.level() >= 2) {
            logPlace(batch, passes, region, readings.source(region)->mIOBufs[region]);
        }
        m_windowHistory.update(measure(window, region, readings.of(index, region), in), m_aiTuning,
                               m_baseLog.level() >= 1 ? &trail : nullptr);
        return key;
    };

    const std::optional<ai::Region> own = ai::regionOf(window.i4Type);
    if (!own || own == ai::kDetail) {
        passes.fullKey = pass(ai::kFull);
    }
    if (own) {
        passes.ownKey = pass(*own);
    }
    LOGV_AT(1, m_baseLog, "#(%d) roi:(%2d/%d) iso:%d %s", batch.frame, index, lastIndex(batch),
            in.i4ISO, trail.c_str());

    const AIInferenceResource* faces = own == ai::kFace ? readings.source(ai::kFace) : nullptr;
    const bool smallFace = faces && faces->mIOBufs[ai::kFace].mInBuf.w <= kSmallFaceModelWidth;
    AF_ASSIST_OUTPUT_T out = merge(batch, passes, m_windowHistory, m_modelConfidence.lead());
    out.u4FrameNum = in.u4FrameNum;
    out.i4Confidence = discounted(out, smallFace, in.i4ISO, m_aiTuning);
    return out;
}

ai::Measurement AIAfAssistAlgoBase::measure(const PD_AREA_T& window, ai::Region region,
                                            const AIAFUtils::ClusterRoiOutput_T& reading,
                                            const AF_ASSIST_INPUT_T& in)
{
    const ai::Tuning& t = m_aiTuning;
    const auto lens = static_cast<float>(in.i4CurLensPos);
    PD_AREA_T roi = window;
    rotatePDWin(roi);

    ai::Measurement m{};
    m.window = window;
    m.ownRegion = region != ai::kFull;
    m.lens = in.i4CurLensPos;
    m.disparity = zv::limit(reading.val, -t.maxdisp, t.maxdisp) *
                  (zv::mirrors(m_pdGeometry.readout()) ? -1.0F : 1.0F);
    m.uncertainty = finiteOr(reading.unc, FLT_MAX);
    m.weightSum = reading.weight;
    m.slope = getSlope(roi);

    const float slope = m.slope * zv::limit(1 - t.iir_slope, kLeastSlopeFactor, 1.0F);
    const auto target = [&](float disparity) {
        const zv::TraceSection trace("disparityToDAC");
        return disparityToDAC(roi, slope, disparity, m.lens, eDISPARITY_DIRECTION_LR);
    };
    m.dacProc = target(m.disparity);

    // A long move is trusted only as far as the disparity exceeds its uncertainty.
    const int range = std::max(
        zv::limit(in.i4LensPosMax, 0, zv::kMaxDac) - zv::limit(in.i4LensPosMin, 0, zv::kMaxDac), 1);
    const float margin = m.uncertainty * t.pdstdmovementstdratio;
    m.damped = t.usepdstdmovement && std::abs(m.disparity) >= margin &&
               std::abs(m.dacProc - lens) / static_cast<float>(range) >= t.pdstdmovementdacratiothd;
    if (m.damped) {
        m.dacProc = target(m.disparity >= 0 ? m.disparity - margin : m.disparity + margin);
    }

    // Without a disparity or a target, the measurement says "stay", and with no confidence.
    if (std::isfinite(reading.val) && std::isfinite(m.dacProc)) {
        m.confidence = zv::limit(reading.conf * t.confscale, 0.0F, zv::kMaxConfidence);
    } else {
        m.dacProc = lens;
        m.damped = false;
    }
    return m;
}

} // namespace NS3A
