#pragma once
// A clock that only runs forward at a steady rate (CLOCK_MONOTONIC), for
// durations: unlike the stream's system time clock it does not jump at a
// splice, a loop of a recording or a PCR discontinuity.

#include <cstdint>

// Milliseconds since some fixed point in the past.
std::int64_t monotonicMilliseconds();
// Microseconds since the same point.
std::int64_t monotonicMicroseconds();
