#include "host/receiver/SubtitleAccount.h"

#include "display/NationalCharsets.h"
#include "host/receiver/ChoiceSettings.h"
#include "host/receiver/Console.h"
#include "host/receiver/StreamProbe.h"
#include "host/receiver/Utf8.h"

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
    const char* digits = line.c_str() + at + std::strlen(prefix);
    char* end = nullptr;
    const long value = std::strtol(digits, &end, base);
    return end == digits || value < 0 || value > 0xFFFF ? -1 : static_cast<int>(value);
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string streamTimeText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%8.3f", seconds);
    return text;
}

SubtitleAccount::SubtitleAccount(std::function<double()> now, std::map<int, std::string> languages)
    : now_(std::move(now)), languages_(std::move(languages))
{
}

// ---- what the daemon logs

void SubtitleAccount::daemonLine(const std::string& line)
{
    const double t = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t row = line.find("Subtitle@");
    if (row != std::string::npos) {
        const std::size_t colon = line.find(':', row);
        const int index = numberAfter(line, "Subtitle@", 10);
        if (colon == std::string::npos || index < 0)
            return;
        const std::string text = decodeRow(line.substr(colon + 1));
        if (open_ && !shown_.back().dvb && t - shown_.back().start < kBatchSeconds) {
            shown_.back().rows.emplace_back(index + 1, text);
            return;
        }
        endOpen(t);
        ShownSubtitle s;
        s.start = t;
        s.page = page_;
        s.rows.emplace_back(index + 1, text);
        shown_.push_back(s);
        open_ = true;
        openPrinted_ = false;
        return;
    }
    if (line.find("Vrixd: New service with ServiceId=") != std::string::npos) {
        service_ = numberAfter(line, "ServiceId=", 10);
    } else if (line.find("Vrixd: Start TXT filters (PID:") != std::string::npos) {
        kind_ = Kind::Teletext;
        pid_ = numberAfter(line, "(PID:", 16);
        page_ = numberAfter(line, "Page:", 16);
        filterStarted_ = true;
    } else if (line.find("Vrixd: Start DVB filters (PID:") != std::string::npos) {
        kind_ = Kind::Dvb;
        pid_ = numberAfter(line, "(PID:", 16);
        filterStarted_ = true;
    } else if (line.find("Vrixd: stopped PES filter") != std::string::npos
               || line.find("Vrixd: stopped DVB PES filter") != std::string::npos) {
        endOpen(t);
        kind_ = Kind::None;
    }
}

std::string SubtitleAccount::decodeRow(const std::string& bytes) const
{
    const auto language = languages_.find(service_);
    const int table = nationalTableFor(language != languages_.end() ? language->second.c_str() : "");
    std::u32string text;
    for (char c : trimmed(bytes)) {
        const unsigned code = static_cast<unsigned char>(c);
        text += code < 0x80 ? static_cast<char32_t>(nationalMap(table, code)) : U'\uFFFD';
    }
    return encodeUtf8(text);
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
        if (open_ && shown_.back().dvb) {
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
        printStart(shown_.back());
        openPrinted_ = true;
        return;
    }
    if (content.empty() && open_ && !shown_.back().dvb && t - shown_.back().start > kClearBeforeDraw)
        endOpen(t);
}

void SubtitleAccount::tick()
{
    const double t = now_();
    std::lock_guard<std::mutex> lock(mutex_);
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

void SubtitleAccount::endOpen(double time, bool atRunEnd)
{
    if (!open_)
        return;
    if (!openPrinted_)
        printStart(shown_.back());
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

std::vector<ShownSubtitle> SubtitleAccount::shown() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

std::vector<SubtitleCue> SubtitleAccount::teletextCues() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SubtitleCue> cues;
    for (const ShownSubtitle& s : shown_) {
        if (s.dvb)
            continue;
        SubtitleCue cue;
        cue.startMs = std::llround(s.start * 1000);
        cue.endMs = std::llround((s.end >= 0 ? s.end : s.start) * 1000);
        for (const auto& row : s.rows)
            cue.lines.push_back(row.second);
        cues.push_back(cue);
    }
    return cues;
}
