// The sparse engine's work on a whole frame, before any window is extracted: a short exposure
// waits in the slot for the normal one, and noisy frames are blended with their predecessors.
#include "common/trace.h"
#include "focus/blend.h"
#include "focus/clipping.h"
#include "sparse/af_assist.h"
#include "sparse/axis.h"
#include "sparse/settings.h"

#include <algorithm>

namespace sparse {
namespace {

constexpr focus::BufferLabels kFrameLabels{12514, 12527};

} // namespace

void Staging::release(focus::BufferLabels labels)
{
    slots.release(kLog.tag, labels);
    state.forgetFrames();
    history = {};
    historyIsCurrent = false;
}

void Staging::reset()
{
    release(kFrameLabels);
    state = {};
}

} // namespace sparse

namespace NS3A {

using sparse::Axis;
using sparse::kLog;

int AfAssist::preprocHandle(unsigned int frame, int iso)
{
    const std::lock_guard lock(m_mutex);
    if (!m_planes.letsAdvance(frame)) {
        return 0; // a later frame waits in the filling slot for its own handling
    }
    return m_staging.state.advance(frame, iso, {&m_staging.slots, 1});
}

bool AfAssist::preprocExtract(PD_EXTRACT_INPUT_T* in, int key, bool* skip)
{
    if (!requireConfiguration(__func__)) {
        return false;
    }
    const std::lock_guard lock(m_mutex);
    focus::Slot& slot = m_staging.slots.filling;
    focus::FrameState& state = m_staging.state;
    if (in) {
        m_planes.stage(in->u4FrameNum);
    }

    if (!in || !slot.holds(in->u4FrameNum)) {
        const eAF_ASSIST_EXPOSURE_T exposure = zv::exposureOf(key);
        LOGV(kLog, "frame %d iso %d tempFiltEn %d expo %d=>%d (0x%X)",
             in ? in->u4FrameNum : zv::kNoFrame, state.iso, m_tuning.temporal.TempFiltEn,
             state.lastExposure, exposure, key);

        const int width = Axis::x(m_layout).planeSamples();
        const int height = 2 * Axis::y(m_layout).planeSamples();
        if (!m_staging.slots.ensureBuffers(kLog.tag, sparse::kFrameLabels, width, height)) {
            return false;
        }
        if (!in) {
            slot.mark(zv::kNoFrame);
            return true;
        }
        stageFrame(*in, exposure);
        state.lastExposure = exposure;
    }
    if (skip) {
        *skip = state.lastExposure == eAF_ASSIST_EXPOSURE_SHORT;
    }
    return true;
}

/// Leaves the frame in the filling slot, or the slot unmarked where the caller's buffer will do.
void AfAssist::stageFrame(const PD_EXTRACT_INPUT_T& in, eAF_ASSIST_EXPOSURE_T exposure)
{
    focus::Slot& slot = m_staging.slots.filling;
    focus::FrameState& state = m_staging.state;
    const std::span<uint16_t> staged = slot.samples();
    auto* samples = static_cast<uint16_t*>(in.pPDBuf);

    if (samples && exposure == eAF_ASSIST_EXPOSURE_SHORT) {
        const zv::TraceSection trace("memcpySE");
        std::copy_n(samples, staged.size(), staged.data());
        slot.mark(in.u4FrameNum);
        return;
    }
    const bool merges = samples && exposure == eAF_ASSIST_EXPOSURE_NORMAL &&
                        state.lastExposure == eAF_ASSIST_EXPOSURE_SHORT &&
                        slot.frame != zv::kNoFrame;
    if (merges) {
        const auto level = static_cast<uint16_t>(
            focus::levelAtDepth(m_tuningData.i4SaturateLevel, m_layout.i4RawBits));
        blendingPDRawNESE(exposure, level, m_tuning.NESatRatio, static_cast<int>(slot.buffer->w),
                          static_cast<int>(slot.buffer->h), samples, staged.data(), false);
    }

    const focus::TemporalTuning& temporal = m_tuning.temporal;
    if (!samples || !temporal.TempFiltEn) {
        m_staging.historyIsCurrent = false;
        slot.mark(merges ? in.u4FrameNum : zv::kNoFrame);
    } else if (state.iso < temporal.TempFiltISO[0] && exposure == eAF_ASSIST_EXPOSURE_SINGLE &&
               in.i4PDBufFd >= 0) {
        // The blend would only copy, and a device can read the caller's buffer where it is.
        m_staging.historyIsCurrent = false;
        state.BlendLevel = 0;
        slot.mark(zv::kNoFrame, in.i4PDBufFd, in.pPDBuf);
    } else {
        filterFrame(merges ? staged.data() : samples);
        slot.mark(in.u4FrameNum);
    }
}

void AfAssist::filterFrame(const uint16_t* samples)
{
    const focus::Slot& slot = m_staging.slots.filling;
    auto& [older, previous, current] = m_staging.history;
    current.assign(samples, samples + slot.samples().size());
    const bool restarts = !m_staging.historyIsCurrent || !slot.used;
    if (restarts) {
        older = current;
        previous = current;
    }
    const auto [iso0, iso1, iso2] = m_tuning.temporal.TempFiltISO;
    blendingPDRaw(m_staging.state.iso, iso0, iso1, iso2, static_cast<int>(slot.buffer->w),
                  static_cast<int>(slot.buffer->h), older.data(), previous.data(), current.data(),
                  slot.samples().data());
    if (restarts) {
        // A blend of the frame with itself leaves it as it is, and the lens filter must not mix in
        // the lens positions of earlier frames.
        m_staging.state.BlendLevel = 0;
    }
    std::ranges::rotate(m_staging.history, m_staging.history.begin() + 1);
    m_staging.historyIsCurrent = true;
}

int AfAssist::blendingPDRawNESE(eAF_ASSIST_EXPOSURE_T expo, int satLevel, float satRatioThr, int w,
                                int h, unsigned short* src, unsigned short* dst, bool copyOnly)
{
    const size_t count = zv::area(w, h);
    focus::takeExposure(expo, copyOnly, {src, count}, {dst, count},
                        {.level = satLevel, .threshold = satRatioThr, .judgeKept = false}, kLog);
    return zv::kSuccess;
}

int AfAssist::blendingPDRaw(int iso, int iso0, int iso1, int iso2, int w, int h,
                            unsigned short* histA, unsigned short* histB, unsigned short* src,
                            unsigned short* dst)
{
    m_staging.state.BlendLevel =
        focus::blendFrames(iso, {iso0, iso1, iso2}, {histA, histB, src, zv::area(w, h)}, dst, kLog);
    return zv::kSuccess;
}

} // namespace NS3A
