// The planes that an engine has handed out, the configuration that each belongs to and the window
// that sized it.
//
// Extraction sizes a window's planes by the configuration in force, and handling reads them by the
// one in force then and by the window in the caller's record. A configuration call between the two
// can change what the planes should hold, and their size, so handling refuses the planes of an
// earlier configuration, and planes offered for a window of another size. It tells them by the
// address of their first plane.
//
// The ledger has a fixed room: it knows the planes of the last kRoom windows that the engine cut.
// It forgets a window's planes when the engine deletes them, when planes handed out later overlap
// their memory (which proves them freed), or when kRoom later windows have been cut. So what it
// keeps depends neither on the caller nor on the allocator. Handling takes only the planes that
// the ledger knows: a plane that it forgot, or that it never handed out, cannot be sized, and is
// refused.
#pragma once

#include "common/records.h"
#include "focus/staged_frame.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

namespace focus {

class PlaneLedger {
public:
    enum class Verdict {
        Current,
        Stale,       ///< handed out under an earlier configuration
        OtherWindow, ///< handed out for a window of another size
        Unknown,     ///< not among the planes of the last kRoom windows; perhaps not ours at all
    };

    /// Windows whose planes the ledger knows at once: 36 windows a frame for 28 frames.
    static constexpr size_t kRoom = 1024;

    /// Takes the whole room (34 KB).
    PlaneLedger();

    /// Planes handed out from now on belong to a new configuration.
    void reconfigure() { ++m_configuration; }

    /// Counts the configurations; the roads without planes compare it too.
    uint64_t configuration() const { return m_configuration; }

    /// Notes the planes of a window by the first of them, with the window that sized them. Each is
    /// `bytes` long. What the ledger knew where they lie has been freed. When the room is full, the
    /// window noted longest ago is forgotten.
    void handOut(std::initializer_list<const void*> planes, size_t bytes, const PD_AREA_T& sizedBy);

    /// How handling may take the planes of a record whose window is `window`.
    Verdict verdictOn(const void* plane, const PD_AREA_T& window) const;

    /// Forgets planes that the engine deletes.
    void takeBack(const void* plane);

    /// Windows whose planes the ledger knows now.
    size_t size() const { return m_byAddress.size(); }

    /// The staging of the PD samples now holds `frame`'s, and `frame` has yet to be handled.
    void stage(uint32_t frame)
    {
        m_staged.stage(frame, m_configuration);
        m_awaitsHandling = true;
    }

    const StagedFrame& staged() const { return m_staged; }

    /// Whether handling `frame` may move the staging on. Not while the staging holds a later frame
    /// that has yet to be handled: it would lose its samples before its turn.
    bool letsAdvance(uint32_t frame)
    {
        if (m_awaitsHandling && frame != m_staged.frame()) {
            return false;
        }
        m_awaitsHandling = false;
        return true;
    }

private:
    /// Handling reads a window's planes by these. An orientation moves a window, but does not
    /// change its size.
    struct Size {
        int width;
        int height;
        int type; ///< some types skip block rows

        static Size of(const PD_AREA_T& area) { return {area.i4W, area.i4H, area.i4Type}; }
        bool operator==(const Size&) const = default;
    };

    /// Of the first plane.
    struct Entry {
        uintptr_t start;
        uint64_t configuration;
        Size size;
        uint32_t bytes : 31;
        uint32_t isKnown : 1; ///< 0 once forgotten

        uintptr_t end() const { return start + bytes; }
    };
    static_assert(sizeof(Entry) == 32);

    using Slot = uint16_t;
    static_assert(kRoom <= std::numeric_limits<Slot>::max());

    std::vector<Slot>::const_iterator find(const void* plane) const;
    std::vector<Slot>::iterator lowerBound(uintptr_t start);

    /// Forgets the planes that overlap the `bytes` from `start`, or begin there.
    void forgetWithin(uintptr_t start, size_t bytes);

    /// Frees the slot that the next window takes.
    void forgetOldest();

    std::vector<Entry> m_entries;  ///< kRoom, in the order noted, from m_next on round
    std::vector<Slot> m_byAddress; ///< the known entries, ordered by address; no two overlap
    Slot m_next = 0;
    uint64_t m_configuration = 0;
    StagedFrame m_staged;
    bool m_awaitsHandling = false;
};

} // namespace focus
