// The formats log under one tag, whichever engine they serve.
#pragma once

#include "common/log.h"

namespace wire {

inline constexpr zv::Log kLog{"VPUAfAssist"};

} // namespace wire
