// Tells the AI's entry in the maps of the map forms from those of the classic algorithms.
#pragma once

#include "common/records.h"
#include "focus/batch.h"

#include <algorithm>
#include <array>

namespace ai {

using focus::ByKey;
using focus::findAlgorithm;

/// The algorithms that the AI engines serve, in the order of preference.
inline constexpr std::array kAiKeys{eAF_ASSIST_TYPE_AI, eAF_ASSIST_TYPE_AI_ALT};

/// Either array may be null.
struct AiRecords {
    AF_ASSIST_INPUT_T** in = nullptr;
    AF_ASSIST_OUTPUT_T** out = nullptr;
};

/// Takes the first AI algorithm that both maps name out of them.
inline AiRecords takeAiRecords(ByKey<AF_ASSIST_INPUT_T>& in, ByKey<AF_ASSIST_OUTPUT_T>& out)
{
    for (const eAF_ASSIST_TYPE_T algorithm : kAiKeys) {
        const auto inputs = findAlgorithm(in, algorithm);
        const auto outputs = findAlgorithm(out, algorithm);
        if (inputs != in.end() && outputs != out.end()) {
            return {in.extract(inputs).mapped(), out.extract(outputs).mapped()};
        }
    }
    return {};
}

inline bool isShortExposure(const ByKey<AF_ASSIST_INPUT_T>& in)
{
    return std::ranges::any_of(in, [](const auto& entry) {
        return zv::exposureOf(entry.first) == eAF_ASSIST_EXPOSURE_SHORT;
    });
}

} // namespace ai
