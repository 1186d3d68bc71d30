// a * b / c without a wider type: products past 64 bits, signs, truncation
// toward zero and the clamp when the quotient does not fit.

#include "common/MulDiv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t k33 = (std::int64_t(1) << 33) - 1;  // the largest 33-bit clock value

TEST(MulDiv, GivesTheQuotientOfTheWholeProduct)
{
    struct Case {
        std::int64_t a, b, c, want;
    };
    const Case cases[] = {
        {0, kMax, 1, 0},
        {7, 3, 2, 10},
        {-7, 3, 2, -10},  // toward zero, not down
        {7, -3, 2, -10},
        {-7, -3, 2, 10},
        // 33-bit clock values: the product needs 66 bits
        {k33, k33, k33, k33},
        // a packet count far into a long span times a step of 2^32 - 1 ticks
        {k33 * 12345, 4294967295, k33 * 12346, 4294619411},
        {2147483653, 4294967295, 2147483655, 4294967291},
        {-2147483653, 4294967295, 2147483655, -4294967291},
        {1099511627777, 1099511627775, 1125899906842627, 1073741823},
        {std::int64_t(1) << 62, 4, 3, 6148914691236517205},
        // the ends of the range
        {kMax, kMax, kMax, kMax},
        {kMax, kMax - 1, kMax, kMax - 1},
        {kMin, kMax, kMax, kMin},
        {kMin, 1, 1, kMin},
        // quotients past 64 bits are clamped
        {kMax, 2, 1, kMax},
        {-kMax, 2, 1, kMin},
        {kMin, -1, 1, kMax},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.want) << c.a << " * " << c.b << " / " << c.c;
}

TEST(MulDiv, ScalingByOneWayAndBackIsExact)
{
    std::mt19937_64 random(16);
    for (int i = 0; i < 10000; ++i) {
        const std::int64_t a = static_cast<std::int64_t>(random());
        const std::int64_t b = static_cast<std::int64_t>(random() >> (1 + i % 63)) | 1;  // > 0
        ASSERT_EQ(mulDiv(a, b, b), a) << a << " * " << b << " / " << b;
        // a * b / (b - 1) is a + a / (b - 1), where that fits
        if (a >= 0 && b > 1 && a / (b - 1) <= kMax - a) {
            ASSERT_EQ(mulDiv(a, b, b - 1), a + a / (b - 1)) << a << ", " << b;
        }
    }
}

}  // namespace
