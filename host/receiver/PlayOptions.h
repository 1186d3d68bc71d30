#pragma once
// The command line of "vrix-receiver play STREAM.ts [options]".

#include "host/receiver/ChoiceSettings.h"

#include <string>
#include <vector>

struct TimedShot {
    double time = 0;   // stream time, seconds
    std::string file;  // PNG to write
};

struct TimedZap {
    double time = 0;
    int serviceId = 0;
};

struct PlayOptions {
    std::string stream;
    std::string root;          // empty: a temporary root
    int service = -1;          // -1: the first program of the PAT
    double seconds = -1;       // -1: the stream's duration
    double until = -1;         // --until: play once, run on to this stream time
    std::vector<TimedShot> shots;
    std::string conf;          // empty: the receiver's own settings
    std::string channels;
    std::string audio;
    int aspectCode = 2;        // "A_RATIO: 2" 4:3, 3 16:9
    bool playback = false;
    bool recording = false;
    bool noSkin = false;       // no skin installed in the root
    std::vector<TimedZap> zaps;
    std::string log;           // the daemon's log; empty: standard error, or none with --quiet
    bool quiet = false;
    double lead = -1;          // -1: 3 s, and at least half a wall-clock second at --speed
    // Running faster, starting later, and pictures (ScaledClock.h, ScreenRecorder.h).
    double speed = -1;         // the daemon's clock runs this many times faster; kSpeedMax:
                               // virtual time; -1: 1 at a terminal, else kSpeedMax
    double start = 0;          // stream time at which playing begins
    std::string background;    // "testcard", "black" or a PNG; empty: the screen alone
    double every = 0;          // seconds between the tiles of --sheet
    std::string sheet;         // contact sheet PNG
    std::string video;         // .mp4 or .mkv
    ChoiceSettings choice;     // --language, --second-language, --page, --font
    std::string srt;           // --srt: the teletext subtitles shown, as SRT
    std::string expect;        // --expect: the SRT the subtitles shown are compared with
    double tolerance = 0.5;    // seconds a start or end may be off under --expect
    bool device = false;       // --device: the daemon on the device emulator (host/devices)
    long stride = -1;          // --stride: the line length its framebuffer reports; -1 none
};

// Parses the arguments after "play". False with a message in error for an
// unknown option, a missing or malformed value, or no stream.
bool parsePlayOptions(const std::vector<std::string>& args, PlayOptions& options, std::string& error);

// A service id: decimal, or hexadecimal after "0x"; 0 to 65535.
bool parseServiceId(const std::string& text, int& serviceId);
// Seconds: a non-negative decimal number.
bool parseSeconds(const std::string& text, double& seconds);

extern const char kPlayUsage[];
// printf format: the choice options' lines go in its %s.
extern const char kPlayHelp[];
