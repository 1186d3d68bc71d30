#pragma once
// The daemon's one application object: the screen, the stream tables, the
// teletext presentation and reader, the DVB reader and the state flags. It
// runs the main loop and the service step; the subsystems it holds are
// handed what they need from it when it makes them.

#include "core/AudioRequester.h"
#include "core/StreamSelection.h"
#include "core/StreamTables.h"
#include "display/FrameBuffer.h"
#include "dvbsub/DvbReader.h"
#include "teletext/TeletextPresentation.h"
#include "teletext/TeletextReader.h"

#include <csignal>
#include <cstdint>
#include <memory>

class SubtitleApp {
public:
    SubtitleApp();
    ~SubtitleApp();
    SubtitleApp(const SubtitleApp&) = delete;
    SubtitleApp& operator=(const SubtitleApp&) = delete;

    // ---- start-up and main loop
    void reload();
    void run();

    // ---- screen set-up and service handling (the loop's stages)
    void setupScreen();
    void showSplash();
    bool serviceStep(bool reloadPending);
    void idleStep();
    void stopSubtitles();

    // ---- stream choice
    // The choice for the service over the stream tables as they are; it
    // changes nothing of what runs.
    StreamChoice chooseSubtitles(int serviceId) const;
    // Whether the reader of the choice that runs is running and next would
    // start it just so again: the same stream (StreamChoice ==), language
    // and file mode.
    bool keepsRunning(const StreamChoice& next) const;
    // Starts the choice, which becomes the application's; the teletext
    // presentation takes its language.
    void startSubtitles(const StreamChoice& next);
    // What a service change does before it starts anything: stops the
    // subtitles, empties the page ring and the shown page, clears the band.
    void stopForNewService();

    // Members, in the order of the application's data model.
    std::unique_ptr<FrameBuffer> screen;
    StreamTables streams{};
    // The stream choice that was started last, handed to the reader it
    // starts, and the file mode it was started with.
    StreamChoice choice;
    int choiceFileMode = -1;
    // The language of the last choice taken from Vrix.channels, which the
    // teletext presentation's currentLanguage designates then.
    char externalLanguage[4] = {};
    // Set by the first call of checkNewService: the first poll handles the
    // stored service without waiting for a change flag.
    bool firstRunDone = false;
    int fileMode = -1;
    int recording = 0;

    // The subsystems. The teletext reader clears DVB's held-back lines at
    // every pass, so the DVB reader is made first and ends last.
    DvbReader dvb;
    TeletextPresentation teletext;
    TeletextReader teletextReader;
    // The audio requests to the host's web interface, on a thread of
    // their own.
    AudioRequester audio;
};

// Process-wide state of the daemon.
extern volatile std::sig_atomic_t running;  // the loop goes on while non-zero
extern volatile std::sig_atomic_t reloadSignalled;  // SIGHUP came: reload at the next poll

// The receiver's picture format: the aspect code of the last "A_RATIO: "
// line of /proc/bus/bitstream, 0 when there is none.
int readAspectRatio();
// True while /tmp/.Vrix_Disable exists.
bool isDisabled();
// True when /tmp/.Vrix_Reload exists; the file is removed then.
bool reloadRequested();

constexpr const char* kVrixVersion = "1.06";
