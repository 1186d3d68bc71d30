#pragma once
// The daemon's one application object: the screen, the stream tables, the
// teletext presentation and reader, the DVB reader and the state flags. It
// runs the main loop and the service step; the subsystems it holds are
// handed what they need from it when it makes them.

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
    int findDvbSubtitles(int serviceId, int& pid);
    int findTeletextSubtitles(int serviceId, int& page, int& pid);

    // Members, in the order of the application's data model.
    std::unique_ptr<FrameBuffer> screen;
    int txtStreamCount = 0;
    TxtStream txtStreams[kMaxStreams];
    int dvbStreamCount = 0;
    DvbStream dvbStreams[kMaxStreams];
    // The pages of the DVB stream chosen last (its subtitling descriptor's
    // composition_page_id and ancillary_page_id), -1 when none is chosen;
    // handed to the DVB reader at its start.
    int dvbCompositionPageId = -1;
    int dvbAncillaryPageId = -1;
    char externalLanguage[4] = {};
    // Set by the first call of checkNewService: the first poll handles the
    // stored service without waiting for a change flag.
    bool firstRunDone = false;
    // Whether the PMT section being walked has filled a stream table (its
    // line is logged once a section).
    bool txtTableFullLogged = false;
    bool dvbTableFullLogged = false;
    int fileMode = -1;
    int recording = 0;

    // The subsystems. The teletext reader clears DVB's held-back lines at
    // every pass, so the DVB reader is made first and ends last.
    DvbReader dvb;
    TeletextPresentation teletext;
    TeletextReader teletextReader;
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
