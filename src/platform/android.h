// Android's log, system properties and trace, as far as the library uses them.
#pragma once

#include <cstdarg>
#include <cstdint>

inline constexpr int ANDROID_LOG_DEBUG = 3;
inline constexpr int ANDROID_LOG_INFO = 4;
inline constexpr int ANDROID_LOG_WARN = 5;
inline constexpr int ANDROID_LOG_ERROR = 6;

/// Capacity of a property's value, with its terminator.
inline constexpr int kPropertyValueMax = 92;

inline constexpr uint64_t kCameraTraceTag = 0x400;

#pragma GCC visibility push(default)
extern "C" {

[[gnu::format(printf, 3, 4)]] int __android_log_print(int priority, const char* tag,
                                                      const char* format, ...);
[[gnu::format(printf, 3, 0)]] int __android_log_vprint(int priority, const char* tag,
                                                       const char* format, va_list arguments);

/// Returns the value's length, 0 for an absent key.
int __system_property_get(const char* key, char* value);
int32_t property_get_int32(const char* key, int32_t fallback);

uint64_t atrace_get_enabled_tags();
void atrace_begin_body(const char* name);
void atrace_end_body();
}
#pragma GCC visibility pop
