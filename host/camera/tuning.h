// A tuning record that suits the simulated sensors of both families.
#pragma once

#include <zorvane/tuning.h>

namespace host {

/// Switches off i4TempFiltEn or i4TempFilt2En, for which both 0 and 1 mean on.
inline constexpr uint32_t kFilterOff = 2;

/// As i4KenrCfg, selects the legacy path.
inline constexpr int32_t kLegacyPath = 0;

/// Blocks follow their windows from 32 x 24 up to 160 x 96 samples, with two rows per group and an
/// 8 x 8 multi-depth grid. Frames are blended from ISO 800, and f4Pd is a plain disparity. The lens
/// filter is off, so that each target depends on one frame alone.
PD_ALGO_TUNING_T defaultTuning();

} // namespace host
