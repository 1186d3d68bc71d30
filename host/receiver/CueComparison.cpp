/*
 * Pairs expected cues with shown ones and reports the outcome as counts and a text table. Each
 * expected cue, in order, takes the best shown cue still free, and a cue once taken is not given
 * to a later one. What is left over at the end is listed as extra. An early pairing can therefore
 * decide what later cues get.
 */
#include "host/receiver/CueComparison.h"

#include "host/receiver/SrtFile.h"

#include <cstdio>
#include <cstdlib>

namespace {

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

// Lines that hold nothing but markup vanish, so they do not count as missing text.
std::vector<std::string> strippedLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const std::string s = stripMarkup(line);
        if (!s.empty())
            out.push_back(s);
    }
    return out;
}

// The sign is always printed: 250 gives "+0.250 s", meaning shown later than expected.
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
        // shown.size() is no valid index and stands for "none found" until the end of this round.
        std::size_t best = shown.size();
        for (std::size_t s = 0; s < shown.size(); ++s) {
            // A candidate must overlap the expected span widened by the tolerance on both sides.
            // For a cue starting at 1000 with a tolerance of 200, one that ended at 800 still
            // qualifies, one that ended at 799 does not.
            if (used[s] || shown[s].endMs < want.startMs - toleranceMs || shown[s].startMs > want.endMs + toleranceMs)
                continue;
            // The nearest start wins; at equal distance the earlier entry of shown stays.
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
            // Only the expected side is stripped; the shown lines are compared as they are, so
            // their number and order must match too.
            if (strippedLines(want.lines) != cue.lines) {
                verdict = "text differs";
                ++result.textDiffers;
            }
            // An offset equal to the tolerance is still good. A cue can count under both
            // textDiffers and timeOff, but only once under timeOff when both ends are off, as in
            // "text differs, start +0.300 s, end -0.250 s".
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
        result.table += "     expected " + joined(strippedLines(want.lines)) + "\n";
        // The shown text is added only where there is a difference to look at; a missing cue has
        // none.
        if (best != shown.size() && verdict != "ok")
            result.table += "     shown    " + joined(shown[best].lines) + "\n";
    }
    // Runs after the pairing is complete, since until then a later expected cue could still take
    // any free entry.
    for (std::size_t s = 0; s < shown.size(); ++s) {
        if (used[s])
            continue;
        ++result.extra;
        char line[256];
        std::snprintf(line, sizeof line, "%-4s %-31s %-31s %s\n", "+", "-", span(shown[s]).c_str(), "extra");
        result.table += line;
        result.table += "     shown    " + joined(shown[s].lines) + "\n";
    }
    return result;
}
