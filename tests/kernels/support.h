// What the kernels' tests share. Buffers have exactly the promised size, for the sanitizer's sake.
#pragma once

#include "ai/kernels/half.h"
#include "host/control.h"

#include <gmock/gmock.h>

#include <random>
#include <vector>

/// Tiny, odd, and around the widths of vectors and of the kernels' batches.
inline constexpr int kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 65, 129, 257};

/// Wrapped, since typed tests need type information and the C++ library has none for a Half.
using FloatTypes = testing::Types<std::type_identity<float>, std::type_identity<ai::Half>>;

template <class Wrapped>
using SampleOf = typename Wrapped::type;

template <class T>
std::vector<T> randomSamples(size_t count, unsigned limit, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::vector<T> samples(count);
    for (T& sample : samples) {
        sample = static_cast<T>(random() % limit);
    }
    return samples;
}

/// Converts by the compiler's casts, so that the kernels' own conversions are checked too.
template <class To, class From>
std::vector<To> cast(const std::vector<From>& samples)
{
    std::vector<To> result;
    for (const From& sample : samples) {
        result.push_back(static_cast<To>(sample));
    }
    return result;
}

template <class T>
float roundedTo(float value)
{
    return static_cast<float>(static_cast<T>(value));
}

inline void startLogging()
{
    host::captureLog();
    host::takeLog();
}

/// The lines logged since the last call.
inline std::vector<std::string> loggedTexts()
{
    std::vector<std::string> texts;
    for (const host::LogLine& line : host::takeLog()) {
        EXPECT_EQ(line.tag, "AIAfAssistUtils");
        texts.push_back(line.text);
    }
    return texts;
}
