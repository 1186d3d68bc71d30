#pragma once
// The daemon's one application object: the screen, the stream tables, the
// teletext page ring and rows, the subtitle band and the state flags.

#include "common/TimeStamp.h"
#include "core/StreamTables.h"
#include "teletext/RingPage.h"

#include <atomic>
#include <csignal>
#include <cstdint>

class FrameBuffer;

constexpr int kRowTextBytes = 50;

// What the stream choice of a service change found: a teletext page and PID,
// a DVB subtitle PID, or neither (both searches' results 0).
struct SubtitleChoice {
    bool dvbFirst = false;    // confDVBFirst: the DVB search ran first
    int teletextResult = 0;   // findTeletextSubtitles: 1, 2, 3 or 0 (also when it did not run)
    int dvbResult = 0;        // findDvbSubtitles: 1 or 0 (also when it did not run)
    int teletextPage = -1;
    int teletextPid = -2;
    int dvbPid = -1;
    // The DVB stream was found in the second language's pass.
    bool dvbSecondLanguage = false;
};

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
    // Both searches in the order confDVBFirst gives, the second only when the
    // first found nothing, over the stream tables as they are.
    SubtitleChoice chooseSubtitles(int serviceId);

    // ---- teletext page ring and presentation
    int addRingPage(const std::uint8_t* page, TimeStamp time, const std::uint16_t* placed = nullptr);
    int presentDuePage();
    void startTeletext(int pid, int page);
    void stopTeletext();

    // ---- subtitle rows
    // placed: for each character of text, what packet X/26 puts in its place
    // (Unicode, 0 for none), as FrameBuffer's string operations take it.
    void setRowText(int row, const char* text, const std::uint16_t* placed = nullptr);
    void clearRowText(int row);
    void drawRow(const char* text, int row, const std::uint16_t* placed = nullptr);
    void redrawRows();
    bool isForeignPixel(int x, int y);
    void clearBand();

    // ---- DVB subtitles
    void startDvb(int pid);
    void stopDvb();

    // Members, in the order of the application's data model.
    FrameBuffer* screen = nullptr;
    int txtStreamCount = 0;
    TxtStream txtStreams[kMaxStreams];
    int dvbStreamCount = 0;
    DvbStream dvbStreams[kMaxStreams];
    // The pages of the DVB stream chosen last (its subtitling descriptor's
    // composition_page_id and ancillary_page_id), -1 when none is chosen.
    int dvbCompositionPageId = -1;
    int dvbAncillaryPageId = -1;
    int ringWrite = 0;
    int ringRead = 0;
    RingPage pageRing[kRingSlots];
    std::uint8_t shownPage[kPageRows][kPageColumns];
    std::uint16_t shownPlaced[kPageRows][kPageColumns] = {};  // what X/26 placed on shownPage
    char rowText[kPageRows][kRowTextBytes];
    std::uint16_t rowPlaced[kPageRows][kPageColumns] = {};  // what X/26 placed on rowText
    int bandTop = 576;
    int bandBottom = 0;
    int rowBottomMargin = 0;
    const char* currentLanguage = nullptr;
    char externalLanguage[4] = {};
    int fileMode = -1;
    int recording = 0;
    // 4 (4:3) or 16 (16:9): written by the main loop at every poll, read by
    // the teletext reader when it draws a row.
    std::atomic<int> aspectMode{4};
    int lineHeight = 0;
    int lineDescent = 0;
    int wideLineHeight = 0;
    int wideLineDescent = 0;
    bool teletextRunning = false;
    bool dvbRunning = false;

    // Both ring positions to 0 and every slot cleared.
    void resetPageRing();

};

// Process-wide state of the daemon.
extern volatile std::sig_atomic_t running;  // the loop goes on while non-zero
extern volatile std::sig_atomic_t reloadSignalled;  // SIGHUP came: reload at the next poll
extern SubtitleApp* appInstance;            // the application being built or run
extern FrameBuffer* dvbScreen;              // the screen DVB subtitles draw on

// The receiver's picture format: the aspect code of the last "A_RATIO: "
// line of /proc/bus/bitstream, 0 when there is none.
int readAspectRatio();
// True while /tmp/.Vrix_Disable exists.
bool isDisabled();
// True when /tmp/.Vrix_Reload exists; the file is removed then.
bool reloadRequested();

constexpr const char* kVrixVersion = "1.06";
