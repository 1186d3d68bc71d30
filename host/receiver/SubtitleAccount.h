#pragma once
// The receiver's account of what the daemon showed: it follows the daemon's
// log (the filters it starts and stops, the characters it draws on each
// teletext row) and the screen (ScreenWatch), and prints on standard output
// one line per subtitle as it appears and as it goes, with its stream time:
// teletext rows as the UTF-8 text of the daemon's "Drawn@" lines, DVB
// displays as the areas and colours drawn.
//
// A teletext subtitle starts when the daemon logs its rows (rows logged
// within kBatchSeconds of each other belong to one page), and ends when the
// screen shows nothing any more or the next page's rows come. A DVB display
// starts with the first read of the screen that shows it, and is what the
// screen shows kBatchSeconds later (a display is drawn region by region).

#include "host/receiver/ScreenWatch.h"
#include "host/receiver/SubtitleCue.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct ShownSubtitle {
    double start = 0;  // stream seconds
    double end = -1;   // -1 while it shows
    bool dvb = false;
    int page = -1;     // teletext
    // Teletext: row number (1 to 24) and UTF-8 text; DVB: the lines read
    // off the screen (number 0).
    std::vector<std::pair<int, std::string>> rows;
    ScreenContent screen;   // DVB
    bool textRead = false;  // DVB: rows holds what recognition read
};

class SubtitleAccount {
public:
    // now: the stream time in seconds.
    explicit SubtitleAccount(std::function<double()> now);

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
    // "WIDTHxHEIGHT" of a DVB display the daemon found larger than its
    // screen (and so did not show), or empty.
    std::string displayTooLarge() const;

    // Reads the text of every DVB display shown with read (the lines of a
    // picture), and prints a line of the words for each.
    void readDvbText(const std::function<std::vector<std::string>(const GreyImage&)>& read);

    // The subtitles shown that have text, as cues (times rounded to
    // milliseconds): teletext, and DVB once its text was read.
    std::vector<SubtitleCue> cues() const;

    static constexpr double kBatchSeconds = 0.08;

private:
    void printStart(const ShownSubtitle& s);
    void printEnd(const ShownSubtitle& s, bool atRunEnd);
    void endOpen(double time, bool atRunEnd = false);

    std::function<double()> now_;
    mutable std::mutex mutex_;
    enum class Kind { None, Teletext, Dvb } kind_ = Kind::None;
    int page_ = -1;
    int pid_ = -1;
    bool filterStarted_ = false;
    std::vector<ShownSubtitle> shown_;
    std::string tooLarge_;
    bool open_ = false;         // shown_.back() still shows
    bool openPrinted_ = false;  // and its start line is out
};

// "12.345"
std::string streamTimeText(double seconds);
