// The service step of the main loop, run in this process on an application
// in a root of its own: its steps in order, the choice between teletext and
// DVB, the audio step, and the suspend rule with the recording flag.

#include "core/ExternalFiles.h"

#include "CoreFixtures.h"
#include "support/HttpRecorder.h"
#include "support/TsWriter.h"

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace fixtures;
using namespace std::chrono_literals;

namespace {

// Whether the lines appear in the log in this order.
::testing::AssertionResult inOrder(const std::string& log, const std::vector<std::string>& lines)
{
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = log.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing, or out of order: \"" << line << "\" in\n" << log;
        // The search resumes behind the whole match, so one occurrence cannot serve two expected
        // lines. Other output may stand between them: this proves the order, not that the lines
        // are adjacent.
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

// One service that offers both kinds, so that only the settings decide which one starts. The id
// 0x6d66 is the 28006 of the log, and the teletext entry's 1 and 0x50 come out there as page 150.
const Bytes kBothKinds = pmtSection(0x6d66, {{0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x50}})},
                                             {0x06, 0x101, subtitlingDescriptor({{"eng", 0x10, 1, 1}})}});

// Each test prepares files and settings, then drives the application through step(), one service
// step at a time, and judges it mostly by the text it logged.
class ServiceStepTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // With external audio off, the audio step logs one line and ends. The audio test switches
        // it on again for itself.
        settings.confUseExternalAudio = 0;
        running = 1;
    }
    void TearDown() override
    {
        AppTest::TearDown();
        // The suspend rule can clear this global, so it is set back here and does not leak into a
        // later test of the same process.
        running = 1;
    }
    // Runs one service step and returns what it logged. The step's own result goes out through
    // handled, which may be left null by tests that only look at the log.
    std::string step(bool reloadPending, bool* handled = nullptr)
    {
        bool result = false;
        const std::string log = logOf([&] { result = app->serviceStep(reloadPending); });
        if (handled != nullptr)
            *handled = result;
        return log;
    }
};

TEST_F(ServiceStepTest, TeletextFirstStartsOnlyTeletext)
{
    writePmt(kBothKinds);
    settings.confDVBFirst = 0;
    // The page and the ring are filled with leftovers first. Without them, the checks for blanks
    // and zero further down could pass although the start of teletext had cleared nothing.
    std::memset(app->teletext.shownPage, 'x', sizeof app->teletext.shownPage);
    app->teletext.pageRing[3].text[5] = 0x41;
    app->teletext.ringWrite = 4;

    bool handled = false;
    const std::string log = step(false, &handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(inOrder(log, {"Vrixd: First run or reload issued...\n", "Vrixd: New service with ServiceId=28006(6d66)\n",
                              "Vrixd: Vrix.audio is disabled. External search aborted.\n",
                              "Vrixd: <TXT-Subtitle: service=0x6d66 pid=0x100>\n",
                              "Vrixd: Any Teletext Subtitles around???\n",
                              "Vrixd: Match Language...found a subtitle [page: 150, pid: 256(100)]\n",
                              "Vrixd: Let's start TXT Subtitles...\n", "Vrixd: Restart TXT filters...\n",
                              "Vrixd: Stop ALL filters...\n"}));
    // Teletext was found first, so the search for DVB subtitles must not even begin.
    EXPECT_EQ(log.find("Any DVB Subtitles"), std::string::npos);
    EXPECT_EQ(log.find("Restart DVB filters"), std::string::npos);
    EXPECT_EQ(app->teletext.shownPage[22][39], ' ');
    EXPECT_EQ(app->teletext.shownPage[0][0], ' ');
    EXPECT_EQ(app->teletext.pageRing[3].text[5], 0);

    // No change at the next poll: nothing is done.
    EXPECT_EQ(step(false, &handled), "");
    // The variable still held true from the first step, so the false seen here was really
    // delivered by the second one.
    EXPECT_FALSE(handled);
}

TEST_F(ServiceStepTest, PendingReloadWithoutPmtIsHandledWithServiceIdNotRead)
{
    writePmt(kBothKinds);
    step(false);
    root.remove(kPmtPath);
    bool handled = false;
    const std::string log = step(true, &handled);
    EXPECT_TRUE(handled);
    // The id -2 is printed in both forms: as 32 bits in two's complement it is fffffffe, which is
    // also the SID of the later search line. No stream belongs to that id, so the search ends
    // without a start.
    EXPECT_TRUE(inOrder(log, {"Vrixd: WARNING...no Vrixd.pmt file!\n", "Vrixd: New service with ServiceId=-2(fffffffe)\n",
                              "Vrixd: WARNING...no PID file!\n",
                              "Vrixd: Search for subtitles in stream info for SID:0xfffffffe\n",
                              "Vrixd: No TXT subs available...zzzzzz....zzz..\n", "Vrixd: Stop ALL filters...\n"}));
    // The tables of the last PMT are kept; they offer only their service.
    EXPECT_EQ(app->streams.txtStreamCount, 1);
    EXPECT_EQ(app->streams.dvbStreamCount, 1);
}

TEST_F(ServiceStepTest, DvbFirstStartsOnlyDvb)
{
    writePmt(kBothKinds);
    // The PMT is the one of the teletext test. Only this switch differs, and it alone must turn
    // the choice round.
    settings.confDVBFirst = 1;
    const std::string log = step(false);
    EXPECT_TRUE(inOrder(log, {"Vrixd: Any DVB Subtitles around???\n",
                              "Vrixd: Match Language...found a DVB subtitle [pid: 257(101)]\n",
                              "Vrixd: Let's start DVB Subtitles...\n", "Vrixd: Restart DVB filters...\n"}));
    EXPECT_EQ(log.find("Any Teletext Subtitles"), std::string::npos);
    EXPECT_EQ(log.find("Restart TXT filters"), std::string::npos);
    EXPECT_EQ(log.find("Stop ALL filters"), std::string::npos);
}

TEST_F(ServiceStepTest, NeitherKindFound)
{
    writePmt(pmtSection(0x6d66, {{0x06, 0x100, teletextDescriptor({{"swe", 2, 1, 0x50}})}}));
    // Whichever kind is asked for first, an empty result must lead on to the other, so both "No
    // ... subs" lines are expected in both rounds.
    for (int dvbFirst : {0, 1}) {
        settings.confDVBFirst = dvbFirst;
        // The PMT is the same in both rounds. Without the pending reload the second step would see
        // no change and log nothing.
        const std::string log = step(true);
        EXPECT_NE(log.find("Vrixd: No TXT subs available...zzzzzz....zzz..\n"), std::string::npos);
        EXPECT_NE(log.find("Vrixd: No DVB subs available...zzzzzz....zzz..\n"), std::string::npos);
        EXPECT_EQ(log.find("Let's start"), std::string::npos);
        EXPECT_NE(log.find("Vrixd: Stop ALL filters...\n"), std::string::npos);
    }
}

TEST_F(ServiceStepTest, OverridePageWithoutAnyPidStartsNothing)
{
    settings.confUseExternal = 2;
    // The entry gives service 6d66, PID 0, page 395 and language eng. The PMT below lists no
    // streams, so there is no teletext PID from there either, and the start has to be given up.
    root.write(kChannelsPath, "6d66 0 395 eng\n");
    writePmt(pmtSection(0x6d66, {}));
    const std::string log = step(false);
    EXPECT_TRUE(inOrder(log, {"Vrixd: Fallback success! Found info in Vrix.channels\n",
                              "Vrixd: Let's start TXT Subtitles...\n",
                              "Vrixd: WARNING...no teletext PID for page 395, TXT not started!\n",
                              "Vrixd: Stop ALL filters...\n"}));
    EXPECT_EQ(log.find("Restart TXT filters"), std::string::npos);
}

TEST_F(ServiceStepTest, OverridePageZeroStartsNothing)
{
    settings.confUseExternal = 2;
    // The reverse of the test before: the PID 100 is given but the page is 0. The start is
    // announced, yet no filter may be restarted.
    root.write(kChannelsPath, "6d66 100 0 eng\n");
    writePmt(pmtSection(0x6d66, {}));
    const std::string log = step(false);
    EXPECT_TRUE(inOrder(log, {"Vrixd: Fallback success! Found info in Vrix.channels\n",
                              "Vrixd: Let's start TXT Subtitles...\n", "Vrixd: Stop ALL filters...\n"}));
    EXPECT_EQ(log.find("Restart TXT filters"), std::string::npos);
}

TEST_F(ServiceStepTest, AudioSecondLanguageOnlyWhenTheFirstFindsNothing)
{
    HttpRecorder server;
    // Points the audio request at the recorder in this process, which keeps what it receives for
    // the checks below.
    settings.confWebPort = server.port();
    settings.confUseExternalAudio = 1;
    // The size 4 holds a three-letter code and its terminating zero.
    std::snprintf(settings.confLanguage, 4, "%s", "eng");
    std::snprintf(settings.confLanguage2, 4, "%s", "ger");
    writePmt(pmtSection(0x6d66, {}));

    // Only the second language has an entry, so the first look-up has to fail before ger is tried.
    // The fields reappear in the match line as APID 1ff and channel 1.
    root.write(kAudioPath, "6d66 1ff 1 ger\n");
    std::string log = step(true);
    EXPECT_TRUE(inOrder(log, {"Vrixd::Scan through Vrix.audio Language: eng\n", "Vrixd::Nothing found in Vrix.audio\n",
                              "Vrixd::Scan through Vrix.audio Language: ger\n",
                              "Vrixd: LANG+SID MATCH: 6d66, APID: 1ff, channel 1, lang:ger\n",
                              "Vrixd: Search for subtitles in stream info for SID:0x6d66\n"}));
    ASSERT_TRUE(server.waitForRequests(1, 5s));

    // A match in the first language: no second look-up; a missing file or
    // a switched-off switch end the audio step too.
    root.write(kAudioPath, "6d66 2ff 2 eng\n6d66 1ff 1 ger\n");
    log = step(true);
    EXPECT_EQ(countOf(log, "Vrixd::Scan through Vrix.audio"), 1);
    // This must be an ASSERT: the next check reads the second request by index, which would be out
    // of range if it had not arrived.
    ASSERT_TRUE(server.waitForRequests(2, 5s));
    // A find from position 0 that returns 0 means "starts with". The PID 2ff is sent padded as
    // 0x02ff, and the space at the end keeps channel=2 from matching a longer number.
    EXPECT_EQ(server.requests()[1].rfind("GET /cgi-bin/setAudio?language=0x02ff&channel=2 ", 0), 0u);

    root.remove(kAudioPath);
    log = step(true);
    EXPECT_EQ(countOf(log, "Vrixd: WARNING...no external file."), 1);
    settings.confUseExternalAudio = 0;
    log = step(true);
    EXPECT_EQ(countOf(log, "Vrixd: Vrix.audio is disabled. External search aborted.\n"), 1);
    EXPECT_EQ(server.requests().size(), 2u);
}

// One row of the suspend table: the mode and the flag go in, and the log line, the teletext start
// and the state of the main loop are expected out.
struct SuspendCase {
    const char* name;
    int suspendRec;
    bool recordingFlag;
    const char* line;  // the suspend line, nullptr for none
    bool started;      // teletext started
    bool keepsRunning;
};

// Mode and flag count only together. While recording, mode 1 holds the filters back but lets the
// loop go on, and mode 2 ends the loop as well. Mode 0, or a missing flag, lets teletext start as
// usual.
const SuspendCase kSuspendCases[] = {
    {"mode 1 while recording", 1, true, "Vrixd: Suspend filters while recording...\n", false, true},
    {"mode 2 while recording", 2, true, "Vrixd: Suspend while recording by using KILL...\n", false, false},
    {"mode 1 without recording", 1, false, nullptr, true, true},
    {"mode 2 without recording", 2, false, nullptr, true, true},
    {"mode 0 while recording", 0, true, nullptr, true, true},
};

TEST_F(ServiceStepTest, SuspendRuleReadsTheRecordingFlag)
{
    writePmt(kBothKinds);
    for (const SuspendCase& c : kSuspendCases) {
        SCOPED_TRACE(c.name);
        // The mode 2 case leaves this at 0. If it were not set again, the cases after it would
        // fail their check that the loop keeps running.
        running = 1;
        settings.confSuspendRec = c.suspendRec;
        if (c.recordingFlag)
            root.write(kRecordingFlag, "");
        else
            root.remove(kRecordingFlag);
        bool handled = false;
        const std::string log = step(true, &handled);
        EXPECT_TRUE(handled);
        // The flag is taken over in every mode, also in mode 0, where it has no further effect.
        // The file's presence is what counts, as it is written empty.
        EXPECT_EQ(app->recording, c.recordingFlag ? 1 : 0);
        if (c.line != nullptr) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
        // The counterpart of the check above: in a case without a suspend line, no text with
        // "Suspend" may appear at all.
        EXPECT_EQ(log.find("Suspend") == std::string::npos, c.line == nullptr) << log;
        EXPECT_EQ(log.find("Vrixd: Restart TXT filters...\n") != std::string::npos, c.started) << log;
        EXPECT_EQ(running != 0, c.keepsRunning);
        // The PMT is not even read while suspended.
        EXPECT_EQ(log.find("<TXT-Subtitle:") != std::string::npos, c.started);
    }
}

// ---- a change that changes nothing

// The PMT with another version_number (ISO/IEC 13818-1 2.4.4.9: bits 1 to 5
// of byte 5), its CRC_32 made anew.
Bytes withVersion(Bytes section, int version)
{
    // The mask 0xc1 keeps the two top bits and bit 0 and clears the five version bits between
    // them. With version 5, a byte of 0xc1 becomes 0xc1 | 0x0a = 0xcb. The section is a copy, so
    // the caller's constant stays as it was.
    section[5] = static_cast<std::uint8_t>((section[5] & 0xc1) | (version & 0x1f) << 1);
    // The last four bytes are the old CRC. They must go before the new one is computed, which
    // covers only what precedes it. The input therefore has to be a complete section.
    section.resize(section.size() - 4);
    const std::uint32_t crc = sectionCrc(section);
    // Appends the CRC with its highest byte first, the order the section format requires.
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(static_cast<std::uint8_t>(crc >> shift));
    return section;
}

// These two must stay above kKeepCases, which copies them: globals of one source file are
// initialised in the order they are written.
const Bytes kTeletext = pmtSection(0x6d66, {{0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x50}})}});
// The last two numbers are the composition page 1 and the ancillary page 2. The table changes one
// of them at a time, to show that each counts by itself.
const Bytes kDvb = pmtSection(0x6d66, {{0x06, 0x101, subtitlingDescriptor({{"eng", 0x10, 1, 2}})}});

// One case is two steps: the first starts a reader for one PMT, the second brings a change. The
// last field says whether that reader must survive it.
struct KeepCase {
    const char* name;
    Bytes first;       // the PMT the reader was started for
    Bytes second;      // the PMT of the change flag that follows
    bool playback;     // the playback flag appears with the change
    bool reload;       // the second step is a reload's
    bool readerStarts; // the demultiplexer is there for the first start
    bool kept;
};

// A reader is kept when only things it does not use have changed, such as the version or an added
// audio stream. Another PID, another page, the start of playback, a reload, or a reader that never
// ran each force a restart.
const KeepCase kKeepCases[] = {
    {"teletext, a new PMT version", kTeletext, withVersion(kTeletext, 5), false, false, true, true},
    {"teletext, an audio stream added", kTeletext,
     pmtSection(0x6d66, {{0x03, 0x80, {}}, {0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x50}})}}), false, false,
     true, true},
    {"teletext, another page", kTeletext, pmtSection(0x6d66, {{0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x51}})}}),
     false, false, true, false},
    {"teletext, another PID", kTeletext, pmtSection(0x6d66, {{0x06, 0x102, teletextDescriptor({{"eng", 2, 1, 0x50}})}}),
     false, false, true, false},
    {"teletext, now playing back", kTeletext, kTeletext, true, false, true, false},
    {"teletext, a reload", kTeletext, kTeletext, false, true, true, false},
    {"teletext, whose reader did not start", kTeletext, kTeletext, false, false, false, false},
    {"DVB, a new PMT version", kDvb, withVersion(kDvb, 1), false, false, true, true},
    {"DVB, another composition page", kDvb,
     pmtSection(0x6d66, {{0x06, 0x101, subtitlingDescriptor({{"eng", 0x10, 3, 2}})}}), false, false, true, false},
    {"DVB, another ancillary page", kDvb,
     pmtSection(0x6d66, {{0x06, 0x101, subtitlingDescriptor({{"eng", 0x10, 1, 3}})}}), false, false, true, false},
};

// The reader of the choice that runs goes on, and nothing of it or of the
// screen is touched, when the change would start it just so again; any
// difference, or a reload, restarts it.
TEST_F(ServiceStepTest, UnchangedChoiceKeepsTheReader)
{
    // A stream of one clock reference: a reader runs on it and waits.
    ts::Writer clockOnly;
    clockOnly.putPcr(0x20, 900000);
    root.write("/streams/clock.ts", clockOnly.data());
    for (const KeepCase& c : kKeepCases) {
        SCOPED_TRACE(c.name);
        // Clears the flag that a playback case may have left, so each first step runs without
        // playback.
        root.remove(kPlaybackFlag);
        if (c.readerStarts)
            root.write("/dev/dvb/card0/demux0", "stream=" + root.at("/streams/clock.ts") + "\nstart=0\nloop=0\n");
        else
            root.remove("/dev/dvb/card0/demux0");
        writePmt(c.first);
        // The reload makes this step start afresh whatever the case before left behind. The
        // restart line is logged even when the demultiplexer is absent and no reader comes up.
        std::string log = step(true);
        ASSERT_NE(log.find("Vrixd: Restart"), std::string::npos) << log;

        writePmt(c.second);
        // This flag reports the change to a step without a reload. It is written after the new
        // PMT, so that the PMT is in place when the step reacts.
        root.write(kNewServiceFlag, "");
        if (c.playback)
            root.write(kPlaybackFlag, "");
        bool handled = false;
        log = step(c.reload, &handled);
        EXPECT_TRUE(handled);
        // An ordinary step has to consume the flag. In the reload case the condition is always
        // met, so nothing is demanded of the flag there.
        EXPECT_FALSE(root.exists(kNewServiceFlag) && !c.reload);
        EXPECT_EQ(countOf(log, kKeptLine), c.kept ? 1 : 0) << log;
        EXPECT_EQ(log.find("Vrixd: Restart") == std::string::npos, c.kept) << log;
        // A "stopped" message is expected exactly when a running reader is replaced. It must be
        // absent both when the reader is kept and when none had started.
        EXPECT_EQ(log.find("stopped") == std::string::npos, c.kept || !c.readerStarts) << log;
        // What the loop does at every change is done all the same.
        EXPECT_TRUE(inOrder(log, {"Vrixd: New service with ServiceId=28006(6d66)\n",
                                  "Vrixd: Vrix.audio is disabled. External search aborted.\n",
                                  "Vrixd: Search for subtitles in stream info for SID:0x6d66\n"}));
        // Ends the reader of this case before the next one rewrites the demultiplexer file and the
        // PMT.
        app->stopSubtitles();
    }
}

}  // namespace
