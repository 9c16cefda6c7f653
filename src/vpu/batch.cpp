#include "vpu/batch.h"

#include "focus/depth_report.h"

#include <algorithm>

namespace vpu {

bool hasPlanes(const PD_EXTRACT_DATA_T& data, int count)
{
    return std::ranges::all_of(std::span(zv::kPlaneFields).first(count),
                               [&](auto plane) { return data.*plane != nullptr; });
}

void forgetPlanes(PD_EXTRACT_DATA_T& data, int count)
{
    for (const auto plane : std::span(zv::kPlaneFields).first(count)) {
        data.*plane = nullptr;
    }
}

void fillNeutral(const Batch& batch, eAF_ASSIST_TYPE_T producer)
{
    focus::clearReport(batch.md);
    for (int i = 0; i < batch.size(); ++i) {
        *batch.out[i] = zv::neutralOutput(*batch.in[i], producer);
    }
}

void logCpuWindow(const zv::Log& log, const char* road, const Batch& batch, int index)
{
    const AF_ASSIST_OUTPUT_T& out = *batch.out[index];
    LOGV_AT(
        1, log,
        "[cPD2D][%s] pd=%+.5f, r.=NA, r var.=NA, minCrr=NA, rng=NA, sat=%d, str=%d, dac(%d)=%d, "
        "conf=%d, roi=%d,%d\n",
        road, out.f4Pd, out.i4SatPercent, out.i4PeakCnt, out.i4FocusDac,
        batch.in[index]->i4CurLensPos, out.i4Confidence, index, batch.size());
}

} // namespace vpu
