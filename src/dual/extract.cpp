// Copies a block's PD samples out of a frame into planes of their own. The planes hold every
// configured direction, one after the other, or the extraction fails.
#include "common/trace.h"
#include "dual/dual_af_assist.h"
#include "dual/host_buffer.h"
#include "dual/settings.h"
#include "focus/batch.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace NS3A {
namespace {

using dual::kLog;
using Source = zv::Plane<const uint16_t>;

enum ProfiledStep { kWindowStep, kSlotStep, kHostStep };

/// The left plane of a slot; the right one follows it.
Source leftPlaneOf(const ImgBuf& buffer)
{
    return {buffer.as<uint16_t>(), static_cast<int>(buffer.w), static_cast<int>(buffer.h / 2)};
}

/// Copies the rows of `block` that the planes have.
void copyBlock(Source leftPlane, const PD_AREA_T& block, uint16_t* left, uint16_t* right)
{
    const auto [x, y, w, h, type] = block;
    const int rows = std::min(h, leftPlane.height - y);
    zv::copyPlane<uint16_t>(leftPlane.crop(x, y, w, rows), {left, w, rows});
    zv::copyPlane<uint16_t>(leftPlane.crop(x, leftPlane.height + y, w, rows), {right, w, rows});
}

/// The block that a caller chose: four words, without a type.
PD_AREA_T areaAt(const void* pdWin)
{
    PD_AREA_T area{};
    std::memcpy(&area, pdWin, offsetof(PD_AREA_T, i4Type));
    return area;
}

struct PlanePair {
    explicit PlanePair(size_t count)
        : samples(count), left(zv::uninitialisedArray<uint16_t>(count)),
          right(zv::uninitialisedArray<uint16_t>(count))
    {}

    /// The planes of `block`, in every direction.
    void handTo(PD_EXTRACT_DATA_T& data, const PD_AREA_T& block, focus::PlaneLedger& ledger)
    {
        data.pu2PDL = left.release();
        data.pu2PDR = right.release();
        ledger.handOut({data.pu2PDL, data.pu2PDR}, samples * sizeof(uint16_t), block);
    }

    size_t samples;
    zv::Array<uint16_t> left;
    zv::Array<uint16_t> right;
};

} // namespace

int DualAfAssist::extractAFS(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin)
{
    const zv::TraceSection trace("Dual_extractPD", dual::tracesWindows());
    if (!focus::admitsFrame(kLog, __func__, m_released, std::array{&in}) ||
        !requireConfiguration(__func__)) {
        return zv::kFailure;
    }
    const zv::ProfiledSection section(dual::profiler(), "extractPD", kWindowStep);
    PD_AREA_T window{};
    PD_AREA_T block{};
    if (pdWin) {
        window = block = areaAt(pdWin);
        if (!zv::liesInside(block, m_geometry.pdWidth, m_geometry.pdHeight)) {
            LOGE(kLog, "[extractAFS] PD Win x:%d, y:%d, w:%d, h:%d is wrong", block.i4X, block.i4Y,
                 block.i4W, block.i4H);
            return zv::kFailure;
        }
        if (!focus::holdsSamples(block, pdSamplesOf(block), __func__, kLog)) {
            return zv::kFailure;
        }
    } else if (!chooseBlock(in.sAfWin, window, block, __func__)) {
        return zv::kFailure;
    }

    const focus::Slot& slot = m_staging.slots[0].filling;
    LOGD(kLog, "[extractAFS] %p magic %d %d \n", slot.buffer ? slot.buffer->va : nullptr,
         slot.frame, in.u4FrameNum);
    if (slot.holds(in.u4FrameNum)) {
        if (!extractFromSlots(in.u4FrameNum, block, data)) {
            return zv::kFailure;
        }
    } else if (!in.pPDBuf) {
        data.pu2PDL = data.pu2PDR = nullptr; // handleAFS reports it
    } else if (!extractFromHost(in.pPDBuf, block, data)) {
        return zv::kFailure;
    }
    data.sPDWin = window;
    data.sPDBlk = block;
    return zv::kSuccess;
}

bool DualAfAssist::extractFromSlots(uint32_t frame, const PD_AREA_T& block, PD_EXTRACT_DATA_T& data)
{
    const zv::ProfiledSection section(dual::profiler(), "extractPDPixel(PD)", kSlotStep);
    size_t samples = 0;
    for (int direction = 0; direction < m_channels.DirNum; ++direction) {
        const focus::Slot& slot = m_staging.slots[direction].latest();
        if (!slot.holds(frame)) {
            LOGE_IN(kLog, "extractAFS", "[extractAFS] DirNum of %d is not supported",
                    m_channels.DirNum);
            return false;
        }
        const PD_AREA_T part = m_channels.directionBlock(block, direction);
        const Source plane = leftPlaneOf(*slot.buffer);
        if (!zv::fitsInside(part, plane.width, plane.height)) {
            LOGE_IN(kLog, "extractAFS",
                    "[extractAFS] PD block x:%d, y:%d, w:%d, h:%d is outside dir%d (%d, %d)",
                    part.i4X, part.i4Y, part.i4W, part.i4H, direction, plane.width, plane.height);
            return false;
        }
        samples += zv::area(part.i4W, part.i4H);
    }

    PlanePair planes(samples);
    size_t done = 0;
    for (int direction = 0; direction < m_channels.DirNum; ++direction) {
        const ImgBuf& buffer = *m_staging.slots[direction].latest().buffer;
        PD_AREA_T part = m_channels.directionBlock(block, direction);
        uint16_t* left = planes.left.get() + done;
        uint16_t* right = planes.right.get() + done;
        if (m_channels.separatePlanes()) {
            copyBlock(leftPlaneOf(buffer), part, left, right);
        } else {
            extractPDPixel(buffer.va, part, left, right, true);
        }
        done += zv::area(part.i4W, part.i4H);
    }
    planes.handTo(data, block, m_planes);
    return true;
}

bool DualAfAssist::extractFromHost(void* source, const PD_AREA_T& block, PD_EXTRACT_DATA_T& data)
{
    if (m_channels.DirNum != 1) {
        LOGE_IN(kLog, "extractAFS", "[extractAFS] DirNum of %d is not supported",
                m_channels.DirNum);
        return false;
    }
    const zv::ProfiledSection section(dual::profiler(), "extractPDPixel(PD)", kHostStep);
    PD_AREA_T part = m_channels.directionBlock(block, 0);
    PlanePair planes(zv::area(part.i4W, part.i4H));
    if (extractPDPixel(source, part, planes.left.get(), planes.right.get(), false) !=
        zv::kSuccess) {
        return false;
    }
    planes.handTo(data, block, m_planes);
    return true;
}

int DualAfAssist::extractPDPixel(void* source, PD_AREA_T& block, unsigned short* left,
                                 unsigned short* right, bool hardware)
{
    if (!hardware) {
        const PD_AREA_T plane = directionPlane(0);
        const dual::HostBuffer buffer{source, m_channels.pdFormats[0], plane.i4W, plane.i4H};
        if (!buffer.extract(block, left, right)) {
            return zv::kFailure;
        }
        buffer.dump(block, left, right);
        return zv::kSuccess;
    }

    LOGD(kLog, "[extractPDPixel] w %d h %d", m_geometry.pdWidth, m_geometry.pdHeight);
    // A slot's rows may be padded; any other source is a bare pair of PD planes.
    Source plane{static_cast<const uint16_t*>(source), m_geometry.pdWidth, m_geometry.pdHeight};
    for (const focus::SlotPair& pair : m_staging.slots) {
        for (const focus::Slot* slot : {&pair.filling, &pair.handled}) {
            if (slot->buffer && slot->buffer->va == source) {
                plane = leftPlaneOf(*slot->buffer);
            }
        }
    }
    if (!zv::fitsInside({block.i4X, block.i4Y, block.i4W, 0, 0}, plane.width, plane.height)) {
        LOGE(kLog, "PD block x:%d, y:%d, w:%d, h:%d is outside the PD plane", block.i4X, block.i4Y,
             block.i4W, block.i4H);
        return zv::kFailure;
    }
    copyBlock(plane, block, left, right);
    return zv::kSuccess;
}

} // namespace NS3A
