// The real daemon in a root of its own: boot, the control files, the
// signals, the picture format.

#include "core/SubtitleApp.h"
#include "support/DaemonRunner.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr const char* kBootLines =
    "Vrixd: Booting...\n"
    "Vrixd: Compiled: ";

// Everything the daemon logs from boot to the first look at the settings.
void expectBoot(const std::string& log)
{
    ASSERT_EQ(log.rfind(kBootLines, 0), 0u) << log;
    const std::size_t version = log.find("\nVrixd: Version = 1.06\nVrixd: Booting done\nLoadConfigs()\n");
    EXPECT_NE(version, std::string::npos) << log;
}

TEST(DaemonLifecycle, WaitsSilentlyForTheFramebufferThenBoots)
{
    TempRoot root;
    DaemonRunner daemon(root.path());
    daemon.start();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(daemon.runningNow());
    EXPECT_EQ(daemon.log(), "");

    root.makeFramebuffer();
    ASSERT_TRUE(daemon.waitForLog("Vrixd: WARNING...no config file. Use defaults!\n", 5s)) << daemon.log();
    expectBoot(daemon.log());
    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(5s), 0);
}

TEST(DaemonLifecycle, LogsTheValuesOfTheSettingsFileButNotThePassword)
{
    TempRoot root;
    root.makeFramebuffer();
    root.write("/var/tuxbox/config/Vrix/Vrix.conf",
               "Language dan\nWebPassword pa55-w0rd\nFont " VRIX_TEST_FONT "\n");
    DaemonRunner daemon(root.path());
    daemon.start();
    ASSERT_TRUE(daemon.waitForLog("confFontName=" VRIX_TEST_FONT "\n", 5s)) << daemon.log();
    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(10s), 0);
    const std::string log = daemon.log();
    expectBoot(log);
    EXPECT_NE(log.find("LoadConfigs()\nconfLanguage=dan\nconfWebPassword=****\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("pa55-w0rd"), std::string::npos) << log;
}

class DaemonExitSignal : public ::testing::TestWithParam<int> {};

TEST_P(DaemonExitSignal, EndsTheLoopWithExitCodeZero)
{
    TempRoot root;
    root.makeFramebuffer();
    DaemonRunner daemon(root.path());
    daemon.start();
    // Past the 2 s banner: the loop polls.
    ASSERT_TRUE(daemon.waitForLog(kFirstPollLine, 10s)) << daemon.log();
    const auto sent = std::chrono::steady_clock::now();
    daemon.signal(GetParam());
    EXPECT_EQ(daemon.waitForExit(5s), 0);
    // The signal cuts the 500 ms sleep short; the rest of the poll still runs.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1500ms);
    const std::string log = daemon.log();
    const std::size_t end = log.find("Vrixd: Received exit signal...\nVrixd: Bye bye...come back any time!\n");
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_EQ(end + std::strlen("Vrixd: Received exit signal...\nVrixd: Bye bye...come back any time!\n"), log.size())
        << log;
}

INSTANTIATE_TEST_SUITE_P(EverySignal, DaemonExitSignal, ::testing::Values(SIGUSR1, SIGUSR2, SIGTERM, SIGINT),
                         [](const auto& info) {
                             return info.param == SIGUSR1   ? "SIGUSR1"
                                    : info.param == SIGUSR2 ? "SIGUSR2"
                                    : info.param == SIGTERM ? "SIGTERM"
                                                            : "SIGINT";
                         });

TEST(DaemonLifecycle, SigintEndsItAlsoWhenStartedWithSigintIgnored)
{
    // As a shell script's background job starts: SIGINT ignored, inherited
    // through exec.
    TempRoot root;
    root.makeFramebuffer();
    DaemonRunner daemon(root.path());
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &before);
    daemon.start();
    sigaction(SIGINT, &before, nullptr);

    ASSERT_TRUE(daemon.waitForLog(kFirstPollLine, 10s)) << daemon.log();
    daemon.signal(SIGINT);
    EXPECT_EQ(daemon.waitForExit(5s), 0);
    EXPECT_NE(daemon.log().find("Vrixd: Bye bye...come back any time!\n"), std::string::npos) << daemon.log();
}

TEST(DaemonLifecycle, SignalWhileWaitingForTheFramebufferEndsItAtOnce)
{
    TempRoot root;
    DaemonRunner daemon(root.path());
    daemon.start();
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(daemon.runningNow());
    const auto sent = std::chrono::steady_clock::now();
    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1000ms);
    // No boot lines, no banner: the last lines alone.
    EXPECT_EQ(daemon.log(), "Vrixd: Received exit signal...\nVrixd: Bye bye...come back any time!\n");
    // And the framebuffer that appears afterwards is never touched.
    root.makeFramebuffer();
    std::this_thread::sleep_for(200ms);
    const std::string screen = root.read("/dev/fb/0");
    EXPECT_EQ(screen.find_first_not_of('\0'), std::string::npos);
}

TEST(DaemonLifecycle, SignalBeforeTheLoopEndsItWithoutAPoll)
{
    TempRoot root;
    root.makeFramebuffer();
    root.write("/tmp/.Vrix_Reload", "");
    DaemonRunner daemon(root.path());
    daemon.start();
    // During the start-up banner, before the first poll.
    ASSERT_TRUE(daemon.waitForLog("LoadConfigs()\n", 5s));
    std::this_thread::sleep_for(300ms);
    daemon.signal(SIGUSR2);
    EXPECT_EQ(daemon.waitForExit(5s), 0);
    const std::string log = daemon.log();
    EXPECT_NE(log.find("Vrixd: Received exit signal...\n"), std::string::npos) << log;
    // No poll: the reload flag is still there and the service was never looked at.
    EXPECT_TRUE(root.exists("/tmp/.Vrix_Reload"));
    EXPECT_EQ(log.find("Got Reload message"), std::string::npos) << log;
    EXPECT_EQ(log.find("First run"), std::string::npos) << log;
}

TEST(DaemonLifecycle, ReloadFlagIsConsumedAndTheSettingsReread)
{
    TempRoot root;
    root.makeFramebuffer();
    root.write("/var/tuxbox/config/Vrix/Vrix.conf", "FontSize 30\nLanguage fre\n");
    DaemonRunner daemon(root.path());
    daemon.start();
    ASSERT_TRUE(daemon.waitForLog("confLanguage=fre\n", 5s));
    ASSERT_TRUE(daemon.waitForLog(kFirstPollLine, 10s)) << daemon.log();

    // A key removed from the file keeps its previous value.
    root.write("/var/tuxbox/config/Vrix/Vrix.conf", "Language ger\n");
    root.write("/tmp/.Vrix_Reload", "");
    const auto created = std::chrono::steady_clock::now();
    while (root.exists("/tmp/.Vrix_Reload") && std::chrono::steady_clock::now() - created < 3s)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(root.exists("/tmp/.Vrix_Reload"));
    EXPECT_LT(std::chrono::steady_clock::now() - created, 1000ms);
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Got Reload message!\nLoadConfigs()\nconfLanguage=ger\n", 3s))
        << daemon.log();
    EXPECT_EQ(daemon.countInLog("confFontSize=30\n"), 1);

    // SIGHUP asks for a reload as the flag does, once.
    root.write("/var/tuxbox/config/Vrix/Vrix.conf", "Language dan\n");
    daemon.signal(SIGHUP);
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Got Reload message!\nLoadConfigs()\nconfLanguage=dan\n", 3s))
        << daemon.log();
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(daemon.countInLog("Vrixd: Got Reload message!\n"), 2);
    EXPECT_TRUE(daemon.runningNow());
    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(5s), 0);
}

// ---- the picture format, read in this process

TEST(AspectRatio, LastALineOfTheBitstreamFileCounts)
{
    struct Case {
        const char* content;  // nullptr: no file
        int expected;
    };
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"A_RATIO: 3\n", 3},
        {"A_RATIO: 4\n", 4},
        {"A_RATIO: 2\n", 2},
        {"BITRATE: 5000\nA_RATIO: 3\nA_RATIO: 2\n", 2},
        {"A_RATIO: 2\nA_RATIO: 3\nFRAMERATE: 25\n", 3},
        {"A_RATIO: x\n", 0},
        {"A_RATIO:3\n", 0},   // the nine characters include the space
        {" A_RATIO: 3\n", 0},
        {"A_RATIO: 3", 3},    // no line end
    };
    for (const Case& c : cases) {
        TempRoot root;
        root.setAsProcessRoot();
        if (c.content != nullptr)
            root.write("/proc/bus/bitstream", c.content);
        EXPECT_EQ(readAspectRatio(), c.expected) << (c.content ? c.content : "(no file)");
    }
}

TEST(ControlFiles, ReloadFlagIsRemovedWhenSeenAndDisableFlagOnlyTested)
{
    TempRoot root;
    root.setAsProcessRoot();
    EXPECT_FALSE(reloadRequested());
    EXPECT_FALSE(isDisabled());
    root.write("/tmp/.Vrix_Reload", "x");
    root.write("/tmp/.Vrix_Disable", "");
    EXPECT_TRUE(reloadRequested());
    EXPECT_FALSE(root.exists("/tmp/.Vrix_Reload"));
    EXPECT_FALSE(reloadRequested());
    EXPECT_TRUE(isDisabled());
    EXPECT_TRUE(isDisabled());
    EXPECT_TRUE(root.exists("/tmp/.Vrix_Disable"));
}

}  // namespace
