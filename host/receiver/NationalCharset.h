#pragma once
// The teletext Latin G0 set with its national option subsets (ETS 300 706
// 15.2, Table 36): thirteen positions whose characters depend on the
// language, chosen by the page header's bits C12 to C14 (Table 32).
// Encoding maps Unicode text of a language back to these 7-bit codes.

#include "common/TeletextCharacters.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>


struct NationalSubset {
    const char* name;
    int nationalOption;                     // C12 C13 C14 read as a binary number, C12 first
    std::array<char32_t, kNationalPositionCount> characters;  // at kNationalPositionCodes
};

// The subset of an ISO 639 language code ("ger", "deu", "swe", "cze",
// "pol", "tur", "hrv", "rum", "lit", ...); English for a code it does not
// know. Its national option is the page header's C12 to C14, within the
// group of ETS 300 706 table 32 that a receiver set for the language takes
// by default.
const NationalSubset& nationalSubsetFor(const std::string& language);

// Whether the language has a subset of its own (not the English fallback).
bool knownTeletextLanguage(const std::string& language);

// The header nibble that carries C11 to C14 (ETS 300 706 9.3.1): bit 0 C11,
// bits 1 to 3 C12, C13, C14.
int nationalOptionNibble(int nationalOption, bool serialMode);

// A character that packet X/26 places on a row (ETS 300 706 12.3.4): the
// place of its code in the row's text, and its triplet's mode (0x0F a G2
// character, 0x10 to 0x1F a G0 letter with diacritical mark 0 to 15) and
// data (the character's code).
struct PlacedCharacter {
    std::size_t index = 0;
    int mode = 0;
    int data = 0;
};

// The character a triplet places.
char32_t placedCharacter(const PlacedCharacter& p);

// One line of text as a row shows it at Level 1.5.
struct CodedText {
    std::string codes;                    // 7-bit codes of the subset, one a character
    std::vector<PlacedCharacter> placed;  // what packet X/26 puts on some of them
    std::u32string missing;               // characters neither can give, each once
    int colour = 7;                       // teletext colour of the row (7 white: no colour code)
};

// One line of text as 7-bit teletext codes of the subset. Characters of the
// subset take their national position; other ASCII characters stand as they
// are unless their position is a national one. A letter with a diacritical
// mark or a character of the G2 set is placed by packet X/26 over its
// plain letter ("É" over "E", "«" over '"'). The rest fall back to a plain
// letter ("ß" to "ss") or "?", and are counted as missing.
CodedText encodeTeletextText(const std::u32string& text, const NationalSubset& subset);
