#include "focus/plane_ledger.h"

#include <algorithm>

namespace focus {

template <class Key>
void PlaneLedger::Book<Key>::note(Key key, uint64_t configuration)
{
    forget(key); // a freed address that the heap has given out again, or a frame extracted again
    if (m_entries.size() == kCapacity) {
        m_entries.erase(m_entries.begin());
    }
    m_entries.push_back({key, configuration});
}

template <class Key>
std::optional<uint64_t> PlaneLedger::Book<Key>::find(Key key) const
{
    const auto entry = std::ranges::find(m_entries, key, &Entry::key);
    if (entry == m_entries.end()) {
        return std::nullopt;
    }
    return entry->configuration;
}

template <class Key>
void PlaneLedger::Book<Key>::forget(Key key)
{
    std::erase_if(m_entries, [key](const Entry& known) { return known.key == key; });
}

template class PlaneLedger::Book<const void*>;
template class PlaneLedger::Book<uint32_t>;

} // namespace focus
