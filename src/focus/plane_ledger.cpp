#include "focus/plane_ledger.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

namespace focus {
namespace {

uintptr_t addressOf(const void* plane)
{
    return std::bit_cast<uintptr_t>(plane);
}

using zv::kPlaneFields;
static_assert(kPlaneFields.size() == PlaneLedger::kMostPlanes);

/// The most that an entry notes of a plane's size. A larger plane is noted as this long, which
/// only makes the ledger slower to see its memory handed out again.
constexpr size_t kMostBytes = (size_t{1} << 29) - 1;

} // namespace

PlaneLedger::PlaneLedger() : m_entries(kRoom)
{
    m_byAddress.reserve(kRoom * kMostPlanes);
}

uintptr_t PlaneLedger::endOf(Key key) const
{
    return startOf(key) + std::max<uintptr_t>(m_entries[slotOf(key)].bytes, 1);
}

std::vector<PlaneLedger::Key>::const_iterator PlaneLedger::lowerBound(uintptr_t start) const
{
    return std::ranges::lower_bound(m_byAddress, start, std::less{},
                                    [this](Key key) { return startOf(key); });
}

const PlaneLedger::Entry* PlaneLedger::entryOf(const PD_EXTRACT_DATA_T& record) const
{
    const uintptr_t first = addressOf(record.*kPlaneFields[0]);
    const auto found = lowerBound(first);
    if (found == m_byAddress.end() || startOf(*found) != first || *found % kMostPlanes != 0) {
        return nullptr;
    }
    const Entry& entry = m_entries[slotOf(*found)];
    for (size_t plane = 1; plane < entry.count; ++plane) {
        if (addressOf(record.*kPlaneFields[plane]) != entry.planes[plane]) {
            return nullptr;
        }
    }
    return &entry;
}

void PlaneLedger::forget(size_t slot)
{
    Entry& entry = m_entries[slot];
    for (size_t plane = 0; plane < entry.count; ++plane) {
        const auto found = lowerBound(entry.planes[plane]);
        m_byAddress.erase(found); // every plane of a known entry is in the index
    }
    m_windows -= entry.count > 0 ? 1 : 0;
    entry.count = 0;
}

void PlaneLedger::forgetWithin(uintptr_t start, size_t bytes)
{
    const uintptr_t end = start + std::max<size_t>(bytes, 1);
    for (;;) {
        // The planes do not overlap, so only the one before the first that begins at `start` or
        // later can reach into the range from below.
        auto first = lowerBound(start);
        if (first != m_byAddress.begin() && endOf(*std::prev(first)) > start) {
            --first;
        }
        if (first == m_byAddress.end() || startOf(*first) >= end) {
            return;
        }
        forget(slotOf(*first));
    }
}

void PlaneLedger::move(Key key, uintptr_t start)
{
    const auto at = lowerBound(startOf(key));
    const auto to = lowerBound(start);
    const auto from = m_byAddress.begin() + (at - m_byAddress.cbegin());
    const auto into = m_byAddress.begin() + (to - m_byAddress.cbegin());
    if (into > from) {
        std::rotate(from, from + 1, into);
    } else {
        std::rotate(into, from, from + 1);
    }
    m_entries[slotOf(key)].planes[key % kMostPlanes] = start;
}

void PlaneLedger::handOut(std::initializer_list<const void*> planes, size_t bytes,
                          const PD_AREA_T& sizedBy)
{
    const size_t noted = std::min(bytes, kMostBytes);
    for (const void* plane : planes) {
        forgetWithin(addressOf(plane), noted);
    }

    // The window in the slot, noted longest ago, is forgotten. Once the room is full, its planes'
    // places in the index move to the new planes, which moves fewer keys than taking them out and
    // putting the new ones in.
    Entry& entry = m_entries[m_next];
    const size_t count = std::min(planes.size(), kMostPlanes);
    const size_t kept = std::min<size_t>(entry.count, count);
    for (size_t plane = kept; plane < entry.count; ++plane) {
        m_byAddress.erase(lowerBound(entry.planes[plane]));
    }
    m_windows += entry.count == 0 ? 1 : 0;
    const auto* plane = planes.begin();
    for (size_t index = 0; index < count; ++index, ++plane) {
        const auto key = static_cast<Key>(m_next * kMostPlanes + index);
        if (index < kept) {
            move(key, addressOf(*plane));
        } else {
            entry.planes[index] = addressOf(*plane);
            m_byAddress.insert(lowerBound(entry.planes[index]), key);
        }
    }
    entry.configuration = m_configuration;
    entry.size = Size::of(sizedBy);
    entry.bytes = static_cast<uint32_t>(noted);
    entry.count = static_cast<uint32_t>(count);
    m_next = (m_next + 1) % kRoom;
}

PlaneLedger::Verdict PlaneLedger::verdictOn(const Entry* entry, const PD_AREA_T& window) const
{
    if (!entry) {
        return Verdict::Unknown;
    }
    if (entry->configuration != m_configuration) {
        return Verdict::Stale;
    }
    return entry->size == Size::of(window) ? Verdict::Current : Verdict::OtherWindow;
}

PlaneLedger::Verdict PlaneLedger::verdictOn(const PD_EXTRACT_DATA_T& record,
                                            const PD_AREA_T& window) const
{
    return verdictOn(entryOf(record), window);
}

size_t PlaneLedger::takeBackPlanes(const PD_EXTRACT_DATA_T& record, const PD_AREA_T& window)
{
    const Entry* entry = entryOf(record);
    if (verdictOn(entry, window) != Verdict::Current) {
        return 0;
    }
    const size_t count = entry->count;
    forget(static_cast<size_t>(entry - m_entries.data()));
    return count;
}

bool PlaneLedger::takeBack(const PD_EXTRACT_DATA_T& record, const PD_AREA_T& window)
{
    return takeBackPlanes(record, window) > 0;
}

bool PlaneLedger::release(PD_EXTRACT_DATA_T& record, const PD_AREA_T& window)
{
    const size_t count = takeBackPlanes(record, window);
    for (size_t plane = 0; plane < count; ++plane) {
        delete[] std::exchange(record.*kPlaneFields[plane], nullptr);
    }
    return count > 0;
}

} // namespace focus
