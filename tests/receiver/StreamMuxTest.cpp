// "vrix-receiver mux": the services of several streams in one. And on such
// a multiplex, the daemon's threads through a zap from the real recording's
// teletext service to a DVB service and back, with a reload between: the
// run that the ThreadSanitizer build (make test-tsan) checks for races.

#include "host/receiver/StreamMux.h"
#include "host/receiver/StreamSurvey.h"
#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Two DVB cues over the 4.4 s of the recording.
constexpr const char kDvbCues[] =
    "1\n00:00:00,300 --> 00:00:01,800\nFirst DVB cue\n\n"
    "2\n00:00:02,200 --> 00:00:04,000\nSecond DVB cue\n";

std::string madeDvbStream(const ScratchDir& dir, const std::string& sid)
{
    dir.write("dvb.srt", kDvbCues);
    ReceiverRun run({"make-stream", dir.file("dvb.ts"), "--srt", dir.file("dvb.srt"), "--dvb", "dan", "--sid", sid});
    EXPECT_EQ(run.wait(), 0) << run.stderrText();
    return dir.file("dvb.ts");
}

std::vector<std::uint8_t> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(StreamMux, OnePatListsTheProgramsOfBothStreamsAndEveryPacketStays)
{
    if (!std::ifstream(samplePath("dk-teletext-395.ts")))
        GTEST_SKIP() << "no " << samplePath("dk-teletext-395.ts") << " (the shared samples folder is absent)";
    ScratchDir dir;
    const std::string dvb = madeDvbStream(dir, "2");
    ReceiverRun run({"mux", dir.file("mux.ts"), samplePath("dk-teletext-395.ts"), dvb});
    ASSERT_EQ(run.wait(), 0) << run.stderrText();

    StreamSurvey survey;
    std::string error;
    ASSERT_TRUE(surveyStream(dir.file("mux.ts"), survey, error)) << error;
    ASSERT_EQ(survey.programs.size(), 2u);
    EXPECT_EQ(survey.programs[0].program_number, 1);
    EXPECT_EQ(survey.programs[0].program_map_PID, 0xFFF);
    EXPECT_EQ(survey.programs[1].program_number, 2);
    EXPECT_EQ(survey.pmtSections.count(1), 1u);
    EXPECT_EQ(survey.pmtSections.count(2), 1u);

    // Every packet but the PATs is there, in its order within its stream.
    const auto recording = bytesOf(samplePath("dk-teletext-395.ts"));
    const auto made = bytesOf(dvb);
    const auto muxed = bytesOf(dir.file("mux.ts"));
    auto withoutPat = [](const std::vector<std::uint8_t>& bytes, bool (*mine)(int)) {
        std::vector<std::uint8_t> out;
        for (std::size_t at = 0; at + 188 <= bytes.size(); at += 188) {
            const int pid = (bytes[at + 1] & 0x1F) << 8 | bytes[at + 2];
            if (pid != 0 && mine(pid))
                out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + 188);
        }
        return out;
    };
    auto ofRecording = [](int pid) { return pid == 0x11 || pid == 0xFFF || pid == 0x100; };
    auto ofMade = [](int pid) { return !(pid == 0x11 || pid == 0xFFF || pid == 0x100); };
    EXPECT_EQ(withoutPat(muxed, ofRecording), withoutPat(recording, [](int) { return true; }));
    EXPECT_EQ(withoutPat(muxed, ofMade), withoutPat(made, [](int) { return true; }));
}

TEST(StreamMux, StreamsThatShareAPidOrAProgramAreRefused)
{
    ScratchDir dir;
    const std::string dvb = madeDvbStream(dir, "2");
    ReceiverRun same({"mux", dir.file("mux.ts"), dvb, dvb});
    EXPECT_EQ(same.wait(), 1);
    EXPECT_NE(same.stderrText().find("input 2 uses PID"), std::string::npos) << same.stderrText();
    dir.write("junk.ts", std::string(188 * 3, 'x'));
    ReceiverRun junk({"mux", dir.file("mux.ts"), dvb, dir.file("junk.ts")});
    EXPECT_EQ(junk.wait(), 1);
    EXPECT_NE(junk.stderrText().find("input 2: no transport stream packets"), std::string::npos) << junk.stderrText();
    EXPECT_FALSE(std::ifstream(dir.file("mux.ts")));
    ReceiverRun usage({"mux", dir.file("mux.ts"), dvb});
    EXPECT_EQ(usage.wait(), 2);
}

// The real recording's teletext (through its override line) and a DVB
// service in one stream: the daemon starts the teletext reader, is zapped to
// the DVB service, reloads its settings there, and is zapped back; it ends
// with exit code 0 on the receiver's signal. Under ThreadSanitizer a race
// report makes that exit code 66.
TEST(StreamMux, DaemonZapsBetweenTheRecordingAndADvbServiceAndReloads)
{
    if (!std::ifstream(samplePath("dk-teletext-395.ts")))
        GTEST_SKIP() << "no " << samplePath("dk-teletext-395.ts") << " (the shared samples folder is absent)";
    ScratchDir dir;
    const std::string dvb = madeDvbStream(dir, "2");
    ReceiverRun mux({"mux", dir.file("mux.ts"), samplePath("dk-teletext-395.ts"), dvb});
    ASSERT_EQ(mux.wait(), 0) << mux.stderrText();
    dir.write("channels", "1 100 395 dan\n");
    dir.write("conf", "Language dan\nFont /share/fonts/DejaVuSans.ttf\n");

    const std::string root = dir.file("root");
    const std::string log = dir.file("daemon.log");
    ReceiverRun play({"play", dir.file("mux.ts"), "--root", root, "--channels", dir.file("channels"), "--conf",
                      dir.file("conf"), "--seconds", "9", "--zap", "3=2", "--zap", "7=1", "--log", log});
    auto logHas = [&log](const std::string& text, std::chrono::milliseconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        while (readWholeFile(log).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    };
    ASSERT_TRUE(logHas("Vrixd: New service with ServiceId=2(2)\n", 30s)) << readWholeFile(log);
    ASSERT_TRUE(logHas("Vrixd: DVB Thread...\n", 5s)) << readWholeFile(log);
    std::ofstream(root + "/tmp/.Vrix_Reload").put('\n');
    EXPECT_EQ(play.wait(90s), 0) << play.stderrText() << readWholeFile(log);

    const std::string text = readWholeFile(log);
    const std::size_t teletext = text.find("Vrixd: running Vrixd PES thread...(100) page 395\n");
    const std::size_t toDvb = text.find("Vrixd: New service with ServiceId=2(2)\n");
    const std::size_t reload = text.find("Vrixd: Got Reload message!\n");
    const std::size_t back = text.find("Vrixd: New service with ServiceId=1(1)\n", toDvb);
    EXPECT_NE(teletext, std::string::npos) << text;
    EXPECT_LT(teletext, toDvb) << text;
    EXPECT_NE(reload, std::string::npos) << text;
    EXPECT_LT(toDvb, reload) << text;
    EXPECT_NE(back, std::string::npos) << text;
    EXPECT_NE(text.find("Vrixd: running Vrixd PES thread...(100) page 395\n", back), std::string::npos) << text;
    EXPECT_EQ(text.find("ThreadSanitizer"), std::string::npos) << text;
}
