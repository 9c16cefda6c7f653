// Logging. Every line is one statement with a compiler-checked format, and an optional line costs
// one comparison when it is off.
#pragma once

#include "common/relaxed.h"
#include "platform/android.h"

#include <cstdint>
#include <string>

namespace zv {

/// A tag, and the setting that switches its optional lines on.
struct Log {
    const char* tag;
    const Relaxed<int32_t>* setting = nullptr;

    int level() const { return setting ? setting->get() : 0; }
    bool on() const { return level() != 0; }
};

/// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);

/// The values in a row, each printed with `pattern`: join("%d ", list).
template <class Range>
std::string join(const char* pattern, const Range& values)
{
    std::string text;
    for (const auto& value : values) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        text += format(pattern, value);
#pragma GCC diagnostic pop
    }
    return text;
}

} // namespace zv

/// A debug line that is always written.
#define LOGD(log, ...) __android_log_print(ANDROID_LOG_DEBUG, (log).tag, __VA_ARGS__)
#define LOGI(log, ...) __android_log_print(ANDROID_LOG_INFO, (log).tag, __VA_ARGS__)

/// A debug line under a condition; its arguments are evaluated only then.
#define LOGD_IF(condition, log, ...)                                                               \
    (__builtin_expect(static_cast<bool>(condition), 0) ? void(LOGD(log, __VA_ARGS__)) : void())

/// A debug line that is written when the log's level is not 0, or when it reaches `least`.
#define LOGV(log, ...) LOGD_IF((log).on(), log, __VA_ARGS__)
#define LOGV_AT(least, log, ...) LOGD_IF((log).level() >= (least), log, __VA_ARGS__)

/// An error line of a named operation, with the code by which field logs know the site.
#define LOGE_AT(log, operation, code, pattern, ...)                                                \
    __android_log_print(ANDROID_LOG_ERROR, (log).tag, "[%s()] Err: %5d:, " pattern, operation,     \
                        code __VA_OPT__(, ) __VA_ARGS__)

/// An error line written on behalf of a named operation.
#define LOGE_IN(log, operation, ...) LOGE_AT(log, operation, __LINE__, __VA_ARGS__)

/// An error line of the enclosing function.
#define LOGE(log, ...) LOGE_IN(log, __func__, __VA_ARGS__)
