/*
 * Pins the statistics helpers on small inputs worked out by hand, including counts that are
 * negative, zero or beyond the vector's size.
 */
#include "ai/kernels/statistics.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace AIAFUtils;

TEST(Statistics, MedianIsTheUpperMiddleOfTheFirstValues)
{
    std::vector<float> values{4, 1, 3, 2};
    // The median is the entry at n / 2 once the first n are sorted: {4, 1} gives 4, not 2.5.
    for (const auto& [n, median] : {std::pair{-1, 0}, {0, 0}, {1, 4}, {2, 4}, {3, 3}, {4, 3}}) {
        EXPECT_EQ(GetMedian(n, values), median) << n;
        EXPECT_EQ(GetMedian(n, values.data()), median) << n;
    }
    std::vector<float> few{3, 1, 2};
    EXPECT_EQ(GetMedian(32, few), 2);
}

TEST(Statistics, MeanAndSpreadOfTheFirstValues)
{
    const auto of = [](int n, std::vector<float> values) {
        std::pair result{-1.0F, -1.0F};
        GetMeanStd(n, values, result.first, result.second);
        return result;
    };
    std::vector<float> values{2, 4, 4, 4, 5, 5, 7, 9};
    EXPECT_EQ(of(32, values), std::pair(5.0F, 2.0F));
    EXPECT_EQ(of(1, values), std::pair(2.0F, 0.0F));
    EXPECT_EQ(of(-3, values), std::pair(0.0F, 0.0F));
    // Rounding may push the variance of equal values just below 0, whose root is NaN; that would
    // fail the comparison.
    for (float equal = 0.1F; equal < 1023; equal += 7.3F) {
        EXPECT_GE(of(3, {equal, equal, equal}).second, 0) << equal;
    }
}

TEST(Statistics, IntersectionOverUnion)
{
    EXPECT_EQ(GetIOU({3, 4, 10, 10}, {3, 4, 10, 10}), 1);
    EXPECT_FLOAT_EQ(GetIOU({0, 0, 10, 10}, {5, 0, 10, 10}), 1.0F / 3);
    EXPECT_EQ(GetIOU({0, 0, 10, 10}, {20, 20, 10, 10}), 0);
    EXPECT_EQ(GetIOU({}, {}), 0);
    // x + width passes INT_MAX here, so int arithmetic would overflow.
    EXPECT_FLOAT_EQ(GetIOU({9, 9, INT_MAX, INT_MAX}, {9, 9, INT_MAX, INT_MAX}), 1);
}

} // namespace
