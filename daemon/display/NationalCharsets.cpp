/*
 * Turns a language code and a page's character set code into a national table number, and
 * characters into code points through that table. One row list supplies both a language's own
 * table and its group, so the two choices rest on the same match. A page's code is tried first,
 * with the language filling in a missing group, and the language's table serves only when that
 * yields no Latin subset. The table number is then what nationalMap expects.
 */
#include "display/NationalCharsets.h"

#include <cstring>

const std::array<std::array<std::uint16_t, kNationalPositions>, kNationalTableCount> kNationalTables = [] {
    std::array<std::array<std::uint16_t, kNationalPositions>, kNationalTableCount> tables {};
    // Each subset keeps its own number as table index, so pageNationalTable can return a subset
    // number as a table number unchanged.
    for (int t = 0; t < kLatinSubsetCount; ++t)
        tables[static_cast<std::size_t>(t)] = kLatinSubsets[static_cast<std::size_t>(t)];
    tables[kDanishNorwegianTable] = {0x0023, 0x00A4, 0x00C9, 0x00C6, 0x00D8, 0x00C5, 0x00DC,
                                     0x005F, 0x00E9, 0x00E6, 0x00F8, 0x00E5, 0x00FC};
    return tables;
}();

// ---- choice by language code

namespace {

struct LanguageRow {
    const char* code;
    int table;
    int group;  // table 32: 0 western, 1 Polish, 2 Turkish, 3 south-eastern, 4 Baltic and Cyrillic
};

// Compared in this order; the first match wins.
constexpr LanguageRow kLanguages[] = {
    {"eng", kSubsetEnglish, 0},
    {"swe", kSubsetSwedishFinnishHungarian, 0},
    {"fin", kSubsetSwedishFinnishHungarian, 0},
    {"hun", kSubsetSwedishFinnishHungarian, 0},
    {"nor", kDanishNorwegianTable, 0},
    {"dan", kDanishNorwegianTable, 0},
    {"ger", kSubsetGerman, 0},
    {"deu", kSubsetGerman, 0},
    {"fre", kSubsetFrench, 0},
    {"fra", kSubsetFrench, 0},
    {"esp", kSubsetPortugueseSpanish, 0},
    {"esl", kSubsetPortugueseSpanish, 0},
    {"spa", kSubsetPortugueseSpanish, 0},
    {"por", kSubsetPortugueseSpanish, 0},
    {"ita", kSubsetItalian, 0},
    {"cze", kSubsetCzechSlovak, 0},
    {"ces", kSubsetCzechSlovak, 0},
    {"slo", kSubsetCzechSlovak, 0},
    {"slk", kSubsetCzechSlovak, 0},
    {"pol", kSubsetPolish, 1},
    {"tur", kSubsetTurkish, 2},
    {"hrv", kSubsetSerbianCroatianSlovenian, 3},
    {"scr", kSubsetSerbianCroatianSlovenian, 3},
    {"slv", kSubsetSerbianCroatianSlovenian, 3},
    {"srp", kSubsetSerbianCroatianSlovenian, 3},
    {"scc", kSubsetSerbianCroatianSlovenian, 3},
    {"rum", kSubsetRumanian, 3},
    {"ron", kSubsetRumanian, 3},
    {"est", kSubsetEstonian, 4},
    {"lit", kSubsetLettishLithuanian, 4},
    {"lav", kSubsetLettishLithuanian, 4},
};

const LanguageRow* languageRow(const char* language)
{
    if (language == nullptr)
        return nullptr;
    // Only three characters are compared, case-sensitively: "english" matches "eng", while "en" or
    // an empty string matches no row.
    for (const LanguageRow& row : kLanguages)
        if (std::strncmp(language, row.code, 3) == 0)
            return &row;
    return nullptr;
}

}  // namespace

int nationalTableFor(const char* language)
{
    const LanguageRow* row = languageRow(language);
    return row != nullptr ? row->table : kSubsetEnglish;
}

int characterSetGroupFor(const char* language)
{
    const LanguageRow* row = languageRow(language);
    return row != nullptr ? row->group : 0;
}

int pageNationalTable(int characterSetCode, const char* language)
{
    int code = characterSetCode & 0x7F;
    // The group goes above the three option bits: "pol" has group 1, so option 2 gives 1 << 3 | 2
    // = 10.
    if ((characterSetCode & kUndesignatedGroup) != 0)
        code = characterSetGroupFor(language) << 3 | (characterSetCode & 7);
    const int subset = latinSubsetOfCode(code);
    // Subset 0 is valid, so only a negative result falls back to the language.
    return subset >= 0 ? subset : nationalTableFor(language);
}

unsigned nationalMap(int table, unsigned code)
{
    // An index outside the array would read past it, so negative and too large numbers are both
    // replaced before the look-up.
    if (table < 0 || table >= kNationalTableCount)
        table = 0;
    const int position = nationalPosition(code);
    if (position < 0)
        return code;
    return kNationalTables[static_cast<std::size_t>(table)][static_cast<std::size_t>(position)];
}
