// The real daemon under vrix-receiver ends, by each of the signals that end
// it, while a subtitle is on screen: it says goodbye, exits with 0 and
// leaves no pixel of the subtitle in the framebuffer, while a pixel that the
// host GUI drew stays.

#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 720;
constexpr int kGuiX = 100;  // off the lines subtitles use, off the column the screen checks
constexpr int kGuiY = 40;
constexpr char kGuiColour = 7;

// Bytes of the framebuffer that are not 0 below line 300, where the
// subtitles are drawn.
int subtitlePixels(const std::string& screen)
{
    int n = 0;
    for (std::size_t at = std::size_t(300) * kWidth; at < screen.size(); ++at)
        n += screen[at] != 0;
    return n;
}

class ExitScreen : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(ExitScreen, TheSubtitleGoesAndTheGuiStays)
{
    const std::string kind = std::get<0>(GetParam());
    const int signo = std::get<1>(GetParam());
    ScratchDir dir;
    // The subtitle comes again every second. Sent once, it would be seen
    // only by a daemon whose reader runs by then: a race with the daemon's
    // start (its banner alone takes 2 of the receiver's 3 s of lead), which
    // a loaded machine or the emulator loses. Sent again and again, it is
    // shown at the first sending after the reader has started, however late
    // that is, and stays within a frame of one sending to the next.
    std::string cues;
    for (int i = 0; i < 39; ++i) {
        char cue[96];
        std::snprintf(cue, sizeof cue, "%d\n00:00:%02d,500 --> 00:00:%02d,500\nStill on screen\n\n", i + 1, i, i + 1);
        cues += cue;
    }
    dir.write("cue.srt", cues);
    ReceiverRun make({"make-stream", dir.file("cue.ts"), "--srt", dir.file("cue.srt"),
                      kind == "dvb" ? "--dvb" : "--teletext", kind == "dvb" ? "eng" : "888:eng"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    dir.write("vrix.conf", "Font /share/fonts/DejaVuSans.ttf\nLanguage eng\n");
    const std::string root = dir.file("root");
    std::filesystem::create_directory(root);

    ReceiverRun play({"play", dir.file("cue.ts"), "--root", root, "--conf", dir.file("vrix.conf"), "--log",
                      dir.file("daemon.log"), "--seconds", "40"});
    ASSERT_TRUE(play.waitForStderr("daemon pid ", 20s)) << play.stderrText();
    const std::string said = play.stderrText();
    const pid_t daemon = static_cast<pid_t>(std::atol(said.c_str() + said.find("daemon pid ") + 11));
    ASSERT_GT(daemon, 0) << said;

    const std::string framebuffer = root + "/dev/fb/0";
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (subtitlePixels(readWholeFile(framebuffer)) < 100 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(subtitlePixels(readWholeFile(framebuffer)), 100) << readWholeFile(dir.file("daemon.log"));
    // The receiver's account has the subtitle too (it watches the screen on
    // its own), so that its status tells that a subtitle was shown.
    ASSERT_TRUE(play.waitForStdout("  shown  ", 10s)) << play.stdoutText();
    {
        std::FILE* screen = std::fopen(framebuffer.c_str(), "r+b");
        ASSERT_NE(screen, nullptr);
        std::fseek(screen, long(kGuiY) * kWidth + kGuiX, SEEK_SET);
        std::fputc(kGuiColour, screen);
        std::fclose(screen);
    }

    // The daemon this test's receiver started, by its process id.
    ASSERT_EQ(::kill(daemon, signo), 0);
    EXPECT_EQ(play.wait(20s), 0) << play.stderrText();
    const std::string log = readWholeFile(dir.file("daemon.log"));
    EXPECT_NE(log.find("Vrixd: Received exit signal...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Vrixd: Bye bye...come back any time!\n"), std::string::npos) << log;

    const std::string screen = readWholeFile(framebuffer);
    ASSERT_EQ(screen.size(), std::size_t(kWidth) * 576);
    EXPECT_EQ(screen[std::size_t(kGuiY) * kWidth + kGuiX], kGuiColour);
    int left = 0;
    for (std::size_t at = 0; at < screen.size(); ++at)
        left += screen[at] != 0 && at != std::size_t(kGuiY) * kWidth + kGuiX;
    EXPECT_EQ(left, 0) << "pixels left on screen";
}

INSTANTIATE_TEST_SUITE_P(
    EverySignal, ExitScreen,
    ::testing::Combine(::testing::Values("teletext", "dvb"), ::testing::Values(SIGUSR1, SIGUSR2, SIGTERM, SIGINT)),
    [](const auto& info) {
        const int signo = std::get<1>(info.param);
        return std::string(std::get<0>(info.param)) + "_" +
               (signo == SIGUSR1 ? "SIGUSR1" : signo == SIGUSR2 ? "SIGUSR2" : signo == SIGTERM ? "SIGTERM" : "SIGINT");
    });

}  // namespace
