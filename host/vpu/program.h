// The PD program of the stand-in processor. It knows nothing but the bytes of a request's buffers,
// and trusts none of them.
//
// It measures as the CPU engines do, with the functions of focus/, so that both roads agree. It has
// no local memories and no cycle counters: the result's words for those, and for the projections,
// stay 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace host::vpu {

inline constexpr uint32_t kProgramVersion = 1;

/// An attached buffer, 8-byte aligned; empty for a port without one.
struct Buffer {
    std::span<uint8_t> bytes = {};
    uint32_t stride = 0; ///< bytes per row
    uint32_t height = 0; ///< rows
};

inline constexpr size_t kPortCount = 9;
using Ports = std::array<Buffer, kPortCount>;

/// Correlates or unpacks, as the settings say, and leaves a result or an error record. False when
/// the result buffer could not even hold the latter.
bool runProgram(const Ports& ports);

} // namespace host::vpu
