#pragma once
// The national character tables the daemon draws teletext rows with: the
// Latin national option subsets of ETS 300 706 (table 36), chosen for each
// page by its header's national option within the character set group the
// service designates or, without a designation, the group of the language
// (clause 15).

#include "common/TeletextCharacters.h"

#include <cstdint>

// Tables 0 to 12 are the Latin subsets in the order of LatinSubset; table
// 13 is the Danish and Norwegian table, the Swedish subset with Æ and Ø in
// place of Ä and Ö, which no designation gives: it serves the language's own
// choice where the page designates no Latin subset.
constexpr int kDanishNorwegianTable = kLatinSubsetCount;
constexpr int kNationalTableCount = kLatinSubsetCount + 1;
constexpr int kNationalPositions = kNationalPositionCount;

// Unicode code points per table, one per position of kNationalPositionCodes.
extern const std::array<std::array<std::uint16_t, kNationalPositions>, kNationalTableCount> kNationalTables;

// The table of a language code (first three characters): the subset the
// language writes with, English when no row matches.
int nationalTableFor(const char* language);

// The group whose subsets a language's pages use when the service
// designates none (0, the western European group, when no row matches).
int characterSetGroupFor(const char* language);

// The table of a page: characterSetCode as the page decoder gives it (the
// header's national option, with the designated group or
// kUndesignatedGroup), language the subtitles' language code. A code that
// designates no Latin subset gives the language's table.
int pageNationalTable(int characterSetCode, const char* language);

// The code point for a character under a table (one out of range counts as
// table 0); codes outside the national positions pass unchanged.
unsigned nationalMap(int table, unsigned code);
