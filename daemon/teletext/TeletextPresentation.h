#pragma once
// The teletext subtitles on screen: the timed ring of page versions, the
// page shown, the texts of its subtitle rows, and the band of screen lines
// they take. Written by the main loop only while no teletext reader runs;
// from a reader's start on, by that reader alone (aspectMode excepted).

#include "common/Settings.h"
#include "common/TeletextCharacters.h"
#include "common/TimeStamp.h"
#include "teletext/RingPage.h"

#include <atomic>
#include <cstdint>
#include <functional>

class FrameBuffer;

constexpr int kRowTextBytes = 50;

// Where the presentation reads the system time clock: 1 and the STC, or -1
// and 0 when it cannot be read (readStc's results).
using StcSource = std::function<int(TimeStamp& stc)>;

class TeletextPresentation {
public:
    // settings: the daemon's, read at every row drawn; bandDisabled: whether
    // the rows may not be drawn now.
    TeletextPresentation(const Settings& settings, std::function<bool()> bandDisabled);
    TeletextPresentation(const TeletextPresentation&) = delete;
    TeletextPresentation& operator=(const TeletextPresentation&) = delete;

    // The screen rows are drawn on (not owned; nullptr: none), with the
    // language of its character set and the line metrics of both layouts.
    void useScreen(FrameBuffer* screen, const char* language);

    // ---- the ring
    // Both ring positions to 0, every slot cleared and the pool empty.
    void resetPageRing();
    // The shown page to spaces, nothing placed on it.
    void clearShownPage();
    // Adds a version (1), unless it equals the last one added (-1). When the
    // ring holds as many versions not yet shown as it can, or their placed
    // characters fill the pool, the oldest of them is dropped, with a line
    // in the log, until the new one fits. characterSetCode: as
    // PageDecoder::characterSetCode gives it; the version's national table
    // is chosen from it with currentLanguage.
    int addRingPage(const std::uint8_t* page, TimeStamp time, const std::uint16_t* placed = nullptr,
                    int characterSetCode = kUndesignatedGroup);
    // Presents the page at the read position when it is due by clock.
    int presentDuePage(const StcSource& clock);

    // ---- subtitle rows
    // placed: for each character of text, what packet X/26 puts in its place
    // (Unicode, 0 for none), as FrameBuffer's string operations take it.
    // colours: for each character its teletext foreground colour (0 to 7,
    // rowForegroundColours), drawn with TeletextColours 1; without them the
    // row is drawn in confTextColor.
    void setRowText(int row, const char* text, const std::uint16_t* placed = nullptr,
                    const std::uint8_t* colours = nullptr);
    void clearRowText(int row);
    void drawRow(const char* text, int row, const std::uint16_t* placed = nullptr,
                 const std::uint8_t* colours = nullptr);
    // With TeletextColours 1, the eight teletext colours into the screen's
    // colour map (FrameBuffer::loadTeletextColours); when teletext starts.
    void loadRowColours();
    void redrawRows();
    bool isForeignPixel(int x, int y);
    void clearBand();

    FrameBuffer* screen = nullptr;
    int ringWrite = 0;
    int ringRead = 0;
    RingPage pageRing[kRingSlots];
    // The characters placed on the versions, in the order they were added.
    PlacedChar placedPool[kPlacedPoolSize];
    int placedWrite = 0;  // where the next version's go
    std::uint8_t shownPage[kPageRows][kPageColumns];
    std::uint16_t shownPlaced[kPageRows][kPageColumns] = {};  // what X/26 placed on shownPage
    int shownTable = 0;  // the national table of shownPage and of the rows' texts
    char rowText[kPageRows][kRowTextBytes];
    std::uint16_t rowPlaced[kPageRows][kPageColumns] = {};  // what X/26 placed on rowText
    std::uint8_t rowColours[kPageRows][kPageColumns] = {};  // teletext colours of rowText (0 to 7)
    bool rowColoured[kPageRows] = {};                       // whether rowColours holds the row's
    int bandTop = 576;
    int bandBottom = 0;
    int rowBottomMargin = 0;
    const char* currentLanguage = nullptr;
    // 4 (4:3) or 16 (16:9): written by the main loop at every poll, read by
    // the teletext reader when it draws a row.
    std::atomic<int> aspectMode{4};
    int lineHeight = 0;
    int lineDescent = 0;
    int wideLineHeight = 0;
    int wideLineDescent = 0;

    const Settings& settings;

private:
    bool placedRoom(int count, int& from) const;
    void placedOf(const RingPage& page, std::uint16_t* placed) const;

    std::function<bool()> bandDisabled_;
};
