#pragma once
// a * b / c in 64 bits on every target, exactly as one division of the full
// product would give it (truncated toward zero), with no type wider than 64
// bits: 32-bit targets have none. Clock interpolation multiplies a packet
// count by a 90 kHz span, whose product may exceed 64 bits.

#include <cstdint>

// a * b / c for c > 0; exact whenever the quotient fits in 64 bits, clamped
// to the range of std::int64_t when it does not.
std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c);
