#pragma once
// The receiver's account of what the daemon showed: it follows the daemon's
// log (the service, the filters it starts and stops, each teletext row it
// shows) and the screen (ScreenWatch), and prints on standard output one
// line per subtitle as it appears and as it goes, with its stream time:
// teletext rows as UTF-8 text, decoded through the national table of the
// language the daemon chose, DVB displays as the areas and colours drawn.
//
// A teletext subtitle starts when the daemon logs its rows (rows logged
// within kBatchSeconds of each other belong to one page), and ends when the
// screen shows nothing any more or the next page's rows come.

#include "host/receiver/ScreenWatch.h"
#include "host/receiver/SubtitleCue.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct ShownSubtitle {
    double start = 0;  // stream seconds
    double end = -1;   // -1 while it shows
    bool dvb = false;
    int page = -1;     // teletext
    std::vector<std::pair<int, std::string>> rows;  // row number (1 to 24), UTF-8 text
    ScreenContent screen;                           // DVB
};

class SubtitleAccount {
public:
    // now: the stream time in seconds; languages: the language the daemon
    // chose per service (the national table of its teletext rows).
    SubtitleAccount(std::function<double()> now, std::map<int, std::string> languages);

    // A line of the daemon's log (its reader thread).
    void daemonLine(const std::string& line);
    // The screen changed at stream time t (the watch's thread).
    void screenChanged(const ScreenContent& content, double t);
    // Prints what waits to be printed (a teletext page whose rows are all in).
    void tick();
    // Ends what still shows at stream time end.
    void finish(double end);

    // Whether the daemon started a subtitle filter at all, and whether it
    // showed anything.
    bool filterStarted() const;
    bool anythingShown() const;
    std::vector<ShownSubtitle> shown() const;
    std::size_t shownCount() const;

    // The teletext subtitles shown, as cues (times rounded to milliseconds).
    std::vector<SubtitleCue> teletextCues() const;

    static constexpr double kBatchSeconds = 0.08;

private:
    void printStart(const ShownSubtitle& s);
    void printEnd(const ShownSubtitle& s, bool atRunEnd);
    void endOpen(double time, bool atRunEnd = false);
    std::string decodeRow(const std::string& bytes) const;

    std::function<double()> now_;
    std::map<int, std::string> languages_;
    mutable std::mutex mutex_;
    int service_ = -1;
    enum class Kind { None, Teletext, Dvb } kind_ = Kind::None;
    int page_ = -1;
    int pid_ = -1;
    bool filterStarted_ = false;
    std::vector<ShownSubtitle> shown_;
    bool open_ = false;         // shown_.back() still shows
    bool openPrinted_ = false;  // and its start line is out
};

// "12.345"
std::string streamTimeText(double seconds);
