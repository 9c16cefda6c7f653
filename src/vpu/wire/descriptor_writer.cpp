#include "vpu/wire/descriptor_writer.h"

#include "common/numeric.h"
#include "vpu/wire/bytes.h"
#include "vpu/wire/log.h"

#include <limits>
#include <map>
#include <numeric>
#include <set>

namespace wire {
namespace {

/// The program reads a sub-window in whole vectors of this many upsampled pixels.
constexpr int64_t kVectorPixels = 32;

/// Hands out the working slots. A slot rests for one ROI after its area, while its sums leave.
class SlotPool {
public:
    void beginArea()
    {
        for (Slot& slot : m_slots) {
            if (slot.state == State::Busy && slot.endsWithArea) {
                slot.state = State::Resting;
            }
        }
    }

    size_t take(bool endsWithArea)
    {
        size_t taken = m_slots.size();
        for (size_t i = 0; i < m_slots.size(); ++i) {
            if (m_slots[i].state == State::Free) {
                taken = i;
            } else if (m_slots[i].state == State::Resting) {
                m_slots[i].state = State::Free;
            }
        }
        m_slots.resize(std::max(m_slots.size(), taken + 1));
        m_slots[taken] = {State::Busy, endsWithArea};
        return taken;
    }

    int size() const { return static_cast<int>(m_slots.size()); }

private:
    enum class State { Free, Resting, Busy };
    struct Slot {
        State state;
        bool endsWithArea;
    };

    std::vector<Slot> m_slots;
};

/// Hands out the line queues. A ROI that spans several areas keeps its queue.
class QueuePool {
public:
    enum class Use { Idle, Started, Continued };
    struct Queue {
        Use use; ///< in the current area
        int left;
        int right;
        int downscale;
    };

    void beginArea()
    {
        for (Queue& queue : m_queues) {
            queue.use = Use::Idle;
        }
    }

    size_t take(int id, const PD_ROI_INFO_T_& roi)
    {
        const auto [owned, isNew] = m_queueOfRoi.try_emplace(id);
        if (isNew) {
            owned->second = std::ranges::find(m_queues, Use::Idle, &Queue::use) - m_queues.begin();
            m_queues.resize(std::max(m_queues.size(), owned->second + 1));
            m_queues[owned->second] = {Use::Started, roi.x, roi.x + roi.w, roi.downscaleLR};
        }
        Queue& queue = m_queues[owned->second];
        queue.left = std::min(queue.left, roi.x);
        queue.right = std::max(queue.right, roi.x + roi.w);
        queue.use = queue.use == Use::Idle ? Use::Continued : queue.use;
        return owned->second;
    }

    const Queue& operator[](size_t index) const { return m_queues[index]; }
    int size() const { return static_cast<int>(m_queues.size()); }

private:
    std::vector<Queue> m_queues;
    std::map<int, size_t> m_queueOfRoi;
};

int64_t rowsUsed(const PD_ROI_INFO_T_& roi)
{
    if (roi.rowsSkipped <= 0) {
        return roi.h;
    }
    const int64_t taken = roi.rowsTaken;
    return std::min<int64_t>(roi.h,
                             taken + zv::divide(roi.h - taken, taken + roi.rowsSkipped) * taken);
}

/// What follows from the ROI alone.
RoiEntry entryOf(const PD_ROI_INFO_T_& roi, int64_t density)
{
    const int64_t margin = zv::divideUp(disparityCount(roi) - 1, density);
    const int64_t cellPixels = zv::divide(roi.w - margin, roi.gridColumns) * density;

    RoiEntry entry{};
    entry.downscaleLR = roi.downscaleLR;
    entry.downscaleTB = roi.downscaleTB;
    entry.x = roi.x;
    entry.w = roi.w;
    entry.rowsUsed = rowsUsed(roi);
    entry.coring = roi.coring;
    entry.flag = roi.flag;
    entry.searchMin = static_cast<int16_t>(roi.searchMin);
    entry.searchMax = static_cast<int16_t>(roi.searchMax);
    entry.gridColumns = roi.gridColumns;
    entry.gridRows = roi.gridRows;
    entry.subWidth = zv::divide(cellPixels & -kVectorPixels, density);
    entry.subRows = zv::divideUp<int64_t>(entry.rowsUsed, int64_t{roi.gridRows} * roi.downscaleLR);
    return entry;
}

class Writer {
public:
    Writer(const DescriptorContent& content, std::span<uint8_t> buffer)
        : m_content(content), m_buffer(buffer), m_info(load<VPU_PROC_INFO>(buffer, sizeof kMagic)),
          m_firstSlots(content.rois.size() + 1)
    {
        std::transform_inclusive_scan(content.rois.begin(), content.rois.end(),
                                      m_firstSlots.begin() + 1, std::plus{}, subWindowCount);
    }

    size_t write()
    {
        m_info.areaCount = static_cast<int32_t>(m_content.areas.size());
        m_info.areaEntries = here<AreaEntry>();
        m_cursor += m_content.areas.size() * sizeof(AreaEntry);
        for (size_t i = 0; i < m_content.areas.size(); ++i) {
            store(m_buffer, kHeadBytes + i * sizeof(AreaEntry), writeArea(m_content.areas[i]));
        }
        writeFlowData();
        writeTables();
        summarise();
        store(m_buffer, 0, kMagic);
        store(m_buffer, sizeof kMagic, m_info);
        return m_cursor;
    }

private:
    template <class T = uint8_t>
    T* here() const
    {
        return addressAt<T>(m_buffer.data(), m_cursor);
    }

    template <class T>
    void append(const T& record)
    {
        store(m_buffer, m_cursor, record);
        m_cursor += sizeof record;
    }

    void appendBytes(std::span<const uint8_t> bytes)
    {
        if (m_cursor + bytes.size() <= m_buffer.size()) {
            std::ranges::copy(bytes, here());
        }
        m_cursor += bytes.size();
    }

    AreaEntry writeArea(const PD_MERGED_AREA_T_& area)
    {
        AreaEntry entry{};
        entry.x = area.x;
        entry.y = area.y;
        entry.w = area.w;
        entry.h = area.h;
        entry.nProcROI = static_cast<int32_t>(area.rois.size());
        if (area.rowsSkipped > 0) {
            entry.rowsTaken = area.rowsTaken;
            entry.rowsSkipped = area.rowsSkipped;
        }
        m_slots.beginArea();
        m_queues.beginArea();

        entry.roiEntries = here<RoiEntry>();
        std::set<size_t> queues;
        for (const uint8_t id : area.rois) {
            queues.insert(writeRoi(id, area));
        }
        entry.queueCount = static_cast<int32_t>(queues.size());
        entry.queueEntries = here<QueueEntry>();
        writeQueues(queues);
        return entry;
    }

    /// Returns the ROI's queue.
    size_t writeRoi(uint8_t id, const PD_MERGED_AREA_T_& area)
    {
        const PD_ROI_INFO_T_& roi = m_content.rois[id];
        RoiEntry entry = entryOf(roi, m_content.density);
        entry.id = id;
        entry.slot = m_firstSlots[id];
        entry.rid = m_slots.take(roi.h <= area.h);
        const size_t queue = m_queues.take(id, roi);
        entry.qid = queue;
        if (m_queues[queue].use == QueuePool::Use::Started) {
            entry.flag |= kRoiStartsQueue;
        }
        append(entry);
        return queue;
    }

    void writeQueues(const std::set<size_t>& indexes)
    {
        for (auto& [offset, entry] : m_previousQueues) {
            if (m_queues[static_cast<uint8_t>(entry.index)].use == QueuePool::Use::Idle) {
                entry.flag |= QueueEntry::kEnds;
                store(m_buffer, offset, entry);
            }
        }
        m_previousQueues.clear();
        for (const size_t index : indexes) {
            const QueuePool::Queue& queue = m_queues[index];
            QueueEntry entry{};
            entry.index = static_cast<int8_t>(index);
            entry.downscaleLR = queue.downscale;
            entry.flag = queue.use == QueuePool::Use::Started ? QueueEntry::kStarts : 0;
            entry.x = queue.left;
            entry.w = queue.right - queue.left;
            m_previousQueues.emplace_back(m_cursor, entry);
            append(entry);
        }
    }

    void writeFlowData()
    {
        m_info.flowBytes = m_content.flowData.size();
        m_info.flowData = m_content.flowData.empty() ? nullptr : here();
        appendBytes(m_content.flowData);
    }

    void writeTables()
    {
        const bool any = !m_content.tables.empty();
        const size_t start = m_cursor;
        m_info.tableCount = m_content.tables.size();
        m_info.tableParam = any ? m_content.tableParam : 0;
        m_info.tables = any ? here() : nullptr;
        for (const UPSAMPLE_1D* table : m_content.tables) {
            appendBytes({table->block, table->bytes});
        }
        m_info.tableBytes = m_cursor - start;
    }

    /// The figures by which the program sizes its memory.
    void summarise()
    {
        VPU_PROC_INFO& info = m_info;
        info.minAreaX = info.minDownscaleLR = info.iMinROIDownscaleX =
            std::numeric_limits<int32_t>::max();
        info.maxAreaWidth = info.maxRoiWidth = info.maxRoiHeight = 0;
        info.maxGridColumns = info.maxGridRows = 1;
        for (const PD_MERGED_AREA_T_& area : m_content.areas) {
            info.minAreaX = std::min(info.minAreaX, area.x);
            info.maxAreaWidth = std::max(info.maxAreaWidth, area.w);
            for (const uint8_t id : area.rois) {
                const PD_ROI_INFO_T_& roi = m_content.rois[id];
                info.minDownscaleLR = std::min(info.minDownscaleLR, roi.downscaleLR);
                info.iMinROIDownscaleX = std::min(info.iMinROIDownscaleX, roi.downscaleTB);
                info.maxRoiWidth = std::max(info.maxRoiWidth, roi.w);
                info.maxRoiHeight = std::max(info.maxRoiHeight, roi.h);
                info.maxGridColumns = std::max<int>(info.maxGridColumns, roi.gridColumns);
                info.maxGridRows = std::max<int>(info.maxGridRows, roi.gridRows);
            }
        }
        const bool alternates = std::max(info.maxGridColumns, info.maxGridRows) > 1 ||
                                directionCount(m_content.rawFormat) == 2 ||
                                m_content.rawFormat == PD_RAW_FMT_PLANES;
        info.workSlots = std::max(m_slots.size(), alternates ? 2 : 1);
        info.nQueueCount = m_queues.size();
        info.slotTotal = static_cast<int32_t>(m_firstSlots.back());
        info.checksum = 0;
        info.image = m_buffer.data();
        info.nVPUProcBytes = m_cursor;
    }

    const DescriptorContent& m_content;
    std::span<uint8_t> m_buffer;
    VPU_PROC_INFO m_info;
    std::vector<int64_t> m_firstSlots; ///< per ROI, then their total
    size_t m_cursor = kHeadBytes;
    SlotPool m_slots;
    QueuePool m_queues;
    std::vector<std::pair<size_t, QueueEntry>> m_previousQueues; ///< of the area before, by offset
};

/// Trims a ROI and moves it into the plane; false when nothing is left of it or it does not fit.
bool place(PD_ROI_INFO_T_& roi, int width, int height)
{
    if (roi.rowsTaken >= 1) {
        if (roi.h < roi.rowsTaken) {
            return false;
        }
        const int64_t period = int64_t{roi.rowsTaken} + std::max(roi.rowsSkipped, 0);
        roi.h -= static_cast<int>((roi.h - roi.rowsTaken) % period);
    }
    if (roi.w < 1 || roi.h < 1) {
        return false;
    }
    roi.x = std::min(std::max(roi.x, 0), std::max(width, 0) - roi.w);
    roi.y = std::min(std::max(roi.y, 0), std::max(height, 0) - roi.h);
    if (roi.x < 0 || roi.y < 0) {
        return false;
    }
    roi.x &= ~1;
    roi.w &= ~1;
    return true;
}

} // namespace

bool canDescribe(std::span<const PD_ROI_INFO_T_> rois)
{
    int64_t slots = 0;
    return rois.size() <= kMaxRois && std::ranges::all_of(rois, [&](const PD_ROI_INFO_T_& roi) {
               return (slots += subWindowCount(roi)) < kMaxSlots;
           });
}

std::optional<size_t> writeDescriptor(const DescriptorContent& content, std::span<uint8_t> buffer)
{
    const auto crowded = [](const auto& area) { return area.rois.size() > SIZE_QUEUE_ROI_INFO; };
    if (std::ranges::any_of(content.areas, crowded)) {
        __android_log_print(ANDROID_LOG_ERROR, kLog.tag,
                            "Error!!! memVPU.procInfo[i].nProcROI > SIZE_QUEUE_ROI_INFO\n");
        return std::nullopt;
    }
    return Writer(content, buffer).write();
}

} // namespace wire

VPU_PROC_INFO* PreparePDInfo(std::vector<PD_ROI_INFO_T_>& rois, int width, int height, int densityX,
                             int rawFormat, unsigned char* buffer, unsigned int* bytes,
                             unsigned int bufferSize, unsigned short* flowData,
                             unsigned long flowBytes, std::vector<UPSAMPLE_1D*>* tables,
                             int tableParam, char, char)
{
    std::vector<PD_MERGED_AREA_T_> areas;
    areas.reserve(rois.size());
    for (int id = 0; PD_ROI_INFO_T_ & roi : rois) {
        roi.gridColumns = std::max(roi.gridColumns, 1);
        roi.gridRows = std::max(roi.gridRows, 1);
        if (wire::place(roi, width, height)) {
            AddRect(areas, id, roi);
        }
        ++id;
    }
    if (areas.empty()) {
        return nullptr;
    }

    wire::DescriptorContent content{rois, areas, densityX, rawFormat};
    if (flowData) {
        content.flowData = {reinterpret_cast<const uint8_t*>(flowData), flowBytes};
    }
    if (tables) {
        content.tables = *tables;
        content.tableParam = tableParam;
    }
    const std::span<uint8_t> image(buffer, buffer ? bufferSize : 0);
    const auto needed =
        wire::canDescribe(rois) ? wire::writeDescriptor(content, image) : std::nullopt;
    if (bytes) {
        *bytes = needed.value_or(0);
    }
    const bool written = needed && *needed <= image.size();
    return written ? wire::addressAt<VPU_PROC_INFO>(buffer, sizeof wire::kMagic) : nullptr;
}
