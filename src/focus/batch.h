// The batch calls' walk over the caller's lists of records.
#pragma once

#include "common/log.h"
#include "common/records.h"

#include <algorithm>
#include <map>

namespace focus {

/// What the map forms take: a list of records for each algorithm and exposure.
template <class Record>
using ByKey = std::map<eAF_ASSIST_TYPE_T, Record**>;

/// The first entry for an algorithm, whatever its exposure.
template <class Map>
auto findAlgorithm(Map& entries, eAF_ASSIST_TYPE_T algorithm)
{
    return std::ranges::find(entries, algorithm,
                             [](const auto& entry) { return zv::algorithmOf(entry.first); });
}

/// True when every list holds `n` records; else logs an error for `operation`.
template <class... Records>
bool requireRecords(const zv::Log& log, const char* operation, int n, Records**... lists)
{
    const auto isComplete = [n](auto** list) {
        return n < 1 || (list && std::find(list, list + n, nullptr) == list + n);
    };
    if ((isComplete(lists) && ...)) {
        return true;
    }
    LOGE_IN(log, operation, "A record of the %d windows is null", n);
    return false;
}

/// Runs `step` for windows 0..n - 1, up to its first failure, whose result it returns.
template <class Step>
int forEachWindow(int n, Step step)
{
    for (int i = 0; i < n; ++i) {
        if (const int result = step(i); result != zv::kSuccess) {
            return result;
        }
    }
    return zv::kSuccess;
}

/// Which per-window operation a batch call runs.
enum class Dispatch {
    Virtual, ///< the most derived one
    Own,     ///< `Engine`'s own, whatever derives from it
};

template <Dispatch dispatch, class Engine>
int extractEach(Engine& engine, const zv::Log& log, int n, PD_EXTRACT_INPUT_T** in,
                PD_EXTRACT_DATA_T** data, void** pdWin)
{
    if (!requireRecords(log, "extractAllAFS", n, in, data)) {
        return zv::kFailure;
    }
    return forEachWindow(n, [&](int i) {
        void* window = pdWin ? pdWin[i] : nullptr;
        if constexpr (dispatch == Dispatch::Own) {
            return engine.Engine::extractAFS(*in[i], *data[i], window);
        } else {
            return engine.extractAFS(*in[i], *data[i], window);
        }
    });
}

/// Hands every window the same `md`.
template <Dispatch dispatch, class Engine>
int handleEach(Engine& engine, const zv::Log& log, int n, AF_ASSIST_INPUT_T** in,
               AF_ASSIST_OUTPUT_T** out, AF_ASSIST_MD_OUTPUT_T* md)
{
    if (!requireRecords(log, "handleAllAFS", n, in, out)) {
        return zv::kFailure;
    }
    return forEachWindow(n, [&](int i) {
        if constexpr (dispatch == Dispatch::Own) {
            return engine.Engine::handleAFS(*in[i], *out[i], md);
        } else {
            return engine.handleAFS(*in[i], *out[i], md);
        }
    });
}

/// Preprocesses the frame of `n` >= 1 windows and, unless it is to be skipped, extracts them.
template <class Engine>
int extractFrame(Engine& engine, const zv::Log& log, int key, int n, PD_EXTRACT_INPUT_T** in,
                 PD_EXTRACT_DATA_T** data, void** pdWin)
{
    bool skip = false;
    if (!requireRecords(log, "extractAllAFS", n, in) || !engine.preprocExtract(in[0], key, &skip)) {
        return zv::kFailure;
    }
    return skip ? zv::kSuccess : extractEach<Dispatch::Own>(engine, log, n, in, data, pdWin);
}

} // namespace focus
