#pragma once
// The two override files next to the settings file, which share one line
// format: Vrix.channels names the teletext subtitle PID and page of a
// service, Vrix.audio the audio PID and channel to switch to.

#include <cstdio>

class SubtitleApp;

constexpr const char* kChannelsPath = "/var/tuxbox/config/Vrix/Vrix.channels";
constexpr const char* kAudioPath = "/var/tuxbox/config/Vrix/Vrix.audio";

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

// Matching rule of confExternalSearchMode: 2 when the line matches by
// language and SID (mode 0), 1 by SID only (any other mode), 0 not at all.
int overrideLineMatches(const OverrideLine& line, int serviceId, const char* language);

// Reads an open override file line by line (pieces of up to 99 characters)
// to the first matching line: its result (1 or 2) with match filled, or 0.
int scanOverrideFile(std::FILE* file, int serviceId, const char* language, OverrideLine& match);

// Looks the service up in Vrix.channels: 2 matched by language and SID, 1 by
// SID only, 0 no match or no file. On a match externalLanguage holds the
// line's language and currentLanguage designates it; a PID or page of 0
// leaves that output as it was.
int findExternalChannel(SubtitleApp& app, int serviceId, int& pid, int& page, const char*& currentLanguage,
                        const char* language);
