// The dual engine's work on a whole frame, before any window is extracted: each direction's
// channel becomes two 16-bit planes in a slot, and a second exposure rescues a saturated first.
#include "common/files.h"
#include "common/trace.h"
#include "dual/dual_af_assist.h"
#include "dual/settings.h"
#include "focus/blend.h"
#include "focus/clipping.h"
#include "focus/phase_planes.h"
#include "focus/raw10.h"

#include <algorithm>

namespace dual {
namespace {

// ensureSlots and Staging::release must name a direction's buffers by the same pair, which is why
// the labels are shared here.
constexpr focus::BufferLabels kFrameLabels[kMaxDirections]{{11215, 11228}, {11245, 11258}};

} // namespace

// The engine calls this with its mutex held. The frames are forgotten together with the buffers,
// so the state does not refer to samples that are gone.
void Staging::release()
{
    for (int direction = 0; direction < kMaxDirections; ++direction) {
        slots[direction].release(kLog.tag, kFrameLabels[direction]);
    }
    state.forgetFrames();
    // Assigning a fresh vector gives the memory back, where clear() would keep the capacity.
    secondExposure = std::vector<uint16_t>();
}

// Release forgets just the frames; this also puts the rest of the state back to its defaults.
void Staging::reset()
{
    release();
    state = {};
}

} // namespace dual

namespace NS3A {
namespace {

using dual::kLog;
using Samples = zv::Plane<uint16_t>;

// Channels with separate planes are judged at this depth instead of the format's own, so the
// saturation level is scaled to 16 bits.
constexpr int kSeparatePlaneBits = 16;

std::string describeFormat(const dual::Channels& channels, int direction)
{
    const DUAL_PD_FORMAT_T& format = channels.format(direction);
    return zv::format("i %d vc %d dt %d exp %d w %d h %d s %d bx %d by %d",
                      channels.dirFmtIdx[direction][0], format.vc_idx, format.data_type,
                      format.exp_lvl, format.width, format.height, format.stride,
                      format.binning_factor_x, format.binning_factor_y);
}

/// Clears what lies between the rows of `plane`.
void clearPadding(Samples plane)
{
    // The width test is part of the loop condition, so a plane without padding costs nothing. With
    // a width of 1000 and a stride of 1024, the last 24 samples of each row become zero.
    for (int y = 0; y < plane.height && plane.width < plane.stride; ++y) {
        std::fill(plane[y] + plane.width, plane[y] + plane.stride, 0);
    }
}

void dumpUnpacked(Samples even, Samples odd)
{
    // Both files of one call share a step number, so the two sides can be paired up afterwards.
    // The even plane is written as R and the odd one as L, padding included.
    const int step = dual::gDualPdDumpStep++;
    for (const auto& [side, plane] : {std::pair{'R', even}, std::pair{'L', odd}}) {
        zv::writeDump(zv::format("/data/vendor/pdo/step%04d_im%c_%d_%d.raw", step, side,
                                 plane.stride, plane.height),
                      plane.data, zv::area(plane.stride, plane.height) * sizeof(uint16_t));
    }
    LOGD(kLog, "[extractPDPixel] dump data");
}

// `widthInBytes` appears in the log only; how many samples are unpacked follows from the two
// planes.
void unpackChannel(const void* source, int stride, int widthInBytes, Samples even, Samples odd)
{
    LOGV(kLog, "[unpackRAW10] %p s %d w %d h %d %p %p s %d\n", source, stride, widthInBytes,
         even.height, static_cast<void*>(even.data), static_cast<void*>(odd.data), even.stride);
    focus::unpackRaw10(static_cast<const uint8_t*>(source), stride, even, odd);
    if (dual::gDualPdCaliDumpEnable != 0) {
        dumpUnpacked(even, odd);
    }
}

} // namespace

int DualAfAssist::preprocHandle(unsigned int frame, int iso)
{
    // preprocExtract fills the slots under the same mutex, so they cannot change while the state
    // advances over them.
    const std::lock_guard lock(m_mutex);
    if (!m_planes.letsAdvance(frame)) {
        return 0; // a later frame waits in the filling slots for its own handling
    }
    return m_staging.state.advance(frame, iso, m_staging.slots);
}

// Without an input, this only makes sure that the buffers exist. True does not promise a staged
// frame: missing channel buffers are logged, and the slots then stay marked as empty.
bool DualAfAssist::preprocExtract(PD_EXTRACT_INPUT_T* in, int /*key*/, bool* skip)
{
    if (skip) {
        *skip = false; // no exposure comes as a frame of its own
    }
    if (!requireConfiguration(__func__)) {
        return false;
    }
    const std::lock_guard lock(m_mutex);
    if (in) {
        m_planes.stage(in->u4FrameNum);
    }
    // A repeated call for a frame already staged ends here, so its samples are not unpacked and
    // merged a second time. The first direction's slot answers for the frame.
    if (in && m_staging.slots[0].filling.holds(in->u4FrameNum)) {
        return true;
    }
    const zv::TraceSection trace("DualAfAssist::preprocExtract");
    LOGD_IF(in && kLog.on(), kLog, "[preprocExtract] frame %d iso %d %s", in->u4FrameNum,
            m_staging.state.iso, describeFormat(m_channels, 0).c_str());
    // The marks go before anything is allocated or written. If a later step fails, a slot with
    // replaced or half-written samples is not mistaken for the frame it held before.
    for (focus::SlotPair& pair : m_staging.slots) {
        pair.filling.mark(zv::kNoFrame);
    }
    if (!ensureSlots()) {
        return false;
    }
    if (!in) {
        return true;
    }

    if (auto* quad = zv::listEntries<QUAD_PD_INPUT_T>(in->pQuadInput)) {
        stageFrame(in->u4FrameNum, quad);
    } else {
        LOGE(kLog, "[preprocExtract] frame %d has no channel buffers", in->u4FrameNum);
    }
    if (dual::gDualPdDumpEnable != 0) {
        dumpSlots(in->u4FrameNum);
    }
    return true;
}

bool DualAfAssist::ensureSlots()
{
    for (int direction = 0; direction < m_channels.DirNum; ++direction) {
        const DUAL_PD_FORMAT_T& format = m_channels.format(direction);
        // The first direction's rows keep room for their padding.
        const int bytes = direction == 0 ? std::max(format.stride, format.width) : format.width;
        // The row length in bytes is turned into pairs, because each of the two planes takes one
        // half of every pair.
        const int width = focus::raw10Pairs(bytes);
        // Both planes lie in one buffer, one below the other, so 1500 rows need a height of 3000.
        // The doubling is done in 64 bits and then brought back into int range.
        const int height = zv::saturate(int64_t{2} * format.height);
        focus::SlotPair& pair = m_staging.slots[direction];
        if (!pair.ensureBuffers(kLog.tag, dual::kFrameLabels[direction], width, height)) {
            return false;
        }
    }
    return true;
}

/// Fills and marks the slot of every direction whose channel has arrived.
void DualAfAssist::stageFrame(uint32_t frame, QUAD_PD_INPUT_T* quad)
{
    auto& slots = m_staging.slots;
    const int bits =
        m_channels.separatePlanes() ? kSeparatePlaneBits : m_channels.pdFormats[0].bits;
    const auto satLevel =
        static_cast<uint16_t>(focus::levelAtDepth(m_tuningData.i4SaturateLevel, bits));
    // The offloaded road is asked first. When it declines, the loops below read the channels and
    // merge the exposures themselves; when it accepts, the slots are just marked.
    const bool offloaded =
        unpackRAW10_HW(eAF_ASSIST_EXPOSURE_NORMAL, satLevel, m_tuning.NESatRatio, quad,
                       slots[0].filling.buffer, slots[1].filling.buffer, static_cast<int>(frame));

    for (int direction = 0; direction < m_channels.DirNum; ++direction) {
        const int index = m_channels.dirFmtIdx[direction][0];
        const QUAD_PD_INPUT_T& channel = quad[index];
        if (!offloaded && direction == 0) {
            LOGV(kLog, "[preprocExtract] d0 %d %p \n", index, channel.pVa);
        } else if (!offloaded) {
            LOGV(kLog, "[preprocExtract] dir1 %s", describeFormat(m_channels, direction).c_str());
            LOGV(kLog, "[preprocExtract] dir1 %d %p \n", index, channel.pVa);
        }
        focus::Slot& slot = slots[direction].filling;
        // The mark is the sign that the samples are complete, so it is set only after the slot has
        // been filled. A channel that fails leaves its own slot empty, and the other direction
        // still goes ahead.
        if (offloaded || readChannel(quad, direction, 0, slot.samples().data())) {
            slot.mark(frame, channel.i4Fd, channel.pVa);
        }
    }
    if (offloaded) {
        return;
    }
    LOGV(kLog, "[preprocExtract] nQPDExp %d", m_channels.nQPDExp);
    for (int direction = 0; direction < m_channels.DirNum; ++direction) {
        // Without a first exposure in the slot there is nothing to merge into. This loop relies on
        // the marks set by the one above.
        if (m_channels.nQPDExp > 1 && slots[direction].filling.holds(frame)) {
            mergeSecondExposure(quad, direction, satLevel);
        }
    }
}

/// Fills `planes`, laid out as the direction's slot. False when the channel cannot fill them.
bool DualAfAssist::readChannel(const QUAD_PD_INPUT_T* quad, int direction, int exposure,
                               uint16_t* planes)
{
    const int index = m_channels.dirFmtIdx[direction][exposure];
    const DUAL_PD_FORMAT_T& format = m_channels.pdFormats[index];
    const auto* rows = static_cast<const uint8_t*>(quad[index].pVa);
    const int stride = quad[index].i4Stride;
    const bool separate = dual::hasSeparatePlanes(m_channels.dirDataType[direction][0]);
    const char* source = separate ? "PDP" : "TOLRX";
    if (!rows) {
        LOGE_IN(kLog, "preprocExtract", "[%s] d%d-%d %d va is nullptr %p", source, direction,
                exposure, index, quad[index].pVa);
        return false;
    }

    // Pitch and height come from the slot's buffer even when `planes` points to the second
    // exposure. Both exposures thus share one layout and can be blended sample by sample. The
    // buffer must already exist, which ensureSlots sees to.
    const ImgBuf& buffer = *m_staging.slots[direction].filling.buffer;
    const auto pitch = static_cast<int>(buffer.w);
    const auto height = static_cast<int>(buffer.h / 2);
    // This is the width the direction's plane must have, limited to what a row of the slot can
    // hold.
    const int needed = std::min(directionPlane(direction).i4W, pitch);
    const int offered = dual::samplesPerRow(m_channels.dirDataType[direction][0], stride);
    // A source row that is too short, or too few rows, would be read past its end. If 400 samples
    // are needed and the stride offers 380, the channel is refused.
    if (offered < needed || format.height < height) {
        LOGE_IN(kLog, "preprocExtract", "[%s] d%d-%d %d stride %d, height %d is too small", source,
                direction, exposure, index, stride, format.height);
        return false;
    }

    // The format's width is raised to what is needed and cut to what both source and slot can
    // hold: 420 pairs with 400 needed, 450 offered and a pitch of 410 give 410. std::clamp
    // requires ordered bounds, and the check above together with the limit on `needed` guarantees
    // them.
    const int width = std::clamp(focus::raw10Pairs(format.width), needed, std::min(offered, pitch));
    // The first direction turns round with a mirrored orientation, the second with a flipped one.
    const bool reversed = direction == 0 ? zv::mirrors(m_orientation) : zv::flips(m_orientation);
    const Samples both{planes, width, 2 * height, pitch};
    const auto phases = focus::phasePlanes(both, width, height, reversed);
    // The buffers are reused, and the rows are filled only up to `width`, so old samples would
    // survive in the padding. The blend runs over the full pitch and would take them in.
    clearPadding(both);
    if (separate) {
        focus::copySeparatePlanes(rows, stride, phases);
    } else {
        unpackChannel(rows, stride, format.width, phases.first, phases.second);
    }
    return true;
}

void DualAfAssist::mergeSecondExposure(const QUAD_PD_INPUT_T* quad, int direction, int satLevel)
{
    const focus::Slot& slot = m_staging.slots[direction].filling;
    std::vector<uint16_t>& second = m_staging.secondExposure;
    // One scratch buffer serves both directions. It grows to the larger need and does not shrink,
    // so later frames of the same size allocate nothing.
    second.resize(std::max(second.size(), slot.samples().size()));
    // If the second exposure cannot be read, the slot keeps the first one unblended, and its mark
    // remains valid.
    if (!readChannel(quad, direction, 1, second.data())) {
        return;
    }
    LOGV(kLog, "[preprocExtract] satLevel %d l %d b %d", satLevel, m_tuningData.i4SaturateLevel,
         m_channels.pdFormats[0].bits);
    // The blend works in place: the second exposure is the source, and the slot is both the first
    // exposure and the result. The height covers both planes, so one call handles the two halves.
    blendingPDRawNESE(eAF_ASSIST_EXPOSURE_NORMAL, satLevel, m_tuning.NESatRatio,
                      static_cast<int>(slot.buffer->w), static_cast<int>(slot.buffer->h),
                      second.data(), slot.samples().data(), false, 1);
}

void DualAfAssist::dumpSlots(uint32_t frame)
{
    constexpr const char* kNames[dual::kMaxDirections] = {"dir0_unit16", "dir1_uint16"};
    // The count rises once per call, so the files of both directions carry the same number.
    const int count = ++m_staging.dumpCount;
    for (int direction = 0; direction < dual::kMaxDirections; ++direction) {
        const focus::Slot& slot = m_staging.slots[direction].filling;
        // A direction that failed or is not in use does not hold the frame and is passed over,
        // which also avoids touching a buffer that may not exist.
        if (!slot.holds(frame)) {
            continue;
        }
        const auto w = static_cast<int>(slot.buffer->w);
        const auto h = static_cast<int>(slot.buffer->h);
        const std::string path =
            zv::format("/data/vendor/pdo/%6d_pdimg_%s_w%d_h%d.raw", count, kNames[direction], w, h);
        LOGD(kLog, "DUMP %s", path.c_str());
        writeRawDump(path.c_str(), slot.buffer->va, w, h);
    }
}

void DualAfAssist::writeRawDump(const char* path, const void* data, int w, int h)
{
    // The size counts 16-bit samples, and `h` already includes both planes when dumpSlots calls
    // this.
    zv::writeDump(path, data, zv::area(w, h) * sizeof(uint16_t));
}

// This declines every frame, which sends stageFrame down the software road. Answering true would
// mean that both buffers are complete, second exposure included, because stageFrame then returns
// before merging.
bool DualAfAssist::unpackRAW10_HW(eAF_ASSIST_EXPOSURE_T /*expo*/, int /*satLevel*/,
                                  float /*satRatioThr*/, QUAD_PD_INPUT_T* /*quad*/,
                                  std::shared_ptr<ImgBuf> /*dir0Buf*/,
                                  std::shared_ptr<ImgBuf> /*dir1Buf*/, int /*frame*/)
{
    return false;
}

// `width` is the source row in bytes, while `w` is the width of each output plane in samples and
// its pitch as well, since no other stride is given.
void DualAfAssist::unpackRAW10(void* src, int stride, int width, int height, unsigned short* even,
                               unsigned short* odd, int w)
{
    unpackChannel(src, stride, width, {even, w, height}, {odd, w, height});
}

int DualAfAssist::blendingPDRawNESE(eAF_ASSIST_EXPOSURE_T expo, int satLevel, float satRatioThr,
                                    int w, int h, unsigned short* src, unsigned short* dst,
                                    bool copyOnly, int countOnDst)
{
    // The planes are treated as one run of w * h samples, so source and destination must have the
    // same pitch. `countOnDst` is used as a flag, and any value other than zero makes the kept
    // samples the ones judged.
    const size_t count = zv::area(w, h);
    focus::takeExposure(expo, copyOnly, {src, count}, {dst, count},
                        {.level = satLevel, .threshold = satRatioThr, .judgeKept = countOnDst != 0},
                        kLog);
    return zv::kSuccess;
}

int DualAfAssist::blendingPDRaw(int iso, int iso0, int iso1, int iso2, int w, int h,
                                unsigned short* histA, unsigned short* histB, unsigned short* src,
                                unsigned short* dst)
{
    // The level that blendFrames reports is kept in the staging state. The three buffers are each
    // read as one run of w * h samples and are passed in the order of their ISO values.
    m_staging.state.BlendLevel =
        focus::blendFrames(iso, {iso0, iso1, iso2}, {histA, histB, src, zv::area(w, h)}, dst, kLog);
    return zv::kSuccess;
}

} // namespace NS3A
