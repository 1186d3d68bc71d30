#pragma once
// The characters that packet X/26 places on a teletext page at Level 1.5
// (ETS 300 706 12.3.4): those of the Latin G2 supplementary set, and the
// letters of the G0 set with a diacritical mark. The daemon draws them; the
// virtual receiver codes them.

#include <array>
#include <cstdint>

// Unicode characters of codes 0x20 to 0x7F.
extern const std::array<std::uint16_t, 96> kLatinG2;
extern const std::array<std::uint16_t, 96> kLatinG0;

// The G2 character of a code (0x20 to 0x7F); 0 for any other code.
unsigned latinG2Character(int code);

// The G0 character of a code (0x20 to 0x7F) with diacritical mark 1 to 15,
// the mode of its triplet less 0x10, or with none (mark 0), as one Unicode
// character; 0 where there is no such character.
unsigned composedCharacter(int mark, int code);
