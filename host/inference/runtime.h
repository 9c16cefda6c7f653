// libquorin_runtime.so on the host: the interface of platform/quorin.h, over estimator.h.
//
// Faults (host/control.h): every call goes by its own name, such as "QuorinRuntime_inference".
// QuorinRuntime_release is counted and can be delayed, but always releases.
#pragma once

#include "platform/quorin.h"

namespace host {

/// What the runtime's calls return.
enum QuorinStatus : int {
    kQuorinOk = 0,
    kQuorinBadArgument = 1,
    kQuorinBadNetwork = 2, ///< not a blob of network.h, or none loaded
    kQuorinBadBuffer = 3,  ///< too small, not shared, or none bound
    kQuorinFault = 4,      ///< asked for through host::failCall
};

} // namespace host
