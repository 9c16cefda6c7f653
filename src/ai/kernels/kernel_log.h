// The tag of the kernels' few error lines.
#pragma once

#include "common/log.h"

namespace ai {

inline constexpr zv::Log kKernelLog{"AIAfAssistUtils"};

} // namespace ai
