// The real daemon in a root of its own, driven as the host companion would:
// PMT and change flag written into /tmp, override files and settings beside
// it, the web interface a server of the test, the shared recording played
// into the demultiplexer stand-in.

#include "common/ByteReader.h"
#include "core/ExternalFiles.h"
#include "platform/TransportStreamFile.h"

#include "CoreFixtures.h"
#include "support/HttpRecorder.h"
#include "support/DaemonRunner.h"
#include "support/SpecialFiles.h"
#include "support/TsWriter.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

using namespace fixtures;
using namespace std::chrono_literals;

namespace {

const std::string kSample = std::string(VRIX_SAMPLES_DIR) + "/dk-teletext-395.ts";

// The PMT section of the recording (PID 0xFFF), as the companion stores it.
Bytes samplePmt()
{
    std::ifstream in(kSample, std::ios::binary);
    TsPacket packet;
    while (in.read(reinterpret_cast<char*>(packet.bytes.data()), kTsPacketSize)) {
        if (!parseTsPacket(packet) || packet.PID != 0xfff || !packet.payload_unit_start_indicator)
            continue;
        ByteReader payload(packet.payload(), packet.payloadSize);
        payload.skip(payload.u8());  // pointer_field
        const std::size_t length = 3 + ((payload.peek(1) & 0x0f) << 8 | payload.peek(2));
        const ByteReader section = payload.sub(length);
        if (payload.ok())
            return Bytes(section.current(), section.current() + length);
    }
    return {};
}

bool sampleAvailable()
{
    return ::access(kSample.c_str(), R_OK) == 0;
}

std::int64_t wallClockMicros()
{
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    return static_cast<std::int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Where the lines appear in the log, in this order (npos when one is
// missing).
bool inOrder(const std::string& log, const std::vector<std::string>& lines)
{
    std::size_t at = 0;
    for (const std::string& line : lines) {
        at = log.find(line, at);
        if (at == std::string::npos)
            return false;
        at += line.size();
    }
    return true;
}

// Waits until text occurs count times in the daemon's log.
bool waitForCount(const DaemonRunner& daemon, const std::string& text, int count,
                  std::chrono::milliseconds timeout = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (daemon.countInLog(text) < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    return daemon.countInLog(text) >= count;
}

class ServiceDaemonTest : public ::testing::Test {
protected:
    void SetUp() override { root.makeFramebuffer(); }

    // A settings file with the test font and the given lines.
    void writeSettings(const std::string& lines) const
    {
        root.write(kSettingsPath, std::string("Font ") + VRIX_TEST_FONT + "\n" + lines);
    }

    // Pixels of the screen stand-in that are not transparent, in rows
    // [top, bottom).
    int paintedPixels(int top, int bottom) const
    {
        const std::string fb = root.read("/dev/fb/0");
        int n = 0;
        for (std::size_t i = static_cast<std::size_t>(top) * 720; i < fb.size() && i < static_cast<std::size_t>(bottom) * 720;
             ++i)
            n += fb[i] != 0;
        return n;
    }

    TempRoot root;
};

// ---- the shared recording

TEST_F(ServiceDaemonTest, SampleRecordingFallsBackToTheChannelsLine)
{
    if (!sampleAvailable())
        GTEST_SKIP() << "no shared recording at " << kSample;
    writeSettings("Language dan\nUseExternalChannels 1\n");
    root.write(kChannelsPath, "1 100 395 dan\n");
    root.write(kPmtPath, asString(samplePmt()));

    DaemonRunner daemon(root.path());
    daemon.start();
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Stop ALL filters...\n")) << daemon.log();
    const std::string log = daemon.log();
    EXPECT_TRUE(inOrder(log, {"Vrixd: New service with ServiceId=1(1)\n",
                              "Vrixd: <TXT-Subtitle: service=0x0001 pid=0x100>\n",
                              "Vrixd: Any Teletext Subtitles around???\n",
                              "Vrixd: Search for subtitles in stream info for SID:0x1\n",
                              "Vrixd: Vrix.channels is Enabled as FALLBACK solution.\n",
                              "Vrixd::Scan through Vrix.channels Language: dan\n",
                              "Vrixd: LANG+SID MATCH: SID: 1, PID: 100, PAGE:395, LANG:dan\n",
                              "Vrixd: Fallback success! Found info in Vrix.channels\n",
                              "Vrixd: Let's start TXT Subtitles...\n", "Vrixd: Restart TXT filters...\n",
                              "Vrixd: Stop ALL filters...\n"}))
        << log;
    // The initial page of the descriptor is recorded without its line.
    EXPECT_EQ(log.find("<TXT: country="), std::string::npos) << log;
    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(), 0);
}

// Needs the teletext reader, decoder and row drawing: the two rows of page
// 395 appear between 2.08 s and 4.32 s after the first PTS.
TEST_F(ServiceDaemonTest, SampleRecordingShowsTheTwoRows)
{
    if (!sampleAvailable())
        GTEST_SKIP() << "no shared recording at " << kSample;
    writeSettings("Language dan\nUseExternalChannels 1\n");
    root.write(kChannelsPath, "1 100 395 dan\n");
    root.write(kPmtPath, asString(samplePmt()));
    // The stream clock starts 4 s from now: the banner has gone and the
    // filter is set by then. Without PCR the clock starts 100 ms before the
    // first PTS.
    const std::int64_t start = wallClockMicros() + 4000000;
    root.write("/dev/dvb/card0/demux0",
               "stream=" + kSample + "\nstart=" + std::to_string(start) + "\nloop=0\n");

    DaemonRunner daemon(root.path());
    daemon.start();
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Restart TXT filters...\n")) << daemon.log();

    auto sleepUntil = [&](double streamSeconds) {
        const std::int64_t at = start + static_cast<std::int64_t>(streamSeconds * 1e6);
        const std::int64_t now = wallClockMicros();
        if (at > now)
            std::this_thread::sleep_for(std::chrono::microseconds(at - now));
    };
    sleepUntil(1.2);
    EXPECT_EQ(paintedPixels(100, 576), 0) << "rows before the subtitle's time";

    // Two rows: the painted lines of the lower screen form two bands. The
    // screen is looked at until the subtitle's end, so that a slow machine
    // still sees it.
    auto bandsNow = [&] {
        const std::string fb = root.read("/dev/fb/0");
        int bands = 0;
        bool inBand = false;
        for (int y = 300; y < 576; ++y) {
            bool any = false;
            for (int x = 0; x < 720 && !any; ++x)
                any = fb.size() > static_cast<std::size_t>(y) * 720 + x && fb[static_cast<std::size_t>(y) * 720 + x] != 0;
            bands += any && !inBand;
            inBand = any;
        }
        return bands;
    };
    int bands = 0;
    while (wallClockMicros() < start + 4300000 && (bands = bandsNow()) != 2)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(bands, 2) << daemon.log();
    EXPECT_GT(paintedPixels(300, 576), 500);
    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(), 0);
}

// ---- the change flag and reloads

// The second poll consumes the flag and looks at the same service again; its
// choice is the one that runs, so the reader goes on as it was.
TEST_F(ServiceDaemonTest, LeftOverFlagIsConsumedAtTheSecondPollAndKeepsTheReader)
{
    writeSettings("");
    root.write(kPmtPath, asString(pmtSection(0x6d66, {{0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x50}})}})));
    root.write(kNewServiceFlag, "");
    // A stream of one clock reference: the reader runs and waits for data.
    ts::Writer clockOnly;
    clockOnly.putPcr(0x20, 900000);
    root.write("/streams/clock.ts", clockOnly.data());
    root.write("/dev/dvb/card0/demux0", "stream=" + root.at("/streams/clock.ts") + "\nstart=0\nloop=0\n");

    DaemonRunner daemon(root.path());
    daemon.start();
    ASSERT_TRUE(daemon.waitForLog("Vrixd: New service with ServiceId=28006(6d66)\n")) << daemon.log();
    EXPECT_NE(daemon.log().find("Vrixd: First run or reload issued...\n"), std::string::npos);
    EXPECT_TRUE(root.exists(kNewServiceFlag)) << "the first poll leaves the flag";

    EXPECT_TRUE(waitForCount(daemon, kKeptLine, 1)) << daemon.log();
    EXPECT_EQ(daemon.countInLog("Vrixd: New service with ServiceId=28006(6d66)\n"), 2);
    EXPECT_FALSE(root.exists(kNewServiceFlag));
    EXPECT_EQ(daemon.countInLog("Vrixd: Restart TXT filters...\n"), 1) << daemon.log();
    EXPECT_EQ(daemon.countInLog("Vrixd: stopped PES filter"), 0) << daemon.log();

    // A new change at the companion's pace: one more service step.
    root.write(kPmtPath, asString(pmtSection(0x10, {})));
    root.write(kNewServiceFlag, "");
    ASSERT_TRUE(daemon.waitForLog("Vrixd: New service with ServiceId=16(10)\n")) << daemon.log();
    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(), 0);
    EXPECT_EQ(daemon.countInLog("Vrixd: First run or reload issued...\n"), 1);
}

TEST_F(ServiceDaemonTest, ReloadRestartsTheSameServiceAtTheSamePoll)
{
    writeSettings("");
    root.write(kPmtPath, asString(pmtSection(
                             0x6d66, {{0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x50}, {"deu", 2, 2, 0x60}})}})));

    DaemonRunner daemon(root.path());
    daemon.start();
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Restart TXT filters...\n")) << daemon.log();
    // The reload changes the language: the same service, another page.
    writeSettings("Language ger\n");
    root.write("/tmp/.Vrix_Reload", "");
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Match Language...found a subtitle [page: 260, pid: 256(100)]\n")) << daemon.log();
    ASSERT_TRUE(waitForCount(daemon, "Vrixd: Stop ALL filters...\n", 2)) << daemon.log();
    const std::string log = daemon.log();
    const std::string afterReload = log.substr(log.find("Vrixd: Got Reload message!\n"));
    // Handled without a change flag, at the poll of the reload: the
    // subtitles of the old settings were stopped before.
    EXPECT_TRUE(inOrder(afterReload, {"LoadConfigs()\n", "confLanguage=ger\n",
                                      "Vrixd: New service with ServiceId=28006(6d66)\n",
                                      "Vrixd: Match Language...found a subtitle [page: 260, pid: 256(100)]\n",
                                      "Vrixd: Restart TXT filters...\n"}))
        << log;
    EXPECT_EQ(afterReload.find("First run"), std::string::npos);
    EXPECT_EQ(daemon.countInLog("Vrixd: New service with ServiceId=28006(6d66)\n"), 2);
    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(), 0);
}

TEST_F(ServiceDaemonTest, WithoutHostFilesOnlyTheFlagIsWatched)
{
    writeSettings("");
    DaemonRunner daemon(root.path());
    daemon.start();
    ASSERT_TRUE(daemon.waitForLog("Vrixd: First run or reload issued...\n"
                                  "Vrixd: Did not find Vrixd.playback!\n"
                                  "Vrixd: WARNING...no Vrixd.pmt file!\n"))
        << daemon.log();
    root.write(kNewServiceFlag, "");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (root.exists(kNewServiceFlag) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(root.exists(kNewServiceFlag));
    EXPECT_TRUE(waitForCount(daemon, "Vrixd: WARNING...no Vrixd.pmt file!\n", 2));
    EXPECT_EQ(daemon.countInLog("Vrixd: WARNING...no Vrixd.pmt file!\n"), 2) << daemon.log();
    EXPECT_EQ(daemon.countInLog("Vrixd: New service"), 0);
    daemon.signal(SIGUSR2);
    EXPECT_EQ(daemon.waitForExit(), 0);
}

// ---- the audio switch

TEST_F(ServiceDaemonTest, AudioOverrideAsksTheWebInterface)
{
    HttpRecorder server;
    writeSettings("WebPort " + std::to_string(server.port()) + "\nWebLogin viewer\nWebPassword s3cret:x\n");
    root.write(kAudioPath, "1 1ff 1 eng\n");
    root.write(kPmtPath, asString(pmtSection(1, {})));

    DaemonRunner daemon(root.path());
    daemon.start();
    ASSERT_TRUE(server.waitForRequests(1, 10s)) << daemon.log();
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /cgi-bin/setAudio?language=0x01ff&channel=1 HTTP/1.0");
    EXPECT_EQ(headerValue(request, "Authorization"), "Basic dmlld2VyOnMzY3JldDp4");
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Stop ALL filters...\n")) << daemon.log();
    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(), 0);

    const std::string log = daemon.log();
    EXPECT_NE(log.find("Vrixd: LANG+SID MATCH: 1, APID: 1ff, channel 1, lang:eng\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_EQ(log.find("dmlld2Vy"), std::string::npos) << log;
    EXPECT_EQ(server.requests().size(), 1u);
}

// A web interface that never accepts, and one that accepts and holds the
// connection: the service step goes on at once, a reload while the request
// is held asks again with the new settings, and the daemon ends while a
// request is held (its request thread is joined: under ThreadSanitizer a
// race would make the exit code 66).
TEST_F(ServiceDaemonTest, HangingWebInterfaceDoesNotStopTheServiceStep)
{
    for (HttpRecorder::Mode mode : {HttpRecorder::Mode::Silent, HttpRecorder::Mode::Hold}) {
        SCOPED_TRACE(mode == HttpRecorder::Mode::Silent ? "never accepts" : "accepts and holds");
        TempRoot r;
        r.makeFramebuffer();
        HttpRecorder server(mode);
        const std::string conf = std::string("Font ") + VRIX_TEST_FONT + "\nWebPort " + std::to_string(server.port());
        r.write(kSettingsPath, conf + "\n");
        r.write(kAudioPath, "1 1ff 1 eng\n1 2ff 2 ger\n");
        r.write(kPmtPath, asString(pmtSection(1, {{0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x50}})}})));

        DaemonRunner daemon(r.path());
        daemon.start();
        ASSERT_TRUE(daemon.waitForLog("Vrixd: Restart TXT filters...\n", 10s)) << daemon.log();
        EXPECT_TRUE(inOrder(daemon.log(), {"Vrixd: LANG+SID MATCH: 1, APID: 1ff", "Vrixd: <TXT-Subtitle:",
                                           "Vrixd: Restart TXT filters...\n"}));
        r.write(kSettingsPath, conf + "\nLanguage ger\n");
        r.write("/tmp/.Vrix_Reload", "");
        ASSERT_TRUE(daemon.waitForLog("Vrixd: LANG+SID MATCH: 1, APID: 2ff, channel 2, lang:ger\n", 10s))
            << daemon.log();
        if (mode == HttpRecorder::Mode::Hold) {
            ASSERT_TRUE(server.waitForRequests(2, 20s)) << daemon.log();
            EXPECT_EQ(server.requests()[1].rfind("GET /cgi-bin/setAudio?language=0x02ff&channel=2 ", 0), 0u);
        }
        daemon.signal(SIGUSR1);
        EXPECT_EQ(daemon.waitForExit(), 0) << daemon.log();
        EXPECT_NE(daemon.log().find("Vrixd: Bye bye...come back any time!\n"), std::string::npos) << daemon.log();
    }
}

// ---- recordings

TEST_F(ServiceDaemonTest, RecordingFlagSuspendsOrEndsTheDaemon)
{
    const Bytes pmt = pmtSection(1, {{0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x50}})}});
    {
        TempRoot r;
        r.makeFramebuffer();
        r.write(kSettingsPath, std::string("Font ") + VRIX_TEST_FONT + "\nSuspendWhileRecording 2\n");
        r.write(kPmtPath, asString(pmt));
        r.write(kRecordingFlag, "");
        DaemonRunner daemon(r.path());
        daemon.start();
        EXPECT_EQ(daemon.waitForExit(15s), 0) << daemon.log();
        const std::string log = daemon.log();
        EXPECT_TRUE(inOrder(log, {"Vrixd: Found Vrixd.recording!\n", "Vrixd: Suspend while recording by using KILL...\n",
                                  "Vrixd: Received exit signal...\n", "Vrixd: Bye bye...come back any time!\n"}))
            << log;
    }

    writeSettings("SuspendWhileRecording 1\n");
    root.write(kPmtPath, asString(pmt));
    root.write(kRecordingFlag, "");
    DaemonRunner daemon(root.path());
    daemon.start();
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Suspend filters while recording...\n")) << daemon.log();
    EXPECT_EQ(daemon.log().find("Restart TXT filters"), std::string::npos);
    // The recording ends and the companion signals it as a change.
    root.remove(kRecordingFlag);
    root.write(kNewServiceFlag, "");
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Restart TXT filters...\n")) << daemon.log();
    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(), 0);
}

// ---- what another process may put at the flags

// FIFOs at every flag the daemon tests, /tmp being writable by all: each
// counts as absent and none is waited on. The service still starts (the
// FIFOs at the recording and playback flags meaning no recording), the
// teletext reader draws rows while testing the disable flag, a zap and a
// reload work once real flags replace the FIFOs, and the daemon ends on
// SIGUSR1.
TEST_F(ServiceDaemonTest, FifosAtTheFlagsNeitherWedgeNorStallTheDaemon)
{
    if (!sampleAvailable())
        GTEST_SKIP() << "no shared recording at " << kSample;
    writeSettings("Language dan\nUseExternalChannels 1\nSuspendWhileRecording 1\n");
    root.write(kChannelsPath, "1 100 395 dan\n");
    root.write(kPmtPath, asString(samplePmt()));
    root.write("/dev/dvb/card0/demux0", "stream=" + kSample + "\nstart=" +
                                            std::to_string(wallClockMicros() + 3000000) + "\nloop=1\n");
    const char* const flags[] = {"/tmp/.Vrix_Disable", "/tmp/.Vrix_Reload", kNewServiceFlag, kPlaybackFlag,
                                 kRecordingFlag};
    for (const char* flag : flags)
        ASSERT_TRUE(special::make(special::Kind::Fifo, root.at(flag))) << flag;

    DaemonRunner daemon(root.path());
    daemon.start();
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Restart TXT filters...\n")) << daemon.log();
    EXPECT_TRUE(inOrder(daemon.log(), {"Vrixd: Did not find Vrixd.playback!\n", "Vrixd: Did not find Vrixd.recording!\n",
                                       "Vrixd: Let's start TXT Subtitles...\n"}))
        << daemon.log();
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (paintedPixels(300, 576) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(paintedPixels(300, 576), 0) << "no row drawn\n" << daemon.log();

    // The same service again keeps its reader; the reload restarts it.
    root.remove(kNewServiceFlag);
    root.write(kNewServiceFlag, "");
    EXPECT_TRUE(waitForCount(daemon, kKeptLine, 1)) << daemon.log();
    root.remove("/tmp/.Vrix_Reload");
    root.write("/tmp/.Vrix_Reload", "");
    EXPECT_TRUE(waitForCount(daemon, "Vrixd: Got Reload message!\n", 1)) << daemon.log();
    EXPECT_TRUE(waitForCount(daemon, "Vrixd: Restart TXT filters...\n", 2)) << daemon.log();

    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(5s), 0) << daemon.log();
    struct stat st {};
    ASSERT_EQ(::stat(root.at("/tmp/.Vrix_Disable").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the disable flag is only tested";
}

// A FIFO or a link to /dev/zero at the settings path: the daemon boots with
// its defaults, saying so once at each read, and runs and reloads as without
// a file. The same at the font path that the settings name: the screen has
// no font, and the daemon runs on.
TEST(OutsideSettings, DaemonRunsOverAFifoOrADeviceAtTheSettingsOrTheFont)
{
    struct Case {
        const char* what;
        const char* path;      // the path made a FIFO or a link to /dev/zero
        special::Kind kind;
        const char* settings;  // the settings file, when path is not it
        const char* expected;  // what each read of the settings or font logs
    };
    const Case cases[] = {
        {"settings FIFO", kSettingsPath, special::Kind::Fifo, nullptr,
         "LoadConfigs()\nVrixd: WARNING...config file is not a regular file. Use defaults!\n"},
        {"settings /dev/zero", kSettingsPath, special::Kind::LinkToDevZero, nullptr,
         "LoadConfigs()\nVrixd: WARNING...config file is not a regular file. Use defaults!\n"},
        {"font FIFO", "/share/fonts/fifo.ttf", special::Kind::Fifo, "Font /share/fonts/fifo.ttf\n",
         "2FB: font /share/fonts/fifo.ttf cannot be loaded: cannot open resource (FreeType error 0x01)\n"},
        {"font /dev/zero", "/share/fonts/zero.ttf", special::Kind::LinkToDevZero, "Font /share/fonts/zero.ttf\n",
         "2FB: font /share/fonts/zero.ttf cannot be loaded: cannot open resource (FreeType error 0x01)\n"},
    };
    for (const Case& c : cases) {
        TempRoot root;
        root.makeFramebuffer();
        if (c.settings != nullptr)
            root.write(kSettingsPath, c.settings);
        root.write(c.path, "");
        root.remove(c.path);
        ASSERT_TRUE(special::make(c.kind, root.at(c.path))) << c.what;
        DaemonRunner daemon(root.path());
        daemon.start();
        ASSERT_TRUE(daemon.waitForLog("Vrixd: First run or reload issued...\n")) << c.what << "\n" << daemon.log();
        root.write("/tmp/.Vrix_Reload", "");
        EXPECT_TRUE(waitForCount(daemon, "Vrixd: Got Reload message!\n", 1)) << c.what << "\n" << daemon.log();
        EXPECT_TRUE(waitForCount(daemon, c.expected, 2)) << c.what << "\n" << daemon.log();
        daemon.signal(SIGUSR1);
        EXPECT_EQ(daemon.waitForExit(5s), 0) << c.what << "\n" << daemon.log();
    }
}

}  // namespace
