/*
 * Holds the bitwise conversions narrow and widen to the compiler's own _Float16 conversions, over
 * all 65536 bit patterns and the points where rounding turns.
 */
#include "tests/kernels/support.h"

#include <cmath>

namespace {

using ai::Half;
using namespace ai::half_bits;

void expectNarrowsAsTheCompiler(float value)
{
    ASSERT_EQ(narrow(value), std::bit_cast<uint16_t>(static_cast<Half>(value))) << value;
}

TEST(Half, EveryValueAndEveryTieConvertsAsTheCompilerDoes)
{
    for (uint32_t bits = 0; bits <= UINT16_MAX && !HasFailure(); ++bits) {
        const auto value = static_cast<float>(std::bit_cast<Half>(static_cast<uint16_t>(bits)));
        if (std::isnan(value)) {
            EXPECT_TRUE(std::isnan(widen(bits)));
            EXPECT_TRUE(std::isnan(widen(narrow(value))));
            continue;
        }
        // Compares bits, because == would let a wrong sign of zero pass.
        EXPECT_EQ(std::bit_cast<uint32_t>(widen(bits)), std::bit_cast<uint32_t>(value));
        expectNarrowsAsTheCompiler(value);
        // The midpoint to the next value is where rounding is decided, so its direct neighbours on
        // both sides are tried too.
        if (const float tie = (value + widen(bits + 1)) / 2; std::isfinite(tie)) {
            expectNarrowsAsTheCompiler(tie);
            expectNarrowsAsTheCompiler(std::nextafter(tie, 0.0F));
            expectNarrowsAsTheCompiler(std::nextafter(tie, 2 * tie));
        }
    }
    // 65520 is the first value that rounds to infinity; the loop skips that tie as infinite.
    for (const float value : {65519.9F, 65520.0F, -1e30F, 1e-40F}) {
        expectNarrowsAsTheCompiler(value);
    }
}

} // namespace
