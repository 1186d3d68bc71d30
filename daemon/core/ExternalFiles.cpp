// The override files: their shared line format, the language comparison and
// the channels look-up used by the teletext stream choice.

#include "core/ExternalFiles.h"

#include "common/LogSink.h"
#include "core/Settings.h"
#include "platform/RootPath.h"

#include <algorithm>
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
    // Refuses an empty word and also a bare "0x", of which nothing is left once the prefix is
    // skipped.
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
        // "1F" gives 1, then 1 * 16 + 15 = 31. The limit is tested after each digit, so v is at
        // most 0x7fffffff before the next step and cannot overflow, however long the word is.
        v = v * 16 + digit;
        if (v > 0x7fffffff)
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

}  // namespace

// ---- languages

bool languageMatches(const char* candidate, const char* configured)
{
    if (sameCode(candidate, configured))
        return true;
    // The other spellings are looked up from the configured code only: configured "ger" accepts
    // "deu", while configured "deu" accepts nothing but "deu".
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

    // strtok_r writes terminators into the text it splits, so it works on a copy; what lies beyond
    // 99 characters is not looked at.
    char copy[kLineBuffer];
    std::strncpy(copy, line, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';

    const char* words[kMaxWords] = {};
    int count = 0;
    char* save = nullptr;
    // Only spaces and line feeds part words, and a run of them counts as one. A carriage return
    // stays attached to the last word.
    for (char* word = strtok_r(copy, " \n", &save); word != nullptr && count < kMaxWords;
         word = strtok_r(nullptr, " \n", &save))
        words[count++] = word;
    if (count < kNeededWords)
        return false;

    // Filled apart from out, so that a line refused halfway leaves the caller's value as it was.
    OverrideLine parsed;
    if (!parseHexWord(words[0], parsed.serviceId) || !parseHexWord(words[1], parsed.first) ||
        !parseHexWord(words[2], parsed.second))
        return false;
    // Keeps three characters at most: "deutsch" becomes "deu", and a carriage return after a
    // three-letter code falls away. A shorter word is padded with zeros.
    std::strncpy(parsed.language, words[3], 3);
    parsed.language[3] = '\0';
    out = parsed;
    return true;
}

// 0 is no match, 1 a match by service alone, 2 by service and language. A searchMode other than 0
// leaves the language out, so that mode never gives 2.
int overrideLineMatches(const OverrideLine& line, int serviceId, const char* language, int searchMode)
{
    if (line.serviceId != serviceId)
        return 0;
    if (searchMode != 0)
        return 1;
    return languageMatches(line.language, language) ? 2 : 0;
}

// The first line that matches wins, so the order of lines in the file decides between several for
// one service. match is written only when the result is not 0.
int scanOverrideFile(std::FILE* file, int serviceId, const char* language, OverrideLine& match)
{
    char line[kLineBuffer];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        OverrideLine parsed;
        if (!parseOverrideLine(line, parsed))
            continue;
        const int result = overrideLineMatches(parsed, serviceId, language, settings.confExternalSearchMode);
        if (result != 0) {
            match = parsed;
            return result;
        }
    }
    return 0;
}

// ---- Vrix.channels

std::optional<std::string> readChannelsFile(const std::string& resolvedPath, LogSink& log)
{
    std::FILE* file = openRegularFile(resolvedPath);
    // No value means no file, which findExternalChannel reports differently from an empty file
    // that merely holds no match.
    if (file == nullptr)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    std::size_t n;
    while (content.size() < kChannelsMaxBytes && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, std::min(n, kChannelsMaxBytes - content.size()));
    // Tries one byte past the limit, so that a file ending exactly there brings no warning.
    const bool more = content.size() == kChannelsMaxBytes && std::fgetc(file) != EOF;
    std::fclose(file);
    if (more)
        log.print("Vrixd: WARNING...Vrix.channels longer than %u bytes, the rest is ignored!\n",
                  static_cast<unsigned>(kChannelsMaxBytes));
    return content;
}

namespace {

// The next piece of text from pos as fgets with a buffer of kLineBuffer
// bytes reads it: up to and with the next line end, at most 99 characters.
bool nextPiece(const std::string& text, std::size_t& pos, char (&piece)[kLineBuffer])
{
    if (pos >= text.size())
        return false;
    std::size_t end = pos;
    // end steps past each character as it is tested, so the line end is part of the piece:
    // "ab\ncd" gives "ab\n", then "cd".
    while (end < text.size() && end - pos < kLineBuffer - 1 && text[end++] != '\n') {
    }
    // copy adds no terminator; the loop's limit of 99 characters leaves room for it.
    text.copy(piece, end - pos, pos);
    piece[end - pos] = '\0';
    pos = end;
    return true;
}

}  // namespace

int findExternalChannel(const std::optional<std::string>& channels, int searchMode, int serviceId,
                        const char* language, ChannelsMatch& match, LogSink& log)
{
    if (!channels) {
        log.print("Vrixd: WARNING...no external channels file.\n");
        return 0;
    }
    log.print("Vrixd::Scan through Vrix.channels Language: %s\n", language);

    int result = 0;
    std::size_t pos = 0;
    char piece[kLineBuffer];
    // Stops at the first match, as scanOverrideFile does, but takes the search mode from the
    // caller instead of the settings.
    while (result == 0 && nextPiece(*channels, pos, piece)) {
        OverrideLine parsed;
        if (!parseOverrideLine(piece, parsed))
            continue;
        result = overrideLineMatches(parsed, serviceId, language, searchMode);
        if (result != 0) {
            match.line = parsed;
            match.text = piece;
            // The text is kept without its line end, whether that is "\n" or "\r\n"; parsed was
            // taken from the piece before this.
            while (!match.text.empty() && (match.text.back() == '\n' || match.text.back() == '\r'))
                match.text.pop_back();
        }
    }
    if (result == 0) {
        log.print("Vrixd::Nothing found in Vrix.channels\n");
        return 0;
    }
    const OverrideLine& line = match.line;
    if (result == 1)
        log.print("Vrixd: SID Only MATCH: SID: %x, PID: %x, PAGE:%x\n", line.serviceId, line.first, line.second);
    else
        log.print("Vrixd: LANG+SID MATCH: SID: %x, PID: %x, PAGE:%x, LANG:%s\n", line.serviceId, line.first,
                  line.second, line.language);
    return result;
}
