// The planes that an engine has handed out, and the configuration that each belongs to.
//
// Extraction sizes a window's planes by the configuration in force, and handling reads them by the
// one in force then. A configuration call between the two can change what the planes should hold,
// and their size, so handling refuses the planes of an earlier configuration. It tells them by the
// address of their first plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace focus {

class PlaneLedger {
public:
    /// Takes all of its room at once, so that an engine's holdings do not grow while it serves.
    PlaneLedger() { m_entries.reserve(kCapacity); }

    /// Planes handed out from now on belong to a new configuration.
    void reconfigure() { ++m_configuration; }

    /// Counts the configurations; the roads without planes compare it too.
    uint64_t configuration() const { return m_configuration; }

    /// Notes the planes of a window by their first.
    void handOut(const void* plane);

    /// False for planes handed out under an earlier configuration. Planes that the ledger does not
    /// know, such as a caller's own, are not refused.
    bool isCurrent(const void* plane) const;

    /// Forgets planes that have been deleted.
    void takeBack(const void* plane);

private:
    struct Entry {
        const void* plane;
        uint64_t configuration;
    };

    /// Windows of frames that were dropped stay on the ledger until this many are newer: 16 KB.
    static constexpr size_t kCapacity = 1024;

    std::vector<Entry> m_entries; ///< oldest first
    uint64_t m_configuration = 0;
};

} // namespace focus
