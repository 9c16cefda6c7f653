// Copies a block's PD samples out of a frame into planes of their own.
//
// A pair's place in the planes is the sub-block in which its right pixel lies.
#include "common/trace.h"
#include "focus/batch.h"
#include "focus/pd_utils.h"
#include "focus/raw10.h"
#include "focus/window_check.h"
#include "sparse/af_assist.h"
#include "sparse/axis.h"
#include "sparse/settings.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace NS3A {
namespace {

using sparse::Axis;
using sparse::kLog;
using Samples = zv::Plane<uint16_t>;
using PositionList = int32_t[PD_MAX_PAIR_NUM][2];

enum ProfiledStep { kWindowStep, kRawStep, kPlaneStep, kRotateStep };

/// A block with every `step`-th of its block rows kept.
struct Cut {
    const PD_CONFIG_T& layout;
    PD_AREA_T block;
    int step;
    Axis columns = Axis::x(layout);
    Axis rows = Axis::y(layout);
    int width = columns.samplesIn(block.i4W);
    int height = rows.keptSamples(block.i4H, step);

    Samples plane(uint16_t* samples) const { return {samples, width, height}; }

    /// Pixels from the first kept block row to the end of the last.
    int pixelHeight() const
    {
        const int64_t perPitch = rows.samples();
        return zv::saturate((perPitch + (height - perPitch) * step) * rows.density);
    }

    /// Calls `visit(pair, column, row)` with each pair's place among the samples of one pitch.
    template <class Visit>
    void forEachPair(Visit visit) const
    {
        for (int pair = 0; pair < layout.i4PairNum; ++pair) {
            const int column = (layout.i4PosR[pair][0] - columns.offset) / columns.density;
            const int row = (layout.i4PosR[pair][1] - rows.offset) / rows.density;
            visit(pair, column, row);
        }
    }
};

/// Fills `out` from one side's plane of the whole PD grid.
void copyFromPlane(const Cut& cut, zv::Plane<const uint16_t> whole, Samples out)
{
    const int perPitch = cut.rows.samples();
    const int x = cut.columns.sampleAt(cut.block.i4X);
    const int y = cut.rows.sampleAt(cut.block.i4Y);
    for (int row = 0; row < out.height; row += perPitch) {
        zv::copyPlane(whole.crop(x, y + row * cut.step, out.width, perPitch),
                      out.crop(0, row, out.width, perPitch));
    }
}

/// Fills `out` with one side's pixels; `pixelAt(x, y)` reads the raw image.
template <class PixelAt>
void gatherFromRaw(const Cut& cut, const PositionList& positions, PixelAt pixelAt, Samples out)
{
    const int across = cut.columns.samples();
    const int down = cut.rows.samples();
    std::fill_n(out.data, zv::area(out.width, out.height), 0); // for sub-blocks without a pair
    cut.forEachPair([&](int pair, int firstColumn, int firstRow) {
        const size_t firstX = cut.block.i4X + (positions[pair][0] - cut.columns.offset);
        size_t y = cut.block.i4Y + (positions[pair][1] - cut.rows.offset);
        for (int row = firstRow; row < out.height; row += down) {
            size_t x = firstX;
            for (int column = firstColumn; column < out.width; column += across) {
                out[row][column] = pixelAt(x, y);
                x += cut.columns.pitch;
            }
            y += static_cast<size_t>(cut.step) * cut.rows.pitch;
        }
    });
}

void readSide(const Cut& cut, const void* source, bool fromRaw, bool right, Samples out)
{
    const PD_CONFIG_T& layout = cut.layout;
    const PositionList& positions = right ? layout.i4PosR : layout.i4PosL;
    const auto* samples = static_cast<const uint16_t*>(source);
    if (!fromRaw) {
        const int width = cut.columns.planeSamples();
        const int height = cut.rows.planeSamples();
        copyFromPlane(cut, {samples + (right ? zv::area(width, height) : 0), width, height}, out);
    } else if (layout.i4RawPacked) {
        const auto pixelAt = [source, stride = layout.i4RawStride](size_t x, size_t y) {
            return focus::packedRawPixel(static_cast<const uint8_t*>(source) + y * stride, x);
        };
        gatherFromRaw(cut, positions, pixelAt, out);
    } else {
        const auto pixelAt = [samples, stride = layout.i4RawWidth](size_t x, size_t y) {
            return samples[y * stride + x];
        };
        gatherFromRaw(cut, positions, pixelAt, out);
    }
}

/// Writes each sample's column in the block. A sub-block without a pair gets its own first one.
void writePositions(const Cut& cut, const PositionList& positions, Samples out)
{
    const int across = cut.columns.samples();
    const int down = cut.rows.samples();
    for (int row = 0; row < down; ++row) {
        for (int column = 0; column < out.width; ++column) {
            out[row][column] = static_cast<uint16_t>(column * cut.columns.density);
        }
    }
    cut.forEachPair([&](int pair, int firstColumn, int row) {
        int x = positions[pair][0] - cut.columns.offset;
        for (int column = firstColumn; column < out.width; column += across) {
            out[row][column] = static_cast<uint16_t>(x);
            x += cut.columns.pitch;
        }
    });
    // All block rows are alike, so what is written can be doubled.
    const size_t count = zv::area(out.width, out.height);
    for (size_t done = zv::area(out.width, down); done < count; done *= 2) {
        std::copy_n(out.data, std::min(done, count - done), out.data + done);
    }
}

/// The block that a caller chose.
PD_AREA_T areaAt(const void* pdWin)
{
    PD_AREA_T area;
    std::memcpy(&area, pdWin, sizeof area);
    return area;
}

} // namespace

int AfAssist::extractAFS(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin)
{
    if (!focus::admitsFrame(kLog, __func__, m_released, std::array{&in})) {
        return zv::kFailure;
    }
    return extractWindow(in, data, pdWin);
}

int AfAssist::extractWindow(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin)
{
    constexpr char kOperation[] = "extractAFS";
    const zv::TraceSection trace(kOperation, sparse::tracesWindows());
    if (!requireConfiguration(kOperation)) {
        return zv::kFailure;
    }
    ScaleFocusWindowForBinning(in);
    if (!in.pRawBuf && !in.pPDBuf) {
        LOGE(kLog, "[extractAFS] Raw buffer is null");
        LOGE(kLog, "[extractAFS] pd buffer is null");
        return zv::kFailure;
    }

    PD_AREA_T block = pdWin ? areaAt(pdWin) : in.sAfWin;
    if (pdWin && !(zv::startsInside(block, m_layout) && liesInPdArea(block))) {
        LOGE(kLog, "[extractAFS] PD Win x:%d, y:%d, w:%d, h:%d is wrong", block.i4X, block.i4Y,
             block.i4W, block.i4H);
        return zv::kFailure;
    }
    if (!pdWin && !chooseBlock(in.sAfWin, block)) {
        LOGE(kLog, "[extractAFS] AF Win x:%d, y:%d, w:%d, h:%d t:%d is wrong (raw %d %d)",
             block.i4X, block.i4Y, block.i4W, block.i4H, block.i4Type, m_layout.i4RawWidth,
             m_layout.i4RawHeight);
        return zv::kFailure;
    }
    if (!focus::holdsSamples(block, pdSamplesOf(block), kOperation, kLog)) {
        return zv::kFailure;
    }
    const zv::ProfiledSection section(sparse::profiler(), "extractPD", kWindowStep);
    return extractBlock(in, block, data);
}

int AfAssist::extractBlock(const PD_EXTRACT_INPUT_T& in, PD_AREA_T block, PD_EXTRACT_DATA_T& data)
{
    const focus::Slot& slot = m_staging.slots.filling;
    const bool fromRaw = in.pRawBuf != nullptr;
    void* source = fromRaw ? in.pRawBuf : slot.holds(in.u4FrameNum) ? slot.buffer->va : in.pPDBuf;
    const int result =
        zv::profiled(sparse::profiler(), fromRaw ? "extractPDPixel(Raw)" : "extractPDPixel(PD)",
                     fromRaw ? kRawStep : kPlaneStep, [&] {
                         return extractPDPixel(source, block, &data.pu2PDL, &data.pu2PDR,
                                               &data.pu2PosL, &data.pu2PosR, fromRaw);
                     });
    if (result != zv::kSuccess) {
        return result;
    }

    if (m_flow.isSkipRotBuf) {
        const Cut cut{m_layout, block, rowStep(block.i4Type, "extractAFS")};
        std::copy_n(data.pu2PosL, zv::area(cut.width, cut.height), data.pu2PosR);
    } else {
        const zv::ProfiledSection section(sparse::profiler(), "rotatePDInfo", kRotateStep);
        rotatePDInfo(block, &data.pu2PDL, &data.pu2PDR, &data.pu2PosL, &data.pu2PosR);
    }
    data.sPDWin = block;
    return zv::kSuccess;
}

focus::SampleCount AfAssist::pdSamplesOf(const PD_AREA_T& block) const
{
    return {Axis::x(m_layout).samplesIn(block.i4W),
            block.i4H >= 1 ? Axis::y(m_layout).samples() : 0};
}

bool AfAssist::canExtract(const PD_AREA_T& block, bool fromRaw) const
{
    const auto fits = [fromRaw](const Axis& axis, int start, int size) {
        if (fromRaw) {
            return start >= 0 && int64_t{start} + size <= axis.raw;
        }
        return axis.sampleAt(start) + axis.samplesIn(size) <= axis.planeSamples();
    };
    const bool rowsAreWhole =
        !fromRaw || !m_layout.i4RawPacked ||
        m_layout.i4RawStride >= focus::packedRawBytes(int64_t{block.i4X} + block.i4W);
    return liesInPdArea(block) && rowsAreWhole && fits(Axis::x(m_layout), block.i4X, block.i4W) &&
           fits(Axis::y(m_layout), block.i4Y, block.i4H);
}

int AfAssist::extractPDPixel(void* source, PD_AREA_T& block, unsigned short** left,
                             unsigned short** right, unsigned short** leftPos,
                             unsigned short** rightPos, int fromRaw)
{
    if (!requireConfiguration(__func__)) {
        return zv::kFailure;
    }
    const Cut cut{m_layout, block, rowStep(block.i4Type, __func__)};
    PD_AREA_T kept = block;
    kept.i4H = cut.pixelHeight();
    if (!source || !canExtract(kept, fromRaw)) {
        LOGE(kLog, "PD block x:%d, y:%d, w:%d, h:%d is outside the %s buffer", kept.i4X, kept.i4Y,
             kept.i4W, kept.i4H, fromRaw ? "raw" : "PD");
        return zv::kFailure;
    }

    const size_t samples = zv::area(cut.width, cut.height);
    for (unsigned short** plane : {left, right, leftPos, rightPos}) {
        *plane = zv::uninitialisedArray<uint16_t>(samples).release();
    }
    m_planes.handOut({*left, *right, *leftPos, *rightPos}, samples * sizeof(uint16_t), kept);
    readSide(cut, source, fromRaw, false, cut.plane(*left));
    readSide(cut, source, fromRaw, true, cut.plane(*right));
    writePositions(cut, m_layout.i4PosL, cut.plane(*leftPos));
    writePositions(cut, m_layout.i4PosR, cut.plane(*rightPos));
    block = kept;
    return zv::kSuccess;
}

int AfAssist::getPixelFromUnpackRaw(void* buffer, int x, int y, int stride)
{
    return focus::packedRawPixel(static_cast<const uint8_t*>(buffer) + ptrdiff_t{y} * stride, x);
}

int AfAssist::rotatePDInfo(PD_AREA_T& block, unsigned short** left, unsigned short** right,
                           unsigned short** leftPos, unsigned short** rightPos)
{
    const Cut cut{m_layout, block, rowStep(block.i4Type, __func__)};
    for (unsigned short* plane : {*left, *right, *leftPos}) {
        PdUtils::RotateData(zv::mirrors(m_orientation), zv::flips(m_orientation), plane, cut.width,
                            cut.height);
    }
    std::copy_n(*leftPos, zv::area(cut.width, cut.height), *rightPos);
    rotatePDWin(block);
    return zv::kSuccess;
}

} // namespace NS3A
