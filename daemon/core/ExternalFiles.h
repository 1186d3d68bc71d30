#pragma once
// The two override files next to the settings file, which share one line
// format: Vrix.channels names the teletext subtitle PID and page of a
// service, Vrix.audio the audio PID and channel to switch to.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

class LogSink;

constexpr const char* kChannelsPath = "/var/tuxbox/config/Vrix/Vrix.channels";
constexpr const char* kAudioPath = "/var/tuxbox/config/Vrix/Vrix.audio";
// What is read of Vrix.channels; a file of 20-byte lines this long names
// some 50000 services.
constexpr std::size_t kChannelsMaxBytes = 1024 * 1024;

// Whether a language code from the broadcast or an override file stands for
// the configured code: identical codes of up to 3 letters (case matters),
// and, one-sided, esp and spa for esl, deu for ger, fra for fre.
bool languageMatches(const char* candidate, const char* configured);

// One line of an override file: SID, two hexadecimal values (PID and page,
// or APID and channel) and the first 3 characters of the language word.
struct OverrideLine {
    int serviceId = 0;
    int first = 0;
    int second = 0;
    char language[4] = {};
};

// Reads one line: false for a comment ("#" first), a line of fewer than 4
// words (words end at spaces and newlines only) and a line whose words 1 to
// 3 are not hexadecimal numbers (with or without "0x").
bool parseOverrideLine(const char* line, OverrideLine& out);

// Matching rule of confExternalSearchMode (searchMode): 2 when the line
// matches by language and SID (mode 0), 1 by SID only (any other mode), 0
// not at all.
int overrideLineMatches(const OverrideLine& line, int serviceId, const char* language, int searchMode);

// Reads an open override file line by line (pieces of up to 99 characters)
// to the first matching line under the process's confExternalSearchMode:
// its result (1 or 2) with match filled, or 0.
int scanOverrideFile(std::FILE* file, int serviceId, const char* language, OverrideLine& match);

// The content of Vrix.channels at a resolved path (its first
// kChannelsMaxBytes; the rest is left out with one line on log), nothing
// when there is no such file.
std::optional<std::string> readChannelsFile(const std::string& resolvedPath, LogSink& log);

// The line of Vrix.channels that a look-up took.
struct ChannelsMatch {
    OverrideLine line;
    std::string text;  // the line (or piece) as read, without its line end
};

// Looks the service up in the content of Vrix.channels (none: no file), read
// in pieces of up to 99 characters as the file would be: 2 matched by
// language and SID, 1 by SID only (searchMode as confExternalSearchMode), 0
// no match or no file. On a match, match holds the line.
int findExternalChannel(const std::optional<std::string>& channels, int searchMode, int serviceId,
                        const char* language, ChannelsMatch& match, LogSink& log);
