#include "focus/plane_ledger.h"

#include <algorithm>

namespace focus {

void PlaneLedger::handOut(const void* plane)
{
    takeBack(plane); // an address that the caller has freed and the heap has given out again
    if (m_entries.size() == kCapacity) {
        m_entries.erase(m_entries.begin());
    }
    m_entries.push_back({plane, m_configuration});
}

bool PlaneLedger::isCurrent(const void* plane) const
{
    const auto entry =
        std::ranges::find(m_entries, plane, [](const Entry& known) { return known.plane; });
    return entry == m_entries.end() || entry->configuration == m_configuration;
}

void PlaneLedger::takeBack(const void* plane)
{
    std::erase_if(m_entries, [plane](const Entry& known) { return known.plane == plane; });
}

} // namespace focus
