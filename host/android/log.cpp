// Android's log: printed on standard error, or captured for a test.
#include "common/instances.h"
#include "common/relaxed.h"
#include "host/android/stand_ins.h"
#include "platform/android.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

namespace host {
namespace {

/// The device cuts longer lines too.
constexpr size_t kLineCapacity = 1024;

// An unset variable and an unknown word both give ANDROID_LOG_ERROR. "off" gives the largest int,
// which no Android priority reaches.
int lowestPrintedPriority()
{
    const char* setting = std::getenv("ZORVANE_LOG");
    const std::string_view level = setting ? setting : "";
    if (level == "debug") {
        return ANDROID_LOG_DEBUG;
    }
    if (level == "info") {
        return ANDROID_LOG_INFO;
    }
    return level == "off" ? std::numeric_limits<int>::max() : ANDROID_LOG_ERROR;
}

// lowestPrinted is fixed when state() first runs, so later changes to the environment have no
// effect. The mutex guards lines; capturing is read and set without it.
struct Log {
    const int lowestPrinted = lowestPrintedPriority();
    zv::Relaxed<bool> capturing;
    std::mutex mutex;
    std::vector<LogLine> lines;
};

Log& state()
{
    static zv::NeverDestroyed<Log> log;
    return *log;
}

void print(int priority, const char* tag, std::string_view text)
{
    // Clamping keeps the index within the four letters, so a verbose line shows as D and a fatal
    // one as E.
    const char letter =
        "DIWE"[std::clamp(priority, ANDROID_LOG_DEBUG, ANDROID_LOG_ERROR) - ANDROID_LOG_DEBUG];
    // The format below ends the line itself, so one newline from the caller is dropped.
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    std::fprintf(stderr, "%c %s: %.*s\n", letter, tag, static_cast<int>(text.size()), text.data());
}

} // namespace

void captureLog(bool on)
{
    state().capturing = on;
}

std::vector<LogLine> takeLog()
{
    const std::lock_guard lock(state().mutex);
    return std::exchange(state().lines, {});
}

void resetLog()
{
    captureLog(false);
    takeLog();
}

} // namespace host

int __android_log_vprint(int priority, const char* tag, const char* format, va_list arguments)
{
    host::Log& log = host::state();
    // Read once, so that a single call filters and routes by the same answer even if captureLog()
    // runs meanwhile.
    const bool capturing = log.capturing;
    // The threshold applies to printing alone: a capture also receives lines that would not be
    // printed.
    if (!capturing && priority < log.lowestPrinted) {
        return 0;
    }

    char text[host::kLineCapacity];
    // Keeps at most 1023 characters and always terminates the text.
    std::vsnprintf(text, sizeof text, format, arguments);
    if (capturing) {
        const std::lock_guard lock(log.mutex);
        log.lines.push_back({priority, tag, text});
    } else {
        host::print(priority, tag, text);
    }
    return 1;
}

int __android_log_print(int priority, const char* tag, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = __android_log_vprint(priority, tag, format, arguments);
    va_end(arguments);
    return result;
}
