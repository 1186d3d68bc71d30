#pragma once
// Time stamps of the 90 kHz system clock (PTS, STC): 33 bits used, held in
// 64 bits. The clock wraps to 0 every 2^33 ticks (about 26.5 hours), so two
// times are compared through their signed difference modulo 2^33.

#include <cstddef>
#include <cstdint>

using TimeStamp = std::uint64_t;

constexpr std::int64_t kClockHz = 90000;
constexpr TimeStamp kTimeStampMask = (TimeStamp(1) << 33) - 1;

// Signed difference a - b of two times of the 33-bit clock, folded into
// -2^32 .. 2^32 - 1: a time just after the wrap lies a little after one
// just before it. Bits above the 33 are ignored, so a sum such as stc + n
// may be compared unmasked.
inline std::int64_t timeDiff(TimeStamp a, TimeStamp b)
{
    const std::int64_t d = static_cast<std::int64_t>((a - b) & kTimeStampMask);
    return d >= (std::int64_t(1) << 32) ? d - (std::int64_t(1) << 33) : d;
}

// The furthest ahead of another that a time can lie and still compare as
// later: 2^32 - 1 ticks, about 13 hours.
constexpr std::int64_t kMaxTimeAhead = (std::int64_t(1) << 32) - 1;

// The 33-bit value as the unwrapped count nearest to an unwrapped reading
// (within the fold of timeDiff): how a count is followed across its wrap.
inline std::int64_t unwrapTimeStamp(TimeStamp value, std::int64_t near)
{
    return near + timeDiff(value, static_cast<TimeStamp>(near));
}

// PTS of a PES packet header (ISO/IEC 13818-1 2.4.3.7): 0 and the PTS in out
// when PTS_DTS_flags says there is one; -1 and out = 0 when there is none or
// the header is shorter than the 14 bytes that carry it.
int parsePts(TimeStamp& out, const std::uint8_t* packet, std::size_t size);
