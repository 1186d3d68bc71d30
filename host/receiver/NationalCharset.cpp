/*
 * Turns Unicode text into the codes of a teletext row for one Latin subset, and chooses that
 * subset by language. For each character encodeTeletextText tries a code of the subset
 * (directCode), then a triplet that places the character over a simpler one in the row
 * (placingTriplet), then plain letters (plainFallback), and it notes as missing what gets that
 * far. placedCharacter goes the other way, from a triplet to the character it shows. Both language
 * lookups read kLanguages, but they differ in how strictly they match.
 */
#include "host/receiver/NationalCharset.h"

#include "common/TeletextCharacters.h"

#include <cstring>
#include <iterator>

namespace {

// The Latin subsets of ETS 300 706 table 36 (common/TeletextCharacters.h),
// each with the national option C12 C13 C14 that designates it in its
// group of table 32. Danish and Norwegian write with the Swedish subset;
// their Æ and Ø come through packet X/26.
struct SubsetRow {
    const char* name;
    LatinSubset subset;
    int nationalOption;
};

// The rows must stand in the order of LatinSubset, because kSubsets keeps their order and
// nationalSubsetFor indexes it by the enumerator. Options repeat: English and Polish both have 0,
// so the option alone does not tell the subset.
constexpr SubsetRow kSubsetRows[] = {
    {"English", kSubsetEnglish, 0},
    {"German", kSubsetGerman, 1},
    {"Swedish/Finnish/Hungarian", kSubsetSwedishFinnishHungarian, 2},
    {"Italian", kSubsetItalian, 3},
    {"French", kSubsetFrench, 4},
    {"Portuguese/Spanish", kSubsetPortugueseSpanish, 5},
    {"Czech/Slovak", kSubsetCzechSlovak, 6},
    {"Polish", kSubsetPolish, 0},
    {"Turkish", kSubsetTurkish, 6},
    {"Serbian/Croatian/Slovenian", kSubsetSerbianCroatianSlovenian, 5},
    {"Rumanian", kSubsetRumanian, 7},
    {"Estonian", kSubsetEstonian, 2},
    {"Lettish/Lithuanian", kSubsetLettishLithuanian, 3},
};

const std::array<NationalSubset, std::size(kSubsetRows)> kSubsets = [] {
    std::array<NationalSubset, std::size(kSubsetRows)> subsets{};
    for (std::size_t i = 0; i < subsets.size(); ++i) {
        subsets[i].name = kSubsetRows[i].name;
        subsets[i].nationalOption = kSubsetRows[i].nationalOption;
        for (std::size_t k = 0; k < subsets[i].characters.size(); ++k)
            subsets[i].characters[k] = kLatinSubsets[static_cast<std::size_t>(kSubsetRows[i].subset)][k];
    }
    return subsets;
}();

struct LanguageCode {
    const char* code;
    LatinSubset subset;
};

// Codes are compared exactly and in lower case. A language with two codes in use, such as "ger"
// and "deu", needs a row for each.
const LanguageCode kLanguages[] = {
    {"eng", kSubsetEnglish},
    {"ger", kSubsetGerman},
    {"deu", kSubsetGerman},
    {"swe", kSubsetSwedishFinnishHungarian},
    {"fin", kSubsetSwedishFinnishHungarian},
    {"hun", kSubsetSwedishFinnishHungarian},
    {"dan", kSubsetSwedishFinnishHungarian},
    {"nor", kSubsetSwedishFinnishHungarian},
    {"ita", kSubsetItalian},
    {"fre", kSubsetFrench},
    {"fra", kSubsetFrench},
    {"por", kSubsetPortugueseSpanish},
    {"spa", kSubsetPortugueseSpanish},
    {"esp", kSubsetPortugueseSpanish},
    {"esl", kSubsetPortugueseSpanish},
    {"cze", kSubsetCzechSlovak},
    {"ces", kSubsetCzechSlovak},
    {"slo", kSubsetCzechSlovak},
    {"slk", kSubsetCzechSlovak},
    {"pol", kSubsetPolish},
    {"tur", kSubsetTurkish},
    {"hrv", kSubsetSerbianCroatianSlovenian},
    {"scr", kSubsetSerbianCroatianSlovenian},
    {"slv", kSubsetSerbianCroatianSlovenian},
    {"srp", kSubsetSerbianCroatianSlovenian},
    {"scc", kSubsetSerbianCroatianSlovenian},
    {"rum", kSubsetRumanian},
    {"ron", kSubsetRumanian},
    {"est", kSubsetEstonian},
    {"lit", kSubsetLettishLithuanian},
    {"lav", kSubsetLettishLithuanian},
};

// Letters that teletext has only in a form of the same look: Romanian S
// and T with comma below as those with cedilla (the Rumanian subset's), D
// with stroke as the G2 set's capital eth.
struct Lookalike {
    char32_t letter;
    char32_t as;
};

constexpr Lookalike kLookalikes[] = {
    {U'\u0218', U'\u015E'}, {U'\u0219', U'\u015F'}, {U'\u021A', U'\u0162'}, {U'\u021B', U'\u0163'},
};
constexpr Lookalike kG2Lookalikes[] = {{U'\u0110', U'\u00D0'}};

// Gives c back when the table does not have it, so it can be applied to any character.
char32_t lookalike(char32_t c, const Lookalike* table, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].letter == c)
            return table[i].as;
    return c;
}

// Plain letters for characters a subset lacks.
struct Fallback {
    char32_t from;
    const char* to;
};

// Signs such as '[' and '#' are here because their codes may show another character in a national
// subset. One character can become several, as '€' becomes "EUR", which makes the row longer than
// the text.
const Fallback kFallbacks[] = {
    {U'À', "A"}, {U'Á', "A"}, {U'Â', "A"}, {U'Ã', "A"}, {U'Ä', "A"}, {U'Å', "A"}, {U'Æ', "AE"},
    {U'Ç', "C"}, {U'È', "E"}, {U'É', "E"}, {U'Ê', "E"}, {U'Ë', "E"}, {U'Ì', "I"}, {U'Í', "I"},
    {U'Î', "I"}, {U'Ï', "I"}, {U'Ñ', "N"}, {U'Ò', "O"}, {U'Ó', "O"}, {U'Ô', "O"}, {U'Õ', "O"},
    {U'Ö', "O"}, {U'Ø', "O"}, {U'Ù', "U"}, {U'Ú', "U"}, {U'Û', "U"}, {U'Ü', "U"}, {U'Ý', "Y"},
    {U'ß', "ss"}, {U'à', "a"}, {U'á', "a"}, {U'â', "a"}, {U'ã', "a"}, {U'ä', "a"}, {U'å', "a"},
    {U'æ', "ae"}, {U'ç', "c"}, {U'è', "e"}, {U'é', "e"}, {U'ê', "e"}, {U'ë', "e"}, {U'ì', "i"},
    {U'í', "i"}, {U'î', "i"}, {U'ï', "i"}, {U'ñ', "n"}, {U'ò', "o"}, {U'ó', "o"}, {U'ô', "o"},
    {U'õ', "o"}, {U'ö', "o"}, {U'ø', "o"}, {U'ù', "u"}, {U'ú', "u"}, {U'û', "u"}, {U'ü', "u"},
    {U'ý', "y"}, {U'ÿ', "y"}, {U'Œ', "OE"}, {U'œ', "oe"}, {U'Š', "S"}, {U'š', "s"}, {U'Ž', "Z"},
    {U'ž', "z"}, {U'Ł', "L"}, {U'ł', "l"}, {U'Ś', "S"}, {U'ś', "s"}, {U'Ż', "Z"}, {U'ż', "z"},
    {U'Ź', "Z"}, {U'ź', "z"}, {U'ą', "a"}, {U'ę', "e"}, {U'ć', "c"}, {U'ń', "n"}, {U'č', "c"},
    {U'ř', "r"}, {U'ť', "t"}, {U'ů', "u"}, {U'ě', "e"},
    {U'‘', "'"}, {U'’', "'"}, {U'‚', ","}, {U'“', "\""}, {U'”', "\""}, {U'„', "\""}, {U'«', "\""},
    {U'»', "\""}, {U'–', "-"}, {U'—', "-"}, {U'―', "-"}, {U'…', "..."}, {U'€', "EUR"},
    {U'[', "("}, {U']', ")"}, {U'{', "("}, {U'}', ")"}, {U'\\', "/"}, {U'|', "/"}, {U'`', "'"},
    {U'~', "-"}, {U'^', "'"}, {U'_', "-"}, {U'@', "(at)"}, {U'#', "No."}, {U'$', "USD"},
    {U'\u00A0', " "},
};

// True for the ASCII codes whose character depends on the subset.
bool isNationalPosition(char32_t c)
{
    return c < 0x80 && nationalPosition(static_cast<unsigned>(c)) >= 0;
}

// The code of one character, or 0 when the subset has none for it.
std::uint8_t directCode(char32_t c, const NationalSubset& subset)
{
    // The national positions come first: in the German subset 'Ä' is found here and has the code
    // that '[' has in ASCII.
    for (std::size_t i = 0; i < kNationalPositionCodes.size(); ++i) {
        if (subset.characters[i] == c)
            return kNationalPositionCodes[i];
    }
    // Other printable ASCII stands for itself. A character at a national position must not, or '['
    // would appear as 'Ä' on a German page.
    if (c >= 0x20 && c < 0x7F && !isNationalPosition(c))
        return static_cast<std::uint8_t>(c);
    return 0;
}

}  // namespace

// ---- subsets

const NationalSubset& nationalSubsetFor(const std::string& language)
{
    // The first three letters decide, so "gerxyz" finds German. "de" and "GER" match nothing and
    // get English.
    for (const LanguageCode& l : kLanguages) {
        if (language.compare(0, 3, l.code) == 0 && language.size() >= 3)
            return kSubsets[static_cast<std::size_t>(l.subset)];
    }
    return kSubsets[kSubsetEnglish];
}

bool knownTeletextLanguage(const std::string& language)
{
    // Here the whole string must match, so "gerxyz" is not known although nationalSubsetFor
    // accepts it.
    for (const LanguageCode& l : kLanguages) {
        if (language == l.code)
            return true;
    }
    return false;
}

// The option has C12 as its highest bit, the nibble has it lowest after the serial bit, so the
// three are turned round. German, 1 (001), sets C14 alone and gives 8; Czech, 6 (110), gives 2 + 4
// = 6, and 7 in serial mode.
int nationalOptionNibble(int nationalOption, bool serialMode)
{
    const int c12 = (nationalOption >> 2) & 1;
    const int c13 = (nationalOption >> 1) & 1;
    const int c14 = nationalOption & 1;
    return (serialMode ? 1 : 0) | c12 << 1 | c13 << 2 | c14 << 3;
}

// ---- text

namespace {

// The triplet that places c: a G0 letter with a diacritical mark, else a
// character of G2; false when neither has it.
bool placingTriplet(char32_t c, int& mode, int& data)
{
    // Mark 0 is left out, as modes here start at 0x11. The letter 'e' (0x65) with mark 2 gives
    // mode 0x12 and data 0x65. The first pair that fits is taken, and G2 is tried only when none
    // does.
    for (int mark = 1; mark <= 15; ++mark)
        for (int letter = 0x20; letter < 0x80; ++letter)
            if (composedCharacter(mark, letter) == c) {
                mode = 0x10 + mark;
                data = letter;
                return true;
            }
    const char32_t g2 = lookalike(c, kG2Lookalikes, std::size(kG2Lookalikes));
    // A space is not looked for in G2, so a blank place in that set cannot count as a find.
    for (int code = 0x20; code < 0x80; ++code)
        if (latinG2Character(code) == g2 && g2 != U' ') {
            mode = 0x0F;
            data = code;
            return true;
        }
    return false;
}

const char* plainFallback(char32_t c)
{
    for (const Fallback& f : kFallbacks) {
        if (f.from == c)
            return f.to;
    }
    // The result is never null or empty, so encodeTeletextText may read its first character
    // without a test.
    return "?";
}

}  // namespace

// Expects the modes placingTriplet gives: 0x0F for G2, above 0x10 for a letter with a mark. The
// character can differ from the one asked for: U+0110, placed by way of G2, comes back as U+00D0.
char32_t placedCharacter(const PlacedCharacter& p)
{
    return static_cast<char32_t>(p.mode >= 0x10 ? composedCharacter(p.mode - 0x10, p.data) : latinG2Character(p.data));
}

CodedText encodeTeletextText(const std::u32string& text, const NationalSubset& subset)
{
    CodedText out;
    for (char32_t c : text) {
        // Control characters become spaces too, a line feed among them, so the text is coded as
        // one row.
        if (c < 0x20 || c == U'\u00A0')
            c = U' ';
        // Done before any lookup, so that U+0219 is found as U+015F in the Rumanian subset and
        // does not lose its mark. From here on the replaced character counts, also in missing.
        c = lookalike(c, kLookalikes, std::size(kLookalikes));
        if (const std::uint8_t code = directCode(c, subset)) {
            out.codes += static_cast<char>(code);
            continue;
        }
        const char* plain = plainFallback(c);
        int mode = 0, data = 0;
        if (placingTriplet(c, mode, data)) {
            // The row carries the letter without its mark, or one plain
            // character, for a decoder of Level 1.
            const std::uint8_t under =
                mode >= 0x10 ? directCode(static_cast<char32_t>(data), subset) : directCode(static_cast<unsigned char>(plain[0]), subset);
            // The position is the length of codes before the letter is added, which is the
            // letter's own place. An index into text would not do, as earlier characters may have
            // become several codes.
            out.placed.push_back({out.codes.size(), mode, data});
            // The row always gets one code here, '?' if need be, so that the triplet has a place
            // to cover.
            out.codes += static_cast<char>(under != 0 ? under : '?');
            continue;
        }
        // Each missing character is listed once, in the order of its first appearance. Those
        // placed by a triplet do not get here.
        if (out.missing.find(c) == std::u32string::npos)
            out.missing += c;
        for (const char* p = plain; *p != '\0'; ++p) {
            // Plain letters go through the subset as well, since one of them may lie at a national
            // position; it then becomes '?'.
            const std::uint8_t code = directCode(static_cast<unsigned char>(*p), subset);
            out.codes += static_cast<char>(code != 0 ? code : '?');
        }
    }
    return out;
}
