// The dual engine's calls for all windows of a frame. A frame brings all its exposures along, so
// only keys without exposure bits are served.
#include "focus/batch.h"
#include "dual/dual_af_assist.h"
#include "dual/settings.h"

#include <algorithm>

namespace NS3A {

using dual::kLog;

int DualAfAssist::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                                void** pdWin)
{
    if (!focus::admitsExtraction(kLog, __func__, m_released, n, in)) {
        return zv::kFailure;
    }
    return focus::extractEach<focus::Dispatch::Own>(*this, kLog, n, in, data, pdWin);
}

int DualAfAssist::handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out,
                               AF_ASSIST_MD_OUTPUT_T* md)
{
    focus::clearReport(md);
    if (!focus::admitsHandling(kLog, __func__, m_released, n, in, out)) {
        return zv::kFailure;
    }
    // The derived engines fall back on this engine's own windows, which take no multi-depth record.
    return focus::handleEach<focus::Dispatch::Own>(*this, kLog, n, in, out, nullptr);
}

int DualAfAssist::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in,
                                std::map<eAF_ASSIST_TYPE_T, PD_EXTRACT_DATA_T**>& data,
                                void** pdWin)
{
    if (n < 1) {
        return zv::kSuccess;
    }
    if (!focus::admitsExtraction(kLog, __func__, m_released, n, in)) {
        return zv::kFailure;
    }
    for (const eAF_ASSIST_TYPE_T key : zv::kClassicKeys) {
        if (data.contains(key)) {
            return focus::extractFrame(*this, kLog, key, n, in, data.at(key), pdWin);
        }
    }
    return zv::kFailure;
}

int DualAfAssist::handleAllAFS(int n, std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_INPUT_T**>& in,
                               std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_OUTPUT_T**>& out,
                               AF_ASSIST_MD_OUTPUT_T* md)
{
    focus::clearReport(md);
    if (n < 1) {
        return zv::kSuccess;
    }
    if (!focus::admitsHandling(kLog, __func__, m_released, n, in, out)) {
        return zv::kFailure;
    }
    const auto key = std::ranges::find_if(zv::kClassicKeys, [&](eAF_ASSIST_TYPE_T candidate) {
        return in.contains(candidate) && out.contains(candidate);
    });
    if (key == zv::kClassicKeys.end()) {
        return zv::kFailure;
    }
    AF_ASSIST_INPUT_T** inputs = in.at(*key);
    if (!requireConfiguration(__func__) || !focus::requireRecords(kLog, __func__, n, inputs)) {
        return zv::kFailure;
    }
    preprocHandle(inputs[0]->u4FrameNum, inputs[0]->i4ISO);
    return focus::handleEach<focus::Dispatch::Own>(*this, kLog, n, inputs, out.at(*key), nullptr);
}

} // namespace NS3A
