// Times of the 33-bit 90 kHz clock: the signed difference across the wrap.

#include "common/TimeStamp.h"

#include <gtest/gtest.h>

namespace {

constexpr TimeStamp kWrap = TimeStamp(1) << 33;
constexpr std::int64_t kHalf = std::int64_t(1) << 32;

}  // namespace

TEST(TimeDiff, SignedDifferenceModuloTheClock)
{
    struct Case {
        TimeStamp a, b;
        std::int64_t diff;
    } cases[] = {
        {1000, 400, 600},
        {400, 1000, -600},
        {5, 5, 0},
        // Across the wrap, either way round.
        {10, kWrap - 20, 30},
        {kWrap - 20, 10, -30},
        {0, kWrap - 1, 1},
        // A sum formed past the 33 bits compares like its wrapped value.
        {kWrap - 100 + 450000, 50, 450000 - 150},
        {kWrap + 7, 7, 0},
        // Half the clock apart: the fold's edges.
        {kHalf - 1, 0, kHalf - 1},
        {kHalf, 0, -kHalf},
        {0, kHalf, -kHalf},
        {0, kHalf + 1, kHalf - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " - " << c.b);
        EXPECT_EQ(timeDiff(c.a, c.b), c.diff);
    }
}
