#pragma once
// One timed version of the wanted teletext page.

#include "common/TimeStamp.h"

#include <cstdint>

constexpr int kPageRows = 23;
constexpr int kPageColumns = 40;
constexpr int kPageBytes = kPageRows * kPageColumns;  // 920
constexpr int kRingSlots = 10;

struct RingPage {
    std::uint8_t text[kPageBytes];  // 23 rows of 40 teletext characters
    TimeStamp time;                 // presentation time, 90 kHz
};
