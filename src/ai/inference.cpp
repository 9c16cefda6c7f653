// Inference: claims the inputs that the extraction made for a task, and runs their networks.

#include "ai/algo_base.h"

#include "common/records.h"
#include "focus/window_check.h"

#include <algorithm>
#include <utility>

namespace NS3A {
namespace {

using ai::BufferSite;
using ai::bufferUser;
using ai::kHandling;

constexpr int kBadBuffer = 6;
constexpr int kOutputChannels = 3; ///< up to the uncertainty
constexpr int kStepsPerWidth = 100;

/// Tells the lens to stay, with no confidence. The frame numbers are left as they are.
void fillUnmeasured(std::span<AF_ASSIST_INPUT_T*> in, AF_ASSIST_OUTPUT_T** out,
                    eAF_ASSIST_TYPE_T producer)
{
    for (size_t i = 0; i < in.size(); ++i) {
        const uint32_t frame = out[i]->u4FrameNum;
        *out[i] = zv::neutralOutput(*in[i], producer);
        out[i]->u4FrameNum = frame;
    }
}

/// The windows that no model can measure, each with one error line: those that hold no pixel of
/// the field, and those seen with the lens where it cannot be.
std::vector<bool> refuseWindows(std::span<AF_ASSIST_INPUT_T*> in, const ai::Geometry& geometry,
                                int frame, const zv::Log& log)
{
    std::vector<bool> refused(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const PD_AREA_T& w = in[i]->sExtract.sPDWin;
        if (!geometry.holdsPixel(w)) {
            const PD_AREA_T field = geometry.fullField();
            LOGE_IN(log, kHandling,
                    "#(%d) roi:%2zu (x,y,w,h):(%d,%d,%d,%d) holds no pixel of the pd area "
                    "(%d,%d,%d,%d)",
                    frame, i, w.i4X, w.i4Y, w.i4W, w.i4H, field.i4X, field.i4Y, field.i4W,
                    field.i4H);
            refused[i] = true;
        } else {
            refused[i] = !focus::acceptsLens(in[i]->i4CurLensPos, log);
        }
    }
    return refused;
}

/// No result, and a target that the lens can take.
void fillRefused(std::span<AF_ASSIST_INPUT_T*> in, const std::vector<bool>& refused,
                 AF_ASSIST_OUTPUT_T** out)
{
    for (size_t i = 0; i < in.size(); ++i) {
        if (refused[i]) {
            *out[i] = zv::neutralOutput(*in[i], eAF_ASSIST_TYPE_NONE);
            out[i]->i4FocusDac = std::clamp(in[i]->i4CurLensPos, 0, zv::kMaxDac);
        }
    }
}

/// The slots share one runtime, so at most one is bound to it; after a failure, none for certain.
void markBound(AIInferenceResource& resource, const AIModelIOBuf* bound, bool AIModelIOBuf::* flag)
{
    for (AIModelIOBuf& slot : resource.mIOBufs) {
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): `bound` is only compared
        slot.*flag = &slot == bound;
    }
}

/// Sets the runtime up for one slot. Returns the runtime's error code.
int bind(AIInferenceResource& resource, int index, const zv::Log& log)
{
    AI_RUNTIME_t& rt = *resource.pRuntime;
    AIModelIOBuf& slot = resource.mIOBufs[index];
    const int key = rt.info.iW;
    const auto call = [&](const char* name, ai::Step step, const char* traceName, auto function) {
        const ai::Section section(name, key * kStepsPerWidth + step, traceName);
        const int error = function();
        if (error != 0) {
            LOGE_IN(log, kHandling, "%s fail. error:0x%X, runtime:%p", name, error, rt.runtime);
        }
        return error;
    };

    int error = call("rt_api_setQoS", ai::kStepSetQoS,
                     ai::TraceName("rt_api_setQoS_%d_%d_%d_%d_%d", index, key, ai::kQoS.boost,
                                   ai::kQoS.deadline, ai::kQoS.abortTime),
                     [&] { return QuorinRuntime_setQoSOption(rt.runtime, &ai::kQoS); });
    if (error == 0 && !slot.bInBound) {
        rt.inBuf = slot.mInBuf.va;
        rt.inFd = slot.mInBuf.fd;
        error = call("rt_api_setIn", ai::kStepSetInput,
                     ai::TraceName("rt_api_setIn_%d_%d", index, key), [&] {
                         return QuorinRuntime_setSingleInput(rt.runtime, rt.inBuf, slot.mInBuf.size,
                                                             rt.inFd);
                     });
        markBound(resource, error == 0 ? &slot : nullptr, &AIModelIOBuf::bInBound);
    }
    if (error == 0 && !slot.bOutBound) {
        rt.outBuf = slot.mOutBuf.va;
        rt.outFd = slot.mOutBuf.fd;
        error = call("rt_api_setOut", ai::kStepSetOutput,
                     ai::TraceName("rt_api_setOut_%d_%d", key, index), [&] {
                         return QuorinRuntime_setSingleOutput(rt.runtime, rt.outBuf,
                                                              slot.mOutBuf.size, rt.outFd);
                     });
        markBound(resource, error == 0 ? &slot : nullptr, &AIModelIOBuf::bOutBound);
    }
    return error;
}

/// Returns 0 when the slot's output map is there for the CPU to read.
int infer(AIInferenceResource& resource, int index, int frame, const zv::Log& log)
{
    AIModelIOBuf& slot = resource.mIOBufs[index];
    if (!slot.mInBuf.is_valid() || !slot.mOutBuf.is_valid()) {
        LOGE_IN(log, kHandling, "#(%d) io buffer is not valid for inference", frame);
        return kBadBuffer;
    }
    if (const int error = bind(resource, index, log)) {
        return error;
    }

    const AI_RUNTIME_t& rt = *resource.pRuntime;
    const int key = rt.info.iW;
    const ai::Section section("rt_api_inference", key * kStepsPerWidth + ai::kStepInference,
                              ai::TraceName("rt_api_inference_%d_%d", index, key));
    if (const int error = QuorinRuntime_inference(rt.runtime)) {
        LOGE_IN(log, kHandling, "#(%d) %d_%p_%04d_%04d QuorinRuntime_inference fail", frame, key,
                rt.runtime, rt.inFd, rt.outFd);
        return error;
    }
    if (!slot.mOutBuf.invalid(0)) {
        LOGE_IN(log, kHandling, "#(%d) %d_%p_%04d_%04d out_buf.invalid fail", frame, key,
                rt.runtime, rt.inFd, rt.outFd);
        return kBadBuffer;
    }
    return 0;
}

std::string listIdleSlots(const ai::Resources& resources)
{
    std::string text = "no new extracted data for: ";
    for (const auto& [width, resource] : resources) {
        text += zv::format("%d(", width);
        for (int index = 0; index < ai::kSlotCount; ++index) {
            text += resource.mIOBufs[index].bUpdated ? "" : zv::format("%d,", index);
        }
        text += ") ";
    }
    return text;
}

/// Times the span from the end of one frame to the end of the next, and lists the table.
void profileFrameEnd(const zv::Log& log)
{
    zv::TimeProfiler* profiler = ai::baseProfiler();
    profiler->timeProfEnd("frames", ai::kStepFrames);
    profiler->timeProfBegin("frames", ai::kStepFrames);
    if (log.level() >= 2) {
        profiler->timeProfPrint(false);
    }
}

} // namespace

int AIAfAssistAlgoBase::handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out)
{
    const int result = inferInputs(n, in, out);
    const std::lock_guard data(mutex_data);
    m_claim = {}; // also where the call ended before its hand-over
    return result;
}

void AIAfAssistAlgoBase::claimInputs(int frame)
{
    const std::lock_guard data(mutex_data);
    claimSlots(frame);
}

/// Call with mutex_data held.
void AIAfAssistAlgoBase::claimSlots(int frame)
{
    m_claim.idleSlots = m_baseLog.level() >= 1 ? listIdleSlots(mResources) : "";
    bool claimed = false;
    for (auto& [width, resource] : mResources) {
        for (int index = 0; index < ai::kSlotCount; ++index) {
            AIModelIOBuf& slot = resource.mIOBufs[index];
            slot.bReady = false;
            if (!slot.bUpdated) {
                continue;
            }
            if (slot.mSrcBuf.is_valid()) {
                slot.bUpdated = false;
                slot.swap_in_and_src();
                slot.bReady = claimed = true;
            } else {
                slot.release_hw_out_buf(bufferUser(BufferSite::OutputWithoutSource));
                LOGE_IN(m_baseLog, kHandling,
                        "#(%d) abnormal : src buffer (%d/%d) is not valid but flag is updated",
                        frame, width, index);
            }
        }
    }
    m_claim.isPending = true;
    m_claim.state = claimed ? std::optional(regionState) : std::nullopt;
}

int AIAfAssistAlgoBase::inferInputs(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out)
{
    if (n < 1) {
        return zv::kFailure;
    }
    const std::span inputs(in, n);
    const auto frame = static_cast<int>(in[0]->u4FrameNum);
    const std::lock_guard inference(mutex_inference);
    {
        const zv::ProfiledSection profiled(ai::baseProfiler(), "handleAllAFS(AI)", ai::kStepHandle);
        if (mResources.empty()) {
            LOGE_IN(m_baseLog, kHandling, "#(%d) abnormal : the model is not created.", frame);
            return zv::kFailure;
        }

        const std::vector<bool> refused = refuseWindows(inputs, m_pdGeometry, frame, m_baseLog);
        const std::optional<ai::RegionState> state = handOver(frame);
        if (!state) {
            LOGD(m_baseLog, "#(%d) no new extracted data for inference", frame);
            fillUnmeasured(inputs, out, eAF_ASSIST_TYPE_AI);
            fillRefused(inputs, refused, out);
            return zv::kSuccess;
        }

        if (!inferAll(frame) || !postProcess(inputs, refused, out, *state)) {
            fillUnmeasured(inputs, out, eAF_ASSIST_TYPE_NONE);
            fillRefused(inputs, refused, out);
            const std::lock_guard model(mutex_model);
            releaseModel();
            return zv::kFailure;
        }
        fillRefused(inputs, refused, out);
        releaseUnusedBuffers(frame, *state);
    }
    profileFrameEnd(m_baseLog);
    return zv::kSuccess;
}

/// Returns the region state under which the claimed inputs were made; nothing when none was claimed
/// or none can be inferred.
std::optional<ai::RegionState> AIAfAssistAlgoBase::handOver(int frame)
{
    const ai::Section section("get_inference_resource", ai::kStepHandOver);
    std::optional<ai::RegionState> state;
    std::string idle;
    {
        const std::lock_guard data(mutex_data);
        if (!m_claim.isPending) {
            claimSlots(frame); // called on the caller's thread, with no task pending
        }
        Claim claim = std::exchange(m_claim, {});
        state = claim.state;
        idle = std::move(claim.idleSlots);
    }

    // The claimed slots are the task's alone: the extraction fills only the source buffers.
    int ready = 0;
    for (auto& [width, resource] : mResources) {
        for (AIModelIOBuf& slot : resource.mIOBufs) {
            if (slot.bReady) {
                slot.bReady = takeOver(frame, *resource.pRuntime, slot);
                ready += slot.bReady;
            }
        }
    }
    LOGV_AT(1, m_baseLog, "#(%d) nTask:%d, %s", frame, ready, idle.c_str());
    return ready > 0 ? state : std::nullopt;
}

/// Creates the runtime of a model on its first inference, without holding up the extraction, which
/// reads the runtime under mutex_data.
void AIAfAssistAlgoBase::createRuntime(AI_RUNTIME_t& rt)
{
    AI_RUNTIME_t created = rt;
    initQuorinRuntime(created, true, m_modelQuality, suppressIO);
    const std::lock_guard data(mutex_data);
    rt = created;
}

/// True when the slot's claimed input has a runtime, and both buffers are as that expects them.
bool AIAfAssistAlgoBase::takeOver(int frame, AI_RUNTIME_t& rt, AIModelIOBuf& slot)
{
    if (!rt.runtime) {
        createRuntime(rt);
    }

    const AI_MODEL_INFO_t& info = rt.info;
    const size_t sampleBytes = info.nByte;
    const size_t inBytes = suppressIO ? rt.iPadSz : rt.iSz;
    const size_t outBytes = suppressIO ? rt.oPadSz : rt.oSz;
    const bool runnable = rt.runtime && info.oC >= kOutputChannels;
    if (runnable && !slot.mOutBuf.is_valid() &&
        slot.create_hw_out_buf(bufferUser(BufferSite::OutputCreated), info.oW, info.oH, info.oC,
                               sampleBytes, true) != outBytes) {
        slot.release_hw_out_buf(bufferUser(BufferSite::OutputOfWrongSize));
    }

    const ImgBuf& in = slot.mInBuf;
    ImgBuf& out = slot.mOutBuf;
    if (!runnable || in.size != inBytes || out.size != outBytes) {
        LOGE_IN(m_baseLog, kHandling,
                "#(%d) i/o buffer is not expected. In:%zu:%zu/(W:%zu)*(H:%zu)*(C:%zu)*(Byte:%zu) "
                "Out%zu/allocated:%zu/(W:%zu)*(H:%zu)*(C:%zu)*(Byte:%zu)",
                frame, inBytes, in.size, in.w, in.h, in.chPerPixel, sampleBytes, outBytes, out.size,
                out.w, out.h, out.chPerPixel, sampleBytes);
        slot.release_hw_in_buf(bufferUser(BufferSite::InputMismatched));
        slot.release_hw_out_buf(bufferUser(BufferSite::OutputMismatched));
        return false;
    }

    const ImgBuf::UserData& grab = out.userData = in.userData;
    LOGV_AT(1, m_baseLog,
            "#(%d) I/O imgbuf info : [In:%d](W:%zu)*(H:%zu)*(C:%zu)*(%zu)=%zu BYTE, "
            "[Out:%d](W:%zu)*(H:%zu)*(C:%zu)*(%zu)=%zu BYTE, "
            "grab win info:(x:%d, y:%d, w:%d, h:%d, scale_x:%f, scale_y:%f)",
            frame, in.fd, in.w, in.h, in.chPerPixel, sampleBytes, in.size, out.fd, out.w, out.h,
            out.chPerPixel, sampleBytes, out.size, grab.mGrabX, grab.mGrabY, grab.mGrabW,
            grab.mGrabH, grab.mScaleX, grab.mScaleY);
    return true;
}

/// A failure costs the rest of its model's slots. The frame is lost only if the last model fails.
bool AIAfAssistAlgoBase::inferAll(int frame)
{
    int status = 0;
    for (auto& [width, resource] : mResources) {
        bool failed = false;
        for (int index = 0; index < ai::kSlotCount; ++index) {
            bool& ready = resource.mIOBufs[index].bReady;
            if (ready && !failed) {
                status = infer(resource, index, frame, m_baseLog);
                failed = status != 0;
            }
            ready = ready && !failed;
        }
    }
    if (status != 0) {
        LOGE_IN(m_baseLog, kHandling, "#(%d) calculation is error:%d", frame, status);
    }
    return status == 0;
}

void AIAfAssistAlgoBase::releaseUnusedBuffers(int frame, ai::RegionState state)
{
    for (auto& [width, resource] : mResources) {
        for (AIModelIOBuf& slot : ai::releasableSlots(resource, state)) {
            if (std::exchange(slot.bReady, false)) {
                continue;
            }
            if (slot.mInBuf.is_valid()) {
                slot.release_hw_in_buf(bufferUser(BufferSite::InputUnused));
                LOGD(m_baseLog, "#(%d) input buffer is no longer used. release it.", frame);
            }
            if (slot.mOutBuf.is_valid()) {
                LOGD(m_baseLog, "#(%d) output buffer is no longer used. release it.", frame);
                slot.release_hw_out_buf(bufferUser(BufferSite::OutputUnused));
            }
        }
    }
}

} // namespace NS3A
