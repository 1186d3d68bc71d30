/*
 * Reads SRT text into cues sorted by start time and writes cues back as SRT text. parseSrt goes
 * through the lines with two flags, inside a block and time line seen; a blank line or the end of
 * the input closes the block and stores its cue. A text line is used twice: stripMarkup gives the
 * words, and lineColour reads the colour from the raw line, because the tag is gone afterwards.
 * readSrtFile loads the file first and puts the path in front of a parse error.
 */
#include "host/receiver/SrtFile.h"

#include "host/receiver/ChoiceSettings.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isBlank(const std::string& line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

// Blanks may surround the digits but not divide them: "1 2" is no index line.
bool isIndexLine(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(" \t");
    const std::size_t last = line.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    for (std::size_t i = first; i <= last; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
    }
    return true;
}

// "HH:MM:SS,mmm" (or with a full stop) at text[pos]; advances pos.
bool parseTime(const std::string& text, std::size_t& pos, std::int64_t& ms)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    unsigned hours = 0, minutes = 0, seconds = 0, millis = 0;
    int used = 0;
    char separator = 0;
    // %n is not counted in the result, so 5 means that every field matched, and used is then the
    // length read. "00:01:02,500" gives (1 * 60 + 2) * 1000 + 500 = 62500 ms.
    if (std::sscanf(text.c_str() + pos, "%3u:%2u:%2u%c%3u%n", &hours, &minutes, &seconds, &separator, &millis, &used) != 5
        || (separator != ',' && separator != '.') || minutes > 59 || seconds > 59)
        return false;
    pos += static_cast<std::size_t>(used);
    ms = ((static_cast<std::int64_t>(hours) * 60 + minutes) * 60 + seconds) * 1000 + millis;
    return true;
}

// Text after the second time, such as screen coordinates, is ignored. start may already be set
// when the result is false.
bool parseTimeLine(const std::string& line, std::int64_t& start, std::int64_t& end)
{
    std::size_t pos = 0;
    if (!parseTime(line, pos, start))
        return false;
    const std::size_t arrow = line.find("-->", pos);
    if (arrow == std::string::npos || line.find_first_not_of(" \t", pos) != arrow)
        return false;
    pos = arrow + 3;
    return parseTime(line, pos, end);
}

}  // namespace

// ---- markup

std::string stripMarkup(const std::string& line)
{
    std::string out;
    // The loop has no step of its own, because a tag moves i past its closing mark. An opening
    // without a closing mark stays as text, and so does "a < b", where no letter follows the "<".
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        // An HTML-like tag: "<" then a letter or "/", up to ">" on the line.
        if (c == '<' && i + 1 < line.size() && (line[i + 1] == '/' || isLetter(line[i + 1]))) {
            const std::size_t close = line.find('>', i);
            if (close != std::string::npos) {
                i = close + 1;
                continue;
            }
        }
        // A style override of the SSA kind: "{\" up to "}".
        if (c == '{' && i + 1 < line.size() && line[i + 1] == '\\') {
            const std::size_t close = line.find('}', i);
            if (close != std::string::npos) {
                i = close + 1;
                continue;
            }
        }
        out += c == '\t' ? ' ' : c;
        ++i;
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// Wants the raw line, with the tag as its very first characters and the name in lower case. For
// <font color="yellow"> the name runs from position 13 up to the quote at 19 and gives 3.
int lineColour(const std::string& line)
{
    static const char* const kNames[] = {"black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"};
    constexpr char kTag[] = "<font color=";
    if (line.compare(0, sizeof kTag - 1, kTag) != 0)
        return 7;
    std::size_t from = sizeof kTag - 1;
    if (from < line.size() && line[from] == '"')
        ++from;
    const std::size_t end = line.find_first_of("\">", from);
    if (end == std::string::npos)
        return 7;
    const std::string name = line.substr(from, end - from);
    for (int c = 0; c < 8; ++c)
        if (name == kNames[c])
            return c;
    return 7;
}

// ---- blocks

bool parseSrt(const std::string& input, std::vector<SubtitleCue>& cues, std::string& error)
{
    cues.clear();
    std::string text = input;
    // Left in place, the mark would keep the first line from being taken as the block's number,
    // and parsing would fail there.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    bool inBlock = false;
    bool haveTime = false;
    SubtitleCue cue;

    // A block with only a number, or with a time line but no text left, is dropped without an
    // error. The cue is reset so that no line reaches the next block.
    auto finish = [&]() {
        if (haveTime && !cue.lines.empty())
            cues.push_back(cue);
        cue = SubtitleCue{};
        inBlock = false;
        haveTime = false;
    };

    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (isBlank(line)) {
            finish();
            continue;
        }
        // Only the first line of a block can be its number, so a later line "1984" is text. The
        // number may be absent, and its value is not used.
        if (!inBlock) {
            inBlock = true;
            if (isIndexLine(line))
                continue;  // the block's number; the time line follows
        }
        if (!haveTime) {
            if (!parseTimeLine(line, cue.startMs, cue.endMs)) {
                error = "line " + std::to_string(lineNumber) + ": expected \"HH:MM:SS,mmm --> HH:MM:SS,mmm\"";
                return false;
            }
            if (cue.endMs < cue.startMs) {
                error = "line " + std::to_string(lineNumber) + ": the subtitle ends before it starts";
                return false;
            }
            haveTime = true;
            continue;
        }
        // A line of nothing but markup is skipped; lines and colours grow together, so the same
        // index fits both.
        const std::string clean = stripMarkup(line);
        if (!clean.empty()) {
            cue.lines.push_back(clean);
            cue.colours.push_back(lineColour(line));
        }
    }
    finish();
    // Stable, so cues with the same start keep their order in the file.
    std::stable_sort(cues.begin(), cues.end(),
                     [](const SubtitleCue& a, const SubtitleCue& b) { return a.startMs < b.startMs; });
    return true;
}

bool readSrtFile(const std::string& path, std::vector<SubtitleCue>& cues, std::string& error)
{
    std::string text;
    if (!readUserFile(path, text, error))
        return false;
    if (!parseSrt(text, cues, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::string srtTime(std::int64_t ms)
{
    // Negative times become 0. Hours are not wrapped: 3723004 gives "01:02:03,004".
    if (ms < 0)
        ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

// Keeps the order of the cues as given; colours are not written.
std::string formatSrt(const std::vector<SubtitleCue>& cues)
{
    std::string text;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        text += std::to_string(i + 1) + "\n" + srtTime(cues[i].startMs) + " --> " + srtTime(cues[i].endMs) + "\n";
        for (const std::string& line : cues[i].lines)
            text += line + "\n";
        text += "\n";
    }
    return text;
}
