// The daemon on the emulator of the receiver's devices (play --device): the
// branch that runs on the receiver, its requests, and how it stands up to
// the faults of real drivers (an overflow, a descriptor that keeps failing,
// a line length of 0, a colour map refused).

#include "host/receiver/DeviceEmulation.h"
#include "host/screenshot/PngFile.h"
#include "host/screenshot/Screenshot.h"
#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One of the emulator's settings for the runs of a case, set in this test's
// process (each case runs in a process of its own) and taken away again.
class DeviceEnvironment {
public:
    DeviceEnvironment(const std::string& name, const std::string& value) : name_(name)
    {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~DeviceEnvironment() { ::unsetenv(name_.c_str()); }
    DeviceEnvironment(const DeviceEnvironment&) = delete;
    DeviceEnvironment& operator=(const DeviceEnvironment&) = delete;

private:
    std::string name_;
};

struct PlayRun {
    std::string log;
    std::string account;   // the receiver's standard output
    std::string trace;     // the emulator's, when asked for
    std::string root;
    std::vector<RgbaImage> shots;
};

struct Screen {
    int bpp = 8;
    long stride = -1;  // --stride; -1: the stand-in, without --device
};

// The runs go at this speed: the emulator sits beside the clock shim, and
// the suite's time stays small. The stand-in runs they are compared with go
// at the same speed.
constexpr const char* kSpeed = "4";

// A run of the receiver on a stream in a root of its own; the screen has
// screen.bpp bits per pixel, clear before the daemon starts. It starts at
// once; finish() waits for it.
class PlayJob {
public:
    PlayJob(const ScratchDir& dir, const std::string& name, const std::string& stream, const Screen& screen,
            const std::vector<std::string>& options, const std::vector<double>& shotTimes)
        : dir_(dir), name_(name), shotTimes_(shotTimes)
    {
        root_ = dir.file("root-" + name);
        fs::create_directories(root_ + "/dev/fb");
        if (screen.bpp == 32) {
            std::ofstream(root_ + "/dev/fb/0.mode") << "720 576 32\n";
            std::string clear;
            for (int i = 0; i < 720 * 576; ++i)
                clear.append("\0\0\0\xFF", 4);
            std::ofstream(root_ + "/dev/fb/0", std::ios::binary) << clear;
        }
        std::vector<std::string> args = {"play", stream, "--root", root_, "--log", dir.file(name + ".log"),
                                         "--speed", kSpeed};
        args.insert(args.end(), options.begin(), options.end());
        if (screen.stride >= 0)
            args.insert(args.end(), {"--device", "--stride", std::to_string(screen.stride)});
        for (std::size_t i = 0; i < shotTimes.size(); ++i) {
            args.push_back("--shot");
            args.push_back(std::to_string(shotTimes[i]) + "=" + shotPath(i));
        }
        DeviceEnvironment traced("VRIX_DEVICE_TRACE", dir.file(name + ".trace"));
        receiver_ = std::make_unique<ReceiverRun>(args);
    }

    PlayRun finish()
    {
        PlayRun run;
        run.root = root_;
        const int status = receiver_->wait(std::chrono::seconds(120));
        run.log = readWholeFile(dir_.file(name_ + ".log"));
        run.account = receiver_->stdoutText();
        run.trace = readWholeFile(dir_.file(name_ + ".trace"));
        EXPECT_TRUE(status == 0 || status == 4) << name_ << ": " << receiver_->stderrText();
        for (std::size_t i = 0; i < shotTimes_.size(); ++i) {
            RgbaImage image;
            std::string error;
            EXPECT_TRUE(readPng(shotPath(i), image, error)) << error;
            run.shots.push_back(image);
        }
        return run;
    }

private:
    std::string shotPath(std::size_t i) const { return dir_.file(name_ + "-" + std::to_string(i) + ".png"); }

    const ScratchDir& dir_;
    std::string name_;
    std::vector<double> shotTimes_;
    std::string root_;
    std::unique_ptr<ReceiverRun> receiver_;
};

PlayRun play(const ScratchDir& dir, const std::string& name, const std::string& stream, const Screen& screen,
             const std::vector<std::string>& options, const std::vector<double>& shotTimes)
{
    return PlayJob(dir, name, stream, screen, options, shotTimes).finish();
}

int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Pixels that differ between two screenshots (0 when equal).
int differingPixels(const RgbaImage& a, const RgbaImage& b)
{
    if (a.width != b.width || a.height != b.height)
        return a.width * a.height + 1;
    int differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            differing += std::memcmp(a.at(x, y), b.at(x, y), 4) != 0;
    return differing;
}

int visiblePixels(const RgbaImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            n += image.at(x, y)[3] != 0;
    return n;
}

// Whether every padding byte of the screen memory still holds the filler.
bool paddingUntouched(const std::string& root, int bpp, long stride)
{
    const std::string memory = readWholeFile(root + "/dev/fb/0");
    const std::size_t line = 720u * static_cast<std::size_t>(bpp / 8);
    if (memory.size() != static_cast<std::size_t>(stride) * 576)
        return false;
    for (std::size_t y = 0; y < 576; ++y)
        for (std::size_t x = line; x < static_cast<std::size_t>(stride); ++x)
            if (static_cast<unsigned char>(memory[y * static_cast<std::size_t>(stride) + x]) != kLinePaddingByte)
                return false;
    return true;
}

// The requests of a trace, without descriptors, reads and polls.
std::set<std::string> requestsOf(const std::string& trace)
{
    static const std::regex descriptor(R"(^(\w+) \d+ )");
    std::set<std::string> requests;
    std::size_t pos = 0;
    while (pos < trace.size()) {
        std::size_t end = trace.find('\n', pos);
        if (end == std::string::npos)
            end = trace.size();
        const std::string line = std::regex_replace(trace.substr(pos, end - pos), descriptor, "$1 ");
        pos = end + 1;
        if (line.find(" read ") == std::string::npos && line.find(" poll ") == std::string::npos)
            requests.insert(line);
    }
    return requests;
}

bool haveSample(const std::string& name)
{
    return fs::exists(samplePath(name));
}

#define REQUIRE_SAMPLE(name) \
    if (!haveSample(name)) \
    GTEST_SKIP() << "no " << samplePath(name) << " (the shared samples folder is absent)"

// The receiver's requests, as the daemon makes them: device, flags, request
// numbers and arguments.
const std::set<std::string> kScreenRequests = {
    "fb open flags=0x2",
    "fb ioctl 0x4600 FBIOGET_VSCREENINFO",
    "fb ioctl 0x4602 FBIOGET_FSCREENINFO",
    "fb ioctl 0x4605 FBIOPUTCMAP start=0 len=256",
    "fb close",
};

}  // namespace

// ---- the same subtitles as on the stand-ins

struct SampleCase {
    const char* sample;
    std::vector<std::string> options;
    std::vector<double> shots;
};

class DeviceSampleTest : public ::testing::TestWithParam<int> {
protected:
    void compare(const SampleCase& c)
    {
        const int bpp = GetParam();
        const long stride = bpp == 8 ? 768 : 2944;
        ScratchDir dir;
        dir.write("channels", "1 100 395 dan\n");
        dir.write("conf-dan", "Language dan\n");
        dir.write("conf-eng", "Language eng\n");
        std::vector<std::string> options = c.options;
        for (std::string& o : options)
            if (o.rfind("@", 0) == 0)
                o = dir.file(o.substr(1));
        PlayJob standinJob(dir, "standin", samplePath(c.sample), {bpp, -1}, options, c.shots);
        PlayJob deviceJob(dir, "device", samplePath(c.sample), {bpp, stride}, options, c.shots);
        const PlayRun standin = standinJob.finish();
        const PlayRun device = deviceJob.finish();
        ASSERT_NE(device.log.find("2FB: stride=" + std::to_string(stride) + "\n"), std::string::npos) << device.log;
        EXPECT_NE(device.trace.find("fb "), std::string::npos) << "the emulator served nothing";
        for (std::size_t i = 0; i < c.shots.size(); ++i) {
            EXPECT_GT(visiblePixels(standin.shots[i]), 100) << "nothing shown at " << c.shots[i];
            EXPECT_EQ(differingPixels(standin.shots[i], device.shots[i]), 0) << "at " << c.shots[i] << " s";
        }
        EXPECT_TRUE(paddingUntouched(device.root, bpp, stride)) << "the daemon wrote into the lines' padding";
    }
};

TEST_P(DeviceSampleTest, BroadcastTeletextShowsAsOnTheStandIn)
{
    REQUIRE_SAMPLE("dk-teletext-395.ts");
    compare({"dk-teletext-395.ts", {"--channels", "@channels", "--conf", "@conf-dan"}, {3.2}});
}

TEST_P(DeviceSampleTest, LiveDvbSubtitlesShowAsOnTheStandIn)
{
    REQUIRE_SAMPLE("dvb-live-205.ts");
    // Both times lie well inside a display of 2.5 s, so that a daemon slowed
    // down by a busy machine still shows it.
    compare({"dvb-live-205.ts", {"--conf", "@conf-eng", "--seconds", "4.5"}, {2.5, 3.5}});
}

INSTANTIATE_TEST_SUITE_P(BitsPerPixel, DeviceSampleTest, ::testing::Values(8, 32));

// ---- the requests

TEST(DeviceRequests, AreTheReceiversNumbersAndArguments)
{
    REQUIRE_SAMPLE("dk-teletext-395.ts");
    REQUIRE_SAMPLE("dvb-live-205.ts");
    ScratchDir dir;
    dir.write("channels", "1 100 395 dan\n");
    dir.write("conf-dan", "Language dan\n");
    dir.write("conf-eng", "Language eng\n");
    PlayJob teletextJob(dir, "teletext", samplePath("dk-teletext-395.ts"), {8, 720},
                        {"--channels", dir.file("channels"), "--conf", dir.file("conf-dan")}, {});
    PlayJob dvbJob(dir, "dvb", samplePath("dvb-live-205.ts"), {8, 720},
                   {"--conf", dir.file("conf-eng"), "--seconds", "2"}, {});
    const PlayRun teletext = teletextJob.finish();
    const PlayRun dvb = dvbJob.finish();
    std::set<std::string> expected = kScreenRequests;
    expected.insert("fb mmap length=414720 prot=0x3 flags=0x1 offset=0");
    const std::set<std::string> demux = {
        "demux stat",
        "demux open flags=0x802",
        "demux ioctl 0x80046f2c DMX_SET_PES_FILTER pid=0x%x input=0 output=1 pes_type=5 flags=0x4",
        "demux ioctl 0x40106f32 DMX_GET_STC num=0 base=1",
        "demux ioctl 0x80046f2a DMX_STOP",
        "demux close",
    };
    for (const auto& [run, pid] : {std::pair<const PlayRun*, int>{&teletext, 0x100}, {&dvb, 0xCD}}) {
        std::set<std::string> wanted = expected;
        for (const std::string& line : demux) {
            char text[200];
            std::snprintf(text, sizeof text, line.c_str(), pid);
            wanted.insert(text);
        }
        // Only the teletext filter sets a buffer size.
        if (pid == 0x100)
            wanted.insert("demux ioctl 0x80046f2d DMX_SET_BUFFER_SIZE 65536");
        EXPECT_EQ(requestsOf(run->trace), wanted) << run->trace.substr(0, 2000);
    }
}

// ---- faults of real drivers

TEST(DeviceFaults, AnOverflowLosesOnlyTheSubtitleWhoseDataWasLost)
{
    ScratchDir dir;
    dir.write("cues.srt", "1\n00:00:01,000 --> 00:00:02,500\nFirst cue\n\n"
                          "2\n00:00:04,000 --> 00:00:05,500\nSecond cue\n\n"
                          "3\n00:00:07,000 --> 00:00:08,500\nThird cue\n");
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--teletext", "150:ger"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    // The second cue's page is sent during its second before it is due.
    DeviceEnvironment overflow("VRIX_DEVICE_DEMUX_OVERFLOW", "3.0-3.99");
    const PlayRun run = play(dir, "overflow", dir.file("made.ts"), {8, 720}, {"--language", "ger"}, {});
    EXPECT_NE(run.trace.find("EOVERFLOW"), std::string::npos) << run.trace.substr(0, 2000);
    EXPECT_NE(run.account.find("\"First cue\""), std::string::npos) << run.account;
    EXPECT_EQ(run.account.find("\"Second cue\""), std::string::npos) << run.account;
    EXPECT_NE(run.account.find("\"Third cue\""), std::string::npos) << run.account;
    EXPECT_EQ(countOf(run.log, "Vrixd: <read DMX> "), 1) << run.log;
}

// A descriptor whose poll reports an error and whose reads fail, for good:
// each reader waits after a failed read and says so once per start of its
// filter. (The readers used to spin: millions of reads and polls a second.)
TEST(DeviceFaults, APersistentErrorCostsFewReadsAndOneLogLine)
{
    REQUIRE_SAMPLE("dk-teletext-395.ts");
    REQUIRE_SAMPLE("dvb-live-205.ts");
    ScratchDir dir;
    dir.write("channels", "1 100 395 dan\n");
    dir.write("conf-dan", "Language dan\n");
    dir.write("conf-eng", "Language eng\n");
    DeviceEnvironment failing("VRIX_DEVICE_DEMUX_FAULT", "error");
    struct Case {
        const char* name;
        std::string sample;
        std::vector<std::string> options;
        const char* logLine;
        const char* started;
    };
    const std::vector<Case> cases = {
        {"teletext", "dk-teletext-395.ts", {"--channels", dir.file("channels"), "--conf", dir.file("conf-dan"),
                                             "--seconds", "4"},
         "Vrixd: <read DMX> ", "Vrixd: PES filter started"},
        {"dvb", "dvb-live-205.ts", {"--conf", dir.file("conf-eng"), "--seconds", "4"}, "Vrixd: <DVB read DMX> ",
         "Vrixd: DVB PES filter started"},
    };
    std::vector<std::unique_ptr<PlayJob>> jobs;
    for (const Case& c : cases)
        jobs.push_back(std::make_unique<PlayJob>(dir, c.name, samplePath(c.sample), Screen{8, 720}, c.options,
                                                 std::vector<double>{}));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const PlayRun run = jobs[i]->finish();
        // The run lasts the lead (3 s) and 4 s of stream time: at 100 waits
        // a second of stream time, some 700 reads and as many polls.
        const int requests = countOf(run.trace, " read ") + countOf(run.trace, " poll ") +
                             countOf(run.trace, "DMX_GET_STC");
        EXPECT_GT(countOf(run.trace, " -> EIO"), 0) << c.name;
        EXPECT_LT(requests, 3000) << c.name << ": the reader spins";
        EXPECT_GE(countOf(run.log, c.started), 1) << run.log;
        EXPECT_EQ(countOf(run.log, c.logLine), countOf(run.log, c.started)) << run.log;
    }
}

// A driver that leaves line_length 0: the lines are taken as the pixels'
// width, and the subtitle is drawn as with the stand-in.
TEST(DeviceFaults, LineLengthZeroIsTakenAsTheWidth)
{
    REQUIRE_SAMPLE("dk-teletext-395.ts");
    ScratchDir dir;
    dir.write("channels", "1 100 395 dan\n");
    dir.write("conf", "Language dan\n");
    const std::vector<std::string> options = {"--channels", dir.file("channels"), "--conf", dir.file("conf")};
    PlayJob standinJob(dir, "standin", samplePath("dk-teletext-395.ts"), {32, -1}, options, {3.2});
    PlayJob deviceJob(dir, "device", samplePath("dk-teletext-395.ts"), {32, 0}, options, {3.2});
    const PlayRun standin = standinJob.finish();
    const PlayRun device = deviceJob.finish();
    EXPECT_EQ(countOf(device.log, "2FB: line_length is 0, taking width x bytes per pixel = 2880\n"), 1) << device.log;
    EXPECT_NE(device.log.find("2FB: stride=2880\n"), std::string::npos) << device.log;
    EXPECT_GT(visiblePixels(device.shots[0]), 100);
    EXPECT_EQ(differingPixels(standin.shots[0], device.shots[0]), 0);
}

// At 32 bits per pixel a driver may refuse the 256-entry colour map: said
// once per screen (once per start or reload), and the subtitles are drawn.
TEST(DeviceFaults, ARefusedColourMapIsLoggedOncePerScreen)
{
    REQUIRE_SAMPLE("dvb-live-205.ts");
    ScratchDir dir;
    dir.write("conf", "Language eng\n");
    DeviceEnvironment refusing("VRIX_DEVICE_FB_CMAP", "refuse");
    const PlayRun run = play(dir, "refused", samplePath("dvb-live-205.ts"), {32, 2880},
                         {"--conf", dir.file("conf"), "--seconds", "4"}, {3.0});
    EXPECT_GT(countOf(run.trace, "FBIOPUTCMAP start=0 len=256 -> EINVAL"), 1) << "the map was loaded once only";
    EXPECT_EQ(countOf(run.log, "2FB: Could not set CMAP\n"), countOf(run.log, "2FB: Found ")) << run.log;
    EXPECT_GT(visiblePixels(run.shots[0]), 100);
}

// ---- the padded screen of a kept root

// Padding the lines of a screen and taking the padding back keeps what it
// shows; the screen readers follow the line length.
TEST(DeviceScreen, PaddedLinesAndBackKeepThePicture)
{
    ScratchDir dir;
    const std::string fb = dir.file("0");
    dir.write("0.mode", "4 2 32\n");
    const std::string picture = "ABCDEFGHIJKLMNOPabcdefghijklmnop";  // two lines of 16 bytes
    dir.write("0", picture);
    std::string error;
    ASSERT_TRUE(setScreenLineLength(fb, 20, error)) << error;
    const std::string padded = readWholeFile(fb);
    EXPECT_EQ(padded, "ABCDEFGHIJKLMNOP\xA5\xA5\xA5\xA5" "abcdefghijklmnop\xA5\xA5\xA5\xA5");
    EXPECT_EQ(readWholeFile(dir.file("0.mode")), "4 2 32 20\n");
    ScreenGeometry geometry;
    ASSERT_TRUE(readScreenGeometry(fb, geometry, error)) << error;
    EXPECT_EQ(geometry.stride(), 20);

    ASSERT_TRUE(setScreenLineLength(fb, 0, error)) << error;
    EXPECT_EQ(readWholeFile(fb), picture);
    ASSERT_TRUE(readScreenGeometry(fb, geometry, error)) << error;
    EXPECT_EQ(geometry.lineLength, 0);
    EXPECT_EQ(geometry.stride(), 16);

    ASSERT_TRUE(setScreenLineLength(fb, 24, error)) << error;
    ASSERT_TRUE(setScreenLineLength(fb, -1, error)) << error;
    EXPECT_EQ(readWholeFile(fb), picture);
    EXPECT_EQ(readWholeFile(dir.file("0.mode")), "4 2 32\n");

    EXPECT_FALSE(setScreenLineLength(fb, 15, error)) << "a line length shorter than the line";
}
