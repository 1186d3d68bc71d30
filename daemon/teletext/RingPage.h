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
    // What packet X/26 places on the rows (Unicode, 0 where a row's own
    // character stands); all 0 when anyPlaced is false.
    bool anyPlaced;
    std::uint16_t placed[kPageBytes];
    // The national table of the rows (NationalCharsets.h), chosen when the
    // version was published.
    std::uint8_t nationalTable;
};
