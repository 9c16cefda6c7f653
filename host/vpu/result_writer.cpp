/*
 * Lays out the result buffer and fills it ROI by ROI. The constructor clears the buffer and stores
 * header and trailer, so it must run before the first write. For each group, write then stores a
 * curve with its gradient and saturation words and, if the request asks for them, the sums of
 * every sub-window. Both take the same scale, found once per ROI, and both start from the same
 * unscaled measures.
 */
#include "host/vpu/result_writer.h"

#include "common/numeric.h"
#include "vpu/wire/bytes.h"
#include "vpu/wire/curve_fit.h"

#include <bit>

namespace host::vpu {
namespace {

/// The bits by which a ROI's samples must be scaled down, so that its plain sums still fit in 32
/// bits once the CPU has added them all up. The correlation does not depend on the scale.
int scaleOf(std::span<const Finding> findings)
{
    // Taking the larger of the right sum and the greatest left sum of each part makes the total a
    // bound for either side at every disparity.
    focus::Sum total = 0;
    for (const Finding& finding : findings) {
        for (const Measure& part : finding.subWindows) {
            total += std::max(part.sums.right, std::ranges::max(part.sums.left));
        }
    }
    // A total of 5 * 2^32 leaves 5 above the low word, so the scale is 3 and the total shrinks to
    // 0.625 * 2^32. Below 2^32 the scale is 0.
    return std::bit_width(total >> 32);
}

/// A clipped pixel is left out at every disparity alike, so the shared mode always serves.
void fillBlock(MEM_INFO_ROI& block, const Measure& measure, int scale)
{
    const focus::CorrelationSums& sums = measure.sums;
    block.sx[0] = sums.right >> scale;
    // Squares and products carry the sample scale twice. Two shifts stay defined where a single
    // one by 2 * scale could reach the width of the type.
    block.sxx[0] = sums.rightSquares >> scale >> scale;
    for (int d = 0; d < sums.shifts.count(); ++d) {
        block.sy[d] = sums.left[d] >> scale;
        block.syy[d] = sums.leftSquares[d] >> scale >> scale;
        block.sxy[d] = sums.products[d] >> scale >> scale;
    }
    *block.commonCount = sums.count;
    *block.totalCount = sums.offered;
    *block.gradientSum = std::min<uint64_t>(measure.texture.sum, UINT32_MAX);
    *block.gradientCount = measure.texture.count;
}

} // namespace

// The writer keeps a reference to `info` and a view of the buffer, so both must outlive it.
ResultWriter::ResultWriter(const VPU_PROC_INFO& info, std::span<uint8_t> buffer)
    : m_info(info), m_buffer(buffer), m_layout(wire::resultLayout(info))
{
    // Entries that are not written later, such as the curve of a ROI without sub-windows,
    // therefore read as 0.
    std::ranges::fill(buffer, 0);
    m_header.nResBytes = m_layout.end;
    m_header.nROI = m_layout.entries;
    m_header.curveLength = m_layout.curveLength;
    wire::store(buffer, 0, m_header);

    wire::ResultTrailer trailer{};
    trailer.version = kProgramVersion;
    trailer.flags = GetExtraResultFlags(info.iPDFlags, info.geometry.format);
    trailer.hasCounts = trailer.flags & wire::kResultCounts;
    trailer.filledRois = m_layout.entries;
    if ((info.iPDFlags & wire::kFlagNccSums) != 0) {
        trailer.flags |= wire::kResultNccSums;
    }
    wire::store(buffer, m_layout.trailer, trailer);
}

void ResultWriter::write(const wire::RoiEntry& roi, std::span<const Finding> findings)
{
    const int scale = scaleOf(findings);
    for (size_t group = 0; group < findings.size(); ++group) {
        // Entries run through all ROIs of one group before the next: with 5 ROIs, ROI 2 of group 1
        // is entry 7.
        writeCurve(group * m_info.roiCount + roi.id, findings[group], scale);
        if ((m_info.iPDFlags & wire::kFlagNccSums) != 0) {
            writeSums(roi, group, findings[group], scale);
        }
    }
}

void ResultWriter::writeCurve(size_t entry, const Finding& finding, int scale)
{
    const auto setWord = [&](size_t list, size_t index, uint32_t value) {
        wire::store(m_buffer, list + index * sizeof value, value);
    };
    setWord(m_layout.gradients, entry, finding.gradient);
    setWord(m_layout.saturations, entry, finding.saturated);
    if (finding.subWindows.empty()) {
        return;
    }

    // Just the sums are added up. The texture remains that of the first part and goes no further
    // than the scratch block.
    Measure whole = finding.subWindows.front();
    for (const Measure& part : std::span(finding.subWindows).subspan(1)) {
        whole.sums += part.sums;
    }
    // An empty counts list means that the layout has no room for this word.
    if (m_layout.end > m_layout.counts) {
        setWord(m_layout.counts, entry, whole.sums.count);
    }
    // The scratch block serves one curve after another, so the previous sums have to go first.
    m_scratch.clear();
    m_scratch.sum().header->subWindowCount = 1;
    fillBlock(m_scratch.sum(), whole, scale);
    std::array<float, wire::kMaxDisparities> scores{};
    CalNCCSum(whole.sums.shifts.count(), &m_scratch.sum(), scores.data(), nullptr, nullptr,
              nullptr);
    for (int d = 0; d < whole.sums.shifts.count(); ++d) {
        // Negative scores become 0, and the added half rounds to the nearest step instead of down.
        const float score = zv::limit(scores[d], 0, 1) * wire::kCurveOne;
        setWord(m_layout.curve(entry), d, zv::truncate<uint32_t>(score + 0.5F));
    }
}

void ResultWriter::writeSums(const wire::RoiEntry& roi, size_t group, const Finding& finding,
                             int scale)
{
    const size_t blockBytes = wire::nccBlockBytes(m_info.disparities);
    // Blocks are ordered by group, then by slot: with a slotTotal of 6, slot 2 of group 1 starts
    // at block 8.
    uint8_t* memory =
        &m_buffer[wire::nccOffset(m_header) + (group * m_info.slotTotal + roi.slot) * blockBytes];
    const int count = roi.gridColumns * roi.gridRows;
    for (int i = 0; i < count; ++i) {
        MEM_INFO_ROI block;
        memory += CalPtrROI(&block, memory, nullptr, m_info.disparities, false);
        block.header->roi = roi.id;
        block.header->subWindow = i;
        block.header->subWindowCount = count;
        // The header still names ROI and sub-window, so an unmeasured block can be matched; its
        // sums keep the zeros of the constructor.
        if (finding.subWindows.empty()) {
            block.header->flags = wire::NccHeader::kInvalid;
        } else {
            fillBlock(block, finding.subWindows[i], scale);
        }
    }
}

} // namespace host::vpu
