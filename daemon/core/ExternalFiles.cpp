// The override files: their shared line format, the language comparison and
// the channels look-up used by the teletext stream choice.

#include "core/ExternalFiles.h"

#include "common/Log.h"
#include "core/Settings.h"
#include "core/SubtitleApp.h"
#include "platform/RootPath.h"

#include <cstring>

namespace {

constexpr int kMaxWords = 10;     // words of a line that are looked at
constexpr int kNeededWords = 4;   // SID, two values, language
constexpr int kLineBuffer = 100;  // lines of up to 99 characters

bool sameCode(const char* a, const char* b)
{
    // Up to 4 bytes with the terminator: codes match only whole.
    return std::strncmp(a, b, 4) == 0;
}

// A word of hexadecimal digits with an optional "0x" prefix, nothing else;
// values beyond an int are refused.
bool parseHexWord(const char* word, int& value)
{
    if (word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        word += 2;
    // Also refuses a bare "0x", of which nothing is left after the prefix.
    if (*word == '\0')
        return false;
    long long v = 0;
    for (; *word != '\0'; ++word) {
        const char c = *word;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = v * 16 + digit;
        // Tested after each digit, so v is at most 0x7fffffff before the next multiplication and
        // cannot overflow. "80000000" is refused at its eighth digit.
        if (v > 0x7fffffff)
            return false;
    }
    // Reached only when the whole word was valid; a refused word leaves value untouched.
    value = static_cast<int>(v);
    return true;
}

}  // namespace

// ---- languages

bool languageMatches(const char* candidate, const char* configured)
{
    if (sameCode(candidate, configured))
        return true;
    if (sameCode(configured, "esl"))
        return sameCode(candidate, "esp") || sameCode(candidate, "spa");
    if (sameCode(configured, "ger"))
        return sameCode(candidate, "deu");
    if (sameCode(configured, "fre"))
        return sameCode(candidate, "fra");
    return false;
}

// ---- the shared line format

bool parseOverrideLine(const char* line, OverrideLine& out)
{
    if (line[0] == '#')
        return false;

    // strtok_r writes terminators into the text it splits, so it works on a copy and the caller's
    // line stays intact.
    char copy[kLineBuffer];
    std::strncpy(copy, line, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';

    const char* words[kMaxWords] = {};
    int count = 0;
    char* save = nullptr;
    // The words point into copy and end with this call, which is why the language is copied out
    // below. Words after the fourth are split off but not used, so a line may carry a remark at
    // its end.
    for (char* word = strtok_r(copy, " \n", &save); word != nullptr && count < kMaxWords;
         word = strtok_r(nullptr, " \n", &save))
        words[count++] = word;
    if (count < kNeededWords)
        return false;

    // Filled first and assigned to out only when all three numbers are valid, so a refused line
    // leaves out unchanged. "0x1234 0 100 ger" gives serviceId 0x1234, first 0, second 0x100 and
    // language "ger".
    OverrideLine parsed;
    if (!parseHexWord(words[0], parsed.serviceId) || !parseHexWord(words[1], parsed.first) ||
        !parseHexWord(words[2], parsed.second))
        return false;
    // A longer word is cut, so "german" compares as "ger"; a shorter one is padded with zero
    // bytes.
    std::strncpy(parsed.language, words[3], 3);
    parsed.language[3] = '\0';
    out = parsed;
    return true;
}

int overrideLineMatches(const OverrideLine& line, int serviceId, const char* language)
{
    if (line.serviceId != serviceId)
        return 0;
    // The language word is not compared in this mode, though parseOverrideLine still requires it
    // to be there.
    if (settings.confExternalSearchMode != 0)
        return 1;
    return languageMatches(line.language, language) ? 2 : 0;
}

int scanOverrideFile(std::FILE* file, int serviceId, const char* language, OverrideLine& match)
{
    char line[kLineBuffer];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        OverrideLine parsed;
        if (!parseOverrideLine(line, parsed))
            continue;
        // The first match wins, so the order of lines in the file decides between several for one
        // service. By SID only, that is the service's first valid line, whatever its language.
        const int result = overrideLineMatches(parsed, serviceId, language);
        if (result != 0) {
            match = parsed;
            return result;
        }
    }
    return 0;
}

// ---- Vrix.channels

int findExternalChannel(SubtitleApp& app, int serviceId, int& pid, int& page, const char*& currentLanguage,
                        const char* language)
{
    std::FILE* file = openRegularFile(rootPath(kChannelsPath));
    if (file == nullptr) {
        logPrintf("Vrixd: WARNING...no external channels file.\n");
        return 0;
    }
    logPrintf("Vrixd::Scan through Vrix.channels Language: %s\n", language);

    OverrideLine match;
    const int result = scanOverrideFile(file, serviceId, language, match);
    std::fclose(file);
    if (result == 0) {
        logPrintf("Vrixd::Nothing found in Vrix.channels\n");
        return 0;
    }

    // match ends with this call, while the caller goes on using currentLanguage; the text is
    // therefore kept in app. The next match overwrites it, and with it what an earlier pointer
    // shows.
    std::memcpy(app.externalLanguage, match.language, sizeof app.externalLanguage);
    currentLanguage = app.externalLanguage;
    // The two values are taken independently: a line with PID 0 and page 100 keeps the caller's
    // pid and sets page to 0x100.
    if (match.first != 0)
        pid = match.first;
    if (match.second != 0)
        page = match.second;
    if (result == 1)
        logPrintf("Vrixd: SID Only MATCH: SID: %x, PID: %x, PAGE:%x\n", match.serviceId, match.first, match.second);
    else
        logPrintf("Vrixd: LANG+SID MATCH: SID: %x, PID: %x, PAGE:%x, LANG:%s\n", match.serviceId, match.first,
                  match.second, match.language);
    return result;
}
