// "vrix-receiver play" as a user runs it: the files it prepares, its options,
// its web interface, its clean-up, and the daemon showing subtitles.

#include "host/receiver/ProbeCommand.h"
#include "host/receiver/ProgramTables.h"
#include "host/receiver/StreamMaker.h"
#include "host/receiver/StreamSurvey.h"
#include "host/receiver/TsMultiplexer.h"
#include "host/screenshot/PngFile.h"
#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pty.h>
#include <sys/wait.h>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// ---- fixtures

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A stream of make-stream from cues given as SRT text.
std::string madeStream(const ScratchDir& dir, const std::string& srt, const std::vector<std::string>& teletext)
{
    dir.write("cues.srt", srt);
    std::vector<std::string> args = {"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt")};
    for (const std::string& t : teletext) {
        args.push_back("--teletext");
        args.push_back(t);
    }
    ReceiverRun run(args);
    EXPECT_EQ(run.wait(), 0) << run.stderrText();
    return dir.file("made.ts");
}

std::vector<std::uint8_t> pmtFor(int program)
{
    ElementaryStream es;
    es.elementary_PID = 0x100 + program;
    es.descriptors = teletextDescriptor({{"ger", 2, 1, 0x50}});
    return makePmt(program, 0x1FFF, {es});
}

// Two services, 1 and 28006, with PMTs on PIDs 0x30 and 0x31; no clock.
std::string twoServiceStream(const ScratchDir& dir)
{
    std::vector<std::uint8_t> pat = {0x00, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                     0x00, 0x01, 0xE0, 0x30, 0x6D, 0x66, 0xE0, 0x31};
    finishSection(pat);
    TsMultiplexer mux;
    mux.section(0, pat);
    mux.section(0x30, pmtFor(1));
    mux.section(0x31, pmtFor(28006));
    writeBytes(dir.file("two.ts"), mux.bytes());
    return dir.file("two.ts");
}

// What the receiver's start line says.
struct StartLine {
    std::string root;
    pid_t daemon = -1;
    int port = 0;
};

bool parseStartLine(const std::string& text, StartLine& line)
{
    static const std::regex pattern(R"(in (\S+), daemon pid (\d+), web interface on port (\d+))");
    std::smatch m;
    if (!std::regex_search(text, m, pattern))
        return false;
    line.root = m[1];
    line.daemon = static_cast<pid_t>(std::stol(m[2]));
    line.port = std::stoi(m[3]);
    return true;
}

std::int64_t nowMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// One HTTP request to 127.0.0.1:port; the response.
std::string httpGet(int port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[512];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            response.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return response;
}

// ---- reading a screenshot

// Bands of screen lines in the lower half that hold drawn pixels (pixels
// unlike the top left corner, which nothing draws on), with the number of
// colours each band holds.
struct Band {
    int top = 0;
    int bottom = 0;
    std::size_t colours = 0;
};

std::vector<Band> drawnBands(const RgbaImage& image)
{
    std::vector<Band> bands;
    const std::uint8_t* corner = image.at(0, 0);
    std::set<std::uint32_t> colours;
    bool inBand = false;
    for (int y = image.height / 2; y <= image.height; ++y) {
        bool drawn = false;
        for (int x = 0; y < image.height && x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            if (!std::equal(p, p + 4, corner)) {
                drawn = true;
                colours.insert(static_cast<std::uint32_t>(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]));
            }
        }
        if (drawn && !inBand) {
            bands.push_back({y, y, 0});
            inBand = true;
        }
        if (drawn)
            bands.back().bottom = y;
        if (!drawn && inBand) {
            bands.back().colours = colours.size();
            colours.clear();
            inBand = false;
        }
    }
    return bands;
}

std::string describe(const std::vector<Band>& bands)
{
    std::string out;
    for (const Band& b : bands)
        out += "lines " + std::to_string(b.top) + "-" + std::to_string(b.bottom) + " (" + std::to_string(b.colours)
               + " colours) ";
    return out;
}

// Two subtitle rows: two bands, each with the box and the text in it.
void expectTwoRows(const std::string& png)
{
    RgbaImage image;
    std::string error;
    ASSERT_TRUE(readPng(png, image, error)) << error;
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 576);
    const auto bands = drawnBands(image);
    ASSERT_EQ(bands.size(), 2u) << describe(bands);
    for (const Band& b : bands) {
        EXPECT_GE(b.bottom - b.top, 20) << describe(bands);
        EXPECT_GE(b.colours, 2u) << describe(bands);
    }
}

bool samplesPresent()
{
    return fs::exists(samplePath("dk-teletext-395.ts"));
}

}  // namespace

// ---- the files of the host side

TEST(Play, PreparesTheRootAsTheHostWould)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir, "1\n00:00:01,000 --> 00:00:02,000\nHallo\n", {"150:ger"});
    dir.write("channels", "1 100 150 ger\n");
    dir.write("audio", "1 1ff 1 ger\n");
    const std::string root = dir.file("root");
    const std::int64_t before = nowMicros();
    ReceiverRun run({"play", stream, "--root", root, "--seconds", "2", "--lead", "3", "--aspect", "16:9",
                     "--playback", "--recording", "--channels", dir.file("channels"), "--audio", dir.file("audio"),
                     "--log", dir.file("daemon.log")});
    // The settings' English finds no German page: the run says so.
    ASSERT_EQ(run.wait(), kNoSubtitleStatus) << run.stderrText();
    const std::int64_t after = nowMicros();
    StartLine start;
    ASSERT_TRUE(parseStartLine(run.stderrText(), start)) << run.stderrText();
    EXPECT_EQ(fs::path(start.root), fs::absolute(root).lexically_normal());
    // Standard error is a file here: no progress line.
    EXPECT_EQ(run.stderrText().find("subtitles shown"), std::string::npos) << run.stderrText();

    // The companion's files: the PMT section as the stream carries it, then the flag.
    StreamSurvey survey;
    std::string error;
    ASSERT_TRUE(surveyStream(stream, survey, error)) << error;
    const std::string pmt = readWholeFile(root + "/tmp/Vrixd.pmt");
    EXPECT_EQ(pmt, std::string(survey.pmtSections[1].begin(), survey.pmtSections[1].end()));
    // The change flag was there when the daemon started: its second poll
    // took the same service again.
    const std::string log = readWholeFile(dir.file("daemon.log"));
    std::size_t changes = 0;
    for (std::size_t at = log.find("Vrixd: New service with ServiceId=1(1)"); at != std::string::npos;
         at = log.find("Vrixd: New service with ServiceId=1(1)", at + 1))
        ++changes;
    EXPECT_EQ(changes, 2u) << log;
    EXPECT_TRUE(fs::exists(root + "/tmp/Vrixd.playback"));
    EXPECT_TRUE(fs::exists(root + "/tmp/Vrixd.recording"));

    // The demultiplexer stand-in: the stream, a start 3 s ahead, no loop.
    std::istringstream demux(readWholeFile(root + "/dev/dvb/card0/demux0"));
    std::map<std::string, std::string> keys;
    for (std::string line; std::getline(demux, line);) {
        const std::size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(keys["stream"], fs::canonical(stream).string());
    EXPECT_EQ(keys["loop"], "0");
    const std::int64_t startMicros = std::stoll(keys["start"]);
    EXPECT_GE(startMicros, before + 3000000);
    EXPECT_LE(startMicros, after + 3000000);

    // The devices, the settings, the override files, the font and the skin.
    EXPECT_EQ(fs::file_size(root + "/dev/fb/0"), 414720u);
    EXPECT_EQ(readWholeFile(root + "/proc/bus/bitstream"), "A_RATIO: 3\n");
    const std::string conf = readWholeFile(root + "/var/tuxbox/config/Vrix/Vrix.conf");
    EXPECT_NE(conf.find("\nWebPort " + std::to_string(start.port) + "\n"), std::string::npos) << conf;
    std::smatch font;
    ASSERT_TRUE(std::regex_search(conf, font, std::regex(R"(\nFont (\S+)\n)"))) << conf;
    EXPECT_TRUE(fs::is_regular_file(root + font[1].str())) << font[1];  // a file below the root (or linked there)
    EXPECT_EQ(readWholeFile(root + "/var/tuxbox/config/Vrix/Vrix.channels"), "1 100 150 ger\n");
    EXPECT_EQ(readWholeFile(root + "/var/tuxbox/config/Vrix/Vrix.audio"), "1 1ff 1 ger\n");
    const std::string skin = std::string(VRIX_SOURCE_DIR) + "/host/skin/default.esml";
    if (fs::exists(skin)) {
        EXPECT_EQ(readWholeFile(root + "/share/tuxbox/enigma/skins/default.esml"), readWholeFile(skin));
    }

    // A second run in the kept root keeps a framebuffer that is there, and
    // the companion removes the playback and recording flags it no longer holds.
    fs::resize_file(root + "/dev/fb/0", 720 * 576 * 4);
    ReceiverRun again({"play", stream, "--root", root, "--seconds", "0"});
    ASSERT_EQ(again.wait(), kNoSubtitleStatus) << again.stderrText();
    EXPECT_EQ(fs::file_size(root + "/dev/fb/0"), 720u * 576 * 4);
    EXPECT_FALSE(fs::exists(root + "/tmp/Vrixd.playback"));
    EXPECT_FALSE(fs::exists(root + "/tmp/Vrixd.recording"));
    EXPECT_EQ(readWholeFile(root + "/proc/bus/bitstream"), "A_RATIO: 2\n");
}

TEST(Play, ServiceAndZapChooseThePmt)
{
    ScratchDir dir;
    const std::string stream = twoServiceStream(dir);
    const auto pmt1 = pmtFor(1);
    const auto pmt2 = pmtFor(28006);
    {
        ReceiverRun run({"play", stream, "--root", dir.file("a"), "--lead", "0", "--seconds", "0"});
        ASSERT_EQ(run.wait(), kNoSubtitleStatus) << run.stderrText();
        EXPECT_EQ(readWholeFile(dir.file("a/tmp/Vrixd.pmt")), std::string(pmt1.begin(), pmt1.end()));
    }
    {
        ReceiverRun run({"play", stream, "--root", dir.file("b"), "--service", "0x6d66", "--lead", "0", "--seconds", "0"});
        ASSERT_EQ(run.wait(), kNoSubtitleStatus) << run.stderrText();
        EXPECT_EQ(readWholeFile(dir.file("b/tmp/Vrixd.pmt")), std::string(pmt2.begin(), pmt2.end()));
    }
    {
        // The zap at 0.5 s writes the other PMT and a new change flag, and
        // the daemon takes the new service at its next poll.
        ReceiverRun run({"play", stream, "--root", dir.file("c"), "--seconds", "1.5", "--zap", "0.5=28006",
                         "--log", dir.file("c.log")});
        ASSERT_EQ(run.wait(), kNoSubtitleStatus) << run.stderrText();
        EXPECT_EQ(readWholeFile(dir.file("c/tmp/Vrixd.pmt")), std::string(pmt2.begin(), pmt2.end()));
        const std::string log = readWholeFile(dir.file("c.log"));
        const std::size_t first = log.find("Vrixd: New service with ServiceId=1(1)\n");
        const std::size_t zapped = log.find("Vrixd: New service with ServiceId=28006(6d66)\n");
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_NE(zapped, std::string::npos) << log;
        EXPECT_LT(first, zapped) << log;
        // No clock in this stream, so the stream clock has no end: it loops.
        EXPECT_NE(readWholeFile(dir.file("c/dev/dvb/card0/demux0")).find("loop=1\n"), std::string::npos);
    }
}

TEST(Play, BadCommandLinesAndStreamsFailBeforeAnythingRuns)
{
    ScratchDir dir;
    const std::string stream = twoServiceStream(dir);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"play"}, 2},
        {{"play", stream, "--aspect", "5:4"}, 2},
        {{"play", stream, "--shot", "3"}, 2},
        {{"play", stream, "--shot", "-1=a.png"}, 2},
        {{"play", stream, "--zap", "x=1"}, 2},
        {{"play", stream, "--service", "70000"}, 2},
        {{"play", stream, "--seconds"}, 2},
        {{"play", stream, "--bogus"}, 2},
        {{"record", stream}, 2},
        {{"play", dir.file("missing.ts")}, 1},
        {{"play", stream, "--service", "2"}, 1},
        {{"play", stream, "--zap", "1=3"}, 1},
        {{"play", stream, "--conf", dir.file("missing.conf")}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (c.args.size() > 1)
            args.insert(args.end(), {"--root", dir.file("root")});
        ReceiverRun run(args);
        EXPECT_EQ(run.wait(), c.status) << c.args.back() << "\n" << run.stderrText();
        EXPECT_EQ(run.stderrText().find("daemon pid"), std::string::npos) << c.args.back();
        EXPECT_FALSE(fs::exists(dir.file("root/dev/dvb/card0/demux0"))) << c.args.back();
    }
}

TEST(Play, ProgressLineOnATerminal)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir, "1\n00:00:00,500 --> 00:00:01,000\nHallo\n", {"150:ger"});
    int master = -1;
    const std::string binary = std::string(VRIX_BIN_DIR) + "/vrix-receiver";
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(binary.c_str(), "vrix-receiver", "play", stream.c_str(), "--lead", "3", "--seconds", "1.5", "--log",
                dir.file("daemon.log").c_str(), "--language", "ger", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)  // ends with EIO when the receiver has gone
        seen.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    // Each new progress line replaces the last; the lead counts up to 0 and
    // the play goes on past 1 s (on a slow machine its only line past 1 s
    // may be the first after an account line, on a line of its own).
    EXPECT_NE(seen.find("\r\033[Kstream time -0."), std::string::npos) << seen;
    EXPECT_NE(seen.find("stream time 1."), std::string::npos) << seen;
    EXPECT_NE(seen.find(" s of 1.50 s, subtitles shown: 0, speed 1x"), std::string::npos) << seen;
    // The account of the subtitle shown pushes the progress line aside: it
    // starts on a line of its own or where the progress line was wiped.
    const std::size_t shown = seen.find("  shown    teletext page 150, row");
    ASSERT_NE(shown, std::string::npos) << seen;
    const std::size_t lineStart = seen.rfind("   0.", shown);
    ASSERT_NE(lineStart, std::string::npos) << seen;
    ASSERT_GT(lineStart, 0u);
    EXPECT_TRUE(seen[lineStart - 1] == '\n' || seen.compare(lineStart - 4, 4, "\r\033[K") == 0) << seen;
    // The line is wiped at the end: the shell prompt starts on a clean line.
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K") << seen;
}

// ---- web interface and clean-up

TEST(Play, WebInterfaceReportsEachRequestLineButNoCredentials)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir, "", {"150:ger"});
    ReceiverRun run({"play", stream, "--seconds", "60"});
    ASSERT_TRUE(run.waitForStderr("web interface on port", 10s)) << run.stderrText();
    StartLine start;
    ASSERT_TRUE(parseStartLine(run.stderrText(), start));

    const std::string response = httpGet(start.port,
        "GET /cgi-bin/setAudio?language=0x01ff&channel=1 HTTP/1.0\r\n"
        "Authorization: Basic cm9vdDprZWxw\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.0 200", 0), 0u) << response;
    // A request line with bytes a terminal would act on comes out escaped.
    httpGet(start.port, "GET /a\x1b[2Jb?c=%41 HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(run.waitForStderr("web request /a%1B[2Jb?c=%41\n", 5s)) << run.stderrText();
    EXPECT_NE(run.stderrText().find("vrix-receiver: web request /cgi-bin/setAudio?language=0x01ff&channel=1\n"),
              std::string::npos) << run.stderrText();
    EXPECT_EQ(run.stderrText().find("cm9vdDprZWxw"), std::string::npos);

    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(20s), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(start.root));
}

TEST(Play, InterruptEndsTheDaemonAndRemovesTheRoot)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir, "", {"150:ger"});
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signo);
        ReceiverRun run({"play", stream, "--seconds", "600", "--log", dir.file("daemon.log")});
        ASSERT_TRUE(run.waitForStderr("daemon pid", 10s)) << run.stderrText();
        StartLine start;
        ASSERT_TRUE(parseStartLine(run.stderrText(), start));
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (readWholeFile(dir.file("daemon.log")).find("Booting done") == std::string::npos
               && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(fs::exists(start.root));
        ASSERT_TRUE(processAlive(start.daemon));

        run.signal(signo);
        EXPECT_EQ(run.wait(20s), 128 + signo) << run.stderrText();
        EXPECT_FALSE(processAlive(start.daemon));
        EXPECT_FALSE(fs::exists(start.root));
        // The daemon was ended in order, not killed.
        EXPECT_NE(readWholeFile(dir.file("daemon.log")).find("Vrixd: Received exit signal..."), std::string::npos)
            << readWholeFile(dir.file("daemon.log"));
    }
}

// ---- the daemon at work

TEST(PlayDaemon, BroadcastRecordingShowsItsSubtitle)
{
    if (!samplesPresent())
        GTEST_SKIP() << "no " << samplePath("dk-teletext-395.ts") << " (the shared samples folder is absent)";
    ScratchDir dir;
    dir.write("channels", "1 100 395 dan\n");
    dir.write("conf", "Language dan\n");
    ReceiverRun run({"play", samplePath("dk-teletext-395.ts"), "--channels", dir.file("channels"), "--conf",
                     dir.file("conf"), "--shot", "3=" + dir.file("a.png"), "--log", dir.file("daemon.log")});
    ASSERT_EQ(run.wait(), 0) << run.stderrText() << readWholeFile(dir.file("daemon.log"));
    const std::string log = readWholeFile(dir.file("daemon.log"));
    EXPECT_NE(log.find("Subtitle@19:Det er Frida,\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Subtitle@21:og det er Ida, og det er Ane.\n"), std::string::npos) << log;
    expectTwoRows(dir.file("a.png"));
}

TEST(PlayDaemon, RecordingWithAPtsBitFlippedPlaysForItsLengthAndShowsItsSubtitle)
{
    if (!samplesPresent())
        GTEST_SKIP() << "no " << samplePath("dk-teletext-395.ts") << " (the shared samples folder is absent)";
    // The recording has no PCR. One PTS, of the twentieth PES packet, gets
    // its bit 30 flipped: 2^30 ticks, 3.3 hours ahead of the others.
    std::string ts = readWholeFile(samplePath("dk-teletext-395.ts"));
    int pes = 0;
    bool flipped = false;
    for (std::size_t at = 0; at + 188 <= ts.size() && !flipped; at += 188) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(ts.data() + at);
        if (((p[1] & 0x1F) << 8 | p[2]) != 0x100 || (p[1] & 0x40) == 0 || ++pes < 20)
            continue;
        const std::size_t payload = at + 4 + ((p[3] & 0x20) != 0 ? 1 + p[4] : 0);
        ASSERT_EQ(ts.compare(payload, 4, std::string("\x00\x00\x01\xBD", 4)), 0);
        ASSERT_EQ(static_cast<std::uint8_t>(ts[payload + 7]) & 0x80, 0x80);  // a PTS
        ts[payload + 9] = static_cast<char>(ts[payload + 9] ^ 0x02);
        flipped = true;
    }
    ASSERT_TRUE(flipped);
    ScratchDir dir;
    dir.write("flipped.ts", ts);
    dir.write("channels", "1 100 395 dan\n");
    dir.write("conf", "Language dan\n");

    StreamSurvey survey;
    std::string error;
    ASSERT_TRUE(surveyStream(dir.file("flipped.ts"), survey, error)) << error;
    EXPECT_NEAR(survey.durationSeconds(), 109 * 0.04, 0.001);

    const auto play = [&](const std::string& stream, const std::string& shot) {
        ReceiverRun run({"play", stream, "--channels", dir.file("channels"), "--conf", dir.file("conf"), "--shot",
                         "3=" + dir.file(shot), "--log", dir.file(shot + ".log")});
        EXPECT_EQ(run.wait(std::chrono::seconds(30)), 0) << run.stderrText();
        return run.stderrText();
    };
    const std::string said = play(dir.file("flipped.ts"), "flipped.png");
    // To its last PES packet's presentation (4.46 s) and a moment after:
    // the flipped bit moves nothing.
    EXPECT_NE(said.find("(service 1, 4.66 s, speed max)"), std::string::npos) << said;
    const std::string log = readWholeFile(dir.file("flipped.png.log"));
    EXPECT_NE(log.find("Subtitle@19:Det er Frida,\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Subtitle@21:og det er Ida, og det er Ane.\n"), std::string::npos) << log;
    expectTwoRows(dir.file("flipped.png"));
    // The same screen as the undamaged recording shows.
    play(samplePath("dk-teletext-395.ts"), "clean.png");
    RgbaImage flippedImage, cleanImage;
    ASSERT_TRUE(readPng(dir.file("flipped.png"), flippedImage, error)) << error;
    ASSERT_TRUE(readPng(dir.file("clean.png"), cleanImage, error)) << error;
    EXPECT_TRUE(flippedImage.pixels == cleanImage.pixels);
}

TEST(PlayDaemon, RecordingPlayedLongerThanItLastsLoops)
{
    if (!samplesPresent())
        GTEST_SKIP() << "no " << samplePath("dk-teletext-395.ts") << " (the shared samples folder is absent)";
    ScratchDir dir;
    dir.write("channels", "1 100 395 dan\n");
    dir.write("conf", "Language dan\n");
    // 4.36 s of stream: the subtitle shows from 2.18 s, and again from 6.54 s.
    ReceiverRun run({"play", samplePath("dk-teletext-395.ts"), "--root", dir.file("root"), "--channels",
                     dir.file("channels"), "--conf", dir.file("conf"), "--seconds", "8", "--shot",
                     "7.5=" + dir.file("again.png"), "--log", dir.file("daemon.log")});
    ASSERT_EQ(run.wait(), 0) << run.stderrText();
    EXPECT_NE(readWholeFile(dir.file("root/dev/dvb/card0/demux0")).find("loop=1\n"), std::string::npos);
    const std::string log = readWholeFile(dir.file("daemon.log"));
    std::size_t shown = 0;
    for (std::size_t at = log.find("Subtitle@19:Det er Frida,\n"); at != std::string::npos;
         at = log.find("Subtitle@19:Det er Frida,\n", at + 1))
        ++shown;
    EXPECT_EQ(shown, 2u) << log;
    expectTwoRows(dir.file("again.png"));
}

// One stream, a page per language, a cue in each language: the daemon,
// set to a language, shows that language's page with its letters.
struct LanguageCase {
    const char* language;
    const char* seconds;  // the run ends after the language's cue
    const char* shot;     // a time inside it
    // The daemon logs the rows as teletext codes: the national positions of
    // the page's subset stand for its letters.
    const char* row19;
    const char* row21;
};

void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.language;
}

class PlayLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(PlayLanguage, MadeStreamShowsTheLanguageWithItsCharacters)
{
    const LanguageCase& c = GetParam();
    ScratchDir dir;
    const std::string stream = madeStream(dir,
        "1\n00:00:01,000 --> 00:00:02,800\nGrüße aus München!\nDer Bär schläft.\n\n"
        "2\n00:00:03,200 --> 00:00:05,000\nSmörgåsbord på ön\nÄrligt talat\n\n"
        "3\n00:00:05,400 --> 00:00:07,000\nOù êtes-vous ?\nÀ côté du château\n",
        {"150:ger", "151:swe", "152:fre"});
    dir.write("conf", std::string("Language ") + c.language + "\n");
    // A lead of 5 s: the daemon has started its filter before the first cue
    // arrives, even on a machine busy with other tests.
    ReceiverRun run({"play", stream, "--lead", "5", "--seconds", c.seconds, "--conf", dir.file("conf"), "--shot",
                     std::string(c.shot) + "=" + dir.file("shot.png"), "--log", dir.file("daemon.log")});
    ASSERT_EQ(run.wait(), 0) << run.stderrText() << readWholeFile(dir.file("daemon.log"));
    const std::string log = readWholeFile(dir.file("daemon.log"));
    EXPECT_NE(log.find(std::string("Subtitle@19:") + c.row19 + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("Subtitle@21:") + c.row21 + "\n"), std::string::npos) << log;
    expectTwoRows(dir.file("shot.png"));
}

INSTANTIATE_TEST_SUITE_P(Languages, PlayLanguage,
    ::testing::Values(LanguageCase{"ger", "3", "2", "Gr}~e aus M}nchen!", "Der B{r schl{ft."},
                      LanguageCase{"swe", "5.2", "4.2", "Sm|rg}sbord p} |n", "[rligt talat"},
                      // No capital A-grave in French: it falls back to A.
                      LanguageCase{"fre", "7.2", "6.2", "O] \\tes-vous ?", "A c|t# du ch{teau"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.language); });

TEST(PlayDaemon, DvbSubtitlesOfAMadeStreamComeAndGo)
{
    ScratchDir dir;
    dir.write("cues.srt", "1\n00:00:01,000 --> 00:00:03,000\nGrüße aus München!\nZweite Zeile\n");
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--teletext", "150:ger",
                      "--dvb", "ger"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    dir.write("conf", "Language ger\nUseDVBFirst 1\n");
    ReceiverRun run({"play", dir.file("made.ts"), "--lead", "5", "--seconds", "4", "--conf", dir.file("conf"),
                     "--shot", "2=" + dir.file("on.png"), "--shot", "3.8=" + dir.file("off.png"), "--log",
                     dir.file("daemon.log")});
    ASSERT_EQ(run.wait(), 0) << run.stderrText();
    const std::string log = readWholeFile(dir.file("daemon.log"));
    EXPECT_NE(log.find("Vrixd: Let's start DVB Subtitles...\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Subtitle@"), std::string::npos) << log;  // no teletext row
    RgbaImage on, off;
    std::string error;
    ASSERT_TRUE(readPng(dir.file("on.png"), on, error)) << error;
    ASSERT_TRUE(readPng(dir.file("off.png"), off, error)) << error;
    // One region holds both lines: close together (the region's transparent
    // pixels between them show the picture), tall enough for two rows of text.
    const auto bands = drawnBands(on);
    ASSERT_FALSE(bands.empty());
    ASSERT_LE(bands.size(), 2u) << describe(bands);
    if (bands.size() == 2) {
        EXPECT_LE(bands[1].top - bands[0].bottom, 24) << describe(bands);
    }
    EXPECT_GE(bands.back().bottom - bands.front().top, 60) << describe(bands);
    EXPECT_GE(bands[0].colours, 2u) << describe(bands);
    EXPECT_TRUE(drawnBands(off).empty()) << describe(drawnBands(off));
}

TEST(PlayDaemon, DaemonThatEndsItselfEndsTheRun)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir, "", {"888:eng"});
    // While a recording runs, this setting has the daemon end at the service change.
    dir.write("conf", "SuspendWhileRecording 2\n");
    const auto started = std::chrono::steady_clock::now();
    ReceiverRun run({"play", stream, "--recording", "--conf", dir.file("conf"), "--seconds", "60", "--shot",
                     "30=" + dir.file("late.png"), "--log", dir.file("daemon.log")});
    const int status = run.wait(30s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // The daemon's own status was 0, but the shot asked for was not taken.
    EXPECT_EQ(status, 1) << run.stderrText();
    EXPECT_NE(readWholeFile(dir.file("daemon.log")).find("Vrixd: Suspend while recording by using KILL...\n"),
              std::string::npos) << readWholeFile(dir.file("daemon.log"));
    EXPECT_NE(run.stderrText().find("vrix-receiver: the daemon ended at stream time"), std::string::npos)
        << run.stderrText();
    EXPECT_NE(run.stderrText().find("vrix-receiver: screenshot at 30.00 s not taken"), std::string::npos)
        << run.stderrText();
    StartLine start;
    ASSERT_TRUE(parseStartLine(run.stderrText(), start));
    EXPECT_FALSE(fs::exists(start.root));
}

TEST(PlayDaemon, AudioOverrideReachesTheWebInterface)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir, "", {"888:eng"});
    dir.write("audio", "1 1ff 1 eng\n");
    ReceiverRun run({"play", stream, "--audio", dir.file("audio"), "--seconds", "3", "--log", dir.file("daemon.log")});
    // The stream carries no subtitle: the run says it showed none.
    ASSERT_EQ(run.wait(), kNothingShownStatus) << run.stderrText();
    EXPECT_NE(run.stderrText().find("vrix-receiver: web request /cgi-bin/setAudio?language=0x01ff&channel=1\n"),
              std::string::npos) << run.stderrText() << readWholeFile(dir.file("daemon.log"));
}
