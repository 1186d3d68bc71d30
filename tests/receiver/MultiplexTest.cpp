// "vrix-receiver play" on a multiplex as broadcast: several services, each
// with a clock of its own hours apart from the others, teletext stamped by
// an inserter's clock of its own, PAT and PMT copies damaged on the way, a
// PMT that changes while the service is watched, packets sent twice.

#include "host/receiver/NationalCharset.h"
#include "host/receiver/ProbeCommand.h"
#include "host/receiver/ProgramTables.h"
#include "host/receiver/StreamMaker.h"
#include "host/receiver/TeletextSubtitlePage.h"
#include "host/screenshot/PngFile.h"
#include "receiver/ReceiverRun.h"
#include "support/TsWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kHour = 3600ull * 90000;
constexpr std::uint64_t kSlotTicks = 9000;  // 100 ms between PCRs

// Three services; the second carries the teletext subtitles (page 150,
// German). Of the 30 slots of a plain plan, its PCR runs from slot 4 to slot
// 28: 2.4 s. The first PID that carries a PCR in the file is the first
// service's, which runs from the first slot to the last: 2.9 s.
struct Service {
    int sid;
    int pmtPid;
    int pcrPid;
    std::uint64_t clock;  // PCR at its first slot
    int firstSlot;
    int slotsLeftOut;  // at the end
};
const Service kServices[] = {
    {0x101, 0x40, 0x41, 1 * kHour, 0, 0},
    {0x202, 0x50, 0x51, 7 * kHour, 4, 1},
    {0x303, 0x60, 0x61, 12 * kHour, 0, 0},
};
constexpr int kTeletextService = 0x202;
constexpr int kSubtitlePid = 0x52;
constexpr int kMovedSubtitlePid = 0x53;
// The inserter stamps its pages 8700 s ahead of the service's clock.
constexpr std::uint64_t kInserterClock = 7 * kHour + 8700ull * 90000;

struct Page {
    int slot;  // where in the file its packets are
    int pid;
    std::vector<std::string> lines;  // none: the page is cleared
};

struct Plan {
    int slots = 30;
    std::vector<Page> pages;
    bool damageFirstCopies = false;  // the first PAT and the first PMT of the teletext service
    bool damageEveryPmt = false;     // every PMT of the teletext service
    int moveSlot = -1;               // from here its PMT is version 1, teletext on kMovedSubtitlePid
    int renewSlot = -1;              // from here its PMT is version 1, teletext where it was
};

Bytes patSection()
{
    Bytes pat = {0x00, 0xB0, 0x00, 0x00, 0x07, 0xC1, 0x00, 0x00};
    for (const Service& s : kServices) {
        pat.insert(pat.end(), {static_cast<std::uint8_t>(s.sid >> 8), static_cast<std::uint8_t>(s.sid),
                               static_cast<std::uint8_t>(0xE0 | s.pmtPid >> 8), static_cast<std::uint8_t>(s.pmtPid)});
    }
    finishSection(pat);
    return pat;
}

Bytes pmtSection(const Service& s, int version, int teletextPid, int pcrPid)
{
    std::vector<ElementaryStream> streams;
    if (s.sid == kTeletextService) {
        ElementaryStream es;
        es.elementary_PID = teletextPid;
        es.descriptors = teletextDescriptor({{"ger", 2, 1, 0x50}});
        streams.push_back(es);
    }
    Bytes pmt = makePmt(s.sid, pcrPid, streams);
    pmt[5] = static_cast<std::uint8_t>(0xC1 | (version & 0x1F) << 1);
    pmt.resize(pmt.size() - 4);
    finishSection(pmt);
    return pmt;
}

// Other bytes under the CRC_32 of good: the copy a bit error leaves.
Bytes damaged(const Bytes& good, Bytes other)
{
    EXPECT_EQ(other.size(), good.size());
    std::copy(good.end() - 4, good.end(), other.end() - 4);
    return other;
}

std::string buildMultiplex(const Plan& plan)
{
    const NationalSubset& german = nationalSubsetFor("ger");
    ts::Writer w;
    for (int slot = 0; slot < plan.slots; ++slot) {
        for (const Service& s : kServices) {
            if (slot >= s.firstSlot && slot < plan.slots - s.slotsLeftOut)
                w.putPcr(s.pcrPid, s.clock + static_cast<std::uint64_t>(slot - s.firstSlot) * kSlotTicks);
        }
        if (slot % 5 == 0) {
            const Bytes pat = patSection();
            // Taken as it stands, the damaged PAT would send the teletext
            // service to the third service's PMT.
            Bytes wrongPat = pat;
            wrongPat[8 + 4 + 3] = 0x60;
            w.putSection(0x0000, plan.damageFirstCopies && slot == 0 ? damaged(pat, wrongPat) : pat);
            for (const Service& s : kServices) {
                const bool moved = plan.moveSlot >= 0 && slot >= plan.moveSlot && s.sid == kTeletextService;
                const bool renewed = plan.renewSlot >= 0 && slot >= plan.renewSlot && s.sid == kTeletextService;
                const Bytes pmt =
                    pmtSection(s, moved || renewed ? 1 : 0, moved ? kMovedSubtitlePid : kSubtitlePid, s.pcrPid);
                const bool damage = s.sid == kTeletextService
                                    && (plan.damageEveryPmt || (plan.damageFirstCopies && slot == 0));
                // Taken as it stands, it would name another clock and PID.
                w.putSection(s.pmtPid, damage ? damaged(pmt, pmtSection(s, 0, kMovedSubtitlePid, 0x41)) : pmt);
            }
        }
        for (const Page& page : plan.pages) {
            if (page.slot != slot)
                continue;
            const std::vector<DataUnit> units = subtitlePageUnits(
                TeletextPageAddress{1, 0x50}, german, codeSubtitleLines(page.lines, german));
            const Bytes pes = teletextPes(kInserterClock + static_cast<std::uint64_t>(slot) * kSlotTicks, units);
            w.putPes(page.pid, pes);
        }
    }
    return w.data();
}

double announcedSeconds(const std::string& text)
{
    static const std::regex pattern(R"(\(service (\d+), ([0-9.]+) s[,)])");
    std::smatch m;
    return std::regex_search(text, m, pattern) ? std::stod(m[2]) : -1;
}

// Each text is in the log, after the one before it.
void expectInOrder(const std::string& log, const std::vector<std::string>& texts)
{
    std::size_t from = 0;
    for (const std::string& text : texts) {
        const std::size_t found = log.find(text, from);
        ASSERT_NE(found, std::string::npos) << "\"" << text << "\" not after the text before it in\n" << log;
        from = found + text.size();
    }
}

const std::vector<Page> kSubtitles = {
    {10, kSubtitlePid, {"Eins ist gut", "Zwei folgt"}},  // stream time 0.6 s on the service's clock
    {18, kSubtitlePid, {"Drei am Ende"}},                // 1.4 s
    {24, kSubtitlePid, {}},                              // 2.0 s
};

}  // namespace

TEST(Multiplex, TeletextServicePlaysOnItsOwnClockWhateverTheDamagedCopies)
{
    for (const bool damage : {false, true}) {
        SCOPED_TRACE(damage ? "first PAT and PMT copies damaged" : "intact");
        ScratchDir dir;
        Plan plan;
        plan.pages = kSubtitles;
        plan.damageFirstCopies = damage;
        dir.write("mux.ts", buildMultiplex(plan));
        dir.write("conf", "Language ger\n");
        const auto started = std::chrono::steady_clock::now();
        ReceiverRun run({"play", dir.file("mux.ts"), "--service", std::to_string(kTeletextService), "--root",
                         dir.file("root"), "--conf", dir.file("conf"), "--log", dir.file("daemon.log")});
        ASSERT_EQ(run.wait(60s), 0) << run.stderrText();
        // The lead of 3 s, 2.4 s of stream and the daemon's end.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
        const std::string err = run.stderrText();
        EXPECT_NEAR(announcedSeconds(err), 2.4, 0.1) << err;
        EXPECT_NE(readWholeFile(dir.file("root/dev/dvb/card0/demux0")).find("\npcr_pid=81\n"), std::string::npos);

        expectInOrder(readWholeFile(dir.file("daemon.log")),
                      {"Subtitle@19:Eins ist gut\n", "Subtitle@21:Zwei folgt\n", "Subtitle@21:Drei am Ende\n"});

        const bool named = err.find("PID 0x0000: 1 PAT section failed the CRC_32 check and was ignored") != std::string::npos
                           && err.find("PID 0x0050: 1 PMT section failed the CRC_32 check and was ignored")
                                  != std::string::npos;
        EXPECT_EQ(named, damage) << err;
    }
}

TEST(Multiplex, NoValidPmtOfTheServiceStartsNoDaemon)
{
    ScratchDir dir;
    Plan plan;
    plan.pages = kSubtitles;
    plan.damageEveryPmt = true;
    dir.write("mux.ts", buildMultiplex(plan));
    ReceiverRun run({"play", dir.file("mux.ts"), "--service", "0x202", "--root", dir.file("root")});
    EXPECT_EQ(run.wait(30s), 1);
    const std::string err = run.stderrText();
    EXPECT_NE(err.find("no valid PMT for service 514: 6 PMT sections on PID 0x0050 failed the CRC_32 check"),
              std::string::npos) << err;
    EXPECT_EQ(err.find("daemon pid"), std::string::npos) << err;
    EXPECT_FALSE(std::ifstream(dir.file("root/dev/dvb/card0/demux0")).good());
    // The other services are still there to watch.
    // (A run of no time shows no subtitle: the status says so.)
    ReceiverRun other({"play", dir.file("mux.ts"), "--service", "0x101", "--root", dir.file("root"), "--seconds", "0",
                       "--lead", "0"});
    const int status = other.wait(30s);
    EXPECT_TRUE(status == kNoSubtitleStatus || status == kNothingShownStatus) << status << other.stderrText();
    EXPECT_NE(other.stderrText().find("daemon pid"), std::string::npos) << other.stderrText();
}

// Zapped to the teletext service, whose PMT then changes version and moves
// the subtitles to another PID.
TEST(Multiplex, ZapThenPmtVersionMovesTheSubtitlesToAnotherPid)
{
    ScratchDir dir;
    Plan plan;
    plan.slots = 40;     // 3.9 s on the first service's clock, 3.4 s on the teletext service's
    plan.moveSlot = 20;  // stream time 1.6 s on the teletext service's clock
    plan.pages = {
        {16, kSubtitlePid, {"Vorher alt"}},  // 1.2 s
        {32, kMovedSubtitlePid, {"Nachher neu"}},  // 2.8 s
        {32, kSubtitlePid, {"Nicht mehr gezeigt"}},
    };
    dir.write("mux.ts", buildMultiplex(plan));
    dir.write("conf", "Language ger\n");
    ReceiverRun run({"play", dir.file("mux.ts"), "--service", "0x101", "--zap", "0.3=0x202", "--root",
                     dir.file("root"), "--conf", dir.file("conf"), "--log", dir.file("daemon.log")});
    ASSERT_EQ(run.wait(60s), 0) << run.stderrText();
    const std::string err = run.stderrText();
    EXPECT_NEAR(announcedSeconds(err), 3.9, 0.1) << err;
    EXPECT_NE(err.find("service 514: PMT version 1 at stream time 1."), std::string::npos) << err;
    // The demultiplexer follows the clock of the service zapped to.
    EXPECT_NE(readWholeFile(dir.file("root/dev/dvb/card0/demux0")).find("\npcr_pid=81\n"), std::string::npos);

    // The zap, the row from the first PID, the service change of the new
    // version as at a zap, the filter on the new PID and its row; the old
    // PID is no longer read.
    const std::string log = readWholeFile(dir.file("daemon.log"));
    expectInOrder(log, {"Vrixd: New service with ServiceId=514(202)\n", "Subtitle@21:Vorher alt\n",
                        "Vrixd: New service with ServiceId=514(202)\n", "Vrixd: PES filter started 53\n",
                        "Subtitle@21:Nachher neu\n"});
    EXPECT_EQ(log.find("Nicht mehr gezeigt"), std::string::npos) << log;
}

// The PMT of the service watched changes version while a subtitle is on
// screen and leaves the subtitle stream as it was: the receiver signals the
// new version as a change, the daemon keeps its reader, and the subtitle
// stays until the page's own clear.
TEST(Multiplex, PmtVersionWithTheSameSubtitlesKeepsTheSubtitleOnScreen)
{
    ScratchDir dir;
    Plan plan;
    plan.slots = 40;      // 3.4 s on the teletext service's clock
    plan.renewSlot = 20;  // 1.6 s
    plan.pages = {
        {12, kSubtitlePid, {"Bleibt stehen"}},  // 0.8 s
        {32, kSubtitlePid, {}},                 // 2.8 s
    };
    dir.write("mux.ts", buildMultiplex(plan));
    dir.write("conf", "Language ger\n");
    ReceiverRun run({"play", dir.file("mux.ts"), "--service", "0x202", "--root", dir.file("root"), "--conf",
                     dir.file("conf"), "--log", dir.file("daemon.log")});
    ASSERT_EQ(run.wait(60s), 0) << run.stderrText();
    EXPECT_NE(run.stderrText().find("service 514: PMT version 1 at stream time 1."), std::string::npos)
        << run.stderrText();

    const std::string log = readWholeFile(dir.file("daemon.log"));
    const std::string kept = "Vrixd: Subtitle stream unchanged, reader and screen kept...\n";
    expectInOrder(log, {"Vrixd: New service with ServiceId=514(202)\n", "Vrixd: PES filter started 52\n",
                        "Subtitle@21:Bleibt stehen\n", "Vrixd: New service with ServiceId=514(202)\n", kept,
                        "Vrixd: Received exit signal...\n"});
    const std::string beforeExit = log.substr(0, log.find("Vrixd: Received exit signal...\n"));
    EXPECT_EQ(beforeExit.find("Vrixd: stopped PES filter"), std::string::npos) << log;
    EXPECT_EQ(log.find("Vrixd: PES filter started 52\n"), log.rfind("Vrixd: PES filter started 52\n")) << log;

    // One showing, from its page to the page's clear.
    static const std::regex shown(R"(^ *([0-9.]+)  shown .*"Bleibt stehen")");
    static const std::regex cleared(R"(^ *([0-9.]+)  cleared )");
    std::vector<double> shownAt, clearedAt;
    std::istringstream out(run.stdoutText());
    for (std::string line; std::getline(out, line);) {
        std::smatch m;
        if (std::regex_search(line, m, shown))
            shownAt.push_back(std::stod(m[1]));
        else if (std::regex_search(line, m, cleared))
            clearedAt.push_back(std::stod(m[1]));
    }
    ASSERT_EQ(shownAt.size(), 1u) << run.stdoutText();
    ASSERT_EQ(clearedAt.size(), 1u) << run.stdoutText();
    EXPECT_NEAR(shownAt[0], 0.8, 0.1) << run.stdoutText();
    EXPECT_NEAR(clearedAt[0], 2.8, 0.1) << run.stdoutText();
}

// ISO/IEC 13818-1 2.4.3.3 lets a packet be sent twice in a row; a receiver
// takes it once. With every fourth packet of the DVB subtitle PID doubled,
// the subtitle is still shown.
TEST(Multiplex, DvbSubtitleWithDoubledPacketsIsShown)
{
    ScratchDir dir;
    dir.write("cues.srt", "1\n00:00:01,000 --> 00:00:03,000\nGrüße aus München!\n");
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--dvb", "ger"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    const std::string made = readWholeFile(dir.file("made.ts"));
    std::string doubled;
    int dvbPackets = 0;
    for (std::size_t at = 0; at + 188 <= made.size(); at += 188) {
        const std::string packet = made.substr(at, 188);
        doubled += packet;
        const int pid = (packet[1] & 0x1F) << 8 | static_cast<std::uint8_t>(packet[2]);
        const bool payload = (packet[3] & 0x10) != 0;
        if (pid == kFirstDvbPid && payload && dvbPackets++ % 4 == 3)
            doubled += packet;
    }
    ASSERT_GE(dvbPackets, 8);
    dir.write("doubled.ts", doubled);
    dir.write("conf", "Language ger\nUseDVBFirst 1\n");
    ReceiverRun run({"play", dir.file("doubled.ts"), "--seconds", "2.5", "--conf", dir.file("conf"), "--shot",
                     "2=" + dir.file("on.png"), "--log", dir.file("daemon.log")});
    ASSERT_EQ(run.wait(60s), 0) << run.stderrText();
    EXPECT_NE(readWholeFile(dir.file("daemon.log")).find("Vrixd: Let's start DVB Subtitles...\n"), std::string::npos);
    RgbaImage on;
    std::string error;
    ASSERT_TRUE(readPng(dir.file("on.png"), on, error)) << error;
    // The region is drawn in the lower half of the screen.
    std::size_t drawn = 0;
    for (int y = on.height / 2; y < on.height; ++y)
        for (int x = 0; x < on.width; ++x)
            drawn += std::equal(on.at(x, y), on.at(x, y) + 4, on.at(0, 0)) ? 0 : 1;
    EXPECT_GT(drawn, 1000u) << readWholeFile(dir.file("daemon.log"));
}
