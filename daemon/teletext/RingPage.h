#pragma once
// One timed version of the wanted teletext page.

#include "common/TimeStamp.h"

#include <cstdint>

constexpr int kPageRows = 23;
constexpr int kPageColumns = 40;
constexpr int kPageBytes = kPageRows * kPageColumns;  // 920
// The ring holds one slot less than this of versions not yet shown: 12.7 s
// of them at ten a second, more than the longest delay (10 s) asks,
constexpr int kRingSlots = 128;
// and this many characters that packet X/26 places on them, all versions
// together (64 a version on average; a page has at most 920).
constexpr int kPlacedPoolSize = 8192;

// A character that packet X/26 places on a page: its position (row x 40 +
// column) and its Unicode value.
struct PlacedChar {
    std::uint16_t at;
    std::uint16_t code;
};

struct RingPage {
    std::uint8_t text[kPageBytes];  // 23 rows of 40 teletext characters
    TimeStamp time;                 // presentation time, 90 kHz
    // Its placed characters: placedCount of them, in the order of their
    // positions, from placedFrom on in the ring's pool.
    std::uint16_t placedFrom;
    std::uint16_t placedCount;
    // The national table of the rows (NationalCharsets.h), chosen when the
    // version was published.
    std::uint8_t nationalTable;
};
