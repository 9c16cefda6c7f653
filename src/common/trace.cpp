#include "common/trace.h"

#include "platform/android.h"

namespace zv {
namespace {

/// Counted, so that a section still ends when tracing is switched off in the middle of it.
thread_local int tOpenSections = 0;

} // namespace

bool pdTraceBegin(const char* name)
{
    if ((atrace_get_enabled_tags() & kCameraTraceTag) == 0) {
        return false;
    }
    atrace_begin_body(name);
    ++tOpenSections;
    return true;
}

void pdTraceEnd()
{
    if (tOpenSections > 0) {
        --tOpenSections;
        atrace_end_body();
    }
}

} // namespace zv
