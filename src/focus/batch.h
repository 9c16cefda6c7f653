// The batch calls' walk over the caller's lists of records.
#pragma once

#include "common/log.h"
#include "common/records.h"

#include <algorithm>
#include <map>
#include <span>
#include <vector>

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

/// The door of every call that brings a frame: false, with one error line for `operation`, when
/// one of `records` carries zv::kNoFrame, which marks an empty slot, or when the engine is
/// `released`, from destroyInstance to the next setPDBlockInfo, and the call brings a record.
/// `records` may hold null pointers.
template <class Records>
bool admitsFrame(const zv::Log& log, const char* operation, bool released, const Records& records)
{
    const auto isUnnumbered = [](const auto* record) {
        return record && record->u4FrameNum == zv::kNoFrame;
    };
    if (std::ranges::any_of(records, isUnnumbered)) {
        LOGE_IN(log, operation, "[%s] #%u marks no frame: number the frame otherwise", operation,
                zv::kNoFrame);
        return false;
    }
    const auto first = std::ranges::find_if(records, [](const auto* r) { return r != nullptr; });
    if (released && first != std::ranges::end(records)) { // a call without windows brings none
        LOGE_IN(log, operation, "[%s] #%u came after destroyInstance, before setPDBlockInfo",
                operation, (*first)->u4FrameNum);
        return false;
    }
    return true;
}

/// The records of the `n` windows of every list of a map, or of one list.
template <class Record>
std::vector<const Record*> recordsOf(int n, const ByKey<Record>& lists)
{
    std::vector<const Record*> records;
    for (const auto& [key, list] : lists) {
        if (list) {
            records.insert(records.end(), list, list + std::max(n, 0));
        }
    }
    return records;
}

/// Gives the outputs of a refused frame the result of a window that was not measured, where their
/// inputs are known.
inline void refuseOutputs(int n, AF_ASSIST_INPUT_T* const* in, AF_ASSIST_OUTPUT_T* const* out)
{
    for (int i = 0; in && out && i < n; ++i) {
        if (in[i] && out[i]) {
            *out[i] = zv::neutralOutput(*in[i], eAF_ASSIST_TYPE_NONE);
        }
    }
}

/// The same for every algorithm of the maps; an output finds its inputs by the algorithm.
inline void refuseOutputs(int n, ByKey<AF_ASSIST_INPUT_T>& in, ByKey<AF_ASSIST_OUTPUT_T>& out)
{
    for (auto& [key, outputs] : out) {
        if (const auto inputs = findAlgorithm(in, zv::algorithmOf(key)); inputs != in.end()) {
            refuseOutputs(n, inputs->second, outputs);
        }
    }
}

/// The door of an extraction: every record of the `n` windows there, and a frame that may be
/// served.
inline bool admitsExtraction(const zv::Log& log, const char* operation, bool released, int n,
                             PD_EXTRACT_INPUT_T** in)
{
    return requireRecords(log, operation, n, in) &&
           admitsFrame(log, operation, released, std::span(in, std::max(n, 0)));
}

/// The door of a handling call: every record there, and a frame that may be served; a refused
/// frame's outputs are those of refuseOutputs().
inline bool admitsHandling(const zv::Log& log, const char* operation, bool released, int n,
                           AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out)
{
    if (!requireRecords(log, operation, n, in, out)) {
        return false;
    }
    if (admitsFrame(log, operation, released, std::span(in, std::max(n, 0)))) {
        return true;
    }
    refuseOutputs(n, in, out);
    return false;
}

/// The same for one window.
inline bool admitsHandling(const zv::Log& log, const char* operation, bool released,
                           AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out)
{
    AF_ASSIST_INPUT_T* input = &in;
    AF_ASSIST_OUTPUT_T* output = &out;
    return admitsHandling(log, operation, released, 1, &input, &output);
}

inline bool admitsHandling(const zv::Log& log, const char* operation, bool released, int n,
                           ByKey<AF_ASSIST_INPUT_T>& in, ByKey<AF_ASSIST_OUTPUT_T>& out)
{
    if (admitsFrame(log, operation, released, recordsOf(n, in))) {
        return true;
    }
    refuseOutputs(n, in, out);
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
