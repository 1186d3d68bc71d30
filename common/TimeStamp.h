#pragma once
// Time stamps of the 90 kHz system clock (PTS, STC): 33 bits used, held in
// 64 bits; differences and comparisons are signed 64-bit.

#include <cstddef>
#include <cstdint>

using TimeStamp = std::uint64_t;

constexpr std::int64_t kClockHz = 90000;
constexpr TimeStamp kTimeStampMask = (TimeStamp(1) << 33) - 1;

// Signed difference a - b of two time stamps.
inline std::int64_t timeDiff(TimeStamp a, TimeStamp b)
{
    return static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
}

// PTS of a PES packet header (ISO/IEC 13818-1 2.4.3.7): 0 and the PTS in out
// when PTS_DTS_flags says there is one; -1 and out = 0 when there is none or
// the header is shorter than the 14 bytes that carry it.
int parsePts(TimeStamp& out, const std::uint8_t* packet, std::size_t size);
