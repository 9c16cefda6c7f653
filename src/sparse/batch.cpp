// The sparse engine's calls for all windows of a frame.
#include "focus/batch.h"
#include "sparse/af_assist.h"
#include "sparse/settings.h"

#include <algorithm>

namespace NS3A {

using focus::findAlgorithm;
using sparse::kLog;

int AfAssist::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data, void** pdWin)
{
    if (!focus::admitsExtraction(kLog, __func__, m_released, n, in)) {
        return zv::kFailure;
    }
    return focus::extractEach<focus::Dispatch::Own>(*this, kLog, n, in, data, pdWin);
}

int AfAssist::handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out,
                           AF_ASSIST_MD_OUTPUT_T* md)
{
    // Cleared ahead of the admission check, so a refused call leaves no earlier report in the
    // record.
    focus::clearReport(md);
    if (!focus::admitsHandling(kLog, __func__, m_released, n, in, out)) {
        return zv::kFailure;
    }
    // The derived engines fall back on this engine's own windows, which take no multi-depth record.
    return focus::handleEach<focus::Dispatch::Own>(*this, kLog, n, in, out, nullptr);
}

int AfAssist::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in,
                            std::map<eAF_ASSIST_TYPE_T, PD_EXTRACT_DATA_T**>& data, void** pdWin)
{
    // An empty frame succeeds before anything is checked, even on a released engine, and leaves
    // data and pdWin untouched.
    if (n < 1) {
        return zv::kSuccess;
    }
    if (!focus::admitsExtraction(kLog, __func__, m_released, n, in)) {
        return zv::kFailure;
    }
    // The keys are tried in the order of kClassicKeys, and the first one in the map serves the
    // whole frame; records under other keys are not filled. A map with none of them fails.
    for (const eAF_ASSIST_TYPE_T algorithm : zv::kClassicKeys) {
        if (const auto entry = findAlgorithm(data, algorithm); entry != data.end()) {
            return focus::extractFrame(*this, kLog, entry->first, n, in, entry->second, pdWin);
        }
    }
    return zv::kFailure;
}

int AfAssist::handleAllAFS(int n, std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_INPUT_T**>& in,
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
    // A key counts only when both maps hold it: one with inputs but no outputs is passed over for
    // the next.
    const auto algorithm = std::ranges::find_if(zv::kClassicKeys, [&](eAF_ASSIST_TYPE_T key) {
        return findAlgorithm(in, key) != in.end() && findAlgorithm(out, key) != out.end();
    });
    if (algorithm == zv::kClassicKeys.end()) {
        return zv::kFailure;
    }
    const auto [key, inputs] = *findAlgorithm(in, *algorithm);
    AF_ASSIST_OUTPUT_T** outputs = findAlgorithm(out, *algorithm)->second;
    // Has to come before inputs[0] is dereferenced below.
    if (!focus::requireRecords(kLog, __func__, n, inputs, outputs)) {
        return zv::kFailure;
    }

    // A short exposure needs nothing of the configuration: its frame is only skipped.
    const AF_ASSIST_INPUT_T& first = *inputs[0];
    // The exposure comes from the key of the input map's entry. Each output still gets a neutral
    // record made from its own input, so the call succeeds with no window handled.
    if (zv::exposureOf(key) == eAF_ASSIST_EXPOSURE_SHORT) {
        LOGV_AT(1, kLog, "[%d] Skip frame (exp type %d)", first.u4FrameNum, zv::exposureOf(key));
        for (int i = 0; i < n; ++i) {
            *outputs[i] = zv::neutralOutput(*inputs[i], eAF_ASSIST_TYPE_NONE);
        }
        return zv::kSuccess;
    }
    if (!requireConfiguration(__func__)) {
        return zv::kFailure;
    }
    // Runs once for the frame, before its windows, with the first window's frame number and ISO
    // standing for all of them.
    preprocHandle(first.u4FrameNum, first.i4ISO);
    return focus::handleEach<focus::Dispatch::Own>(*this, kLog, n, inputs, outputs, nullptr);
}

} // namespace NS3A
