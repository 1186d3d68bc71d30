// The real daemon under vrix-receiver on made teletext streams as
// broadcasts carry them: transport packets with adaptation fields of every
// length (stuffing, a PCR on the teletext PID), so that the PES payloads and
// the daemon's reads end anywhere; and a recording played back with the
// longest recording delay, whose time stamps the daemon cannot believe.

#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kTeletextPid = 0x100;
constexpr std::size_t kTsPacket = 188;

// The speed of the runs: the times checked are those of the stream, so a
// speed only shortens the wall time; a sanitized daemon or one under an
// emulator is given more of it.
#if defined(__powerpc__)
const std::vector<std::string> kSpeed = {};
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const std::vector<std::string> kSpeed = {"--speed", "2", "--lead", "6"};
#else
const std::vector<std::string> kSpeed = {"--speed", "4"};
#endif

// Cues of two rows, one a second from 1 s on, each shown for 0.8 s.
std::string cuesEverySecond(int count)
{
    std::string srt;
    for (int i = 1; i <= count; ++i) {
        char entry[160];
        std::snprintf(entry, sizeof entry, "%d\n00:00:%02d,000 --> 00:00:%02d,800\nCue number %d\nits second row\n\n", i,
                      i, i, i);
        srt += entry;
    }
    return srt;
}

struct Shown {
    double time = 0;
    std::string what;
};

// The receiver's account: each subtitle shown, with its stream time.
std::vector<Shown> shownLines(const std::string& out)
{
    std::vector<Shown> shown;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("  shown    ");
        if (at != std::string::npos)
            shown.push_back({std::stod(line.substr(0, at)), line.substr(at + 11)});
    }
    return shown;
}

std::string texts(const std::vector<Shown>& shown)
{
    std::string out;
    for (const Shown& s : shown)
        out += s.what + "\n";
    return out;
}

// The adaptation_field_length of every teletext packet that has one.
std::set<int> adaptationLengths(const std::string& ts)
{
    std::set<int> lengths;
    for (std::size_t at = 0; at + kTsPacket <= ts.size(); at += kTsPacket) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(ts.data() + at);
        if (((p[1] & 0x1F) << 8 | p[2]) == kTeletextPid && (p[3] & 0x20) != 0)
            lengths.insert(p[4]);
    }
    return lengths;
}

TEST(TeletextTransportPlay, AdaptationFieldsOfEveryLengthLoseNothing)
{
    constexpr int kCues = 40;  // enough transport packets for every length
    ScratchDir dir;
    dir.write("cues.srt", cuesEverySecond(kCues));
    const std::vector<std::string> variants = {"none", "0", "1", "6", "7", "100", "181", "182", "cycle"};
    for (const std::string& v : variants) {
        std::vector<std::string> args = {"make-stream", dir.file(v + ".ts"), "--srt", dir.file("cues.srt")};
        if (v != "none")
            args.insert(args.end(), {"--adaptation", v});
        ReceiverRun make(args);
        ASSERT_EQ(make.wait(), 0) << make.stderrText();
    }
    // The cycling stream has a field of each length from 0 to 182; in the
    // others each packet has one of at least the length asked for (the last
    // of a PES a longer one).
    EXPECT_EQ(adaptationLengths(readWholeFile(dir.file("cycle.ts"))).size(), 183u);
    for (const std::string& v : variants)
        if (v != "none" && v != "cycle") {
            EXPECT_EQ(*adaptationLengths(readWholeFile(dir.file(v + ".ts"))).begin(), std::stoi(v)) << v;
        }

    std::vector<std::unique_ptr<ReceiverRun>> plays;
    for (const std::string& v : variants) {
        std::vector<std::string> args = {"play", dir.file(v + ".ts"), "--log", dir.file(v + ".log")};
        args.insert(args.end(), kSpeed.begin(), kSpeed.end());
        plays.push_back(std::make_unique<ReceiverRun>(args));
    }
    std::string reference;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(variants[i]);
        ASSERT_EQ(plays[i]->wait(std::chrono::seconds(120)), 0) << plays[i]->stderrText();
        const std::vector<Shown> shown = shownLines(plays[i]->stdoutText());
        if (i == 0) {
            ASSERT_EQ(shown.size(), std::size_t(kCues)) << plays[i]->stdoutText();
            for (int cue = 1; cue <= kCues; ++cue)
                EXPECT_NE(shown[static_cast<std::size_t>(cue - 1)].what.find("\"Cue number " + std::to_string(cue) +
                                                                             "\" \"its second row\""),
                          std::string::npos)
                    << shown[static_cast<std::size_t>(cue - 1)].what;
            reference = texts(shown);
        }
        EXPECT_EQ(texts(shown), reference) << plays[i]->stdoutText() << readWholeFile(dir.file(variants[i] + ".log"));
    }
}

// Moves the PTS of every teletext PES header by shift ticks, as a recording
// played back from a disc has time stamps unrelated to the clock.
void shiftTeletextPts(std::string& ts, std::int64_t shift)
{
    for (std::size_t at = 0; at + kTsPacket <= ts.size(); at += kTsPacket) {
        auto* p = reinterpret_cast<std::uint8_t*>(&ts[at]);
        if (((p[1] & 0x1F) << 8 | p[2]) != kTeletextPid || (p[1] & 0x40) == 0)
            continue;
        std::uint8_t* h = p + 4 + ((p[3] & 0x20) != 0 ? 1 + p[4] : 0);
        ASSERT_EQ(h[7] & 0x80, 0x80);
        const std::int64_t pts = (static_cast<std::int64_t>((h[9] >> 1) & 7) << 30) | (h[10] << 22) |
                                 ((h[11] >> 1) << 15) | (h[12] << 7) | (h[13] >> 1);
        const std::int64_t moved = (pts + shift) & ((std::int64_t(1) << 33) - 1);
        h[9] = static_cast<std::uint8_t>(0x21 | ((moved >> 29) & 0x0E));
        h[10] = static_cast<std::uint8_t>(moved >> 22);
        h[11] = static_cast<std::uint8_t>(0x01 | ((moved >> 14) & 0xFE));
        h[12] = static_cast<std::uint8_t>(moved >> 7);
        h[13] = static_cast<std::uint8_t>(0x01 | ((moved << 1) & 0xFE));
    }
}

// With RecDelay 10, the longest the configurator offers, every page version
// of the recording waits 10 s in the page ring: ten cues and their clears
// at once, each shown at its time plus the delay.
TEST(TeletextTransportPlay, RecordingPlayedBackWithTheLongestDelayShowsEveryCueDelayed)
{
    constexpr int kCues = 30;
    constexpr double kDelay = 10;
    ScratchDir dir;
    dir.write("cues.srt", cuesEverySecond(kCues));
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--teletext", "150:eng"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    std::string ts = readWholeFile(dir.file("made.ts"));
    shiftTeletextPts(ts, 3600 * 90000);  // an hour away
    dir.write("recording.ts", ts);
    dir.write("conf", "Font /share/fonts/DejaVuSans.ttf\nLanguage eng\nRecDelay 10\n");

    std::vector<std::string> args = {"play", dir.file("recording.ts"), "--playback", "--conf", dir.file("conf"),
                                     "--seconds", "42", "--log", dir.file("daemon.log")};
    args.insert(args.end(), kSpeed.begin(), kSpeed.end());
    ReceiverRun play(args);
    ASSERT_EQ(play.wait(std::chrono::seconds(180)), 0) << play.stderrText();
    const std::string log = readWholeFile(dir.file("daemon.log"));
    EXPECT_NE(log.find("Vrixd: RecDelay used!\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("page ring full"), std::string::npos) << log;
    const std::vector<Shown> shown = shownLines(play.stdoutText());
    ASSERT_EQ(shown.size(), std::size_t(kCues)) << play.stdoutText();
    for (int cue = 1; cue <= kCues; ++cue) {
        const Shown& s = shown[static_cast<std::size_t>(cue - 1)];
        EXPECT_NE(s.what.find("\"Cue number " + std::to_string(cue) + "\""), std::string::npos) << s.what;
        // A page version is stamped when it arrives, 0.1 to 0.3 s before
        // its cue, with the clock plus the delay.
        EXPECT_NEAR(s.time, cue + kDelay - 0.2, 0.25) << "cue " << cue << "\n" << play.stdoutText();
    }
}

}  // namespace
