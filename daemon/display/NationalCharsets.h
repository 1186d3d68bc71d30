#pragma once
// The teletext national option sub-sets (ETS 300 706 15.2, table 36): the
// thirteen character positions whose glyph depends on the language, and the
// choice of a sub-set from a language code.

#include <array>
#include <cstdint>

constexpr int kNationalTableCount = 11;
constexpr int kNationalPositions = 13;

// The positions, in table order: 0x23 0x24 0x40 0x5B-0x60 0x7B-0x7E.
extern const std::array<std::uint8_t, kNationalPositions> kNationalPositionCodes;

// Unicode code points per sub-set, one per position.
extern const std::array<std::array<std::uint16_t, kNationalPositions>, kNationalTableCount> kNationalTables;

// Index of the sub-set for a language code (first three characters); 0 when
// no row matches.
int nationalTableFor(const char* language);

// The code point for a character under a sub-set; codes outside the
// national positions pass unchanged.
unsigned nationalMap(int table, unsigned code);
