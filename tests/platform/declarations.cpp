// Compiles the library's declarations of the device's services in one unit with the platform's own
// headers, so that a declaration of ours that differs from the platform's is an error.
//
// The log header names the priorities as ours does, so our declarations go into a namespace here,
// and the two are compared. The other unit declares the rest beside the platform's.
#include <android/log.h>

#include <cstdarg>
#include <cstdint>

namespace ours {
#include "platform/android.h" // IWYU pragma: keep
} // namespace ours

static_assert(ours::ANDROID_LOG_DEBUG == ANDROID_LOG_DEBUG);
static_assert(ours::ANDROID_LOG_INFO == ANDROID_LOG_INFO);
static_assert(ours::ANDROID_LOG_WARN == ANDROID_LOG_WARN);
static_assert(ours::ANDROID_LOG_ERROR == ANDROID_LOG_ERROR);

// A function of C linkage is one function in whatever namespace it is declared: these compile only
// when ours has the platform's type.
[[maybe_unused]] constexpr decltype(&::__android_log_print) kPrint = &ours::__android_log_print;
[[maybe_unused]] constexpr decltype(&::__android_log_vprint) kVprint = &ours::__android_log_vprint;
