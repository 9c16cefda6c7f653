/*
 * Computes where the parts of a result lie, lays out empty results and decodes those that the
 * processor returns. The writer CalPtrResult() and the reader Decoder both take their offsets from
 * ResultLayout, so a change there moves both sides. Sizing starts from GetExtraResultFlags(),
 * whose bits tell whether counts and a second group are present. decodeResult() judges the header,
 * then Decoder checks the announced size before it hands out addresses. Those addresses point into
 * the caller's buffer, which has to outlive them.
 */
#include "vpu/wire/result.h"

#include "common/numeric.h"
#include "vpu/wire/bytes.h"
#include "vpu/wire/log.h"

#include <cstdio>

namespace wire {
namespace {

constexpr size_t kCurveAlignment = 16; ///< entries
constexpr size_t kResultAlignment = 16;
constexpr size_t kBufferAlignment = 64;
constexpr size_t kAddressBytes = 8;
constexpr int kMaxGroups = 2;

/// The addresses that the processor's and the decoder's view of a result share.
MEM_INFO_RESULT fieldsOf(uint8_t* header, const ResultLayout& layout)
{
    // curveTable, counts and end stay null here; CalPtrResult() fills them in, while the decoder
    // leaves them so.
    MEM_INFO_RESULT fields{};
    fields.header = addressAt<ResultHeader>(header, 0);
    fields.nROI = addressAt<uint16_t>(header, offsetof(ResultHeader, nROI));
    fields.curveLength = addressAt<uint16_t>(header, offsetof(ResultHeader, curveLength));
    fields.cycles = addressAt<uint32_t>(header, offsetof(ResultHeader, cycles));
    fields.gradients = addressAt<uint32_t>(header, layout.gradients);
    fields.saturations = addressAt<uint32_t>(header, layout.saturations);
    fields.trailer = addressAt<ResultTrailer>(header, layout.trailer);
    fields.start = header;
    return fields;
}

ResultLayout layoutFor(int roiCount, int disparities, uint32_t extra)
{
    // The header counts the entries in 16 bits.
    const size_t rois = std::min<size_t>(countOf(roiCount), UINT16_MAX);
    return {rois * groupCount(extra), disparities, (extra & kResultCounts) != 0};
}

/// Reads a result whose header has been accepted.
class Decoder {
public:
    // The members are initialised in the order of their declaration: the header gives the layout,
    // and the layout gives the trailer's place. `rois` must not be empty, as its size is a
    // divisor.
    Decoder(std::span<uint8_t> result, const VPU_PROC_INFO& info, std::vector<PD_ROI_INFO_T_>& rois,
            int logLevel)
        : m_result(result), m_info(info), m_rois(rois), m_logLevel(logLevel),
          m_header(load<ResultHeader>(result)), m_layout(m_header.nROI, info.disparities, false),
          m_trailer(load<ResultTrailer>(result, m_layout.trailer)),
          m_groups(static_cast<int>(m_header.nROI / rois.size()))
    {}

    bool decode(VPU_RESULT_INFO& out) const
    {
        // This has to precede the address calls below, which add offsets without knowing the size
        // of the buffer.
        if (announcedBytes() > m_result.size()) {
            LOGE_IN(kLog, "DecodePDResult", "The result(%zu) is larger than its buffer(%zu).",
                    announcedBytes(), m_result.size());
            return false;
        }
        out.main = fieldsOf(m_result.data(), m_layout);
        listCurves(out);
        logHeader();
        if (hasCounts()) {
            out.counts = addressAt<uint32_t>(m_result.data(), m_layout.counts);
        }
        logFilledRois();
        if (hasSums()) {
            listSums(out);
        }
        logTrailer();
        return true;
    }

private:
    bool hasCounts() const { return (m_trailer.flags & kResultCounts) && m_trailer.hasCounts; }
    bool hasSums() const { return (m_trailer.flags & kResultNccSums) != 0; }
    bool statesFilledRois() const { return groupCount(m_trailer.flags) == kMaxGroups; }
    bool isPartlyFilled() const
    {
        return statesFilledRois() && m_header.nROI > m_trailer.filledRois;
    }

    int filledGroups() const
    {
        // With 10 ROIs, 20 entries and 10 of them filled, 10 / 10 = 1 group has sums, although
        // curves are listed for both.
        return isPartlyFilled() ? static_cast<int>(m_trailer.filledRois / m_rois.size()) : m_groups;
    }

    size_t announcedBytes() const
    {
        // Sized anew, because the trailer tells whether there are counts, and m_layout was needed
        // to find the trailer. Its place is the same in both layouts, since the counts come after
        // it.
        const size_t main = ResultLayout(m_header.nROI, m_info.disparities, hasCounts()).end;
        const size_t sums =
            filledGroups() * countOf(m_info.slotTotal) * nccBlockBytes(m_info.disparities);
        // The larger figure decides: nResBytes is read from the buffer and may be smaller than
        // what nROI and the disparities imply.
        return std::max(main, hasSums() ? nccOffset(m_header) + sums : m_header.nResBytes);
    }

    void listCurves(VPU_RESULT_INFO& out) const
    {
        out.curves.assign(m_rois.size(), std::vector<uint32_t*>(m_groups));
        // Entries run through all ROIs of one group before the next begins: with 10 ROIs, entry 13
        // is curves[3][1].
        for (size_t entry = 0; entry < m_layout.entries; ++entry) {
            out.curves[entry % m_rois.size()][entry / m_rois.size()] =
                addressAt<uint32_t>(m_result.data(), m_layout.curve(entry));
        }
    }

    void listSums(VPU_RESULT_INFO& out) const
    {
        DecodeNCCSum(m_rois, filledGroups(), m_info.slotTotal, m_info.disparities,
                     m_result.data() + nccOffset(m_header), out.nccBlocks);
        for (size_t roi = 0; m_logLevel > 2 && roi < out.nccBlocks.size(); ++roi) {
            for (int group = 0; const auto& subWindows : out.nccBlocks[roi]) {
                LOGD(kLog, "[%d,%d,%d]", static_cast<int>(roi), group++,
                     static_cast<int>(subWindows.size()));
            }
        }
    }

    void logHeader() const
    {
        LOGD_IF(m_logLevel > 0, kLog, "nResBytes %d nROI %d  nRngOffset %d  flag 0x%X\n",
                m_header.nResBytes, m_header.nROI, m_header.curveLength, m_trailer.flags);
        for (int i = 0; m_logLevel < 0 && i < std::ssize(m_header.cycles); ++i) {
            LOGD_IF(m_header.cycles[i] != 0, kLog, "cycle %d %8d\n", i, m_header.cycles[i]);
        }
    }

    void logFilledRois() const
    {
        LOGD_IF(m_logLevel > 0 && statesFilledRois(), kLog, "nROIGroups %d nROI %d extra %d\n",
                m_groups, m_header.nROI, m_trailer.filledRois);
        LOGD_IF(m_logLevel > 0 && isPartlyFilled(), kLog, "reset roi %d => %d\n", m_header.nROI,
                m_trailer.filledRois);
    }

    void logTrailer() const
    {
        // At least 1, so a run without projections does not divide by zero.
        const uint32_t samples = std::max(m_trailer.projectionCount, 1U);
        const auto percent = [](uint32_t bytes) { return 100.0 * bytes / kLocalMemoryBytes; };
        const auto& [used0, used1] = m_trailer.memoryUsed;
        LOGD_IF(m_logLevel > 0, kLog,
                "[proj] l-m = %d, r-m = %d  vpuelf %d  mem usage (%.2f %%,%.2f %%) (%d Bytes,%d "
                "Bytes)\n",
                m_trailer.projectionLeft / samples, m_trailer.projectionRight / samples,
                m_trailer.version, percent(used0), percent(used1), used0, used1);
    }

    std::span<uint8_t> m_result;
    const VPU_PROC_INFO& m_info;
    std::vector<PD_ROI_INFO_T_>& m_rois;
    int m_logLevel;
    ResultHeader m_header;
    ResultLayout m_layout; ///< without the counts
    ResultTrailer m_trailer;
    int m_groups;
};

} // namespace

// Each offset builds on members set before it, so their order of declaration must stay. Two
// entries with 40 disparities and counts give curves of 48 values, gradients at 40, saturations at
// 48, curves at 56, the trailer at 56 + 2 * 48 * 4 = 440, counts at 504 and the end at 512.
ResultLayout::ResultLayout(size_t entryCount, int disparities, bool withCounts)
    : entries(entryCount), curveLength(zv::alignUp(countOf(disparities), kCurveAlignment)),
      gradients(sizeof(ResultHeader)), saturations(gradients + entries * sizeof(uint32_t)),
      curves(saturations + entries * sizeof(uint32_t)), trailer(curve(entries)),
      counts(trailer + sizeof(ResultTrailer)),
      end(counts + (withCounts ? entries * sizeof(uint32_t) : 0))
{}

size_t ResultLayout::localBytes() const
{
    // One address per curve comes before the header: 2 entries and an end of 512 give 16 + 512 =
    // 528 bytes.
    return zv::alignUp(entries * kAddressBytes + end, kResultAlignment);
}

ResultLayout resultLayout(const VPU_PROC_INFO& info)
{
    return layoutFor(info.roiCount, info.disparities,
                     GetExtraResultFlags(info.iPDFlags, info.geometry.format));
}

size_t nccOffset(const ResultHeader& header)
{
    // The sums start at a multiple of 16: a result of 504 bytes has them at 512.
    return zv::alignUp<size_t>(header.nResBytes, kResultAlignment);
}

ResultBytes resultBytes(const VPU_PROC_INFO& info)
{
    ResultBytes bytes;
    CalPDResultBytes(info.roiCount, info.disparities, info.iPDFlags, info.geometry.format,
                     info.slotTotal, &bytes.main, &bytes.ncc);
    return bytes;
}

std::string describeError(std::span<const uint8_t> result)
{
    const auto record = load<ErrorRecord>(result);
    const auto& [a, b, c] = record.details;
    const std::string head = zv::format("VPU Error %d: ", static_cast<int>(record.code));
    switch (record.code) {
    case ErrorCode::NoResult:
        return head + "VPU return without pd results.";
    case ErrorCode::BadMagic:
        return head + zv::format("The header does not match. CPU 0x%X != VPU 0x%X", a, b);
    case ErrorCode::BadChecksum:
        return head + "The checksum does not match.";
    case ErrorCode::BadSize:
        return head + "The size of flow ctrl data does not match.";
    case ErrorCode::OutOfMemory:
        return head + zv::format("VPU run out of mem. Left %d bytes, Need %d bytes", a, b);
    case ErrorCode::NoRois:
        return head + zv::format("The size of the ROI list(%d) is zero.", a);
    case ErrorCode::BadUpsampling:
        return head + zv::format("Unsupported X-axis up-scaling factor(%d,mode:%d).", a, b);
    case ErrorCode::BadFormat:
        return head + zv::format("Unsupported pd raw format %d (buffer:%d).", a, b);
    case ErrorCode::MergedRois:
        return head + zv::format("Merging ROI is not supported @ %d (proc:%d,roi:%d)", a, b, c);
    }
    // A code outside the enumeration matches no case and ends here, with its number still in the
    // text.
    return head + "Unknown error.";
}

bool decodeResult(std::span<uint8_t> result, const VPU_PROC_INFO& info,
                  std::vector<PD_ROI_INFO_T_>& rois, VPU_RESULT_INFO& out, int logLevel)
{
    // Emptied first, so a refused result leaves no stale addresses behind.
    out = {};
    const auto header = load<ResultHeader>(result);
    const size_t groups = zv::divide(header.nROI, rois.size());
    // A size of 0 marks an error record. Otherwise the entries must be exactly one or two times
    // the ROIs: with 10 ROIs, 20 entries pass, while 25 give 2 groups and fail against 2 * 10.
    if (header.nResBytes == 0 || groups < 1 || groups > kMaxGroups ||
        header.nROI != groups * rois.size()) {
        LOGD(kLog, "[DecodePDResult] Unexpeced nROI %d, nROIGroups %d or nResBytes %d", header.nROI,
             static_cast<int>(groups), header.nResBytes);
        LOGE_IN(kLog, "DecodePDResult", "%s", describeError(result).c_str());
        return false;
    }
    // listCurves() steps by the length computed from info.disparities, so the writer must have
    // used the same one: 40 disparities need 48.
    if (header.curveLength != ResultLayout(header.nROI, info.disparities, false).curveLength) {
        return false;
    }
    return Decoder(result, info, rois, logLevel).decode(out);
}

} // namespace wire

unsigned int GetExtraResultFlags(unsigned int flags, int rawFormat)
{
    using namespace wire;
    // Sparse requests, and those with neither raw rows nor dual, get one group and no counts.
    if ((flags & kFlagSparse) != 0 || (flags & (kFlagRawRows | kFlagDual)) == 0) {
        return 0;
    }
    // Raw rows win over dual and add no direction bits; the format is consulted only without them.
    const int directions = (flags & kFlagRawRows) != 0 ? 0 : directionCount(rawFormat);
    return kResultCounts | (directions >= 1 ? kResultLeftRight : 0U) |
           (directions == 2 ? kResultTopBottom : 0U);
}

int CalPtrResult(MEM_INFO_RESULT* out, unsigned char* mem, unsigned char* end, int nROI,
                 int disparities, char clear, unsigned int extra)
{
    using namespace wire;
    const ResultLayout layout = layoutFor(nROI, disparities, extra);
    const int entries = static_cast<int>(layout.entries);
    LOGD_IF(groupCount(extra) > 1, kLog, "CalPtrResult ROI %d => %d\n", nROI, entries);

    MEM_INFO_RESULT fields{};
    if (mem) {
        const size_t tableBytes = layout.entries * kAddressBytes;
        uint8_t* const header = addressAt(mem, tableBytes);
        fields = fieldsOf(header, layout);
        fields.curveTable = mem;
        fields.counts = extra != 0 ? addressAt<uint32_t>(header, layout.counts) : nullptr;
        fields.end = addressAt(header, layout.end);
        // Clearing comes before the header is stored, or it would wipe it. It starts at the
        // header, since the address table in front is written in full below.
        if (clear && endsBelow(header, layout.end, end)) {
            std::fill_n(header, layout.end, 0);
        }

        const std::span<uint8_t> memory = memoryBetween(mem, end, tableBytes + layout.end);
        for (size_t entry = 0; entry < layout.entries; ++entry) {
            // The table holds absolute addresses, so a block that is copied elsewhere no longer
            // matches its own table.
            store(memory, entry * kAddressBytes, addressAt(header, layout.curve(entry)));
        }
        // Loaded, changed and stored back, so the cycles keep what the memory held.
        auto head = load<ResultHeader>(memory, tableBytes);
        head.nResBytes = layout.end;
        head.nROI = layout.entries;
        head.curveLength = layout.curveLength;
        store(memory, tableBytes, head);
        std::printf("CalPtrResult numberROI %d\n", entries);
    }
    if (out) {
        *out = fields;
    }
    return sizeAsInt(layout.localBytes());
}

int CalPDResultBytes(int nROI, int disparities, unsigned int flags, int rawFormat, int slots,
                     int* mainBytes, int* nccBytes)
{
    using namespace wire;
    const uint32_t extra = GetExtraResultFlags(flags, rawFormat);
    // With 2 entries, 40 disparities and counts, the 528 bytes are rounded up to 576.
    const int main =
        sizeAsInt(zv::alignUp(layoutFor(nROI, disparities, extra).localBytes(), kBufferAlignment));
    const bool withSums = (flags & kFlagNccSums) != 0;
    const int sums =
        withSums ? sizeAsInt(nccBlockBytes(disparities) * countOf(slots) * groupCount(extra)) : 0;
    if (mainBytes) {
        *mainBytes = main;
    }
    if (nccBytes) {
        *nccBytes = sums;
    }
    return withSums ? sums : main;
}

MEM_INFO_RESULT* PreparePDResult(int nROI, int disparities, std::vector<unsigned char>& buf,
                                 unsigned int extra)
{
    using namespace wire;
    constexpr size_t kBlockOffset = sizeof kMagic + sizeof(MEM_INFO_RESULT);
    // This call only measures; the second one writes into the buffer sized from it. assign() has
    // zeroed the bytes, so neither call asks for clearing.
    const int measured = CalPtrResult(nullptr, nullptr, nullptr, nROI, disparities, false, extra);
    buf.assign(kBlockOffset + measured, 0);
    store<uint32_t>(buf, 0, kMagic);
    auto* const fields = addressAt<MEM_INFO_RESULT>(buf.data(), sizeof kMagic);
    const int used = CalPtrResult(fields, &buf[kBlockOffset], buf.data() + buf.size(), nROI,
                                  disparities, false, extra);
    LOGD(kLog, "nSize0 %d nSize1 %d\n", measured, used);
    // The record lies in `buf` and its addresses point there too. Growing the vector may leave
    // them dangling, and a copy of it still refers to the first one's storage.
    return fields;
}

bool DecodePDResult(unsigned char* result, VPU_PROC_INFO* info, std::vector<PD_ROI_INFO_T_>& rois,
                    VPU_RESULT_INFO* out, int logLevel)
{
    if (!result || !info || !out) {
        return false;
    }
    // No answer to this list is larger than one with two directions and sums.
    wire::ResultBytes most;
    // The caller gives no size, so a ceiling is computed from the ROI list and `info`. The
    // decoder's size check then runs against that ceiling, not against the real buffer.
    CalPDResultBytes(wire::sizeAsInt(rois.size()), info->disparities,
                     wire::kFlagDual | wire::kFlagNccSums, PD_RAW_FMT_PLANES_TWO_DIR,
                     info->slotTotal, &most.main, &most.ncc);
    const auto header = wire::load<wire::ErrorRecord>({result, sizeof(wire::ErrorRecord)});
    // A zero first word means an error record, so the view is cut to its 20 bytes.
    const size_t bytes = header.zero == 0 ? sizeof header : most.total();
    return wire::decodeResult({result, bytes}, *info, rois, *out, logLevel);
}
