// The planes that an engine has handed out, the configuration that each window's planes belong to
// and the window that sized them.
//
// Extraction sizes a window's planes by the configuration in force, and handling reads them by the
// one in force then and by the window in the caller's record. A configuration call between the two
// can change what the planes should hold, and their size, so handling refuses the planes of an
// earlier configuration, and planes offered for a window of another size. It vouches for a record
// only when every plane in it is one that extraction cut for one window, in its place: a record
// that mixes those planes with any others is not the engine's to read or to delete.
//
// The ledger has a fixed room: it knows the planes of the last kRoom windows that the engine cut.
// It forgets a window's planes when the engine deletes them, when planes handed out later overlap
// any of them (which proves them freed), or when kRoom later windows have been cut. So what it
// keeps depends neither on the caller nor on the allocator. Handling takes only the planes that
// the ledger knows: a plane that it forgot, or that it never handed out, cannot be sized, and is
// refused.
#pragma once

#include "common/records.h"
#include "focus/staged_frame.h"

#include <array>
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
        Unknown,     ///< not all among the planes of one of the last kRoom windows
    };

    /// Windows whose planes the ledger knows at once: 36 windows a frame for 28 frames.
    static constexpr size_t kRoom = 1024;

    /// Planes of a window at the most: the sparse engine's samples and positions of both sides.
    static constexpr size_t kMostPlanes = 4;

    /// Takes the whole room (64 KB).
    PlaneLedger();

    /// Planes handed out from now on belong to a new configuration.
    void reconfigure() { ++m_configuration; }

    /// Counts the configurations; the roads without planes compare it too.
    uint64_t configuration() const { return m_configuration; }

    /// Notes the planes of a window, in the order of a record's pu2PDL, pu2PDR, pu2PosL and
    /// pu2PosR, with the window that sized them. Each is `bytes` long. What the ledger knew where
    /// they lie has been freed. When the room is full, the window noted longest ago is forgotten.
    void handOut(std::initializer_list<const void*> planes, size_t bytes, const PD_AREA_T& sizedBy);

    /// How handling may take the planes of `record`, read by `window`: Current only when the
    /// record holds all the planes of one window that the ledger knows, each in its place.
    Verdict verdictOn(const PD_EXTRACT_DATA_T& record, const PD_AREA_T& window) const;

    /// Forgets the planes of `record`, if they are Current for `window`. True when it did.
    bool takeBack(const PD_EXTRACT_DATA_T& record, const PD_AREA_T& window);

    /// Takes the planes of `record` back, then deletes and nulls them; else leaves them with the
    /// caller. True when they were released.
    bool release(PD_EXTRACT_DATA_T& record, const PD_AREA_T& window);

    /// Windows whose planes the ledger knows now.
    size_t size() const { return m_windows; }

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

    /// Of a window.
    struct Entry {
        std::array<uintptr_t, kMostPlanes> planes; ///< the first `count`, in a record's order
        uint64_t configuration;
        Size size;
        uint32_t bytes : 29; ///< of each plane
        uint32_t count : 3;  ///< of its planes; 0 once forgotten
    };
    static_assert(sizeof(Entry) == 56);

    /// A plane of the index: its entry's slot times kMostPlanes, plus its place in the record.
    using Key = uint16_t;
    static_assert(kRoom * kMostPlanes - 1 <= std::numeric_limits<Key>::max());

    static size_t slotOf(Key key) { return key / kMostPlanes; }
    uintptr_t startOf(Key key) const { return m_entries[slotOf(key)].planes[key % kMostPlanes]; }
    uintptr_t endOf(Key key) const;

    std::vector<Key>::const_iterator lowerBound(uintptr_t start) const;

    /// The entry whose planes the record holds, each in its place; null for none.
    const Entry* entryOf(const PD_EXTRACT_DATA_T& record) const;

    Verdict verdictOn(const Entry* entry, const PD_AREA_T& window) const;

    /// Forgets the record's planes if they are Current for `window`; how many it forgot.
    size_t takeBackPlanes(const PD_EXTRACT_DATA_T& record, const PD_AREA_T& window);

    /// Forgets the windows of the planes that overlap the `bytes` from `start`, or begin there.
    void forgetWithin(uintptr_t start, size_t bytes);

    /// Forgets the window in `slot`, if the ledger knows it.
    void forget(size_t slot);

    /// Gives the plane of `key` a new address, and its place in the index with it.
    void move(Key key, uintptr_t start);

    std::vector<Entry> m_entries; ///< kRoom, in the order noted, from m_next on round
    std::vector<Key> m_byAddress; ///< the planes of the known entries, by address; none overlap
    size_t m_next = 0;
    size_t m_windows = 0; ///< known
    uint64_t m_configuration = 0;
    StagedFrame m_staged;
    bool m_awaitsHandling = false;
};

} // namespace focus
