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

std::vector<PlaneLedger::Entry>::const_iterator PlaneLedger::find(const void* plane) const
{
    const uintptr_t start = addressOf(plane);
    const auto entry = std::ranges::lower_bound(m_planes, start, std::less{}, &Entry::start);
    return entry != m_planes.end() && entry->start == start ? entry : m_planes.end();
}

void PlaneLedger::forgetWithin(uintptr_t start, size_t bytes)
{
    auto first = std::ranges::lower_bound(m_planes, start, std::less{}, &Entry::start);
    if (first != m_planes.begin() && std::prev(first)->end() > start) {
        --first;
    }
    const uintptr_t end = start + std::max<size_t>(bytes, 1);
    const auto last =
        std::ranges::lower_bound(first, m_planes.end(), end, std::less{}, &Entry::start);
    m_planes.erase(first, last);
}

void PlaneLedger::handOut(std::initializer_list<const void*> planes, size_t bytes,
                          const PD_AREA_T& sizedBy)
{
    for (const void* plane : planes) {
        forgetWithin(addressOf(plane), bytes);
    }
    const uintptr_t start = addressOf(*planes.begin());
    const auto place = std::ranges::lower_bound(m_planes, start, std::less{}, &Entry::start);
    m_planes.insert(place,
                    {start, static_cast<uint32_t>(bytes), Size::of(sizedBy), m_configuration});
}

PlaneLedger::Verdict PlaneLedger::verdictOn(const void* plane, const PD_AREA_T& window) const
{
    const auto entry = find(plane);
    if (entry == m_planes.end()) {
        return Verdict::Current;
    }
    if (entry->configuration != m_configuration) {
        return Verdict::Stale;
    }
    return entry->size == Size::of(window) ? Verdict::Current : Verdict::OtherWindow;
}

void PlaneLedger::takeBack(const void* plane)
{
    if (const auto entry = find(plane); entry != m_planes.end()) {
        m_planes.erase(entry);
    }
}

} // namespace focus
