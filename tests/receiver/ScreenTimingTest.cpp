// When subtitles reach the screen through "vrix-receiver play": streams made
// here with the test's transport stream writer, the framebuffer stand-in read
// from the test while the daemon draws into it. Teletext times come from the
// PES headers only, times hold across the wrap of the 33-bit clock, and a
// clear held back while the host GUI covers the screen is done once it has
// gone.

#include "host/receiver/DvbSubtitleEncoder.h"
#include "host/receiver/NationalCharset.h"
#include "host/receiver/ProgramTables.h"
#include "host/receiver/TeletextCoding.h"
#include "host/receiver/TeletextSubtitlePage.h"
#include "receiver/ReceiverRun.h"
#include "support/TsWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr TimeStamp kWrap = TimeStamp(1) << 33;
constexpr TimeStamp kMidClock = 10 * 90000;  // a clock far from the wrap

constexpr int kPcrPid = 0x21;
constexpr int kTeletextPid = 0x100;
constexpr int kDvbPid = 0x101;
constexpr int kDvbService = 1;       // PMT on 0x30
constexpr int kTeletextService = 2;  // PMT on 0x31
constexpr TeletextPageAddress kPage{1, 0x50};

constexpr int kWidth = 720;
constexpr int kLines = 576;
constexpr int kWatchTop = 300;  // subtitles are drawn below this line

// Every stream made here has its first subtitle at 1.0 s; its packet
// arrives 300 ms before.
constexpr double kFirstArrival = 0.7;

TimeStamp ticks(double seconds)
{
    return static_cast<TimeStamp>(std::llround(seconds * 90000));
}

// ---- streams

// One PES packet of the stream and the stream time its PTS stands for.
struct StreamPes {
    double at = 0;
    int pid = 0;
    ts::Bytes bytes;
};

// The two services of every stream: DVB subtitles (service 1) and teletext
// subtitles on page 150 (service 2), both English; PAT and PMTs every 500
// ms, a PCR every 100 ms from clockAtZero on (stream time 0, wrapping at
// 2^33), each PES packet 300 ms before its time; `seconds` long.
std::string buildStream(TimeStamp clockAtZero, std::vector<StreamPes> packets, double seconds)
{
    ts::Bytes pat = {0x00, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, kDvbService, 0xE0, 0x30,
                     0x00, kTeletextService, 0xE0, 0x31};
    finishSection(pat);
    ElementaryStream dvb;
    dvb.elementary_PID = kDvbPid;
    dvb.descriptors = subtitlingDescriptor({{"eng", 0x10, 1, 1}});
    ElementaryStream teletext;
    teletext.elementary_PID = kTeletextPid;
    teletext.descriptors = teletextDescriptor({{"eng", 2, kPage.magazine, kPage.pageNumber}});
    const ts::Bytes dvbPmt = makePmt(kDvbService, kPcrPid, {dvb});
    const ts::Bytes teletextPmt = makePmt(kTeletextService, kPcrPid, {teletext});

    std::stable_sort(packets.begin(), packets.end(), [](const StreamPes& a, const StreamPes& b) { return a.at < b.at; });
    ts::Writer out;
    std::size_t next = 0;
    for (int slot = 0; slot * 0.1 <= seconds; ++slot) {
        out.putPcr(kPcrPid, (clockAtZero + ticks(slot * 0.1)) & kTimeStampMask);
        if (slot % 5 == 0) {
            out.putSection(0x0000, pat);
            out.putSection(0x30, dvbPmt);
            out.putSection(0x31, teletextPmt);
        }
        for (; next < packets.size() && packets[next].at - 0.3 < (slot + 1) * 0.1; ++next)
            out.putPes(packets[next].pid, packets[next].bytes);
    }
    return out.data();
}

// EN 300 472: the PES header with its PTS and the data_identifier fill the
// first 46 bytes, the data units follow, stuffed to whole 184-byte chunks.
ts::Bytes teletextPes(TimeStamp pts, std::vector<DataUnit> units)
{
    while ((units.size() + 1) % 4 != 0)
        units.push_back(stuffingDataUnit());
    ts::Bytes pes = ts::pes(pts & kTimeStampMask, 46 * (units.size() + 1));
    for (std::size_t k = 0; k < units.size(); ++k)
        std::copy(units[k].begin(), units[k].end(), pes.begin() + static_cast<long>(46 * (k + 1)));
    return pes;
}

std::vector<DataUnit> subtitleUnits(const std::string& line)
{
    const NationalSubset& subset = nationalSubsetFor("eng");
    return subtitlePageUnits(kPage, subset, line.empty() ? std::vector<CodedText>{}
                                                          : codeSubtitleLines({line}, subset));
}

struct Cue {
    double from, to;
    std::string text;
};

// Teletext pages of the cues: each shown at its start, a blank page at its end.
std::vector<StreamPes> teletextCues(TimeStamp clockAtZero, const std::vector<Cue>& cues)
{
    std::vector<StreamPes> out;
    for (const Cue& c : cues) {
        out.push_back({c.from, kTeletextPid, teletextPes(clockAtZero + ticks(c.from), subtitleUnits(c.text))});
        out.push_back({c.to, kTeletextPid, teletextPes(clockAtZero + ticks(c.to), subtitleUnits(""))});
    }
    return out;
}

// DVB display sets of the cues, from the receiver's encoder: each cue shown
// at its start and cleared by a display set at its end. A cue with
// `timeOut` seconds has no clearing display set: its page's page_time_out
// says how long it stays.
struct DvbCue {
    double from, to;
    std::string text;
    int timeOut = 0;
};

std::vector<StreamPes> dvbCues(TimeStamp clockAtZero, const std::vector<DvbCue>& cues)
{
    // One run of the encoder for all cues, so that every display set has a
    // page version of its own: a show and a clear per cue, in order.
    std::vector<SubtitleCue> coded;
    for (const DvbCue& c : cues) {
        SubtitleCue cue;
        cue.startMs = std::llround(c.from * 1000);
        cue.endMs = c.timeOut != 0 ? cue.startMs + 1000 * c.timeOut : std::llround(c.to * 1000);
        cue.lines = {c.text};
        coded.push_back(cue);
    }
    DvbSubtitleTrack track;
    track.language = "eng";
    track.pid = kDvbPid;
    track.fontPath = VRIX_TEST_FONT;
    std::vector<TimedPes> packets;
    std::string error;
    EXPECT_TRUE(encodeDvbSubtitles(coded, track, clockAtZero,
                                   [&packets](TimedPes p) { packets.push_back(std::move(p)); }, error))
        << error;
    std::vector<StreamPes> out;
    if (packets.size() != 2 * cues.size()) {
        ADD_FAILURE() << packets.size() << " display sets for " << cues.size() << " cues";
        return out;
    }
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const DvbCue& c = cues[i];
        ts::Bytes show = packets[2 * i].bytes;
        ts::putPts(show, 9, (clockAtZero + ticks(c.from)) & kTimeStampMask);  // to the tick
        if (c.timeOut != 0) {
            // The page composition segment (EN 300 743 7.2.2): page_time_out
            // is the first byte after its header.
            for (std::size_t at = 9 + show[8] + 2; at + 6 < show.size() && show[at] == 0x0F;
                 at += 6 + (std::size_t(show[at + 4]) << 8 | show[at + 5]))
                if (show[at + 1] == 0x10)
                    show[at + 6] = static_cast<std::uint8_t>(c.timeOut);
        } else {
            out.push_back({c.to, kDvbPid, packets[2 * i + 1].bytes});
        }
        out.push_back({c.from, kDvbPid, std::move(show)});
    }
    return out;
}

// ---- the screen

std::int64_t wallMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A change of the subtitle lines between two reads of the framebuffer: it
// happened after stream time `after` (the start of the last read that did
// not see it) and before `before` (the end of the first read that did).
struct Change {
    double after = 0, before = 0;
    bool lit = false;
};

// Plays a stream with the receiver into a root of the test's and tells
// every change between "the screen holds no subtitle" and "it holds one".
//
// Without `during` the run is in virtual time (the receiver's default
// without a terminal), exact: the changes are those of the receiver's
// account, which reads the screen at every instant at which the daemon
// waits (a subtitle replaced by the next is no change).
//
// With `during` the test draws on the screen itself while the daemon runs
// (the host GUI): that needs real time (--speed 1). The test then reads the
// framebuffer stand-in itself, about every millisecond, until the receiver
// ends: every change between "the lines below kWatchTop hold no pixel" and
// "they hold some". `during` is called with the stream time after each read.
//
// Two things a slow or busy machine does are measured rather than guessed:
// - the daemon boots, shows its banner for 2 s and then sets its filter; a
//   packet that arrives before that is never delivered to it. The receiver
//   gives it a lead of 5 s; when the daemon logged its filter only after
//   `filterBy` (the stream time at which the stream's first subtitle packet
//   arrives), the run could not show what it was made for and is played
//   again with a lead longer by what was missing, at most three times;
// - while the machine holds the test's own thread up, it holds the daemon's
//   threads up as well: the longest time the test went without a read near
//   an edge is added to the slack by which that edge may come late.
class ScreenWatch {
public:
    std::vector<Change> changes;
    std::string log;
    int status = -1;
    double filterAt = 0;  // the stream time by which the daemon had logged its filter

    void play(const ScratchDir& dir, const std::string& stream, const std::vector<std::string>& options,
              double filterBy, const std::function<void(double, int framebuffer)>& during = {})
    {
        if (!during) {
            playVirtual(dir, stream, options);
            return;
        }
        double lead = 5;
        for (int attempt = 0;; ++attempt) {
            playOnce(dir, "-" + std::to_string(attempt), stream, options, lead, during);
            if (testing::Test::HasFatalFailure() || filterAt <= filterBy || attempt == 2)
                break;
            lead += filterAt - filterBy + 2;
        }
        EXPECT_LE(filterAt, filterBy) << "the daemon set its filter too late for the stream's first packet\n" << log;
    }

    // How long the test at most went without a read of the screen from
    // stream time `from` to `to`: what a held-up machine adds to the time
    // the daemon takes.
    double heldUp(double from, double to) const
    {
        double longest = 0;
        for (std::size_t i = 1; i < reads.size(); ++i)
            if (reads[i] > from && reads[i - 1] < to)
                longest = std::max(longest, reads[i] - reads[i - 1]);
        return longest;
    }

    // The stream time now, while a play runs.
    double streamTime() const { return static_cast<double>(wallMicros() - start_) / 1e6; }

    // The changes as text, for failure messages.
    std::string describe() const
    {
        std::string out;
        for (const Change& c : changes)
            out += (c.lit ? "  on " : "  off ") + std::to_string(c.after) + ".." + std::to_string(c.before) + "\n";
        return out;
    }

private:
    std::vector<double> reads;  // the stream time at the start of every read
    std::int64_t start_ = 0;    // the wall clock at stream time 0

    // In virtual time the daemon's start takes no stream time: one run, and
    // its account read back.
    void playVirtual(const ScratchDir& dir, const std::string& stream, const std::vector<std::string>& options)
    {
        changes.clear();
        const std::string daemonLog = dir.file("daemon.log");
        std::vector<std::string> args = {"play", stream, "--root", dir.file("root"), "--log", daemonLog,
                                         "--conf", dir.file("conf"), "--lead", "5"};
        args.insert(args.end(), options.begin(), options.end());
        ReceiverRun receiver(args);
        status = receiver.wait();
        log = readWholeFile(daemonLog);
        ASSERT_EQ(status, 0) << receiver.stderrText();
        ASSERT_NE(receiver.stderrText().find("speed max"), std::string::npos) << receiver.stderrText();
        // "T  shown ..." and "T  cleared ...": a clear at the instant of the
        // next subtitle is its replacement.
        std::istringstream account(receiver.stdoutText());
        bool lit = false;
        double offAt = -1;
        for (std::string line; std::getline(account, line);) {
            const bool shown = line.find("  shown  ") != std::string::npos;
            const bool cleared = line.find("  cleared  ") != std::string::npos;
            if (!shown && !cleared)
                continue;
            const double t = std::stod(line);
            if (offAt >= 0 && !(shown && std::fabs(t - offAt) < 1e-6)) {
                changes.push_back({offAt, offAt, false});
                lit = false;
            }
            offAt = -1;
            if (cleared && lit)
                offAt = t;
            if (shown && !lit) {
                changes.push_back({t, t, true});
                lit = true;
            }
        }
        if (offAt >= 0)
            changes.push_back({offAt, offAt, false});
    }

    // Each run in a root and with a log of its own (`run` names them).
    void playOnce(const ScratchDir& dir, const std::string& run, const std::string& stream,
                  const std::vector<std::string>& options, double lead,
                  const std::function<void(double, int framebuffer)>& during)
    {
        const std::string root = dir.file("root" + run);
        const std::string daemonLog = dir.file("daemon" + run + ".log");
        changes.clear();
        reads.clear();
        filterAt = 1e9;
        std::vector<std::string> args = {"play", stream, "--root", root, "--log", daemonLog, "--conf",
                                         dir.file("conf"), "--lead", std::to_string(lead), "--speed", "1"};
        args.insert(args.end(), options.begin(), options.end());
        ReceiverRun receiver(args);
        const std::string demux = root + "/dev/dvb/card0/demux0";
        std::int64_t start = 0;
        for (auto until = std::chrono::steady_clock::now() + 20s; start == 0;) {
            const std::string text = readWholeFile(demux);
            const std::size_t at = text.find("start=");
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                start = std::stoll(text.substr(at + 6));
            else if (std::chrono::steady_clock::now() > until || receiver.wait(0ms) != -1)
                break;
            else
                std::this_thread::sleep_for(2ms);
        }
        ASSERT_NE(start, 0) << receiver.stderrText();
        start_ = start;
        const int fb = ::open((root + "/dev/fb/0").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fb, 0);
        std::vector<std::uint8_t> lines(static_cast<std::size_t>(kWidth * (kLines - kWatchTop)));
        bool lit = false;
        bool filterSeen = false;
        double lastUnchanged = -1e9;
        while (receiver.wait(0ms) == -1) {
            const double before = static_cast<double>(wallMicros() - start) / 1e6;
            const ssize_t n = ::pread(fb, lines.data(), lines.size(), kWidth * kWatchTop);
            const double after = static_cast<double>(wallMicros() - start) / 1e6;
            const bool now = n > 0 && std::any_of(lines.begin(), lines.begin() + n, [](std::uint8_t b) { return b != 0; });
            // Before stream time 0 the daemon boots and shows its banner.
            if (before >= 0 && now != lit)
                changes.push_back({lastUnchanged, after, now});
            lit = now;
            lastUnchanged = before;
            reads.push_back(before);
            if (!filterSeen && readWholeFile(daemonLog).find("PES filter started") != std::string::npos) {
                filterSeen = true;
                filterAt = static_cast<double>(wallMicros() - start) / 1e6;
            }
            if (during)
                during(after, fb);
            std::this_thread::sleep_for(1ms);
        }
        ::close(fb);
        status = receiver.wait(0ms);
        log = readWholeFile(daemonLog);
        EXPECT_EQ(status, 0) << receiver.stderrText();
    }
};

// The screen shows something exactly during the spans, each edge within
// `slack` seconds of its time; an edge may come later by as long as the
// machine held the test up around it.
void expectShownDuring(const ScreenWatch& watch, const std::vector<std::pair<double, double>>& spans, double slack)
{
    ASSERT_EQ(watch.changes.size(), 2 * spans.size()) << watch.describe() << watch.log;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Change& on = watch.changes[2 * i];
        const Change& off = watch.changes[2 * i + 1];
        SCOPED_TRACE(testing::Message() << "span " << i << "\n" << watch.describe());
        EXPECT_TRUE(on.lit);
        EXPECT_FALSE(off.lit);
        EXPECT_GT(on.before, spans[i].first - slack);
        EXPECT_LT(on.after, spans[i].first + slack + watch.heldUp(spans[i].first - 0.3, on.before));
        EXPECT_GT(off.before, spans[i].second - slack);
        EXPECT_LT(off.after, spans[i].second + slack + watch.heldUp(spans[i].second - 0.3, off.before));
    }
}

// The lines the daemon logged for subtitle rows, in order.
std::vector<std::string> subtitleRows(const std::string& log)
{
    std::vector<std::string> rows;
    for (std::size_t at = log.find("Subtitle@"); at != std::string::npos; at = log.find("Subtitle@", at + 1))
        rows.push_back(log.substr(at, log.find('\n', at) - at));
    return rows;
}

const char kTeletextConf[] = "Language eng\n";
const char kDvbConf[] = "Language eng\nUseDVBFirst 1\n";

}  // namespace

// ---- the PTS of teletext from PES headers only

TEST(ScreenTiming, RecordingShowsItsSubtitleAtItsPts)
{
    const std::string recording = samplePath("dk-teletext-395.ts");
    if (!fs::exists(recording))
        GTEST_SKIP() << "no " << recording << " (the shared samples folder is absent)";
    // The subtitle's PES packet has the PTS of stream time 2.18 s; its
    // packets arrive from 2.12 s on. Read the framebuffer about every
    // millisecond; a run in which the test itself was held up too long to
    // tell the time to 10 ms is made again. When a busy machine does not let
    // it look that closely in three runs, the last one is held to what its
    // reads can tell: the change lies in no read's window outside 20 ms of
    // 2.18 s, later by as long as the machine held the test up.
    const double due = 2.18;
    for (int attempt = 0;; ++attempt) {
        ScratchDir dir;
        dir.write("conf", "Language dan\n");
        dir.write("channels", "1 100 395 dan\n");
        ScreenWatch watch;
        watch.play(dir, recording, {"--channels", dir.file("channels"), "--seconds", "3"}, 2.1);
        ASSERT_FALSE(watch.changes.empty()) << watch.log;
        const Change& shown = watch.changes.front();
        ASSERT_TRUE(shown.lit);
        const bool close = shown.before - shown.after < 0.01;
        if (!close && attempt < 2)
            continue;
        if (close) {
            EXPECT_GT(shown.after, due - 0.02) << watch.describe();
            EXPECT_LT(shown.before, due + 0.02) << watch.describe();
        } else {
            std::cerr << "the machine let the test read the screen only every "
                      << std::lround(1000 * (shown.before - shown.after)) << " ms\n";
            EXPECT_GT(shown.before, due - 0.02) << watch.describe();
            EXPECT_LT(shown.after, due + 0.02 + watch.heldUp(due - 0.3, shown.before)) << watch.describe();
        }
        EXPECT_NE(watch.log.find("Subtitle@21:og det er Ida, og det er Ane.\n"), std::string::npos) << watch.log;
        break;
    }
}

TEST(ScreenTiming, TeletextRowThatLooksLikeAPtsTakesNoTime)
{
    // Six subtitles; the first one's PES packet carries, in a chunk that
    // continues it, a row of another magazine whose bytes read as a PTS 8 s
    // ahead (ISO/IEC 13818-1 2.4.3.7, at offsets 7 to 13 of the chunk). The
    // clock is chosen so that such a row exists: each of those bytes, bit
    // reversed, is a character with odd parity (ETS 300 706 8.3).
    auto oddBits = [](unsigned v) { return std::bitset<8>(v & 0xFF).count() % 2 == 1; };
    TimeStamp clock = kMidClock;
    while (!oddBits(static_cast<unsigned>((clock + ticks(9)) >> 22)))
        clock += TimeStamp(1) << 22;
    TimeStamp fake = clock + ticks(9);
    while (!oddBits(static_cast<unsigned>(fake >> 7)))
        fake += 128;
    auto withParity = [&](unsigned b) { return static_cast<std::uint8_t>(oddBits(b) ? b : b ^ 1); };
    const std::uint8_t looksLikePts[7] = {
        0x80,                                                          // PTS_DTS_flags '10'
        0x80,                                                          // PES_header_data_length, unread
        withParity(static_cast<unsigned>(0x20 | ((fake >> 29) & 0x0E))),  // a free bit mends the parity
        static_cast<std::uint8_t>(fake >> 22),
        withParity(static_cast<unsigned>((fake >> 14) & 0xFE)),
        static_cast<std::uint8_t>(fake >> 7),
        withParity(static_cast<unsigned>((fake << 1) & 0xFE)),
    };
    TeletextPacket row = makePacket(2, 1);
    for (int i = 2; i < 42; ++i)
        row[static_cast<std::size_t>(i)] = oddParity(' ');
    for (int i = 0; i < 7; ++i)
        row[static_cast<std::size_t>(3 + i)] = reverseBits(looksLikePts[i]);
    const DataUnit fakeUnit = makeDataUnit(row);
    // Unit 3 of a packet is slot 0 of its second chunk.
    ASSERT_TRUE(std::equal(looksLikePts, looksLikePts + 7, fakeUnit.begin() + 7));

    std::vector<Cue> cues;
    for (int i = 0; i < 6; ++i)
        cues.push_back({1.0 + 0.9 * i, 1.5 + 0.9 * i, "Subtitle number " + std::to_string(i + 1)});
    std::vector<StreamPes> packets = teletextCues(clock, cues);
    std::vector<DataUnit> first = subtitleUnits(cues[0].text);
    first.insert(first.begin() + 1, {stuffingDataUnit(), stuffingDataUnit(), fakeUnit});
    packets[0].bytes = teletextPes(clock + ticks(cues[0].from), first);

    ScratchDir dir;
    dir.write("stream.ts", buildStream(clock, packets, 7));
    dir.write("conf", kTeletextConf);
    ScreenWatch watch;
    watch.play(dir, dir.file("stream.ts"), {"--service", std::to_string(kTeletextService)}, kFirstArrival);
    std::vector<std::string> expected;
    std::vector<std::pair<double, double>> spans;
    for (const Cue& c : cues) {
        expected.push_back("Subtitle@21:" + c.text);
        spans.push_back({c.from, c.to});
    }
    EXPECT_EQ(subtitleRows(watch.log), expected) << watch.log;
    expectShownDuring(watch, spans, 0.06);
}

// ---- a row that grows word by word

TEST(ScreenTiming, RowRewrittenWordByWordNeverLeavesTheBandEmpty)
{
    // Live captions: the same row sent again every 200 ms with one word
    // more, from 1.0 s on; the last version stays until 3.0 s. Read about
    // every millisecond, the lines of the subtitle hold pixels from the first
    // word to the end: one change on, one off, and no empty moment between
    // two versions. (A held-up test only misses moments; it sees none that
    // is not there.)
    const char* words[] = {"On", "se", "voit", "demain", "soir", "a", "la", "gare"};  // one row in all
    std::string srt, text;
    int n = 0;
    for (const char* word : words) {
        text += (text.empty() ? "" : " ") + std::string(word);
        const int from = 1000 + 200 * n, to = n + 1 < static_cast<int>(std::size(words)) ? from + 200 : 3000;
        char times[64];
        std::snprintf(times, sizeof times, "00:00:%02d,%03d --> 00:00:%02d,%03d", from / 1000, from % 1000, to / 1000,
                      to % 1000);
        srt += std::to_string(++n) + "\n" + times + "\n" + text + "\n\n";
    }
    ScratchDir dir;
    dir.write("words.srt", srt);
    ReceiverRun make({"make-stream", dir.file("words.ts"), "--srt", dir.file("words.srt"), "--teletext", "150:eng"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    dir.write("conf", kTeletextConf);
    ScreenWatch watch;
    // make-stream's packets arrive 200 to 300 ms before their time.
    watch.play(dir, dir.file("words.ts"), {"--seconds", "3.5"}, 0.7);
    std::vector<std::string> expected;
    text.clear();
    for (const char* word : words) {
        text += (text.empty() ? "" : " ") + std::string(word);
        expected.push_back("Subtitle@21:" + text);
    }
    EXPECT_EQ(subtitleRows(watch.log), expected) << watch.log;
    expectShownDuring(watch, {{1.0, 3.0}}, 0.06);
}

// ---- across the wrap of the 33-bit clock

struct WrapCase {
    const char* name;
    double wrapAt;  // stream time at which the clock wraps; < 0: it does not
};

void PrintTo(const WrapCase& c, std::ostream* os)
{
    *os << c.name;
}

TimeStamp clockFor(const WrapCase& c)
{
    return c.wrapAt < 0 ? kMidClock : kWrap - ticks(c.wrapAt);
}

class ScreenTimingWrap : public ::testing::TestWithParam<WrapCase> {};

// A display set, a page that times out 1 s after it was shown, two more
// display sets: the time-out runs across the wrap in one case, a display
// set is stamped 20 ticks before the wrap in another.
TEST_P(ScreenTimingWrap, DvbDisplaySetsAndTimeOut)
{
    const TimeStamp clock = clockFor(GetParam());
    const double justBefore = 4.0 - 20 / 90000.0;
    ScratchDir dir;
    dir.write("stream.ts", buildStream(clock,
                                       dvbCues(clock, {{1.0, 1.8, "First"},
                                                       {2.4, 0, "Timed out", 1},
                                                       {justBefore, 4.8, "Just before"},
                                                       {5.4, 6.0, "After"}}),
                                       6.6));
    dir.write("conf", kDvbConf);
    ScreenWatch watch;
    watch.play(dir, dir.file("stream.ts"), {"--service", std::to_string(kDvbService)}, kFirstArrival);
    expectShownDuring(watch, {{1.0, 1.8}, {2.4, 3.4}, {justBefore, 4.8}, {5.4, 6.0}}, 0.06);
}

TEST_P(ScreenTimingWrap, TeletextPages)
{
    const TimeStamp clock = clockFor(GetParam());
    const std::vector<Cue> cues = {{1.0, 1.8, "First"}, {2.4, 3.4, "Second"}, {4.0, 4.8, "Third"}};
    ScratchDir dir;
    dir.write("stream.ts", buildStream(clock, teletextCues(clock, cues), 5.4));
    dir.write("conf", kTeletextConf);
    ScreenWatch watch;
    watch.play(dir, dir.file("stream.ts"), {"--service", std::to_string(kTeletextService)}, kFirstArrival);
    EXPECT_EQ(subtitleRows(watch.log),
              (std::vector<std::string>{"Subtitle@21:First", "Subtitle@21:Second", "Subtitle@21:Third"}))
        << watch.log;
    expectShownDuring(watch, {{1.0, 1.8}, {2.4, 3.4}, {4.0, 4.8}}, 0.06);
}

INSTANTIATE_TEST_SUITE_P(Clock, ScreenTimingWrap,
    ::testing::Values(WrapCase{"NoWrap", -1},
                      // Between a page's arrival and its time, and while the
                      // DVB time-out runs.
                      WrapCase{"WrapAt2_9", 2.9},
                      // 20 ticks after a DVB display set's time.
                      WrapCase{"WrapAt4_0", 4.0}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });
// ---- a clear held back while the host GUI covers the screen

struct GuiCase {
    const char* name;
    double guiGoes;  // the GUI's pixel stands from 1.5 s to this
    double zapAt;    // to the teletext service
    std::vector<std::pair<double, double>> shown;
};

void PrintTo(const GuiCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScreenTimingGui : public ::testing::TestWithParam<GuiCase> {};

// A DVB page that times out at 2.0 s while a pixel of the host GUI stands in
// the column the daemon checks (from 1.5 s on), a later display set at 3.0
// s, and on the teletext service a page at 6.0 s.
TEST_P(ScreenTimingGui, ClearHeldBackIsDoneWhenTheGuiHasGone)
{
    const GuiCase& c = GetParam();
    const TimeStamp clock = kMidClock;
    std::vector<StreamPes> packets = dvbCues(clock, {{1.0, 0, "Under the menu", 1}, {3.0, 3.8, "Later"}});
    for (StreamPes& p : teletextCues(clock, {{6.0, 6.8, "Teletext after the zap"}}))
        packets.push_back(std::move(p));
    ScratchDir dir;
    dir.write("stream.ts", buildStream(clock, packets, 7.4));
    dir.write("conf", kDvbConf);
    constexpr off_t kGuiPixel = 100 * kWidth + kWidth / 2;  // above the subtitles
    bool guiShown = false, guiGone = false;
    double goneAt = 0;  // when the test took the GUI's pixel away
    ScreenWatch watch;
    char zap[32];
    std::snprintf(zap, sizeof zap, "%.1f=%d", c.zapAt, kTeletextService);
    watch.play(dir, dir.file("stream.ts"), {"--service", std::to_string(kDvbService), "--zap", zap}, kFirstArrival,
               [&](double now, int fb) {
                   const std::uint8_t colour = 0x11;
                   const std::uint8_t empty = 0;
                   if (!guiShown && now >= 1.5)
                       guiShown = ::pwrite(fb, &colour, 1, kGuiPixel) == 1;
                   if (!guiGone && now >= c.guiGoes && (guiGone = ::pwrite(fb, &empty, 1, kGuiPixel) == 1))
                       goneAt = watch.streamTime();
               });
    ASSERT_TRUE(guiShown && guiGone);
    // The held-back clear follows the GUI's going, which comes as late as
    // the test got to it.
    std::vector<std::pair<double, double>> shown = c.shown;
    shown.front().second = goneAt;
    expectShownDuring(watch, shown, 0.06);
    EXPECT_NE(watch.log.find("Subtitle@21:Teletext after the zap\n"), std::string::npos) << watch.log;
}

INSTANTIATE_TEST_SUITE_P(Zap, ScreenTimingGui,
    ::testing::Values(
        // The subtitle goes as soon as the GUI has: the DVB reader clears it;
        // the next display set and the teletext page show.
        GuiCase{"AfterTheGuiHasGone", 2.5, 4.5, {{1.0, 2.5}, {3.0, 3.8}, {6.0, 6.8}}},
        // A zap while the GUI is up (the daemon takes it within a poll of
        // 500 ms): the teletext reader clears what DVB left once the GUI
        // has gone, and shows its page.
        GuiCase{"WhileTheGuiIsUp", 3.5, 2.1, {{1.0, 3.5}, {6.0, 6.8}}}),
    [](const ::testing::TestParamInfo<GuiCase>& info) { return std::string(info.param.name); });
