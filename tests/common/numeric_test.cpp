/*
 * Pins the results of the integer and float helpers at their edges: zero and overflowing divisors,
 * sizes to round up, and floats that are NaN or out of range.
 */
#include "common/numeric.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

namespace {

TEST(Numeric, DivisionNeverTraps)
{
    EXPECT_EQ(zv::divide(-7, 2), -3);
    EXPECT_EQ(zv::divide(7, 0), 0);
    EXPECT_EQ(zv::divide(INT_MIN, -1), INT_MIN);
    // Dividing in 32 signed bits would turn the divisor into -1 and give -7.
    EXPECT_EQ(zv::divide(int64_t{7}, UINT32_MAX), 0);
    EXPECT_EQ(zv::divide(7, uint8_t{255}), 0);
    EXPECT_EQ(zv::alignUp(17, 16), 32);
    EXPECT_EQ(zv::alignUp(17, 0), 0);
}

TEST(Numeric, ConversionsSaturate)
{
    EXPECT_EQ(zv::truncate(-2.9F), -2);
    EXPECT_EQ(zv::truncate(2147483648.0F), INT_MAX);
    EXPECT_EQ(zv::truncate(-INFINITY), INT_MIN);
    EXPECT_EQ(zv::truncate(NAN), 0);
    EXPECT_EQ(zv::truncate<uint16_t>(-1.0), 0);
    EXPECT_EQ(zv::limit(NAN, 1.0F, 2.0F), 1.0F);
    // With crossed bounds the upper one wins.
    EXPECT_EQ(zv::limit(5, 9, 3), 3);
}

} // namespace
