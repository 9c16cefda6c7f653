// The planes that an engine has handed out, the configuration that each belongs to and the window
// that sized it; and the one frame that the roads without planes have staged.
//
// Extraction sizes a window's planes by the configuration in force, and handling reads them by the
// one in force then and by the window in the caller's record. A configuration call between the two
// can change what the planes should hold, and their size, so handling refuses the planes of an
// earlier configuration, and planes offered for a window of another size. It tells them by the
// address of their first plane.
//
// The ledger knows a window's planes until the engine deletes them, or until the heap gives a part
// of them to planes handed out later, which proves them freed. So it holds the planes that the
// caller holds, and those that the caller has freed into memory that no extraction has taken
// since; no count makes it forget a plane that may still be held.
//
// The roads that hand out no planes read at handling what they staged at the latest extraction:
// the samples of one frame, under one configuration. They serve that frame alone.
#pragma once

#include "common/records.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace focus {

/// The frame whose data a road without planes has staged last, and the configuration then. Each
/// extraction stages over the one before.
class StagedFrame {
public:
    enum class Verdict {
        Staged,
        StagedOver, ///< by the frame(), extracted since
        Stale,      ///< nothing has been staged under the configuration in force
    };

    void stage(uint32_t frame, uint64_t configuration)
    {
        m_frame = frame;
        m_configuration = configuration;
        m_isStaged = true;
    }

    /// What the staging holds for `frame`, handled under `configuration`.
    Verdict verdictOn(uint32_t frame, uint64_t configuration) const
    {
        if (!m_isStaged || m_configuration != configuration) {
            return Verdict::Stale;
        }
        return m_frame == frame ? Verdict::Staged : Verdict::StagedOver;
    }

    uint32_t frame() const { return m_frame; }

private:
    uint32_t m_frame = zv::kNoFrame;
    uint64_t m_configuration = 0;
    bool m_isStaged = false;
};

class PlaneLedger {
public:
    enum class Verdict {
        Current,     ///< also for planes that the ledger does not know, such as a caller's own
        Stale,       ///< handed out under an earlier configuration
        OtherWindow, ///< handed out for a window of another size
    };

    PlaneLedger() { m_planes.reserve(kRoom); }

    /// Planes handed out from now on belong to a new configuration.
    void reconfigure() { ++m_configuration; }

    /// Counts the configurations; the roads without planes compare it too.
    uint64_t configuration() const { return m_configuration; }

    /// Notes the planes of a window by the first of them, with the window that sized them. Each is
    /// `bytes` long. What the ledger knew where they lie has been freed.
    void handOut(std::initializer_list<const void*> planes, size_t bytes, const PD_AREA_T& sizedBy);

    /// How handling may take the planes of a record whose window is `window`.
    Verdict verdictOn(const void* plane, const PD_AREA_T& window) const;

    /// Forgets planes that the engine deletes.
    void takeBack(const void* plane);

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
    /// Taken when the engine is made (32 KB), so that an engine's holdings do not grow while its
    /// caller holds no more windows than that.
    static constexpr size_t kRoom = 1024;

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
        uint32_t bytes;
        Size size;
        uint64_t configuration;

        uintptr_t end() const { return start + bytes; }
    };

    std::vector<Entry>::const_iterator find(const void* plane) const;

    /// Forgets the planes that overlap the `bytes` from `start`, or begin there.
    void forgetWithin(uintptr_t start, size_t bytes);

    std::vector<Entry> m_planes; ///< ordered by address; no two overlap
    uint64_t m_configuration = 0;
    StagedFrame m_staged;
    bool m_awaitsHandling = false;
};

} // namespace focus
