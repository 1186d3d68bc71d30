#pragma once
// The characters of a teletext page at Level 1.5 (ETS 300 706): the Latin
// national option subsets of the G0 set (15.2, table 36) and their choice by
// the character set designation (table 32), and what packet X/26 places
// (12.3.4): the characters of the Latin G2 supplementary set and the letters
// of the G0 set with a diacritical mark. The daemon draws them; the virtual
// receiver codes them.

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

// ---- national option subsets

// The thirteen positions of G0 whose character the subset gives, in the
// order of table 36: 0x23 0x24 0x40 0x5B-0x60 0x7B-0x7E.
constexpr int kNationalPositionCount = 13;
extern const std::array<std::uint8_t, kNationalPositionCount> kNationalPositionCodes;

// Index 0 to 12 of a code among the national positions; -1 for any other.
int nationalPosition(unsigned code);

// The Latin subsets of table 36, in this order.
enum LatinSubset : int {
    kSubsetEnglish,
    kSubsetGerman,
    kSubsetSwedishFinnishHungarian,
    kSubsetItalian,
    kSubsetFrench,
    kSubsetPortugueseSpanish,
    kSubsetCzechSlovak,
    kSubsetPolish,
    kSubsetTurkish,
    kSubsetSerbianCroatianSlovenian,
    kSubsetRumanian,
    kSubsetEstonian,
    kSubsetLettishLithuanian,
    kLatinSubsetCount
};

// Unicode characters at the national positions, one row a subset. Where the
// standard's glyph has no character of its own, the row holds the nearest:
// U+20BA for the Turkish lira sign, and U+0119 (the letter Lithuanian
// writes) for the e with cedilla-like hook of Lettish/Lithuanian 0x5C.
extern const std::array<std::array<std::uint16_t, kNationalPositionCount>, kLatinSubsetCount> kLatinSubsets;

// A character set code of table 32 (0 to 127): the group in bits 3 to 6,
// the national option (C12 C13 C14, C12 the most significant) in bits 0 to
// 2. The Latin subset it designates, or -1 where it designates none
// (reserved, or a set of another script).
int latinSubsetOfCode(int characterSetCode);

// Added to a national option when the service designated no group (neither
// packet X/28/0 format 1 nor M/29/0 came): the receiver's own default
// applies (clause 15).
constexpr int kUndesignatedGroup = 0x80;
