// Android's trace: remembers which sections were begun, and how many are open.
#include "common/instances.h"
#include "common/relaxed.h"
#include "host/android/stand_ins.h"
#include "platform/android.h"

#include <mutex>
#include <utility>

namespace host {
namespace {

// The mutex guards begun and open, while enabled is read and set without it.
struct Trace {
    zv::Relaxed<bool> enabled;
    std::mutex mutex;
    std::vector<std::string> begun;
    int open = 0;
};

Trace& state()
{
    static zv::NeverDestroyed<Trace> trace;
    return *trace;
}

} // namespace

void enableTrace(bool on)
{
    state().enabled = on;
}

std::vector<std::string> takeTrace()
{
    const std::lock_guard lock(state().mutex);
    // Hands over the names and leaves the list empty; the count of open sections is not touched.
    return std::exchange(state().begun, {});
}

int openTraceSections()
{
    const std::lock_guard lock(state().mutex);
    return state().open;
}

void resetTrace()
{
    enableTrace(false);
    const std::lock_guard lock(state().mutex);
    state().begun.clear();
    state().open = 0;
}

} // namespace host

uint64_t atrace_get_enabled_tags()
{
    return host::state().enabled ? kCameraTraceTag : 0;
}

void atrace_begin_body(const char* name)
{
    host::Trace& trace = host::state();
    const std::lock_guard lock(trace.mutex);
    // Recorded whether or not the trace is enabled: the flag only decides what
    // atrace_get_enabled_tags() answers.
    trace.begun.emplace_back(name);
    ++trace.open;
}

void atrace_end_body()
{
    host::Trace& trace = host::state();
    const std::lock_guard lock(trace.mutex);
    // Not held at zero, so a negative count tells that more sections were ended than begun.
    --trace.open;
}
