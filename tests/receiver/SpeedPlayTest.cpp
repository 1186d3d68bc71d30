// vrix-receiver play --speed and --start with the real daemon: a run at
// speed 8 shows the same subtitles as the exact run in virtual time
// (--speed max, what a box that keeps up shows), each within a frame of
// stream time, in a fifth of the wall time of speed 1; --start begins where
// it says. (The scaled runs test real time itself: they run in it.)

#include "host/receiver/ScaledClock.h"
#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A frame of stream time at 25 frames per second.
constexpr double kFrame = 0.040;

// The speed held to a frame: the largest there is (kLargestExactSpeed) for
// the optimised daemon. The daemon's work on a subtitle takes real time,
// which a speed multiplies in stream time; built with a sanitizer it takes
// ten times as long (30 ms for a DVB display, 240 ms of stream time at
// speed 8), so that build is held to a frame at speed 2.
// Its start, in real time too, takes a few wall seconds: it gets them.
// With the whole suite beside it a sanitized daemon comes up to 50 ms late
// at speed 2 (ASan), or 200 ms already at speed 1 (TSan): those builds
// check the same subtitles, with their times to 100 or 250 ms; the frame
// is held by the optimised build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSpeed = 2;
const std::vector<std::string> kFastOptions = {"--speed", "2", "--lead", "6"};
#else
constexpr double kSpeed = kLargestExactSpeed;
const std::vector<std::string> kFastOptions = {"--speed", "8"};
#endif
#if defined(__SANITIZE_THREAD__)
constexpr double kTolerance = 0.25;
#elif defined(__SANITIZE_ADDRESS__)
constexpr double kTolerance = 0.1;
#else
constexpr double kTolerance = kFrame;
#endif

// One run of vrix-receiver play, its standard output and error in files, its
// wall time measured from start to end.
class TimedPlay {
public:
    TimedPlay(const ScratchDir& dir, const std::string& name, std::vector<std::string> args)
        : out_(dir.file(name + ".out")), err_(dir.file(name + ".err"))
    {
        const std::string binary = std::string(VRIX_BIN_DIR) + "/vrix-receiver";
        args.insert(args.begin(), {binary, "play"});
        args.push_back("--log");
        args.push_back(dir.file(name + ".log"));
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        started_ = std::chrono::steady_clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~TimedPlay()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TimedPlay(const TimedPlay&) = delete;
    TimedPlay& operator=(const TimedPlay&) = delete;

    // Its exit status, -1 while it runs; its wall time is taken when it is
    // first seen ended.
    int poll()
    {
        if (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_)
                return -1;
            pid_ = -1;
            wall_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_;
    }
    int wait()
    {
        while (poll() < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return status_;
    }
    double wall() const { return wall_; }
    std::string out() const { return readWholeFile(out_); }
    std::string err() const { return readWholeFile(err_); }

private:
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::chrono::steady_clock::time_point started_;
    double wall_ = 0;
};

// A subtitle as the receiver's account shows it: its stream time and what
// was shown (the rows, or the DVB areas and colours).
struct Shown {
    double time = 0;
    std::string what;
};

// A display drawn again as it was, with no clear between (the screen was
// caught between the two draws), is the same subtitle.
std::vector<Shown> shownLines(const std::string& out)
{
    std::vector<Shown> shown;
    bool cleared = true;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.find("  cleared  ") != std::string::npos)
            cleared = true;
        const std::size_t at = line.find("  shown    ");
        if (at == std::string::npos)
            continue;
        const Shown s{std::stod(line.substr(0, at)), line.substr(at + 11)};
        if (cleared || shown.empty() || shown.back().what != s.what)
            shown.push_back(s);
        cleared = false;
    }
    return shown;
}

// Empty when fast shows what the exact run shows, each within a frame; else
// the first difference.
std::string compareShown(const std::vector<Shown>& slow, const std::vector<Shown>& fast)
{
    if (slow.size() != fast.size())
        return std::to_string(slow.size()) + " subtitles at speed max, " + std::to_string(fast.size()) + " fast";
    for (std::size_t i = 0; i < slow.size(); ++i) {
        if (slow[i].what != fast[i].what)
            return "subtitle " + std::to_string(i + 1) + ": \"" + slow[i].what + "\" at speed max, \"" + fast[i].what
                   + "\" fast";
        if (std::fabs(slow[i].time - fast[i].time) > kTolerance + 1e-9)
            return "subtitle " + std::to_string(i + 1) + " \"" + slow[i].what + "\": at " + std::to_string(slow[i].time)
                   + " s at speed max, at " + std::to_string(fast[i].time) + " s fast";
    }
    return "";
}

// Cues of 1.5 s every 2 s for the length of the stream.
std::string everyTwoSeconds(int seconds)
{
    std::string srt;
    for (int i = 0; i < seconds / 2; ++i) {
        char block[128];
        std::snprintf(block, sizeof block, "%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\nCue %d of the test\n\n", i + 1,
                      2 * i / 60, 2 * i % 60, (2 * i + 1) / 60, (2 * i + 1) % 60, i + 1);
        srt += block;
    }
    return srt;
}

std::string makeStream(const ScratchDir& dir, int seconds, const std::vector<std::string>& extra)
{
    dir.write("cues.srt", everyTwoSeconds(seconds));
    std::vector<std::string> args = {"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt")};
    args.insert(args.end(), extra.begin(), extra.end());
    ReceiverRun run(args);
    EXPECT_EQ(run.wait(), 0) << run.stderrText();
    return dir.file("made.ts");
}

bool slowMachineForSpeed()
{
#if defined(__powerpc__)
    return true;  // the tests of the receiver's build run under an emulator
#else
    return false;
#endif
}

// The seconds a run at speed 1 would take: the stream as the receiver
// announced it, and the lead of 3 s.
double realSeconds(const std::string& said)
{
    const std::size_t at = said.find("(service ");
    const std::size_t comma = at == std::string::npos ? at : said.find(", ", at);
    return comma == std::string::npos ? 0 : std::stod(said.substr(comma + 2)) + 3;
}

// Runs each setting in virtual time and at kSpeed side by side and holds
// the fast run to the exact one. A pair that differs is played once or
// twice more: on a busy machine a few milliseconds of wall time lost by the
// daemon's reader are a frame of stream time at speed 8, and the screen
// may be caught half drawn at either speed.
void expectSameWhenFast(const ScratchDir& dir, const std::vector<std::vector<std::string>>& settings)
{
    struct Pair {
        std::unique_ptr<TimedPlay> slow, fast;
    };
    const auto startPair = [&dir](const std::vector<std::string>& args, const std::string& name) {
        std::vector<std::string> fastArgs = args;
        fastArgs.insert(fastArgs.end(), kFastOptions.begin(), kFastOptions.end());
        std::vector<std::string> exactArgs = args;
        exactArgs.insert(exactArgs.end(), {"--speed", "max"});
        return Pair{std::make_unique<TimedPlay>(dir, name + "-slow", exactArgs),
                    std::make_unique<TimedPlay>(dir, name + "-fast", fastArgs)};
    };
    // Each run's wall time ends when it ends, whichever ends first.
    const auto waitAll = [](std::vector<Pair>& pairs) {
        for (bool running = true; running;) {
            running = false;
            for (Pair& p : pairs)
                running = (p.fast->poll() < 0) | (p.slow->poll() < 0) | running;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < settings.size(); ++i)
        pairs.push_back(startPair(settings[i], "run" + std::to_string(i)));
    waitAll(pairs);
    for (std::size_t i = 0; i < settings.size(); ++i) {
        std::string difference;
        for (int attempt = 0;; ++attempt) {
            Pair& p = pairs[i];
            ASSERT_EQ(p.fast->wait(), 0) << p.fast->err();
            ASSERT_EQ(p.slow->wait(), 0) << p.slow->err();
            const std::vector<Shown> slowShown = shownLines(p.slow->out());
            ASSERT_FALSE(slowShown.empty()) << p.slow->out();
            difference = compareShown(slowShown, shownLines(p.fast->out()));
            if (difference.empty() || attempt == 2) {
                EXPECT_EQ(difference, "") << "speed max:\n" << p.slow->out() << "speed " << kSpeed << ":\n"
                                          << p.fast->out();
                // Speed 8 in a fifth of the wall time of speed 1.
                const double realTime = realSeconds(p.slow->err());
                EXPECT_LE(p.fast->wall(), realTime / (kSpeed * 5 / 8))
                    << "speed " << kSpeed << " took " << p.fast->wall() << " s, speed 1 takes " << realTime << " s";
                break;
            }
            std::cerr << "played again: " << difference << "\n";
            std::vector<Pair> again;
            again.push_back(startPair(settings[i], "again" + std::to_string(i) + "-" + std::to_string(attempt)));
            waitAll(again);
            pairs[i] = std::move(again.front());
        }
    }
}

}  // namespace

TEST(SpeedPlay, MadeStreamPlayedFastShowsTheSameTeletextAndDvbSubtitlesWithinAFrame)
{
    if (slowMachineForSpeed())
        GTEST_SKIP() << "under an emulator the daemon cannot keep a frame of stream time at speed 8";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sixty DVB displays of a sanitized daemon, each a few tens of
    // milliseconds of real time late, and a screen watch that may see one
    // drawn in two steps: the comparison holds only now and then. The
    // optimised build holds it; the sanitizers see the same code run in
    // the other tests of --speed.
    GTEST_SKIP() << "a sanitized daemon's DVB displays are not within a frame of speed 1 at a speed";
#endif
    ScratchDir dir;
    const std::string stream = makeStream(dir, 60, {"--teletext", "150:eng", "--dvb", "eng"});
    dir.write("dvb.conf", "Language eng\nUseDVBFirst 1\n");
    expectSameWhenFast(dir, {{stream}, {stream, "--conf", dir.file("dvb.conf")}});
}

TEST(SpeedPlay, DanishRecordingPlayedFastShowsTheSameRowsWithinAFrame)
{
    const std::string sample = samplePath("dk-teletext-395.ts");
    if (!fs::exists(sample))
        GTEST_SKIP() << "no " << sample;
    if (slowMachineForSpeed())
        GTEST_SKIP() << "under an emulator the daemon cannot keep a frame of stream time at speed 8";
    ScratchDir dir;
    dir.write("dan.conf", "Language dan\n");
    dir.write("dan.channels", "1 100 395 dan\n");
    expectSameWhenFast(dir, {{sample, "--conf", dir.file("dan.conf"), "--channels", dir.file("dan.channels")}});
}

TEST(SpeedPlay, StartShowsTheSubtitleInForceThenAndAllAfterButNoneBefore)
{
    ScratchDir dir;
    const std::string stream = makeStream(dir, 30, {"--teletext", "150:eng"});
    const bool fast = !slowMachineForSpeed();
    std::vector<std::string> args = {stream, "--start", "20", "--srt", dir.file("shown.srt")};
    if (fast)
        args.insert(args.end(), {"--speed", "4"});
    TimedPlay run(dir, "start", args);
    ASSERT_EQ(run.wait(), 0) << run.err();
    const std::vector<Shown> shown = shownLines(run.out());
    // Cue 11 is due at 20 s, the last (15) at 28 s.
    ASSERT_EQ(shown.size(), 5u) << run.out();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_NE(shown[i].what.find("\"Cue " + std::to_string(11 + i) + " of the test\""), std::string::npos)
            << shown[i].what;
        EXPECT_NEAR(shown[i].time, 20.0 + 2.0 * static_cast<double>(i), 0.2);
    }
    EXPECT_EQ(readWholeFile(dir.file("shown.srt")).find("Cue 10 "), std::string::npos);
}

TEST(SpeedPlay, BadSpeedsAndStartsAreRefusedAndAHighSpeedWarns)
{
    ScratchDir dir;
    const std::string stream = makeStream(dir, 4, {"--teletext", "150:eng"});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--speed", "0.5"}, 2, "bad value for --speed"},
        {{"--speed", "1001"}, 2, "bad value for --speed"},
        {{"--speed", "x"}, 2, "bad value for --speed"},
        {{"--start", "-1"}, 2, "bad value for --start"},
        {{"--start", "9"}, 1, "--start 9.00 is not before the end of the stream"},
        {{"--start", "2", "--shot", "1=a.png"}, 1, "--shot 1.00=a.png is before --start 2.00"},
        {{"--every", "2"}, 2, "--every needs --sheet"},
        {{"--video", "out.avi"}, 2, "bad value for --video"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"play", stream};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ReceiverRun run(args);
        EXPECT_EQ(run.wait(), c.status) << c.args[0] << " " << c.args[1] << ": " << run.stderrText();
        EXPECT_NE(run.stderrText().find(c.message), std::string::npos) << run.stderrText();
    }
    // Above the speed the tests hold to a frame, the run goes on with a warning.
    if (slowMachineForSpeed())
        return;
    ReceiverRun run({"play", stream, "--speed", "16", "--log", dir.file("daemon.log")});
    EXPECT_EQ(run.wait(), 0) << run.stderrText();
    EXPECT_NE(run.stderrText().find("warning: above --speed 8x a subtitle may show more than a frame off"),
              std::string::npos)
        << run.stderrText();
}

TEST(SpeedPlay, ProgressLineOnATerminalCountsSubtitlesShownAndNamesTheSpeed)
{
    ScratchDir dir;
    const std::string stream = makeStream(dir, 8, {"--teletext", "150:eng"});
    // A scaled speed, and virtual time (where the line is written whenever
    // the count changes, the run being over in a moment).
    for (const std::string& speed : {std::string(slowMachineForSpeed() ? "1" : "4"), std::string("max")}) {
        SCOPED_TRACE("--speed " + speed);
        int master = -1;
        const std::string binary = std::string(VRIX_BIN_DIR) + "/vrix-receiver";
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl(binary.c_str(), "vrix-receiver", "play", stream.c_str(), "--speed", speed.c_str(), "--log",
                    dir.file("daemon.log").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::string seen;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            seen.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
        // One line rewritten in place: stream time of the whole, the subtitles
        // shown so far, the speed.
        EXPECT_NE(seen.find("\r\033[Kstream time "), std::string::npos) << seen;
        const std::string named = speed == "max" ? speed : speed + "x";
        EXPECT_NE(seen.find(" s of 8.60 s, subtitles shown: 0, speed " + named), std::string::npos) << seen;
        EXPECT_NE(seen.find(" s of 8.60 s, subtitles shown: 3, speed " + named), std::string::npos) << seen;
    }
}
