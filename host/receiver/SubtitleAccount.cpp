/*
 * Turns two streams of events, log lines and screen reads, into a list of subtitles with start and
 * end times, of which only the last can be open. A teletext subtitle opens on a logged row, a DVB
 * one on a screen read taken while a DVB filter runs, and each gathers content for kBatchSeconds
 * before tick prints its start line. One mutex guards this state, and the private helpers expect
 * their caller to hold it. finish closes whatever is still open, and DVB displays reach cues only
 * after readDvbText.
 */
#include "host/receiver/SubtitleAccount.h"

#include "host/receiver/ChoiceSettings.h"
#include "host/receiver/Console.h"
#include "host/receiver/StreamProbe.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A screen that goes empty this soon after a page's rows came is the band
// being cleared for them, not the end of the subtitle.
constexpr double kClearBeforeDraw = 0.04;

// The number after prefix in line, or -1.
int numberAfter(const std::string& line, const char* prefix, int base)
{
    const std::size_t at = line.find(prefix);
    if (at == std::string::npos)
        return -1;
    // strtol stops at the first character that is no digit of base, so text after the number does
    // no harm. With base 16, "Page:888 " gives 0x888 (2184).
    const char* digits = line.c_str() + at + std::strlen(prefix);
    char* end = nullptr;
    const long value = std::strtol(digits, &end, base);
    // end == digits tells a missing number from a real 0, which is a valid result.
    return end == digits || value < 0 || value > 0xFFFF ? -1 : static_cast<int>(value);
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    // Only spaces are cut, not tabs. In "  Hi " the first letter is at 2 and the last at 3, so 3 -
    // 2 + 1 = 2 characters are kept.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string streamTimeText(double seconds)
{
    char text[32];
    // Padded to eight characters so that the columns line up: 12.345 becomes "  12.345".
    std::snprintf(text, sizeof text, "%8.3f", seconds);
    return text;
}

SubtitleAccount::SubtitleAccount(std::function<double()> now) : now_(std::move(now))
{
}

// ---- what the daemon logs

void SubtitleAccount::daemonLine(const std::string& line)
{
    // Taken before the lock, so the caller's clock function never runs with mutex_ held.
    const double t = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    // A row as the daemon drew it, in UTF-8 (its raw bytes come on the
    // "Subtitle@" line before, which the account leaves alone).
    const std::size_t row = line.find("Drawn@");
    if (row != std::string::npos) {
        // Searched from "Drawn@" on, so a colon earlier in the line is not taken for the
        // separator, and colons within the text stay in it.
        const std::size_t colon = line.find(':', row);
        const int index = numberAfter(line, "Drawn@", 10);
        if (colon == std::string::npos || index < 0)
            return;
        const std::string text = trimmed(line.substr(colon + 1));
        // The time counts from the first row of the page, not from the previous one: with rows at
        // 10.00, 10.05 and 10.09, the third opens a new subtitle.
        if (open_ && !shown_.back().dvb && t - shown_.back().start < kBatchSeconds) {
            shown_.back().rows.emplace_back(index + 1, text);
            return;
        }
        endOpen(t);
        ShownSubtitle s;
        s.start = t;
        // Copied into the subtitle, because page_ changes when another filter starts. The logged
        // row index counts from 0, hence the + 1 below.
        s.page = page_;
        s.rows.emplace_back(index + 1, text);
        shown_.push_back(s);
        open_ = true;
        openPrinted_ = false;
        return;
    }
    if (line.find("Vrixd: Start TXT filters (PID:") != std::string::npos) {
        kind_ = Kind::Teletext;
        pid_ = numberAfter(line, "(PID:", 16);
        page_ = numberAfter(line, "Page:", 16);
        filterStarted_ = true;
    } else if (line.find("Vrixd: Start DVB filters (PID:") != std::string::npos) {
        kind_ = Kind::Dvb;
        pid_ = numberAfter(line, "(PID:", 16);
        filterStarted_ = true;
    } else if (line.find("pixels is larger than the screen, not shown") != std::string::npos) {
        const std::size_t at = line.find("display of ");
        // 11 is the length of "display of "; what follows up to the next space is kept, such as
        // "1920x1080".
        if (at != std::string::npos)
            tooLarge_ = line.substr(at + 11, line.find(' ', at + 11) - (at + 11));
    } else if (line.find("Vrixd: stopped PES filter") != std::string::npos
               || line.find("Vrixd: stopped DVB PES filter") != std::string::npos) {
        // pid_ keeps its value after the stop, since readDvbText still prints it later.
        endOpen(t);
        kind_ = Kind::None;
    }
}

// ---- what the screen shows

void SubtitleAccount::screenChanged(const ScreenContent& content, double t)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ == Kind::Dvb) {
        if (content.empty()) {
            endOpen(t);
            return;
        }
        // A display being drawn region by region, or read while it was
        // drawn, comes in several reads: what the screen shows once the
        // batch is in is the display.
        if (open_ && shown_.back().dvb && !openPrinted_ && t - shown_.back().start < kBatchSeconds) {
            shown_.back().screen = content;
            return;
        }
        if (open_ && shown_.back().dvb) {
            // A display replaced before tick came round still gets its start line. No cleared line
            // follows, as the next display takes over at the same moment.
            if (!openPrinted_)
                printStart(shown_.back());
            shown_.back().end = t;  // the next display of the same subtitles
            open_ = false;
        } else {
            endOpen(t);
        }
        ShownSubtitle s;
        s.start = t;
        s.dvb = true;
        s.screen = content;
        shown_.push_back(s);
        open_ = true;
        openPrinted_ = false;  // printed by tick once the batch is in
        return;
    }
    // For rows that came at 10.000, an empty screen at 10.030 is ignored, while one at 10.050 ends
    // the subtitle.
    if (content.empty() && open_ && !shown_.back().dvb && t - shown_.back().start > kClearBeforeDraw)
        endOpen(t);
}

void SubtitleAccount::tick()
{
    const double t = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    // The counterpart of the < kBatchSeconds tests: once the start line is out, no more content
    // may join the subtitle. It is printed only when tick is called, or earlier if the subtitle
    // ends first.
    if (open_ && !openPrinted_ && t - shown_.back().start >= kBatchSeconds) {
        printStart(shown_.back());
        openPrinted_ = true;
    }
}

void SubtitleAccount::finish(double end)
{
    std::lock_guard<std::mutex> lock(mutex_);
    endOpen(end, true);
}

// Does nothing when no subtitle is open, so callers need not check. It must not lock mutex_
// itself, which is not recursive and already held here.
void SubtitleAccount::endOpen(double time, bool atRunEnd)
{
    if (!open_)
        return;
    // A subtitle that ends within its batch time has no start line yet; it has to come out before
    // the cleared line.
    if (!openPrinted_)
        printStart(shown_.back());
    // The times come from different callers, so an end before the start is raised to it and the
    // duration is never negative.
    shown_.back().end = std::max(time, shown_.back().start);
    printEnd(shown_.back(), atRunEnd);
    open_ = false;
    openPrinted_ = false;
}

// ---- the lines

void SubtitleAccount::printStart(const ShownSubtitle& s)
{
    std::string line = streamTimeText(s.start) + "  shown    ";
    if (s.dvb) {
        line += "DVB PID " + hex4(pid_) + ":";
        for (std::size_t i = 0; i < s.screen.areas.size(); ++i) {
            const VisibleArea& a = s.screen.areas[i];
            line += (i == 0 ? " " : ", ") + std::to_string(a.width) + "x" + std::to_string(a.height) + " at "
                    + std::to_string(a.x) + "," + std::to_string(a.y);
        }
        line += "; colours";
        for (const std::string& c : s.screen.colours)
            line += " " + c;
    } else {
        line += "teletext page " + pageName(s.page) + ", row";
        line += s.rows.size() == 1 ? " " : "s ";
        // Rows are listed in the order they were logged, not sorted by number.
        for (std::size_t i = 0; i < s.rows.size(); ++i)
            line += (i == 0 ? "" : ", ") + std::to_string(s.rows[i].first);
        line += ":";
        for (const auto& row : s.rows)
            line += " \"" + row.second + "\"";
    }
    consoleOutput(line);
}

void SubtitleAccount::printEnd(const ShownSubtitle& s, bool atRunEnd)
{
    char shownFor[32];
    std::snprintf(shownFor, sizeof shownFor, "%.3f", s.end - s.start);
    const std::string what = s.dvb ? "DVB PID " + hex4(pid_) : "teletext page " + pageName(s.page);
    consoleOutput(streamTimeText(s.end) + "  cleared  " + what + " (shown " + shownFor + " s"
                  + (atRunEnd ? ", up to the end of the run)" : ")"));
}

// ---- what the run showed

bool SubtitleAccount::filterStarted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return filterStarted_;
}

bool SubtitleAccount::anythingShown() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !shown_.empty();
}

std::size_t SubtitleAccount::shownCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_.size();
}

std::string SubtitleAccount::displayTooLarge() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tooLarge_;
}

// Returns a copy, so the caller can go through it without the lock while other threads add
// subtitles.
std::vector<ShownSubtitle> SubtitleAccount::shown() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

// read runs with mutex_ held, so it must not call back into this object, and other threads wait
// until all pictures are done.
void SubtitleAccount::readDvbText(const std::function<std::vector<std::string>(const GreyImage&)>& read)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (ShownSubtitle& s : shown_) {
        if (!s.dvb)
            continue;
        // Emptied first, so a second call replaces the lines instead of doubling them.
        s.rows.clear();
        for (const VisibleArea& area : s.screen.areas) {
            for (const std::string& line : read(area.picture))
                s.rows.emplace_back(0, line);
        }
        // Set even when nothing was recognised; cues then drops the display for having no lines.
        s.textRead = true;
        std::string line = streamTimeText(s.start) + "  read     DVB PID " + hex4(pid_) + ":";
        for (const auto& row : s.rows)
            line += " \"" + row.second + "\"";
        consoleOutput(s.rows.empty() ? line + " no text" : line);
    }
}

std::vector<SubtitleCue> SubtitleAccount::cues() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SubtitleCue> cues;
    for (const ShownSubtitle& s : shown_) {
        if (s.dvb && !s.textRead)
            continue;
        SubtitleCue cue;
        cue.startMs = std::llround(s.start * 1000);
        // A subtitle still open has end -1 and gets its start instead, giving a cue of zero
        // length.
        cue.endMs = std::llround((s.end >= 0 ? s.end : s.start) * 1000);
        cue.recognised = s.dvb;
        for (const auto& row : s.rows)
            cue.lines.push_back(row.second);
        if (!cue.lines.empty())
            cues.push_back(cue);
    }
    return cues;
}
