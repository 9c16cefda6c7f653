// The input of the fuzzers that drive an engine: a line of text per step.
//
//     dual 0 1
//     tuning 70 403
//     frame 0 0
//
// A step is a verb of verbs.cpp, an index and a value. Steps change a small valid camera one word
// at a time, so most scripts get past the doors, and a script that finds a fault can be read.
#pragma once

#include "fuzz/rig.h"

#include <random>
#include <span>
#include <string_view>

namespace fuzz {

struct Verb {
    std::string_view name;
    size_t indices; ///< an index is taken modulo this
    int weight;     ///< how often a new step gets this verb
    void (*apply)(Rig& rig, size_t index, int32_t value);
};

std::span<const Verb> verbs();

/// Any value, but mostly one of those on which limits, switches and packed fields turn.
int32_t tellingValue(std::mt19937& random);

/// Plays a script on a new engine, and ends with two frames. Lines that are no step are skipped.
void play(Road road, std::span<const uint8_t> script);

/// Adds, drops, moves or changes steps of the script in the first `size` bytes of `buffer`. Returns
/// its new size.
size_t mutateScript(std::span<uint8_t> buffer, size_t size, unsigned seed);

} // namespace fuzz
