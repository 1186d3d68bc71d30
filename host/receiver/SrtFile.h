#pragma once
// SubRip (.srt) subtitle files: numbered blocks of a time line
// "HH:MM:SS,mmm --> HH:MM:SS,mmm" and lines of UTF-8 text, separated by
// blank lines. Markup ("<i>", "</font>", "{\an8}") is removed; a byte order
// mark and CR line ends are accepted.

#include "host/receiver/SubtitleCue.h"

#include <string>
#include <vector>

// Files larger than this are refused.
constexpr std::size_t kMaxSrtBytes = 16 * 1024 * 1024;

// Parses SRT text; cues come out sorted by start time. False with a message
// naming the line for a block without a valid time line, or a cue that ends
// before it starts.
bool parseSrt(const std::string& text, std::vector<SubtitleCue>& cues, std::string& error);

bool readSrtFile(const std::string& path, std::vector<SubtitleCue>& cues, std::string& error);

// A line with its markup removed and its ends trimmed.
std::string stripMarkup(const std::string& line);

// The teletext colour (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white) that a <font color="NAME"> at the start of a line names;
// 7 for a line without one or with another colour.
int lineColour(const std::string& line);

// "HH:MM:SS,mmm"
std::string srtTime(std::int64_t ms);
// The cues as SRT text, numbered from 1.
std::string formatSrt(const std::vector<SubtitleCue>& cues);
