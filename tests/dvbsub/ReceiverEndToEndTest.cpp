// The real daemon under vrix-receiver: a stream from "make-stream --dvb eng"
// played with Language eng. The screenshots taken during a cue must show, at
// the rectangle libavcodec's decoder gives for the same packets, the colours
// of its palette at its indices; after the cue the region must be gone. And
// UseDVBFirst chooses between the two kinds of one service. A live
// broadcast's capture, its subtitles built word by word, shows on the screen
// what libavcodec shows all through it.

#include "dvbsub/FfmpegDvb.h"
#include "host/receiver/ProbeCommand.h"
#include "host/receiver/ProgramTables.h"
#include "host/screenshot/PngFile.h"
#include "host/screenshot/RgbaImage.h"
#include "host/screenshot/Screenshot.h"
#include "platform/TransportStreamFile.h"
#include "receiver/ReceiverRun.h"
#include "support/TempRoot.h"
#include "support/TsWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

constexpr int kDvbPid = 0x101;
constexpr double kFirstClock = 900000;  // the first PCR of make-stream

// Runs a program of the build; its exit status.
int runTool(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The PES packets of one PID of a transport stream (ISO/IEC 13818-1 2.4.3).
std::vector<std::vector<std::uint8_t>> pesOfPid(const std::string& ts, int pid)
{
    std::vector<std::vector<std::uint8_t>> out;
    std::vector<std::uint8_t> current;
    bool open = false;
    TsPacket packet;
    for (std::size_t at = 0; at + kTsPacketSize <= ts.size(); at += kTsPacketSize) {
        std::memcpy(packet.bytes.data(), ts.data() + at, kTsPacketSize);
        if (!parseTsPacket(packet) || packet.PID != pid || packet.payloadSize == 0)
            continue;
        if (packet.payload_unit_start_indicator) {
            if (open)
                out.push_back(current);
            current.clear();
            open = true;
        }
        if (open)
            current.insert(current.end(), packet.payload(), packet.payload() + packet.payloadSize);
    }
    if (open)
        out.push_back(current);
    for (auto& pes : out)
        if (pes.size() >= 6)
            pes.resize(std::min<std::size_t>(pes.size(), ((std::size_t(pes[4]) << 8) | pes[5]) + 6));
    return out;
}

// The stream time of a packet's PTS; clockAtZero: the clock at stream time 0.
double ptsSeconds(const std::vector<std::uint8_t>& p, double clockAtZero = kFirstClock)
{
    const std::uint64_t pts = (std::uint64_t((p[9] >> 1) & 7) << 30) | (std::uint64_t(p[10]) << 22) |
                              (std::uint64_t(p[11] >> 1) << 15) | (std::uint64_t(p[12]) << 7) | (p[13] >> 1);
    return (static_cast<double>(pts) - clockAtZero) / 90000.0;
}

// What libavcodec's decoder shows after each display set that gives a
// display: its time, its rectangles, and until when it stays if no other
// display follows (its page time-out).
struct Display {
    double time = 0;
    std::vector<dvbfix::FfmpegRect> rects;
    double until = 0;
};

std::vector<Display> decodeWithFfmpeg(const std::vector<std::vector<std::uint8_t>>& packets, int compositionPageId = -1,
                                      int ancillaryPageId = -1, double clockAtZero = kFirstClock)
{
    std::vector<Display> out;
    dvbfix::FfmpegDecoder ffmpeg(compositionPageId, ancillaryPageId);
    for (const auto& pes : packets) {
        std::vector<dvbfix::FfmpegRect> rects;
        if (ffmpeg.decode(pes, rects)) {
            const double time = ptsSeconds(pes, clockAtZero);
            out.push_back({time, std::move(rects), time + ffmpeg.endDisplayMs() / 1000.0});
        }
    }
    return out;
}

// The display FFmpeg shows at stream time t.
const Display* displayAt(const std::vector<Display>& displays, double t)
{
    const Display* now = nullptr;
    for (const Display& d : displays)
        if (d.time <= t)
            now = &d;
    return now;
}

// Pixels of the screenshot that differ from what FFmpeg shows then, inside
// its rectangles by the comparison of the agreement tests, outside them
// from the empty screen (its corner).
int differences(const RgbaImage& image, const Display& now, std::string& what)
{
    const auto screen = [&image](int x, int y) {
        const std::uint8_t* p = image.at(x, y);
        return dvbfix::Rgba{p[0], p[1], p[2], p[3]};
    };
    int wrong = dvbfix::compareRects(now.rects, screen, what);
    const std::uint8_t* background = image.at(0, 0);
    int outside = 0;
    std::vector<std::uint8_t> emptyRow;
    for (int x = 0; x < image.width; ++x)
        emptyRow.insert(emptyRow.end(), background, background + 4);
    for (int y = 0; y < image.height; ++y) {
        // Rows that no rectangle crosses at once (a screen's worth is looked
        // at many times a second while the live capture plays).
        const bool crossed = std::any_of(now.rects.begin(), now.rects.end(),
                                         [y](const dvbfix::FfmpegRect& r) { return y >= r.y && y < r.y + r.h; });
        if (!crossed && std::memcmp(image.at(0, y), emptyRow.data(), emptyRow.size()) == 0)
            continue;
        for (int x = 0; x < image.width; ++x) {
            bool inside = false;
            for (const auto& r : now.rects)
                inside = inside || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
            if (!inside && std::memcmp(image.at(x, y), background, 4) != 0)
                ++outside;
        }
    }
    if (outside != 0)
        what += std::to_string(outside) + " pixels drawn outside FFmpeg's rectangles\n";
    return wrong + outside;
}

// A stream of one service: its DVB subtitle PID with the subtitling
// descriptor's entries, PAT and PMT every 500 ms, a PCR every 100 ms from
// kFirstClock on (stream time 0), each display set 300 ms before its PTS.
std::string dvbStream(const std::vector<SubtitlingDescriptorEntry>& languages,
                      const std::vector<std::vector<std::uint8_t>>& displaySets, double seconds)
{
    constexpr int kPmtPid = 0x30;
    constexpr int kPcrPid = 0x21;
    ts::Bytes pat = {0x00, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE0, kPmtPid};
    finishSection(pat);
    ElementaryStream dvb;
    dvb.elementary_PID = kDvbPid;
    dvb.descriptors = subtitlingDescriptor(languages);
    const ts::Bytes pmt = makePmt(1, kPcrPid, {dvb});
    ts::Writer out;
    std::size_t next = 0;
    for (int slot = 0; slot * 0.1 <= seconds; ++slot) {
        out.putPcr(kPcrPid, static_cast<std::uint64_t>(kFirstClock) + static_cast<std::uint64_t>(slot) * 9000);
        if (slot % 5 == 0) {
            out.putSection(0x0000, pat);
            out.putSection(kPmtPid, pmt);
        }
        for (; next < displaySets.size() && ptsSeconds(displaySets[next]) - 0.3 < (slot + 1) * 0.1; ++next)
            out.putPes(kDvbPid, displaySets[next]);
    }
    return out.data();
}

TimeStamp at(double seconds)
{
    return static_cast<TimeStamp>(kFirstClock + seconds * 90000);
}

class ReceiverDvb : public ::testing::Test {
protected:
    std::string bin(const std::string& name) const { return std::string(VRIX_BIN_DIR) + "/" + name; }
    std::string file(const std::string& name) const { return dir.path() + "/" + name; }

    // Plays the stream with the settings; the daemon's log. With a lead of
    // 5 s, as the screen timing tests have: the daemon boots, shows its
    // banner for 2 s and handles the service and the change flag in its
    // first polls before stream time 0 also on a slow machine or under an
    // emulator.
    // status: what the receiver is to end with (a run too short for the
    // first subtitle says it showed none).
    std::string play(const std::string& stream, const std::string& conf, const std::string& extra, int status = 0)
    {
        dir.write("/vrix.conf", conf);
        const std::string command = bin("vrix-receiver") + " play " + stream + " --conf " + file("vrix.conf") +
                                    " --log " + file("daemon.log") + " --lead 5 " + extra + " 2>" + file("receiver.err");
        EXPECT_EQ(runTool(command), status) << readFile(file("receiver.err"));
        return readFile(file("daemon.log"));
    }

    // Every screenshot equals what FFmpeg shows at its time.
    void checkShots(const std::map<double, std::string>& shots, const std::vector<Display>& shown)
    {
        for (const auto& s : shots) {
            SCOPED_TRACE(s.second);
            RgbaImage image;
            std::string error;
            ASSERT_TRUE(readPng(file(s.second), image, error)) << error;
            ASSERT_EQ(image.width, 720);
            const Display* now = displayAt(shown, s.first);
            ASSERT_NE(now, nullptr);
            std::string what;
            EXPECT_EQ(differences(image, *now, what), 0) << what;
        }
    }

    TempRoot dir;  // a scratch folder
};

const char kConf[] = "Font /share/fonts/DejaVuSans.ttf\nLanguage eng\n";

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST_F(ReceiverDvb, ScreenshotsShowWhatLibavcodecDecodes)
{
    // Cues after the daemon's first polls (the first handles the service,
    // the second the change flag that the companion left).
    dir.write("/cues.srt",
              "1\n00:00:02,500 --> 00:00:04,500\nHello, world!\nA second line\n\n"
              "2\n00:00:05,000 --> 00:00:06,000\nBye\n");
    ASSERT_EQ(runTool(bin("vrix-receiver") + " make-stream " + file("dvb.ts") + " --srt " + file("cues.srt") +
                      " --dvb eng 2>" + file("make.err")),
              0)
        << readFile(file("make.err"));

    const std::map<double, std::string> shots = {{3.5, "during1.png"}, {5.5, "during2.png"}, {6.6, "after.png"}};
    std::string extra = "--seconds 7";
    for (const auto& s : shots)
        extra += " --shot " + std::to_string(s.first) + "=" + file(s.second);
    const std::string log = play(file("dvb.ts"), std::string(kConf) + "UseDVBFirst 1\n", extra);
    EXPECT_NE(log.find("Vrixd: Let's start DVB Subtitles...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Vrixd: Restart DVB filters...\n"), std::string::npos);
    EXPECT_GE(count(log, "2FB: BlitBitmap: "), 2);

    const auto packets = pesOfPid(readFile(file("dvb.ts")), kDvbPid);
    ASSERT_EQ(packets.size(), 4u);
    const std::vector<Display> shown = decodeWithFfmpeg(packets);
    ASSERT_EQ(shown.size(), 4u);
    checkShots(shots, shown);
}

TEST_F(ReceiverDvb, UseDvbFirstChoosesBetweenTheKinds)
{
    // The cue comes well after the 0.6 s played, so that no daemon, however
    // slowly it ends, shows it before it has stopped.
    dir.write("/cues.srt", "1\n00:00:05,000 --> 00:00:06,000\nBoth kinds\n");
    ASSERT_EQ(runTool(bin("vrix-receiver") + " make-stream " + file("both.ts") + " --srt " + file("cues.srt") +
                      " --teletext 888:eng --dvb eng 2>" + file("make.err")),
              0)
        << readFile(file("make.err"));

    const std::string dvb =
        play(file("both.ts"), std::string(kConf) + "UseDVBFirst 1\n", "--seconds 0.6", kNothingShownStatus);
    EXPECT_EQ(count(dvb, "Vrixd: Let's start DVB Subtitles...\n"), count(dvb, "Vrixd: New service with"));
    EXPECT_GE(count(dvb, "Vrixd: Start DVB filters (PID:101)\n"), 1);
    EXPECT_EQ(count(dvb, "Vrixd: Restart TXT filters...\n"), 0);

    const std::string txt =
        play(file("both.ts"), std::string(kConf) + "UseDVBFirst 0\n", "--seconds 0.6", kNothingShownStatus);
    EXPECT_GE(count(txt, "Vrixd: Let's start TXT Subtitles...\n"), 1);
    EXPECT_EQ(count(txt, "Vrixd: Restart DVB filters...\n"), 0);
    EXPECT_EQ(count(txt, "Vrixd: Start DVB filters"), 0);
}

TEST_F(ReceiverDvb, FourBitCuesInTwoRegionsShowInTheirOwnColours)
{
    // libavcodec's encoder: 4-bit regions of 8-colour ramps, two a cue (so
    // that each cue's colours fit the 16 DVB slots); the second cue in other
    // colours at other places; each cleared at its end.
    dvbfix::FfmpegEncoder encoder;
    ASSERT_TRUE(encoder.ok());
    using dvbfix::rampColours;
    using dvbfix::rampPicture;
    const std::vector<std::vector<std::uint8_t>> sets = {
        encoder.encode({rampPicture(60, 440, 600, 36, rampColours(8, 0xFF2020u, 0x20FF20u)),
                        rampPicture(60, 490, 600, 36, rampColours(8, 0x2020FFu, 0xFFFF40u))},
                       at(2.5)),
        encoder.encode({}, at(3.6)),
        encoder.encode({rampPicture(100, 60, 300, 30, rampColours(8, 0xFF00FFu, 0x00FFFFu)),
                        rampPicture(420, 120, 200, 40, rampColours(8, 0xFFFFFFu, 0xFF8000u))},
                       at(4.2)),
        encoder.encode({}, at(5.4)),
    };
    dir.write("/two.ts", dvbStream({{"eng", 0x10, 1, 1}}, sets, 6.5));
    const std::map<double, std::string> shots = {
        {3.0, "first.png"}, {3.9, "between.png"}, {4.8, "second.png"}, {6.0, "after.png"}};
    std::string extra = "--seconds 6.3";
    for (const auto& s : shots)
        extra += " --shot " + std::to_string(s.first) + "=" + file(s.second);
    const std::string log = play(file("two.ts"), kConf, extra);
    EXPECT_NE(log.find("Vrixd: Let's start DVB Subtitles...\n"), std::string::npos) << log;

    const std::vector<Display> shown = decodeWithFfmpeg(sets);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].rects.size(), 2u);
    EXPECT_TRUE(shown[1].rects.empty());
    checkShots(shots, shown);
}

TEST_F(ReceiverDvb, OnlyThePagesOfTheChosenLanguageAreDrawn)
{
    // One PID, two languages on pages 1 and 2, shown at the same time.
    const auto page = [](int page_id, int y, int colour) {
        using namespace dvbfix;
        Bytes line{0x11};
        append(line, bits("0000 1111 1111 1111"));  // 25 + 255 pixels ...
        line.push_back(static_cast<std::uint8_t>(colour << 4));  // ... of the colour
        line.insert(line.end(), {0x00, 0xF0});
        Bytes field;
        for (int i = 0; i < 10; ++i)
            append(field, line);
        return concat({pageComposition(page_id, 20, 0, 2, {{0, 100, y}}),
                       regionComposition(page_id, 0, 0, 300, 20, 2, 0, {{1, 0, 0}}),
                       clutDefinition(page_id, 0, 0, {{colour, 0x40, 81 + 40 * page_id, 240, 90 - 20 * page_id, 0}}),
                       objectData(page_id, 1, 0, field, field), endOfDisplaySet(page_id)});
    };
    const std::vector<std::vector<std::uint8_t>> sets = {
        dvbfix::pes(dvbfix::concat({page(1, 400, 3), page(2, 440, 5)}), at(2.5)),
        dvbfix::pes(dvbfix::concat({dvbfix::pageComposition(1, 20, 1, 2, {}), dvbfix::endOfDisplaySet(1),
                                    dvbfix::pageComposition(2, 20, 1, 2, {}), dvbfix::endOfDisplaySet(2)}),
                    at(3.5))};
    dir.write("/two-languages.ts", dvbStream({{"eng", 0x10, 1, 1}, {"ger", 0x10, 2, 2}}, sets, 4.5));
    const std::map<double, std::string> shots = {{3.0, "ger.png"}, {4.0, "gone.png"}};
    std::string extra = "--seconds 4.3";
    for (const auto& s : shots)
        extra += " --shot " + std::to_string(s.first) + "=" + file(s.second);
    const std::string log = play(file("two-languages.ts"), "Font /share/fonts/DejaVuSans.ttf\nLanguage ger\n", extra);
    EXPECT_NE(log.find("Vrixd: Let's start DVB Subtitles...\n"), std::string::npos) << log;
    const std::vector<Display> shown = decodeWithFfmpeg(sets, 2, 2);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(shown[0].rects.size(), 1u);
    EXPECT_EQ(shown[0].rects[0].y, 440);
    checkShots(shots, shown);
}

// ---- a live broadcast

namespace {

// The capture in the samples folder: the subtitles of a live multiplex's
// service (PID 205, page 1), built word by word (see its README).
constexpr int kLivePid = 205;
constexpr int kLivePcrPid = 257;

// The first PCR of pid: the clock at stream time 0 of its service.
double firstPcr(const std::string& ts, int pid)
{
    TsPacket packet;
    for (std::size_t at = 0; at + kTsPacketSize <= ts.size(); at += kTsPacketSize) {
        std::memcpy(packet.bytes.data(), ts.data() + at, kTsPacketSize);
        if (parseTsPacket(packet) && packet.PID == pid && packet.hasPcr)
            return static_cast<double>(packet.program_clock_reference_base);
    }
    return 0;
}

}  // namespace

TEST_F(ReceiverDvb, LiveSubtitlesBuiltWordByWordShowAsLibavcodecDecodesThem)
{
    namespace fs = std::filesystem;
    const std::string capture = samplePath("dvb-live-205.ts");
    if (!fs::exists(capture))
        GTEST_SKIP() << "no " << capture << " (the shared samples folder is absent)";
    const std::string ts = readFile(capture);
    const double clockAtZero = firstPcr(ts, kLivePcrPid);
    const std::vector<Display> shown = decodeWithFfmpeg(pesOfPid(ts, kLivePid), 1, 1, clockAtZero);
    // FFmpeg shows a display at the end of every display set.
    ASSERT_EQ(shown.size(), 106u);
    const Display& last = shown.back();
    ASSERT_GT(last.until, last.time + 1);  // its page time-out
    const Display nothing;

    // Each display 45 ms after its PTS, mid-way through it and 40 ms before
    // the next one (one that lasts less than 85 ms mid-way only); the last
    // until its page time-out; then the empty screen.
    struct Sample {
        double at;
        const Display* expected;
        double until;
        std::size_t display;
    };
    std::vector<Sample> samples;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const double from = shown[i].time;
        const double to = i + 1 < shown.size() ? shown[i + 1].time : shown[i].until;
        if (to - from >= 0.085) {
            samples.push_back({from + 0.045, &shown[i], to, i});
            samples.push_back({(from + to) / 2, &shown[i], to, i});
            samples.push_back({to - 0.040, &shown[i], to, i});
        } else {
            samples.push_back({(from + to) / 2, &shown[i], to, i});
        }
    }
    samples.push_back({last.until + 0.045, &nothing, last.until + 1e6, shown.size()});

    // Played once in virtual time (the receiver's default without a
    // terminal), a screenshot at every sample's stream time, and one a
    // while after the time-out, so that the daemon runs on past the
    // capture's end. Virtual time makes each one exact: the screen of a box
    // whose CPU keeps up, at that instant.
    const double end = last.until + 0.6;
    dir.write("/live.conf", kConf);
    std::vector<std::string> args = {"play", capture, "--root", file("root"), "--conf", file("live.conf"),
                                     "--log", file("daemon.log"), "--lead", "5", "--until", std::to_string(end),
                                     "--shot", std::to_string(end) + "=" + file("end.png")};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        args.push_back("--shot");
        args.push_back(std::to_string(samples[i].at) + "=" + file("sample-" + std::to_string(i) + ".png"));
    }
    ReceiverRun receiver(args);
    ASSERT_EQ(receiver.wait(std::chrono::seconds(120)), 0) << receiver.stderrText();
    EXPECT_NE(receiver.stderrText().find("speed max"), std::string::npos) << receiver.stderrText();
    const std::string log = readFile(file("daemon.log"));
    EXPECT_NE(log.find("Vrixd: Let's start DVB Subtitles...\n"), std::string::npos) << log;
    int wrong = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        RgbaImage image;
        std::string error;
        ASSERT_TRUE(readPng(file("sample-" + std::to_string(i) + ".png"), image, error)) << error;
        std::string what;
        if (differences(image, *samples[i].expected, what) != 0 && ++wrong <= 8)
            ADD_FAILURE() << "stream time " << samples[i].at << " s: display set " << samples[i].display
                          << (samples[i].display < shown.size() ? "" : " (after the page time-out)") << "\n"
                          << what;
    }
    EXPECT_EQ(wrong, 0);
    RgbaImage image;
    std::string error;
    ASSERT_TRUE(readPng(file("end.png"), image, error)) << error;
    std::string what;
    EXPECT_EQ(differences(image, nothing, what), 0) << what;
}
