// Extraction: cuts the frame's regions out of the PD planes, as model inputs. This runs on the
// caller's thread on every frame, so buffers are kept and the planes are read in place.

#include "ai/algo_base.h"

#include "ai/dumps.h"
#include "ai/kernels/downscale.h"
#include "common/numeric.h"
#include "common/records.h"

#include <algorithm>
#include <utility>

namespace NS3A {
namespace {

using namespace AIAFUtils;
using Boxes = std::array<std::optional<PD_AREA_T>, ai::kSlotCount>;

constexpr char kOperation[] = "extractAllAFS";
// Applies to the frame number, so frames 0, 5, 10 and so on are dumped.
constexpr int kSourceDumpPeriod = 5;
constexpr int kWidestRegionModel = 384;
constexpr DataPlacement kSource = PLACEMENT_ORDER_1 | PLACEMENT_PLANAR | PLACEMENT_UNPACKED16;

/// How the samples of a region become those of a model input.
struct Fitting {
    DataPlacement placement;
    BorderType border;
    unsigned bits;
    unsigned truncatedBits;
};

Fitting fittingFor(const ImgBuf& input, int neededWidth, const ai::Geometry& geometry)
{
    constexpr DataPlacement kPairs = PLACEMENT_ORDER_0 | PLACEMENT_INTERLEAVED;
    // Padding needs both a region wider than 384 samples and a buffer wider than what is grabbed.
    // A region of 500 samples in a buffer 576 wide is padded, while one of 300 is resized to fill
    // its buffer. The needed width is the one before any narrowing to the model.
    const bool pad =
        neededWidth > kWidestRegionModel && static_cast<int>(input.w) > input.userData.mGrabW;
    // A PD stream's samples have four fraction bits, and grow by one when eight rows are binned.
    return {input.chPerPixel == 4 ? kPairs | PLACEMENT_4CH : kPairs,
            pad ? BORDER_PADDING_X_ONLY : BORDER_RESIZE_LUT,
            geometry.is_pdp && geometry.mbinY == 8 ? 11U : 10U, geometry.is_pdp ? 4U : 0U};
}

void logRegions(const zv::Log& log, int frame, std::span<PD_EXTRACT_INPUT_T*> in,
                std::span<const PD_AREA_T> windows, const Boxes& boxes)
{
    for (size_t i = 0; i < windows.size(); ++i) {
        const PD_AREA_T& af = in[i]->sAfWin;
        const PD_AREA_T& pd = windows[i];
        LOGD(log,
             "#(%d) win:%2zu type:%d af_win:(%4d,%4d,%4d,%4d) pd_win:(%4d,%4d,%4d,%4d) "
             "pd_blk:(%4d,%4d,%4d,%4d)",
             frame, i, af.i4Type, af.i4X, af.i4Y, af.i4W, af.i4H, pd.i4X, pd.i4Y, pd.i4W, pd.i4H,
             pd.i4X, pd.i4Y, pd.i4W, pd.i4H);
    }
    for (int region = 0; region < ai::kSlotCount; ++region) {
        if (const auto& box = boxes[region]) {
            LOGD(log, "#(%d) region %d is updated:(%4d,%4d,%4d,%4d)", frame, region, box->i4X,
                 box->i4Y, box->i4W, box->i4H);
        } else {
            LOGD(log, "#(%d) region %d is not updated", frame, region);
        }
    }
}

std::string describeGrab(const PD_AREA_T& box, const ImgBuf& input, const ai::Geometry& geometry)
{
    const ImgBuf::UserData& grab = input.userData;
    return zv::format("region:(x:%4d, y:%4d, w:%4d, h:%4d), grab from source buffer, "
                      "ImgSize:[DataSource:(%d, %d)->Buffer:(%zu, %zu)], "
                      "GrabWinInfo:[x:%d, y:%d, w:%d, h:%d, %f, %f]",
                      box.i4X, box.i4Y, box.i4W, box.i4H, geometry.pdSrcW, geometry.planeHeight(),
                      input.w, input.h, grab.mGrabX, grab.mGrabY, grab.mGrabW, grab.mGrabH,
                      grab.mScaleX, grab.mScaleY);
}

bool provideInput(ImgBuf& input, const AI_MODEL_INFO_t& info, int frame, const zv::Log& log)
{
    // The buffer outlives the frame and is normally found here again. It is missing on first use
    // and after releaseUnusedSources() has freed it. A result of 0 from the creation means
    // failure.
    const bool reused = input.is_valid();
    if (!reused && input.create_buf(ai::bufferUser(ai::BufferSite::SourceCreated), info.iW, info.iH,
                                    info.iC, info.nByte, true) == 0) {
        return false;
    }
    LOGV_AT(1, log, "#(%d) Input imgbuf (fd:%d) is %s:(W:%zu)*(H:%zu)*(C:%zu)*(%zu)=%zu BYTE",
            frame, input.fd, reused ? "reused" : "created", input.w, input.h, input.chPerPixel,
            static_cast<size_t>(info.nByte), input.size);
    return true;
}

/// The middle of a box that is wider than `width`.
PD_AREA_T narrowed(PD_AREA_T box, int width)
{
    // Needs a box at least as wide as the target. An odd surplus loses its extra pixel on the
    // left: x 100 and width 11 narrowed to 8 gives (11 - 8 + 1) / 2 = 2, so x becomes 102 and one
    // pixel goes on the right.
    box.i4X += (box.i4W - width + 1) / 2;
    box.i4W = width;
    return box;
}

/// A box inside the full field, in PD samples.
ImgBuf::UserData grabWindow(const PD_AREA_T& box, const ai::Geometry& geometry)
{
    // Removes the field's offset and divides by the binning, in whole samples. With offX 20 and
    // binX 2, x 120 becomes 50 and a width of 200 becomes 100. The scales are filled in later by
    // fillInput().
    return {(box.i4X - geometry.offX) / geometry.binX,
            (box.i4Y - geometry.offY) / geometry.rawRowsPerRow(), box.i4W / geometry.binX,
            box.i4H / geometry.rawRowsPerRow()};
}

ZV_VECTORISED void blendInto(std::span<float> filtered, ai::Half* samples, float weight)
{
    for (size_t i = 0; i < filtered.size(); ++i) {
        // The weight belongs to the history: with 0.25, a history of 8 and a new sample of 4 give
        // 8 * 0.25 + 0.75 * 4 = 5. The history stays in float, so rounding to half precision does
        // not build up from frame to frame.
        filtered[i] = filtered[i] * weight + (1 - weight) * ai::toFloat(samples[i]);
        samples[i] = ai::toHalf(filtered[i]);
    }
}

} // namespace

int AIAfAssistAlgoBase::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** out,
                                      void** /*reserved*/)
{
    if (n < 1) {
        return zv::kFailure;
    }
    const auto frame = static_cast<int>(in[0]->u4FrameNum);
    // Held to the end of the call, together with the data mutex taken below. Code that needs both
    // must take them in this same order, or the two threads can block each other for good.
    const std::lock_guard model(mutex_model);
    if (mRuntimes.empty()) {
        LOGE(m_baseLog, "#(%d) runtime is not initialized", frame);
        return zv::kFailure;
    }
    const std::lock_guard data(mutex_data);

    // A window that holds no pixel of the field is recorded as it came, for the handling to refuse,
    // and forms no region.
    std::vector<PD_AREA_T> windows(n);
    for (int i = 0; i < n; ++i) {
        PD_AREA_T& given = in[i]->sAfWin;
        PD_AREA_T mapped = m_aiTuning.cvroi.enable ? getCVROISetting(given) : given;
        // The mapped area need not carry the caller's window type, so it is set again before the
        // window is used.
        mapped.i4Type = given.i4Type;
        const bool seen = m_pdGeometry.holdsPixel(mapped);
        windows[i] = seen ? m_pdGeometry.fitted(mapped) : PD_AREA_T{};
        // The record carries only the areas and no buffers. The samples go into the model inputs
        // kept in mResources, where the inference finds them.
        const PD_AREA_T& recorded = seen ? windows[i] : mapped;
        *out[i] = {recorded, nullptr, nullptr, nullptr, nullptr, recorded};
    }

    // The boxes are filled by position but read by region index, so this order must match the
    // regions: full field, detail, face, touch. A region without windows has no box.
    Boxes boxes{m_pdGeometry.fullField(), ai::boundingBox(windows, ai::kDetail),
                ai::boundingBox(windows, ai::kFace), ai::boundingBox(windows, ai::kTouch)};
    if (m_baseLog.level() >= 2) {
        logRegions(m_baseLog, frame, {in, windows.size()}, windows, boxes);
    }
    // Must come before the full-field decision, which reads the state that this call moves on.
    advanceRegionState(frame, boxes[ai::kTouch].has_value(), boxes[ai::kFace].has_value());
    if (!ai::runsFullField(regionState, m_modelConfidence.counters())) {
        boxes[ai::kFull].reset();
    }
    if (m_aiTuning.dump && in[0]->u4FrameNum % kSourceDumpPeriod == 0) {
        dumpSources(*in[0]);
    }

    const bool prepared = prepareRegions(*in[0], boxes);
    // Must follow the preparation, whose update marks tell which buffers this frame uses. It also
    // runs when the preparation failed.
    releaseUnusedSources();
    return prepared ? zv::kSuccess : zv::kFailure;
}

void AIAfAssistAlgoBase::advanceRegionState(int frame, bool touch, bool face)
{
    const ai::Tuning& t = m_aiTuning;
    // Taken once, so the log line shows the same counters that the decision was based on.
    const ai::ConfidenceCounters counters = m_modelConfidence.counters();
    regionState = ai::nextRegionState(regionState, touch, face, counters, t);
    LOGV(m_baseLog,
         "#(%d) state:%d bTouch:%d bFace:%d "
         "(WeakCnt/StrongCnt/WeakThd/WeakCntThd/WeakStrongCntThd): detail:(%d/%d/%.3f/%d/%d) "
         "full:(%d/%d/%.3f/%d/%d)",
         frame, static_cast<int>(regionState), touch, face, counters.detail.weak.get(),
         counters.detail.strong.get(), t.detailWeakThd, t.detailWeakCntThd,
         t.detailWeakStrongCntThd, counters.full.weak.get(), counters.full.strong.get(),
         t.fullWeakThd, t.fullWeakCntThd, t.fullWeakStrongCntThd);
}

void AIAfAssistAlgoBase::dumpSources(PD_EXTRACT_INPUT_T& in)
{
    for (const auto direction : {eDISPARITY_DIRECTION_LR, eDISPARITY_DIRECTION_TB}) {
        uint16_t* first = nullptr;
        uint16_t* second = nullptr;
        // Only the first plane is passed on, but the dump reads on into the second, so both must
        // be there. A direction that the engine does not offer is left out.
        if (getPDRawInTwoPlane(&in, &first, &second, direction) && first && second) {
            ai::dumpSource(static_cast<int>(in.u4FrameNum), direction == eDISPARITY_DIRECTION_TB,
                           first, m_pdGeometry);
        }
    }
}

bool AIAfAssistAlgoBase::prepareRegions(PD_EXTRACT_INPUT_T& in,
                                        std::span<const std::optional<PD_AREA_T>> boxes)
{
    // An input that the inference has not taken by now is out of date.
    for (auto& [width, resource] : mResources) {
        for (AIModelIOBuf& slot : resource.mIOBufs) {
            slot.bUpdated = false;
        }
    }

    bool any = false;
    for (const ai::Region region : ai::kRegions) {
        if (boxes[region]) {
            // The first failing region ends the loop. Those prepared before it keep their update
            // marks, though the extraction as a whole reports failure.
            if (!prepareRegion(in, region, *boxes[region])) {
                return false;
            }
            any = true;
        }
    }
    // False also when no region had a box. The extraction then fails, and the engine's map form
    // leaves the AI's key to the engine below.
    return any;
}

bool AIAfAssistAlgoBase::prepareRegion(PD_EXTRACT_INPUT_T& in, ai::Region region, PD_AREA_T box)
{
    const zv::ProfiledSection profiled(ai::baseProfiler(), "PreprocessingROI",
                                       ai::kStepPrepareRegion);
    const ai::Geometry& g = m_pdGeometry;
    const auto frame = static_cast<int>(in.u4FrameNum);
    // Taken before the box is narrowed, since the choice between padding and resizing depends on
    // the width that the region asked for.
    const int neededWidth = box.i4W / g.binX;
    const unsigned key = g.modelWidthFor(box.i4W);
    AIInferenceResource* resource = ai::resourceFor(mResources, key);
    if (!resource) {
        LOGE_IN(m_baseLog, kOperation,
                "#(%d) preprocessing buffer fail : can not find suiable runtime.", frame);
        return false;
    }

    const AI_RUNTIME_t& rt = *resource->pRuntime;
    const zv::TraceSection trace(ai::TraceName("PreProcessing_%d_%d_%d", region, key, rt.info.iW));
    ImgBuf& input = resource->mIOBufs[region].mSrcBuf;
    // Not tested at once: the grab window is set first, so that the error line below can describe
    // it. The short-circuit there keeps fillInput() away from a missing buffer.
    const bool provided = provideInput(input, rt.info, frame, m_baseLog);

    // The model's width in image pixels, multiplied in 64 bits against overflow. With binX 2, a
    // model width of 384 and factorX 1 it is 768, so a box 800 wide at x 100 is cut to 768 and
    // starts at 116.
    const int modelW = zv::truncate(g.factorX * static_cast<float>(int64_t{g.binX} * rt.info.iW));
    if (box.i4W > modelW) {
        const PD_AREA_T wide = std::exchange(box, narrowed(box, modelW));
        LOGV_AT(1, m_baseLog,
                "#(%d) modify roi (type:%d) x coordinate for model input: start_x:(%4d->%4d) "
                "end_x:(%4d->%4d)",
                frame, region, wide.i4X, box.i4X, wide.i4X + wide.i4W, box.i4X + box.i4W);
    }
    input.userData = grabWindow(box, g);
    if (!provided || !fillInput(in, input, rt.info.eBufType, neededWidth)) {
        LOGE_IN(m_baseLog, kOperation, "#(%d) preprocessing buffer (%d) for runtime (%p) fail, %s",
                frame, input.fd, rt.runtime, describeGrab(box, input, g).c_str());
        input.userData = {};
        return false;
    }

    // There is one history image, and it belongs to the full field. Filtering another region with
    // it would mix different parts of the scene.
    if (region == ai::kFull && rt.info.eBufType == AI_PDAF_BUFFER_HALF) {
        filterInput(input);
    }
    // Comes after the filter, which rewrites the samples, so that the flush covers the last write.
    // The update mark follows, so only a complete input is offered to the inference.
    input.flush(0);
    resource->mIOBufs[region].bUpdated = true;
    LOGV_AT(1, m_baseLog, "#(%d) preprocessing buffer (%d) for runtime (%p), %s", frame, input.fd,
            rt.runtime, describeGrab(box, input, g).c_str());
    if (m_aiTuning.dump) {
        ai::dumpPreparedInput(frame, region, input);
    }
    return true;
}

/// Fits the input's grab window into it, and completes that window with the scales applied.
bool AIAfAssistAlgoBase::fillInput(PD_EXTRACT_INPUT_T& in, ImgBuf& input, AI_PDAF_BUFFER_TYPE type,
                                   int neededWidth)
{
    uint16_t* left = nullptr;
    uint16_t* right = nullptr;
    if (!getPDRawInTwoPlane(&in, &left, &right, eDISPARITY_DIRECTION_LR) || !left || !right) {
        return false;
    }
    ImgBuf::UserData& grab = input.userData;
    const int pitch = m_pdGeometry.pdSrcW;
    // The pitch counts samples, like the pointers. With x 50, y 10 and a pitch of 1000, both
    // planes start 10050 samples further on, so left and right stay aligned.
    left += grab.mGrabX + grab.mGrabY * pitch;
    right += grab.mGrabX + grab.mGrabY * pitch;

    const zv::TraceSection trace("DownScalePow");
    const Fitting fitting = fittingFor(input, neededWidth, m_pdGeometry);
    int offX = 0;
    int offY = 0;
    // One call for all sample types. It reports the offsets and scales it applied through its
    // arguments, which is why they are read only afterwards.
    const auto downscale = [&]<class T>(T* samples, const Fitting& how) {
        return DownscalePow2<T>(grab.mGrabW, grab.mGrabH, pitch, kSource, left, right,
                                static_cast<int>(input.w), static_cast<int>(input.h), how.placement,
                                samples, nullptr, offX, offY, grab.mScaleX, grab.mScaleY,
                                how.border, how.bits, how.truncatedBits);
    };
    // Stays false for a buffer type that none of the branches handles, so such a model's input is
    // reported as failed.
    bool filled = false;
    if (type == AI_PDAF_BUFFER_HALF) {
        filled = downscale(input.as<ai::Half>(), fitting);
    } else if (type == AI_PDAF_BUFFER_FLOAT) {
        filled = downscale(input.as<float>(), fitting);
    } else if (type == AI_PDAF_BUFFER_UINT8) {
        filled = downscale(input.as<uint8_t>(), {fitting.placement, BORDER_PADDING, 10, 0});
    }

    LOGV_AT(2, m_baseLog,
            "#(%d) w:%d h:%d src_w:%d DataPlacement:%d ptrL:%p ptrR:%p dst_w:%zu dst_h:%zu flag:%d "
            "va:%p off_x:%d off_y:%d scale_x:%f scale_y:%f border_type:%d vd_bit:%d "
            "truncated_bit:%d",
            in.u4FrameNum, grab.mGrabW, grab.mGrabH, pitch, kSource, static_cast<void*>(left),
            static_cast<void*>(right), input.w, input.h, fitting.placement, input.va, offX, offY,
            grab.mScaleX, grab.mScaleY, fitting.border, fitting.bits, fitting.truncatedBits);
    // Moves the window by the offsets that the downscaling applied, so that the window kept with
    // the input describes the samples it holds. On failure the caller clears it.
    grab.mGrabX += offX;
    grab.mGrabY += offY;
    return filled;
}

void AIAfAssistAlgoBase::filterInput(ImgBuf& input)
{
    const zv::TraceSection trace("IIRImg");
    const std::span samples(input.as<ai::Half>(), input.w * input.h * input.chPerPixel);
    // A weight of 0 or less turns the filter off and drops the history, so that switching it on
    // again does not blend in an old image.
    if (m_aiTuning.iir.image <= 0) {
        mIIRImage.clear();
    } else if (mIIRImage.size() == samples.size()) {
        blendInto(mIIRImage, samples.data(), m_aiTuning.iir.image);
    } else {
        // On the first frame, or after a change of size, there is nothing to blend with. The
        // history starts as a copy of this image, and the input itself stays unchanged.
        mIIRImage.resize(samples.size());
        std::ranges::transform(samples, mIIRImage.begin(),
                               [](const ai::Half& sample) { return ai::toFloat(sample); });
    }
}

void AIAfAssistAlgoBase::releaseUnusedSources()
{
    for (auto& [width, resource] : mResources) {
        for (AIModelIOBuf& slot : ai::releasableSlots(resource, regionState)) {
            // Frees only buffers that the region state no longer calls for and that this frame did
            // not fill. If the region returns, provideInput() creates the buffer again.
            if (!slot.bUpdated && slot.mSrcBuf.is_valid()) {
                slot.mSrcBuf.release_buf(ai::bufferUser(ai::BufferSite::SourceUnused));
            }
        }
    }
}

} // namespace NS3A
