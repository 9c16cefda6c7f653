// The AI base's log tag, and its steps as the profiler and the trace tools see them.
#pragma once

#include "common/log.h"
#include "common/profiler.h"
#include "common/trace.h"

namespace ai {

inline constexpr char kBaseTag[] = "AIAfAssistAlgoBase";
inline constexpr int kVersion = 21275001;

/// The operation on whose behalf all stages of inference and post-processing report errors.
inline constexpr char kHandling[] = "handleAllAFS";

/// The table that all AI bases share. It records at every log level, and is listed from level 2.
zv::TimeProfiler* baseProfiler();

/// A trace section's name with numbers in it, formatted only while somebody is tracing.
class TraceName {
public:
    [[gnu::format(printf, 2, 3)]] explicit TraceName(const char* pattern, ...);

    operator const char*() const { return m_text; }

private:
    char m_text[32] = "";
};

/// A step that is both profiled and traced, by default under the same name.
class Section {
public:
    Section(const char* name, int id, const char* traceName = nullptr)
        : m_profiled(baseProfiler(), name, id), m_traced(traceName ? traceName : name)
    {}

private:
    zv::ProfiledSection m_profiled;
    zv::TraceSection m_traced;
};

/// The profiler's ids. A runtime call of the inference adds 100 times its model's width.
enum Step : int {
    kStepInitModel = 1,
    kStepOpenForDescribing = 2,
    kStepDescribeAll = 3,
    kStepDescribe = 11,
    kStepQueryForDescribing = 12,
    kStepInitRuntime = 21,
    kStepCreateRuntime = 22,
    kStepOpenForLoading = 23,
    kStepQueryForLoading = 24,
    kStepLoadFromBuffer = 25,
    kStepQuerySizes = 26,
    kStepLoadFromFile = 27,
    kStepFirstQoS = 28,
    kStepExtract = 52,
    kStepPrepareRegion = 53,
    kStepHandle = 71,
    kStepHandOver = 73,
    kStepSetQoS = 74,
    kStepSetInput = 75,
    kStepSetOutput = 76,
    kStepInference = 77,
    kStepPostProcessing = 100000,
    kStepFrames = 200000,
};

} // namespace ai
