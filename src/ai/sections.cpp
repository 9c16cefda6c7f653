#include "ai/sections.h"

#include "common/instances.h"

#include <cstdarg>
#include <cstdio>

namespace ai {

zv::TimeProfiler* baseProfiler()
{
    static zv::NeverDestroyed<zv::TimeProfiler> profiler(kBaseTag);
    return profiler.get();
}

TraceName::TraceName(const char* pattern, ...)
{
    if (atrace_get_enabled_tags() & kCameraTraceTag) {
        va_list arguments;
        va_start(arguments, pattern);
        std::vsnprintf(m_text, sizeof m_text, pattern, arguments);
        va_end(arguments);
    }
}

} // namespace ai
