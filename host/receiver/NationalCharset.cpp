/*
 * Converts Unicode text to 7-bit teletext codes under one of several national subsets, and finds
 * the subset for a language code. Each character is tried three ways, in order of fidelity: a
 * direct code, then a code with an X/26 placement over it, then plain letters that count it as
 * missing. The tables are constant and searched linearly from the front, so the functions share no
 * mutable state. The subset used for encoding must be the one whose national option the page
 * header signals, or the thirteen national positions show other characters.
 */
#include "host/receiver/NationalCharset.h"

#include "common/TeletextCharacters.h"

#include <cstring>

namespace {

// ETS 300 706 Table 36, with the designations of Table 32. Danish and
// Norwegian have no subset of their own; their broadcasters' letters are
// carried at the Swedish positions with AE and O-slash in place of A- and
// O-diaeresis, signalled as Swedish.
const NationalSubset kSubsets[] = {
    {"English", 0, {U'£', U'$', U'@', U'←', U'½', U'→', U'↑', U'#', U'―', U'¼', U'‖', U'¾', U'÷'}},
    {"German", 1, {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'_', U'°', U'ä', U'ö', U'ü', U'ß'}},
    {"Swedish/Finnish/Hungarian", 2, {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'_', U'é', U'ä', U'ö', U'å', U'ü'}},
    {"Italian", 3, {U'£', U'$', U'é', U'°', U'ç', U'→', U'↑', U'#', U'ù', U'à', U'ò', U'è', U'ì'}},
    {"French", 4, {U'é', U'ï', U'à', U'ë', U'ê', U'ù', U'î', U'#', U'è', U'â', U'ô', U'û', U'ç'}},
    {"Portuguese/Spanish", 5, {U'ç', U'$', U'¡', U'á', U'é', U'í', U'ó', U'ú', U'¿', U'ü', U'ñ', U'è', U'à'}},
    {"Czech/Slovak", 6, {U'#', U'ů', U'č', U'ť', U'ž', U'ý', U'í', U'ř', U'é', U'á', U'ě', U'ú', U'š'}},
    {"Polish", 0, {U'#', U'ń', U'ą', U'Ƶ', U'Ś', U'Ł', U'ć', U'ó', U'ę', U'ż', U'ś', U'ł', U'ź'}},
    {"Estonian", 2, {U'#', U'õ', U'Š', U'Ä', U'Ö', U'Ž', U'Ü', U'Õ', U'š', U'ä', U'ö', U'ž', U'ü'}},
    {"Lettish/Lithuanian", 3, {U'#', U'$', U'Š', U'ė', U'ę', U'Ž', U'č', U'ū', U'š', U'ą', U'ų', U'ž', U'į'}},
    {"Danish/Norwegian", 2, {U'#', U'¤', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'_', U'é', U'æ', U'ø', U'å', U'ü'}},
};

struct LanguageCode {
    const char* code;
    // Index into kSubsets, not the national option number: "pol" has 7 here while its subset
    // carries option 0. Reordering or inserting rows in kSubsets means renumbering kLanguages.
    int subset;
};

// Some languages appear under two codes, such as "ger" and "deu", which must keep the same index.
const LanguageCode kLanguages[] = {
    {"eng", 0}, {"ger", 1}, {"deu", 1}, {"swe", 2}, {"fin", 2}, {"hun", 2}, {"ita", 3},
    {"fre", 4}, {"fra", 4}, {"por", 5}, {"spa", 5}, {"esp", 5}, {"esl", 5}, {"cze", 6},
    {"ces", 6}, {"slo", 6}, {"slk", 6}, {"pol", 7}, {"est", 8}, {"lit", 9}, {"lav", 9},
    {"dan", 10}, {"nor", 10},
};

// Plain letters for characters a subset lacks.
struct Fallback {
    char32_t from;
    // ASCII, never empty, and possibly longer than one character, as "EUR" is.
    const char* to;
};

// ASCII characters such as '[' and '#' have rows because a subset may show something else at their
// positions.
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

bool isNationalPosition(char32_t c)
{
    for (std::uint8_t p : kNationalPositions) {
        if (c == p)
            return true;
    }
    return false;
}

// The code of one character, or 0 when the subset has none for it.
std::uint8_t directCode(char32_t c, const NationalSubset& subset)
{
    // The subset comes before ASCII because a character can sit away from its ASCII place: '#' in
    // English is entry 7, so its code is 0x5F and not 0x23.
    for (std::size_t i = 0; i < kNationalPositions.size(); ++i) {
        if (subset.characters[i] == c)
            return kNationalPositions[i];
    }
    // An ASCII character at a national position must not pass through: '[' in German would be sent
    // as 0x5B and shown as 'Ä'. It yields 0 instead.
    if (c >= 0x20 && c < 0x7F && !isNationalPosition(c))
        return static_cast<std::uint8_t>(c);
    return 0;
}

}  // namespace

// ---- subsets

const NationalSubset& nationalSubsetFor(const std::string& language)
{
    for (const LanguageCode& l : kLanguages) {
        // Only the first three characters count, so a longer string still selects a subset by its
        // prefix. A shorter or empty one matches nothing.
        if (language.compare(0, 3, l.code) == 0 && language.size() >= 3)
            return kSubsets[l.subset];
    }
    return kSubsets[0];
}

bool knownTeletextLanguage(const std::string& language)
{
    for (const LanguageCode& l : kLanguages) {
        // The whole string must match here, unlike the prefix match in nationalSubsetFor.
        if (language == l.code)
            return true;
    }
    return false;
}

// Reverses the option's bit order, since C12 is its highest bit but the lowest of the three in the
// nibble. Option 6 (binary 110) gives C12 = 1, C13 = 1, C14 = 0, hence 2 | 4 = 6, or 7 in serial
// mode; option 1 gives 8.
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
    // The search starts at mark 1, as mark 0 stands for a letter without a mark. The first match
    // wins, so the lowest mark is taken, and a composed letter is preferred to a G2 character.
    for (int mark = 1; mark <= 15; ++mark)
        for (int letter = 0x20; letter < 0x80; ++letter)
            if (composedCharacter(mark, letter) == c) {
                mode = 0x10 + mark;
                data = letter;
                return true;
            }
    for (int code = 0x20; code < 0x80; ++code)
        if (latinG2Character(code) == c && c != U' ') {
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
    return "?";
}

}  // namespace

char32_t placedCharacter(const PlacedCharacter& p)
{
    // Inverse of placingTriplet: mode 0x13 gives mark 3 with the letter in data, while a mode
    // below 0x10 is read as G2.
    return static_cast<char32_t>(p.mode >= 0x10 ? composedCharacter(p.mode - 0x10, p.data) : latinG2Character(p.data));
}

CodedText encodeTeletextText(const std::u32string& text, const NationalSubset& subset)
{
    CodedText out;
    for (char32_t c : text) {
        // Control characters become spaces rather than being dropped, so each still takes up one
        // column.
        if (c < 0x20 || c == U'\u00A0')
            c = U' ';
        // Zero can mean "no code" because every real code is at least 0x20.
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
            // Recorded before the code is appended, so the size is the index that code is about to
            // get. Counting codes rather than input characters keeps it right after an expansion:
            // in "ßÉ" with the English subset, 'ß' could take two codes if it were not placed.
            out.placed.push_back({out.codes.size(), mode, data});
            // Exactly one code goes under a placed character, even where its fallback has several
            // letters, since the triplet covers a single column.
            out.codes += static_cast<char>(under != 0 ? under : '?');
            continue;
        }
        if (out.missing.find(c) == std::u32string::npos)
            out.missing += c;
        // The fallback may lengthen the row: '€' becomes three codes if it cannot be placed. A
        // caller with a fixed row width must measure codes, not the input text.
        for (const char* p = plain; *p != '\0'; ++p) {
            const std::uint8_t code = directCode(static_cast<unsigned char>(*p), subset);
            out.codes += static_cast<char>(code != 0 ? code : '?');
        }
    }
    return out;
}
