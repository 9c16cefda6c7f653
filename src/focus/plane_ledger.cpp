#include "focus/plane_ledger.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace focus {
namespace {

uintptr_t addressOf(const void* plane)
{
    return std::bit_cast<uintptr_t>(plane);
}

} // namespace

PlaneLedger::PlaneLedger() : m_entries(kRoom)
{
    m_byAddress.reserve(kRoom);
}

std::vector<PlaneLedger::Slot>::iterator PlaneLedger::lowerBound(uintptr_t start)
{
    return std::ranges::lower_bound(m_byAddress, start, std::less{},
                                    [this](Slot slot) { return m_entries[slot].start; });
}

std::vector<PlaneLedger::Slot>::const_iterator PlaneLedger::find(const void* plane) const
{
    const uintptr_t start = addressOf(plane);
    const auto found = std::ranges::lower_bound(
        m_byAddress, start, std::less{}, [this](Slot slot) { return m_entries[slot].start; });
    return found != m_byAddress.end() && m_entries[*found].start == start ? found
                                                                          : m_byAddress.end();
}

void PlaneLedger::forgetWithin(uintptr_t start, size_t bytes)
{
    auto first = lowerBound(start);
    if (first != m_byAddress.begin() && m_entries[*std::prev(first)].end() > start) {
        --first;
    }
    const uintptr_t end = start + std::max<size_t>(bytes, 1);
    auto last = first;
    while (last != m_byAddress.end() && m_entries[*last].start < end) {
        m_entries[*last++].isKnown = 0;
    }
    m_byAddress.erase(first, last);
}

void PlaneLedger::forgetOldest()
{
    Entry& oldest = m_entries[m_next];
    if (oldest.isKnown) {
        forgetWithin(oldest.start, 1);
    }
}

void PlaneLedger::handOut(std::initializer_list<const void*> planes, size_t bytes,
                          const PD_AREA_T& sizedBy)
{
    for (const void* plane : planes) {
        forgetWithin(addressOf(plane), bytes);
    }
    forgetOldest();
    const uintptr_t start = addressOf(*planes.begin());
    m_entries[m_next] = {start, m_configuration, Size::of(sizedBy),
                         static_cast<uint32_t>(bytes) & 0x7FFF'FFFFU, 1};
    m_byAddress.insert(lowerBound(start), m_next);
    m_next = static_cast<Slot>((m_next + 1) % kRoom);
}

PlaneLedger::Verdict PlaneLedger::verdictOn(const void* plane, const PD_AREA_T& window) const
{
    const auto found = find(plane);
    if (found == m_byAddress.end()) {
        return Verdict::Unknown;
    }
    const Entry& entry = m_entries[*found];
    if (entry.configuration != m_configuration) {
        return Verdict::Stale;
    }
    return entry.size == Size::of(window) ? Verdict::Current : Verdict::OtherWindow;
}

void PlaneLedger::takeBack(const void* plane)
{
    if (const auto found = find(plane); found != m_byAddress.end()) {
        m_entries[*found].isKnown = 0;
        m_byAddress.erase(found);
    }
}

} // namespace focus
