// Chance that follows from a seed alone, with any standard library.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <span>

namespace soak {

class Dice {
public:
    explicit Dice(uint32_t seed) : m_engine(seed) {}

    /// Both ends included.
    int between(int low, int high) { return low + static_cast<int>(m_engine() % (high - low + 1)); }
    bool oneIn(int chances) { return between(1, chances) == 1; }

    template <class Choices>
    auto pick(const Choices& choices)
    {
        return std::data(choices)[m_engine() % std::size(choices)];
    }

    template <class Choice>
    Choice pick(std::initializer_list<Choice> choices)
    {
        return pick(std::span(choices));
    }

    /// Dice for another thread.
    Dice split() { return Dice(m_engine()); }

private:
    std::mt19937 m_engine;
};

} // namespace soak
