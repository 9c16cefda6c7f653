// The one frame that the roads without planes have staged.
//
// The roads that hand out no planes read at handling what they staged at the
// latest extraction: the samples of one frame, under one configuration. They
// serve that frame alone.
#pragma once

#include "common/records.h"

#include <cstdint>

namespace focus {

/// The frame whose data a road without planes has staged last, and the
/// configuration then. Each extraction stages over the one before.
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

} // namespace focus
