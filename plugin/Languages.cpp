/*
 * Maps language codes to the indexes 1 to 14 and back through one table. Reading accepts two
 * spellings for some languages, while writing uses the first, so "deu" is read as 7 and written
 * back as "ger".
 */
#include "Languages.h"

#include <array>
#include <cstring>

namespace {

struct Language {
    const char* code;       // read and written (ISO 639-2/B where it differs)
    const char* otherCode;  // also read (ISO 639-2/T or a common variant), or nullptr
    const char* name;
};

// A row's position plus one is its index, so reordering rows changes what existing indexes mean,
// and the number of rows must agree with kLastLanguage.
const std::array<Language, kLastLanguage> kLanguages = {{
    {"swe", nullptr, "Swedish"},
    {"nor", nullptr, "Norwegian"},
    {"dan", nullptr, "Danish"},
    {"fin", nullptr, "Finnish"},
    {"eng", nullptr, "English"},
    {"fre", "fra", "French"},
    {"ger", "deu", "German"},
    {"dut", nullptr, "Dutch"},
    {"esl", "esp", "Spanish"},
    {"ita", nullptr, "Italian"},
    {"est", nullptr, "Estonian"},
    {"pol", nullptr, "Polish"},
    {"lit", nullptr, "Lithuanian"},
    {"lav", nullptr, "Latvian"},
}};

bool sameCode(const char* code, const char* tableCode)
{
    // Text after the third character is ignored, and an empty code matches no row.
    return tableCode != nullptr && std::strncmp(code, tableCode, 3) == 0;
}

}  // namespace

int findLangId(const char* code)
{
    if (code == nullptr)
        return kNoLanguage;
    for (std::size_t i = 0; i < kLanguages.size(); ++i) {
        if (sameCode(code, kLanguages[i].code) || sameCode(code, kLanguages[i].otherCode))
            return static_cast<int>(i) + kFirstLanguage;
    }
    return kNoLanguage;
}

int getLangId(char* code)
{
    const int index = findLangId(code);
    return index == kNoLanguage ? kFirstLanguage : index;
}

eString getLangText(int index)
{
    // kNoLanguage also lands here and gives "swe", so a caller that means no language has to
    // handle 0 itself.
    if (index < kFirstLanguage || index > kLastLanguage)
        return kLanguages[0].code;
    return kLanguages[static_cast<std::size_t>(index - kFirstLanguage)].code;
}

const char* getLangName(int index)
{
    if (index < kFirstLanguage || index > kLastLanguage)
        return kLanguages[0].name;
    return kLanguages[static_cast<std::size_t>(index - kFirstLanguage)].name;
}
