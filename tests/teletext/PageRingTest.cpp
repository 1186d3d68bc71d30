// The page ring against a clock the test sets: believable time stamps, the
// due window, the ring's laps, subtitle rows and the foreign-pixel check.

#include "teletext/PageRing.h"

#include "display/NationalCharsets.h"
#include "dvbsub/SubtitleDecoder.h"
#include "teletext/TeletextReader.h"
#include "teletext/TeletextApp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using tt::bytes;
using tt::page;

namespace {

const std::string kSubtitle = tt::page({{21, "\x0D\x0B\x0B" "Hello\x0A\x0A"}});

class PageRing : public tt::TeletextApp {
protected:
    void SetUp() override
    {
        TeletextApp::SetUp();
        clockFd = demuxOpen(kDemuxPath);
        ASSERT_GE(clockFd, 0);
        app->teletextReader.setStcSource(clock);
        app->teletext.resetPageRing();
        std::memset(app->teletext.shownPage, ' ', sizeof app->teletext.shownPage);
    }
    void TearDown() override
    {
        TeletextApp::TearDown();
        demuxClose(clockFd);
        clockFd = -1;
    }
    std::string shownRow(int j) { return std::string(reinterpret_cast<const char*>(app->teletext.shownPage[j]), kPageColumns); }
};

}  // namespace

constexpr TimeStamp kWrap = TimeStamp(1) << 33;

TEST_F(PageRing, DueWindowAroundTheClock)
{
    struct Case {
        std::int64_t ahead;
        int presented;
    } cases[] = {{-100000, 1}, {0, 1}, {1000, 1}, {1001, 0}, {899999, 0}, {900000, 0}, {900001, 1}, {5000000, 1}};
    // Mid-range, and just before the clock wraps at 2^33, so that a case's
    // page time lies on the other side of the wrap.
    for (const TimeStamp stc : {TimeStamp(5000000), kWrap - 500, kWrap + 50000}) {
        setStc(stc);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "STC " << stc << ", " << c.ahead << " ahead");
            app->teletext.resetPageRing();
            ASSERT_EQ(app->teletext.addRingPage(bytes(page({{3, "version " + std::to_string(c.ahead)}})),
                                       (stc + static_cast<TimeStamp>(c.ahead)) & kTimeStampMask),
                      1);
            EXPECT_EQ(app->teletext.presentDuePage(clock), c.presented);
            EXPECT_EQ(app->teletext.ringRead, c.presented);
        }
    }
}

TEST_F(PageRing, StampBelievesPtsAcrossTheWrap)
{
    // The clock just before the wrap, the PTS just after it, and the reverse.
    setStc(kWrap - 3000);
    app->teletextReader.stampPage(bytes(page({{1, "a"}})), 2000);
    EXPECT_EQ(app->teletext.pageRing[0].time, 2000u);
    EXPECT_EQ(app->teletextReader.txtTimeOffset, 5000);
    setStc(kWrap + 1000);
    app->teletextReader.stampPage(bytes(page({{1, "b"}})), kWrap - 4000);
    EXPECT_EQ(app->teletext.pageRing[1].time, kWrap - 4000);
    EXPECT_EQ(app->teletextReader.txtTimeOffset, -5000);

    // A PTS that cannot be believed before the wrap: the clock plus the
    // offset, due on time after it.
    app->teletext.resetPageRing();
    setStc(kWrap - 4000);
    app->teletextReader.stampPage(bytes(page({{1, "c"}})), 4000);
    EXPECT_EQ(app->teletextReader.txtTimeOffset, 8000);
    app->teletextReader.stampPage(bytes(page({{1, "d"}})), 123456789);
    EXPECT_EQ(app->teletext.pageRing[1].time, 4000u);
    CaptureStderr quiet;
    setStc(kWrap + 2000);
    EXPECT_EQ(app->teletext.presentDuePage(clock), 0);
    EXPECT_EQ(app->teletext.ringRead, 0);
    setStc(kWrap + 3000);
    EXPECT_EQ(app->teletext.presentDuePage(clock), 1);
    EXPECT_EQ(app->teletext.presentDuePage(clock), 1);
    EXPECT_EQ(app->teletext.ringRead, 2);
}

TEST_F(PageRing, StampBelievesPtsWithinItsWindowOnly)
{
    const TimeStamp stc = 3000000;
    setStc(stc);
    app->teletextReader.stampPage(bytes(page({{1, "a"}})), stc - 5000);
    EXPECT_EQ(app->teletext.pageRing[0].time, stc - 5000);
    EXPECT_EQ(app->teletextReader.txtTimeOffset, -5000);

    app->teletextReader.stampPage(bytes(page({{1, "b"}})), stc - 5001);
    EXPECT_EQ(app->teletext.pageRing[1].time, stc - 5000);  // STC + the previous offset

    app->teletextReader.stampPage(bytes(page({{1, "c"}})), stc + 900000);
    EXPECT_EQ(app->teletext.pageRing[2].time, stc + 900000);
    EXPECT_EQ(app->teletextReader.txtTimeOffset, 900000);
    app->teletextReader.stampPage(bytes(page({{1, "d"}})), stc + 900001);
    EXPECT_EQ(app->teletext.pageRing[3].time, stc + 900000);
}

TEST_F(PageRing, RecordingPlaybackDelaysUnbelievablePagesByRecDelay)
{
    // 2 s, and the longest delay the configurator offers: a page stamped at
    // 10 s ahead waits for its time like any other.
    for (const int delay : {2, 10}) {
        SCOPED_TRACE(delay);
        settings.confRecDelay = delay;
        app->fileMode = 2;
        {
            CaptureStderr log;
            app->teletextReader.startTeletext(0x777, 0x150, app->fileMode == 2, settings.confRecDelay);  // a PID the stream does not carry
            app->teletextReader.stopTeletext();
            log.restore();
            EXPECT_NE(log.textSoFar().find("Vrixd: RecDelay used!\n"), std::string::npos) << log.textSoFar();
        }
        const TimeStamp ticks = static_cast<TimeStamp>(delay) * 90000;
        EXPECT_EQ(app->teletextReader.txtTimeOffset, static_cast<std::int64_t>(ticks));
        const TimeStamp stc = 2000000;
        setStc(stc);
        app->teletextReader.stampPage(bytes(kSubtitle), 12345);  // far from the clock
        EXPECT_EQ(app->teletext.pageRing[0].time, stc + ticks);
        EXPECT_EQ(app->teletext.presentDuePage(clock), 0);
        setStc(stc + ticks - 10000);
        EXPECT_EQ(app->teletext.presentDuePage(clock), 0);
        setStc(stc + ticks - 1000);
        CaptureStderr log;
        EXPECT_EQ(app->teletext.presentDuePage(clock), 1);
    }
}

TEST_F(PageRing, LiveStartUsesNoDelay)
{
    app->teletextReader.txtTimeOffset = 77;
    CaptureStderr log;
    app->teletextReader.startTeletext(0x777, 0x150, app->fileMode == 2, settings.confRecDelay);
    app->teletextReader.stopTeletext();
    log.restore();
    EXPECT_EQ(app->teletextReader.txtTimeOffset, 0);
    EXPECT_NE(log.textSoFar().find("Vrixd: Start TXT filters (PID:777, Page:150)\n"), std::string::npos);
    EXPECT_NE(log.textSoFar().find("Vrixd: RecDelay NOT used!\n"), std::string::npos);
}

TEST_F(PageRing, SameVersionTwiceTakesOneSlot)
{
    EXPECT_EQ(app->teletext.addRingPage(bytes(kSubtitle), 1), 1);
    EXPECT_EQ(app->teletext.addRingPage(bytes(kSubtitle), 2), -1);
    EXPECT_EQ(app->teletext.ringWrite, 1);
    EXPECT_EQ(app->teletext.pageRing[0].time, 1u);
}

// The ring keeps every version not yet shown up to its bound, of versions
// or of the characters that packet X/26 places on them; only there the
// oldest not yet shown goes, with one line each, and the rest are shown in
// order with what was placed on them.
TEST_F(PageRing, VersionsNotYetShownAreKeptUpToTheBound)
{
    const std::string kDropped = "Vrixd: page ring full, oldest version not yet shown dropped\n";
    struct Case {
        const char* what;
        int placedPerVersion;
        int fits;  // versions added before the first is dropped
        int kept;  // versions not yet shown the ring holds at the end
    } cases[] = {
        {"versions", 0, kRingSlots - 1, kRingSlots - 1},
        {"versions with a few placed characters", 40, kRingSlots - 1, kRingSlots - 1},
        // The pool's end leaves room for less than a page: it goes unused.
        {"placed characters on every cell", kPageBytes, kPlacedPoolSize / kPageBytes,
         kPlacedPoolSize / kPageBytes - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->teletext.resetPageRing();
        setStc(100000);
        const int versions = c.fits + 3;
        auto placedOn = [&c](int v) {
            std::vector<std::uint16_t> placed(kPageBytes, 0);
            for (int i = 0; i < c.placedPerVersion; ++i)
                placed[static_cast<std::size_t>((i * 7 + v) % kPageBytes)] = static_cast<std::uint16_t>(0x100 + v);
            return placed;
        };
        CaptureStderr log;
        for (int v = 0; v < versions; ++v) {
            const std::vector<std::uint16_t> placed = placedOn(v);
            ASSERT_EQ(app->teletext.addRingPage(bytes(page({{0, "v" + std::to_string(v)}})), 100000 + 2000,
                                                c.placedPerVersion > 0 ? placed.data() : nullptr),
                      1);
            if (v < c.fits) {
                ASSERT_EQ(log.textSoFar(), "") << v;
            }
        }
        std::string expected;
        for (int i = 0; i < versions - c.kept; ++i)
            expected += kDropped;
        EXPECT_EQ(log.textSoFar(), expected);
        log.restore();
        // Due now: the versions kept, oldest first.
        setStc(100000 + 2000);
        CaptureStderr quiet;
        for (int v = versions - c.kept; v < versions; ++v) {
            ASSERT_EQ(app->teletext.presentDuePage(clock), 1) << v;
            ASSERT_EQ(shownRow(0).substr(0, 1 + std::to_string(v).size()), "v" + std::to_string(v));
            const std::vector<std::uint16_t> placed = placedOn(v);
            ASSERT_EQ(std::memcmp(app->teletext.shownPlaced, placed.data(), sizeof app->teletext.shownPlaced), 0) << v;
        }
        EXPECT_EQ(app->teletext.presentDuePage(clock), 0);
    }
}

TEST_F(PageRing, SubtitleRowsAreExtractedLoggedAndReplaced)
{
    setStc(200000);
    CaptureStderr log;
    app->teletext.addRingPage(bytes(tt::page({{19, "\x07\x0D\x0B\x0BRed\x03green\x0A\x0A"}, {21, "\x0D\x0B\x0B  <Two>\x0A"}})), 200000);
    EXPECT_EQ(app->teletext.presentDuePage(clock), 1);
    EXPECT_STREQ(app->teletext.rowText[19], "Red green");
    EXPECT_STREQ(app->teletext.rowText[21], "<Two>");

    // A plain row replaces the subtitle: the row empties without a message.
    app->teletext.addRingPage(bytes(tt::page({{19, "\x07\x0D\x0B\x0BRed\x03green\x0A\x0A"}, {21, "plain text"}})), 200000);
    EXPECT_EQ(app->teletext.presentDuePage(clock), 1);
    EXPECT_STREQ(app->teletext.rowText[19], "Red green");
    EXPECT_STREQ(app->teletext.rowText[21], "");
    log.restore();
    // Each row's own characters, then those drawn (no italic markers).
    EXPECT_EQ(log.textSoFar(), "Subtitle@19:Red green\nDrawn@19:Red green\nSubtitle@21:<Two>\nDrawn@21:Two\n");
    EXPECT_EQ(shownRow(21).substr(0, 10), "plain text");
}

// The national table goes with the page version: the same bytes under
// another national option are another version, and its rows are set again.
TEST_F(PageRing, AnotherNationalOptionIsAnotherVersion)
{
    setStc(200000);
    app->teletext.currentLanguage = "cze";
    const std::string row = tt::page({{21, "\x0D\x0B\x0B" "Dvo{ak\x0A\x0A"}});
    CaptureStderr log;
    EXPECT_EQ(app->teletext.addRingPage(bytes(row), 200000, nullptr, kUndesignatedGroup | 6), 1);
    EXPECT_EQ(app->teletext.addRingPage(bytes(row), 200000, nullptr, kUndesignatedGroup | 6), -1);
    EXPECT_EQ(app->teletext.pageRing[0].nationalTable, kSubsetCzechSlovak);
    EXPECT_EQ(app->teletext.presentDuePage(clock), 1);
    EXPECT_EQ(app->teletext.shownTable, kSubsetCzechSlovak);
    // Option 1 in group 0: German.
    EXPECT_EQ(app->teletext.addRingPage(bytes(row), 200000, nullptr, kUndesignatedGroup | 1), 1);
    EXPECT_EQ(app->teletext.presentDuePage(clock), 1);
    EXPECT_EQ(app->teletext.shownTable, kSubsetGerman);
    log.restore();
    // The characters drawn follow the subset: 0x7B is á, then ä.
    EXPECT_EQ(log.textSoFar(), "Subtitle@21:Dvo{ak\nDrawn@21:Dvo\u00E1ak\nSubtitle@21:Dvo{ak\nDrawn@21:Dvo\u00E4ak\n");
}

TEST_F(PageRing, RowThatIsNoSubtitleIsLoggedWithTheWholePage)
{
    setStc(200000);
    const std::string bad = tt::page({{2, "\x0D\x0B \x0B" "abc"}});
    app->teletext.addRingPage(bytes(bad), 200000);
    CaptureStderr log;
    EXPECT_EQ(app->teletext.presentDuePage(clock), 1);
    log.restore();
    std::string expected = "Vrixd: Argh...not a sub???\n";
    for (int r = 0; r < kPageRows; ++r)
        expected += "r=" + std::to_string(r) + "[" + bad.substr(static_cast<std::size_t>(r) * 40, 40) + "]\n";
    EXPECT_EQ(log.textSoFar(), expected);
    EXPECT_STREQ(app->teletext.rowText[2], "");
}

TEST_F(PageRing, SubtitleTextExtraction)
{
    struct Case {
        std::string row;
        int result;
        const char* text;
    } cases[] = {
        {"\x07\x0D\x0B\x0B\x20" "abcde\x0A\x0A", 1, "abcde"},
        {"plain", 0, ""},
        {"\x0B\x0B\x0D" "abc", -1, ""},                       // boxes before double height
        {"\x0D\x0B \x0B" "abc", -1, ""},                      // no neighbouring pair
        {"\x0D\x0B\x0B    \x0A", -1, ""},                     // nothing in the box
        {"\x0D\x0B\x0B", -1, ""},                             // the row ends in the box
        {"\x0D\x0B\x0B" "to the end", 1, "to the end                           "},
        {"\x0D\x0D\x0B\x0B" "x\x01y\x0A" "after", 1, "x y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        std::string row = c.row;
        row.resize(40, ' ');
        char text[41];
        EXPECT_EQ(extractSubtitleText(bytes(row), text), c.result);
        if (c.result == 1) {
            EXPECT_STREQ(text, c.text);
        }
    }
}

TEST_F(PageRing, ForeignPixelDropsDuePagesAndKeepsTheRows)
{
    setStc(300000);
    CaptureStderr quiet;
    app->teletext.addRingPage(bytes(kSubtitle), 300000);
    ASSERT_EQ(app->teletext.presentDuePage(clock), 1);
    app->screen->fillRect(360, 200, 1, 1, 77);  // a menu's pixel on the probe column
    app->teletext.addRingPage(bytes(page({{21, "\x0D\x0B\x0B" "Next\x0A"}})), 300000);
    app->teletext.addRingPage(bytes(page({{21, "\x0D\x0B\x0B" "Third\x0A"}})), 300000);
    EXPECT_EQ(app->teletext.presentDuePage(clock), 0);
    EXPECT_EQ(app->teletext.ringRead, 2);
    EXPECT_EQ(app->teletext.presentDuePage(clock), 0);
    EXPECT_EQ(app->teletext.ringRead, 3);
    EXPECT_STREQ(app->teletext.rowText[21], "Hello");
    EXPECT_EQ(shownRow(21).substr(3, 5), "Hello");
}

TEST_F(PageRing, WhatDvbLeftUnderTheGuiIsClearedOnceItGoes)
{
    // DVB subtitles stopped while a menu covered the screen: their lines wait
    // for the clear. The teletext reader's loop and the main loop's idle step
    // (while no reader runs) each clear them once the menu has gone.
    const std::pair<const char*, std::function<void()>> users[] = {
        {"teletext reader", [this] { app->teletextReader.presentPages(); }},
        {"idle step", [this] { app->idleStep(); }},
    };
    for (const auto& user : users) {
        SCOPED_TRACE(user.first);
        app->dvb.subtitleDecoder = {};
        app->screen->fillRect(200, 500, 40, 4, 0xF3);  // the DVB subtitle
        app->dvb.subtitleDecoder.heldTop = 500;
        app->dvb.subtitleDecoder.heldBottom = 504;
        app->screen->fillRect(360, 40, 1, 1, 77);  // the menu
        user.second();
        EXPECT_EQ(pixel(210, 502), 0xF3);
        app->screen->fillRect(360, 40, 1, 1, 0);
        user.second();
        EXPECT_EQ(pixel(210, 502), 0);
        EXPECT_EQ(app->dvb.subtitleDecoder.heldBottom, 0);
    }
    app->dvb.subtitleDecoder = {};
}

TEST_F(PageRing, PresentPagesDrawsOnlyTheLastState)
{
    setStc(400000);
    app->teletext.addRingPage(bytes(page({{21, "\x0D\x0B\x0B" "First\x0A"}})), 400000);
    app->teletext.addRingPage(bytes(page({{21, "\x0D\x0B\x0B" "Second\x0A"}})), 400000);
    app->teletext.addRingPage(bytes(page({{21, "\x0D\x0B\x0B" "Later\x0A"}})), 400000 + 50000);
    CaptureStderr log;
    app->teletextReader.presentPages();
    log.restore();
    EXPECT_EQ(log.textSoFar(), "Subtitle@21:First\nDrawn@21:First\nSubtitle@21:Second\nDrawn@21:Second\n");
    EXPECT_STREQ(app->teletext.rowText[21], "Second");
    EXPECT_GT(count(settings.confTextColor, 0, 400, 720, 576), 0);
    EXPECT_EQ(app->teletext.ringRead, 2);
}

TEST_F(PageRing, StopTwiceDoesNothingTheSecondTime)
{
    CaptureStderr log;
    app->teletextReader.startTeletext(0x777, 0x150, app->fileMode == 2, settings.confRecDelay);
    EXPECT_TRUE(app->teletextReader.teletextRunning());
    app->teletextReader.stopTeletext();
    const std::string afterFirst = log.textSoFar();
    app->teletextReader.stopTeletext();
    log.restore();
    EXPECT_FALSE(app->teletextReader.teletextRunning());
    EXPECT_EQ(log.textSoFar(), afterFirst);
    EXPECT_NE(afterFirst.find("Vrixd: stopped PES filter 777\n"), std::string::npos) << afterFirst;
}

// How long the reader may wait for data: until the ring's next page falls
// due (the due window before its time, rounded up to whole milliseconds),
// at once when it is due or lies implausibly far ahead, the limit with an
// empty ring, and at most kHeldBackCheckMs while DVB lines wait for their
// clear under the host GUI.
TEST_F(PageRing, ReaderWaitsUntilTheNextPageFallsDue)
{
    struct Case {
        std::int64_t ahead;  // of the ring's next page, -1: none
        bool held;
        int ms;
    } cases[] = {{-1, false, 1000},      {-1, true, kHeldBackCheckMs}, {-50000, false, 0}, {1000, false, 0},
                 {1001, false, 1},       {1090, false, 1},             {1091, false, 2},   {10000, false, 100},
                 {10000, true, 20},      {91000, false, 1000},         {200000, false, 1000},
                 {900000, false, 1000}, {900001, false, 0}};
    for (const TimeStamp stc : {TimeStamp(5000000), kWrap - 500}) {
        setStc(stc);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "STC " << stc << ", " << c.ahead << " ahead, held " << c.held);
            app->teletext.resetPageRing();
            app->dvb.subtitleDecoder = {};
            app->screen->fillRect(0, 0, 720, 576, 0);
            if (c.held) {
                // Lines held back while a menu covers the screen.
                app->dvb.subtitleDecoder.heldTop = 500;
                app->dvb.subtitleDecoder.heldBottom = 504;
                app->screen->fillRect(360, 40, 1, 1, 77);
            }
            // The pass before the wait tells the reader what still waits.
            app->teletextReader.presentPages();
            if (c.ahead != -1)
                app->teletext.addRingPage(bytes(page({{3, "version"}})), (stc + static_cast<TimeStamp>(c.ahead)) & kTimeStampMask);
            EXPECT_EQ(app->teletextReader.millisecondsUntilDuePage(1000), c.ms);
        }
    }
    app->screen->fillRect(0, 0, 720, 576, 0);
    app->dvb.subtitleDecoder = {};
}

TEST_F(PageRing, RowsCarryTheColoursTheirSpacingAttributesGive)
{
    // Set-after: a colour code's own cell keeps the colour before it; every
    // row starts in white; a mosaic or other code changes nothing.
    setStc(300000);
    app->teletext.addRingPage(bytes(page({{19, "\x03\x0D\x0B\x0B" "Jaune\x0A"},
                                          {21, "\x0D\x0B\x0B" "ab\x06" "cd\x12" "e\x01" "f\x0A"},
                                          {22, "\x0D\x0B\x0B" "blanc\x0A"}})),
                              300000);
    CaptureStderr quiet;
    ASSERT_EQ(app->teletext.presentDuePage(clock), 1);
    const auto colours = [&](int row) {
        return std::string(reinterpret_cast<const char*>(app->teletext.rowColours[row]),
                           std::strlen(app->teletext.rowText[row]));
    };
    EXPECT_STREQ(app->teletext.rowText[21], "ab cd e f");
    EXPECT_EQ(colours(19), std::string(5, '\x03'));
    EXPECT_EQ(colours(21), std::string("\x07\x07\x07\x06\x06\x06\x06\x06\x01", 9));
    EXPECT_EQ(colours(22), std::string(5, '\x07'));
}
