// The planes that an engine has handed out, and the configuration that each belongs to.
//
// Extraction sizes a window's planes by the configuration in force, and handling reads them by the
// one in force then. A configuration call between the two can change what the planes should hold,
// and their size, so handling refuses the planes of an earlier configuration. It tells them by the
// address of their first plane.
//
// The roads that hand out no planes read at handling what they staged at the latest extraction.
// They note each frame that they extract, so that a frame of an earlier configuration is refused
// even when a later extraction has staged other samples in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace focus {

class PlaneLedger {
public:
    /// Planes handed out from now on belong to a new configuration.
    void reconfigure() { ++m_configuration; }

    /// Counts the configurations; the roads without planes compare it too.
    uint64_t configuration() const { return m_configuration; }

    /// Notes the planes of a window by their first.
    void handOut(const void* plane) { m_planes.note(plane, m_configuration); }

    /// False for planes handed out under an earlier configuration. Planes that the ledger does not
    /// know, such as a caller's own, are not refused.
    bool isCurrent(const void* plane) const { return isCurrentIn(m_planes, plane); }

    /// Forgets planes that have been deleted.
    void takeBack(const void* plane) { m_planes.forget(plane); }

    /// Notes a frame whose windows were extracted without planes, by the caller's frame number.
    void noteFrame(uint32_t frame) { m_frames.note(frame, m_configuration); }

    /// False for a frame noted under an earlier configuration, and not since. Frames that the
    /// ledger does not know are not refused.
    bool isCurrentFrame(uint32_t frame) const { return isCurrentIn(m_frames, frame); }

private:
    /// What was noted under which configuration, oldest first. Things that were dropped stay
    /// until this many are newer.
    template <class Key>
    class Book {
    public:
        /// Takes all of its room at once (16 KB), so that an engine's holdings do not grow while
        /// it serves.
        Book() { m_entries.reserve(kCapacity); }

        void note(Key key, uint64_t configuration);
        std::optional<uint64_t> find(Key key) const;
        void forget(Key key);

    private:
        static constexpr size_t kCapacity = 1024;

        struct Entry {
            Key key;
            uint64_t configuration;
        };
        std::vector<Entry> m_entries;
    };

    template <class Key>
    bool isCurrentIn(const Book<Key>& book, Key key) const
    {
        return book.find(key).value_or(m_configuration) == m_configuration;
    }

    Book<const void*> m_planes;
    Book<uint32_t> m_frames;
    uint64_t m_configuration = 0;
};

} // namespace focus
