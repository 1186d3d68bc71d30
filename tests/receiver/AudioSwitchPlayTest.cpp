// The real daemon under "vrix-receiver play" with an override line for the
// audio of every service: each service change asks the host's web interface
// to switch the audio. Whether that interface is not there (the port
// refuses) or accepts the connection and never answers, the daemon shows the
// same subtitles at the same stream times, with zaps and without.

#include "host/receiver/NationalCharset.h"
#include "host/receiver/ProgramTables.h"
#include "host/receiver/StreamMaker.h"
#include "host/receiver/TeletextSubtitlePage.h"
#include "receiver/ReceiverRun.h"
#include "support/HttpRecorder.h"
#include "support/TsWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kPcr = 0x21;
constexpr TeletextPageAddress kPage{1, 0x50};
constexpr TimeStamp kClockAtZero = 10 * 90000;

// Two services, each with teletext subtitles in English on page 150 of a
// PID of its own.
struct Service {
    int sid;
    int pmtPid;
    int teletextPid;
    const char* name;
};
constexpr Service kServices[] = {{1, 0x30, 0x100, "One"}, {2, 0x31, 0x102, "Two"}};

// Every service shows a cue at 1.3, 4.3, 7.3 and 10.3 s for 0.8 s ("One 1"
// ... "Two 4"); the zaps come at 3, 6 and 9 s. A cue's page arrives 300 ms
// before its time, 1.0 s after a zap: the cue after a zap is shown only when
// the daemon has started the new service's reader by then, one poll (500
// ms) after the zap and the service step. A main loop held by the audio
// request for its time limit (2 s) would start it too late.
constexpr double kCueTimes[] = {1.3, 4.3, 7.3, 10.3};
constexpr double kCueLength = 0.8;
constexpr double kSeconds = 12;

ts::Bytes teletextPage(double at, const std::string& text)
{
    const NationalSubset& subset = nationalSubsetFor("eng");
    const std::vector<DataUnit> units =
        subtitlePageUnits(kPage, subset, text.empty() ? std::vector<CodedText>{} : codeSubtitleLines({text}, subset));
    return teletextPes(kClockAtZero + static_cast<TimeStamp>(std::llround(at * 90000)), units);
}

std::string buildStream()
{
    struct Timed {
        double at;
        int pid;
        ts::Bytes pes;
    };
    std::vector<Timed> pages;
    for (const Service& s : kServices) {
        for (std::size_t i = 0; i < std::size(kCueTimes); ++i) {
            const std::string text = std::string(s.name) + " " + std::to_string(i + 1);
            pages.push_back({kCueTimes[i], s.teletextPid, teletextPage(kCueTimes[i], text)});
            pages.push_back({kCueTimes[i] + kCueLength, s.teletextPid, teletextPage(kCueTimes[i] + kCueLength, "")});
        }
    }
    std::stable_sort(pages.begin(), pages.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });

    ts::Bytes pat = {0x00, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00};
    std::vector<ts::Bytes> pmts;
    for (const Service& s : kServices) {
        pat.insert(pat.end(), {0x00, static_cast<std::uint8_t>(s.sid), static_cast<std::uint8_t>(0xE0 | s.pmtPid >> 8),
                               static_cast<std::uint8_t>(s.pmtPid)});
        ElementaryStream teletext;
        teletext.elementary_PID = s.teletextPid;
        teletext.descriptors = teletextDescriptor({{"eng", 2, kPage.magazine, kPage.pageNumber}});
        pmts.push_back(makePmt(s.sid, kPcr, {teletext}));
    }
    finishSection(pat);

    ts::Writer out;
    std::size_t next = 0;
    for (int slot = 0; slot * 0.1 <= kSeconds; ++slot) {
        out.putPcr(kPcr, kClockAtZero + static_cast<TimeStamp>(slot) * 9000);
        if (slot % 5 == 0) {
            out.putSection(0x0000, pat);
            for (std::size_t i = 0; i < pmts.size(); ++i)
                out.putSection(kServices[i].pmtPid, pmts[i]);
        }
        for (; next < pages.size() && pages[next].at - 0.3 < (slot + 1) * 0.1; ++next)
            out.putPes(pages[next].pid, pages[next].pes);
    }
    return out.data();
}

struct Shown {
    double at;
    std::string text;
};

// The "shown" lines of the receiver's standard output: stream time and text.
std::vector<Shown> shownCues(const std::string& out)
{
    std::vector<Shown> shown;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find('"');
        if (line.find("  shown  ") == std::string::npos || open == std::string::npos)
            continue;
        shown.push_back({std::stod(line), line.substr(open + 1, line.rfind('"') - open - 1)});
    }
    return shown;
}

std::string describe(const std::vector<Shown>& shown)
{
    std::string text;
    for (const Shown& s : shown)
        text += std::to_string(s.at) + " " + s.text + "\n";
    return text;
}

TEST(AudioSwitchPlay, AHangingWebInterfaceCostsNoSubtitle)
{
    ScratchDir dir;
    dir.write("two.ts", buildStream());
    dir.write("audio", "1 1ff 1 eng\n2 2ff 2 eng\n");
    // A port that refuses: one that was free a moment ago.
    int refusing = 0;
    {
        HttpRecorder gone;
        refusing = gone.port();
    }
    HttpRecorder holding(HttpRecorder::Mode::Hold);

    struct Run {
        bool hold;
        bool zaps;
        std::vector<Shown> expected;
        std::unique_ptr<ReceiverRun> run;
    };
    std::vector<Run> runs;
    for (const bool zaps : {false, true}) {
        std::vector<Shown> expected;
        for (std::size_t i = 0; i < std::size(kCueTimes); ++i) {
            const char* name = zaps && i % 2 == 1 ? "Two" : "One";
            expected.push_back({kCueTimes[i], std::string(name) + " " + std::to_string(i + 1)});
        }
        for (const bool hold : {false, true})
            runs.push_back({hold, zaps, expected, nullptr});
    }
    // The four runs at once, in real time: a scaled clock would scale the
    // machine's delays with it.
    for (Run& r : runs) {
        const std::string name = std::string(r.hold ? "hold" : "refuse") + (r.zaps ? "-zaps" : "");
        dir.write(name + ".conf", "Font /share/fonts/DejaVuSans.ttf\nLanguage eng\nWebPassword s3cret-x\nWebPort " +
                                      std::to_string(r.hold ? holding.port() : refusing) + "\n");
        std::vector<std::string> args = {"play", dir.file("two.ts"), "--service", "1", "--root", dir.file(name),
                                         "--conf", dir.file(name + ".conf"), "--audio", dir.file("audio"), "--log",
                                         dir.file(name + ".log")};
        if (r.zaps)
            args.insert(args.end(), {"--zap", "3=2", "--zap", "6=1", "--zap", "9=2"});
        r.run = std::make_unique<ReceiverRun>(args);
    }
    for (Run& r : runs) {
        const std::string name = std::string(r.hold ? "hold" : "refuse") + (r.zaps ? "-zaps" : "");
        SCOPED_TRACE(name);
        EXPECT_EQ(r.run->wait(120s), 0) << r.run->stderrText();
        const std::vector<Shown> shown = shownCues(r.run->stdoutText());
        const std::string log = readWholeFile(dir.file(name + ".log"));
        std::vector<std::string> texts, expectedTexts;
        for (const Shown& s : shown)
            texts.push_back(s.text);
        for (const Shown& s : r.expected)
            expectedTexts.push_back(s.text);
        EXPECT_EQ(texts, expectedTexts) << describe(shown) << log;
        for (std::size_t i = 0; i < shown.size() && texts == expectedTexts; ++i)
            EXPECT_NEAR(shown[i].at, r.expected[i].at, 0.1) << describe(shown);
        // Every service change asked for the audio of its service.
        EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
        EXPECT_EQ(log.find("ThreadSanitizer"), std::string::npos) << log;
        EXPECT_NE(log.find("Vrixd: LANG+SID MATCH: 1, APID: 1ff, channel 1, lang:eng\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Vrixd: LANG+SID MATCH: 2, APID: 2ff, channel 2, lang:eng\n") != std::string::npos, r.zaps)
            << log;
    }
    // The holding interface was asked: at the start and at the zaps.
    EXPECT_TRUE(holding.waitForRequests(1, 10s));
}

}  // namespace
