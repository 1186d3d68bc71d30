/*
 * Pairs two lists of cues greedily, counts what differs and writes a table for people. compareCues
 * walks the reference in order, and a shown cue taken by one reference cue is closed to the later
 * ones, so the order of the reference can decide the pairs. Expected lines have their markup
 * stripped before they are compared or printed, while shown lines are used as they come. What is
 * left unpaired among the shown cues is listed at the end.
 */
#include "host/receiver/CueComparison.h"

#include "host/receiver/SrtFile.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

constexpr double kWordShare = 0.8;
constexpr const char* kPunctuation = ".,;:!?\"'()[]-";

std::string span(const SubtitleCue& cue)
{
    return srtTime(cue.startMs) + " --> " + srtTime(cue.endMs);
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "\"" : " | \"") + line + "\"";
    return text.empty() ? "(no text)" : text;
}

std::vector<std::string> strippedLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        // Lines that are empty once stripped are dropped, so a line of markup alone is not a row
        // that has to be shown.
        const std::string s = stripMarkup(line);
        if (!s.empty())
            out.push_back(s);
    }
    return out;
}

// The words of lines, ASCII letters in lower case and punctuation at their
// ends left off, as recognition is most often wrong about them.
std::vector<std::string> wordsOf(const std::vector<std::string>& lines)
{
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        for (std::string word; in >> word;) {
            std::string w;
            // Bytes outside A to Z, such as those of UTF-8 letters, stay as they are, so "É" and
            // "é" remain different.
            for (char c : word)
                w += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            const std::size_t first = w.find_first_not_of(kPunctuation);
            // A word of punctuation alone, such as a dialogue dash, is no word. Marks inside a
            // word stay: "Don't," becomes "don't".
            if (first == std::string::npos)
                continue;
            words.push_back(w.substr(first, w.find_last_not_of(kPunctuation) - first + 1));
        }
    }
    return words;
}

// Text read off a picture matches when at least kWordShare of the
// reference's words are among the words read.
bool wordsMatch(const std::vector<std::string>& want, const std::vector<std::string>& read)
{
    // The order of the words does not count, but their number does: each word read can serve one
    // expected word, so a word expected twice must be read twice.
    const std::vector<std::string> expected = wordsOf(want);
    std::multiset<std::string> got;
    for (const std::string& w : wordsOf(read))
        got.insert(w);
    std::size_t found = 0;
    for (const std::string& w : expected) {
        const auto at = got.find(w);
        if (at != got.end()) {
            got.erase(at);
            ++found;
        }
    }
    // Of 5 expected words 4 are enough (4 >= 4.0), of 4 words 3 are not (3 < 3.2). With no
    // expected words 0 >= 0 holds, whatever was read.
    return static_cast<double>(found) >= kWordShare * static_cast<double>(expected.size());
}

// A plus sign means that the shown cue was late: 250 ms gives "+0.250 s".
std::string offBy(std::int64_t ms)
{
    char text[48];
    std::snprintf(text, sizeof text, "%+.3f s", static_cast<double>(ms) / 1000);
    return text;
}

}  // namespace

CueComparison compareCues(const std::vector<SubtitleCue>& reference, const std::vector<SubtitleCue>& shown,
                          std::int64_t toleranceMs)
{
    CueComparison result;
    std::vector<bool> used(shown.size(), false);
    char header[160];
    std::snprintf(header, sizeof header, "%-4s %-31s %-31s %s\n", "cue", "expected", "shown", "result");
    result.table = header;
    for (std::size_t r = 0; r < reference.size(); ++r) {
        const SubtitleCue& want = reference[r];
        // The size of shown, one past the last index, means that no cue has been found.
        std::size_t best = shown.size();
        for (std::size_t s = 0; s < shown.size(); ++s) {
            // For a cue from 1000 to 2000 ms and a tolerance of 200, a shown cue that ends at 800
            // is still a candidate, one that ends at 799 is not.
            if (used[s] || shown[s].endMs < want.startMs - toleranceMs || shown[s].startMs > want.endMs + toleranceMs)
                continue;
            // The comparison is strict, so of two cues equally near the one earlier in the list is
            // taken.
            if (best == shown.size()
                || std::llabs(shown[s].startMs - want.startMs) < std::llabs(shown[best].startMs - want.startMs))
                best = s;
        }
        std::string verdict;
        std::string got = "-";
        if (best == shown.size()) {
            verdict = "missing";
            ++result.missing;
        } else {
            used[best] = true;
            const SubtitleCue& cue = shown[best];
            got = span(cue);
            const std::int64_t startOff = cue.startMs - want.startMs;
            const std::int64_t endOff = cue.endMs - want.endMs;
            if (cue.recognised ? !wordsMatch(strippedLines(want.lines), cue.lines)
                               : strippedLines(want.lines) != cue.lines) {
                verdict = "text differs";
                ++result.textDiffers;
            }
            // One cue can count as both a wrong text and a wrong time, as in "text differs, start
            // +0.250 s", but a start and an end that are both off count once.
            if (std::llabs(startOff) > toleranceMs || std::llabs(endOff) > toleranceMs) {
                verdict += verdict.empty() ? "" : ", ";
                if (std::llabs(startOff) > toleranceMs)
                    verdict += "start " + offBy(startOff);
                if (std::llabs(endOff) > toleranceMs)
                    verdict += std::string(std::llabs(startOff) > toleranceMs ? ", " : "") + "end " + offBy(endOff);
                ++result.timeOff;
            }
            if (verdict.empty())
                verdict = "ok";
        }
        char line[256];
        std::snprintf(line, sizeof line, "%-4zu %-31s %-31s %s\n", r + 1, span(want).c_str(), got.c_str(),
                      verdict.c_str());
        result.table += line;
        // The texts are appended as strings, not through the fixed buffer, because their length
        // has no limit here.
        result.table += "     expected " + joined(strippedLines(want.lines)) + "\n";
        if (best != shown.size() && verdict != "ok")
            result.table += "     shown    " + joined(shown[best].lines) + "\n";
    }
    for (std::size_t s = 0; s < shown.size(); ++s) {
        if (used[s])
            continue;
        // Extra cues are counted and listed, but matches() takes no account of them.
        ++result.extra;
        char line[256];
        std::snprintf(line, sizeof line, "%-4s %-31s %-31s %s\n", "+", "-", span(shown[s]).c_str(), "extra");
        result.table += line;
        result.table += "     shown    " + joined(shown[s].lines) + "\n";
    }
    return result;
}
