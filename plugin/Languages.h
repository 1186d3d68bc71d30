#pragma once
// The subtitle languages the configurator offers: index 1 to 14, the codes
// read for each, the code written and the English name shown.

#include "eString.h"

constexpr int kFirstLanguage = 1;
constexpr int kLastLanguage = 14;
// The choice before the first language on the second language's line: none.
constexpr int kNoLanguage = 0;

// The index of a language code, by its first three characters; 1 (Swedish)
// for a code the table does not hold.
int getLangId(char* code);
// The same, but kNoLanguage for an empty code or one the table does not hold.
int findLangId(const char* code);
// The code written for an index; "swe" for 1 and for any index outside 2 to 14.
eString getLangText(int index);
// The English name of an index 1 to 14 ("Swedish" for any other).
const char* getLangName(int index);
