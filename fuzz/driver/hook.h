// Lets a fuzzer change the processor's results on their way to an engine.
#pragma once

#include <cstdint>
#include <span>

namespace fuzz {

/// Defined by the fuzzer, and called by the driver after each run of the program.
[[gnu::visibility("default")]] void spoilResult(std::span<uint8_t> result);

} // namespace fuzz
