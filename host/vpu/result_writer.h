// Puts what the program measured into the result buffer.
#pragma once

#include "host/vpu/stages.h"

namespace host::vpu {

/// One direction of one ROI.
struct Finding {
    std::vector<Measure> subWindows; ///< none: the ROI could not be measured
    uint32_t gradient = 0;
    uint32_t saturated = 0;
};

class ResultWriter {
public:
    /// Makes `buffer`, which has the size that `info` needs, a result without findings.
    ResultWriter(const VPU_PROC_INFO& info, std::span<uint8_t> buffer);

    /// `findings` has an entry per group.
    void write(const wire::RoiEntry& roi, std::span<const Finding> findings);

private:
    void writeCurve(size_t entry, const Finding& finding, int scale);
    void writeSums(const wire::RoiEntry& roi, size_t group, const Finding& finding, int scale);

    const VPU_PROC_INFO& m_info;
    std::span<uint8_t> m_buffer;
    wire::ResultLayout m_layout;
    wire::ResultHeader m_header{};
    wire::NccAccumulator m_scratch;
};

} // namespace host::vpu
