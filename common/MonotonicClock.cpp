/*
 * Turns a CLOCK_MONOTONIC reading into one count, widening the seconds to 64 bits before the
 * multiplication, which a 32-bit time_t would overflow.
 */
#include "common/MonotonicClock.h"

#include <time.h>

std::int64_t monotonicMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t monotonicMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
