// The one frame that the roads without planes have staged, and the frames staged before it.
//
// The roads that hand out no planes read at handling what they staged at the latest extraction:
// the samples of one frame, under one configuration. They serve that frame alone. To say why they
// refuse another one, the staging also notes the numbers of the last kRoom frames that it staged,
// each with its configuration: a frame among them was staged over, or extracted before the
// configuration changed, and one that is not was never extracted since the configuration in force,
// unless more than kRoom frames have been staged since.
#pragma once

#include "common/records.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace focus {

/// The frame whose data a road without planes has staged last, and the configuration then. Each
/// extraction stages over the one before.
class StagedFrame {
public:
    enum class Verdict {
        Staged,
        StagedOver,   ///< by the frame(), extracted since under the same configuration
        Stale,        ///< staged before the configuration changed, and not since
        NotExtracted, ///< since the configuration in force; hasStaged() tells if any frame was
        Forgotten,    ///< not among the last kRoom frames, of more staged since the configuration
    };

    /// Frames whose numbers the staging keeps: more than a caller holds.
    static constexpr size_t kRoom = 16;

    void stage(uint32_t frame, uint64_t configuration)
    {
        const bool isFirstOfConfiguration = !hasStaged(configuration);
        if (isFirstOfConfiguration) {
            m_sinceConfiguration = 0;
        }
        m_configuration = configuration;
        // A frame extracted again is noted once under each configuration.
        if (isFirstOfConfiguration || frame != this->frame()) {
            m_recent[m_count % kRoom] = {frame, configuration};
            ++m_count;
            ++m_sinceConfiguration;
        }
    }

    /// What the staging holds for `frame`, handled under `configuration`.
    Verdict verdictOn(uint32_t frame, uint64_t configuration) const
    {
        const auto noted = std::span(m_recent).first(std::min<uint64_t>(m_count, kRoom));
        const auto isNoted = [&](bool underConfiguration) {
            return std::ranges::any_of(noted, [&](const Noted& entry) {
                return entry.frame == frame &&
                       (entry.configuration == configuration) == underConfiguration;
            });
        };
        if (hasStaged(configuration) && frame == this->frame()) {
            return Verdict::Staged;
        }
        if (isNoted(true)) {
            return Verdict::StagedOver;
        }
        if (isNoted(false)) {
            return Verdict::Stale;
        }
        return hasStaged(configuration) && m_sinceConfiguration > kRoom ? Verdict::Forgotten
                                                                        : Verdict::NotExtracted;
    }

    /// Whether a frame was staged under `configuration`.
    bool hasStaged(uint64_t configuration) const
    {
        return m_count > 0 && configuration == m_configuration;
    }

    /// The frame staged last; zv::kNoFrame before the first.
    uint32_t frame() const
    {
        return m_count == 0 ? zv::kNoFrame : m_recent[(m_count - 1) % kRoom].frame;
    }

private:
    struct Noted {
        uint32_t frame;
        uint64_t configuration;
    };

    std::array<Noted, kRoom> m_recent{}; ///< round, in the order staged
    uint64_t m_count = 0;                ///< frames noted in all
    uint64_t m_sinceConfiguration = 0;   ///< of them, under m_configuration
    uint64_t m_configuration = 0;
};

} // namespace focus
