// The scaled clock of --speed: its arithmetic, shared by the receiver and
// the clock shim, and the shim in real processes of this machine.

#include "host/receiver/ScaledClock.h"
#include "host/speed/ScaledTime.h"
#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::int64_t realtimeNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t monotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Runs a program of this machine with the shim preloaded at speedMilli,
// epochs now plus the offsets; its standard output, and its wall time.
std::string runScaled(const std::vector<std::string>& command, std::int64_t speedMilli, std::int64_t epochOffsetNs,
                      double& wallSeconds)
{
    ScratchDir dir;
    const std::string out = dir.file("out");
    const std::int64_t epoch = realtimeNs() + epochOffsetNs;
    const std::int64_t mono = monotonicNs() + epochOffsetNs;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::setenv("LD_PRELOAD", (std::string(VRIX_LIB_DIR) + "/libvrix-clock-shim.so").c_str(), 1);
        ::setenv(VRIX_SPEED_ENV, std::to_string(speedMilli).c_str(), 1);
        ::setenv(VRIX_SPEED_EPOCH_ENV, std::to_string(epoch).c_str(), 1);
        ::setenv(VRIX_SPEED_MONO_EPOCH_ENV, std::to_string(mono).c_str(), 1);
        std::vector<char*> argv;
        std::vector<std::string> args = command;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return readWholeFile(out);
}

}  // namespace

TEST(ScaledTime, ReadingsAndSleepsAgreeBothWays)
{
    const std::int64_t epoch = 1'800'000'000'000'000'000;  // 2027, in ns
    struct Case {
        std::int64_t speedMilli;
        std::int64_t realSpan;    // ns after the epoch
        std::int64_t scaledSpan;  // what the scaled clock has run by then
    };
    const Case cases[] = {
        {1000, 1'000'000'000, 1'000'000'000},
        {8000, 1'000'000'000, 8'000'000'000},
        {8000, -1'000'000'000, -8'000'000'000},  // before the epoch it runs fast as well
        {2500, 3'000'000'002, 7'500'000'005},
        {1000000, 3'600'000'000'000, 3'600'000'000'000'000},  // an hour at speed 1000
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vrixScaledFromReal(epoch + c.realSpan, epoch, c.speedMilli), epoch + c.scaledSpan) << c.speedMilli;
        EXPECT_EQ(vrixRealFromScaled(epoch + c.scaledSpan, epoch, c.speedMilli), epoch + c.realSpan) << c.speedMilli;
    }
    // A scaled sleep, in real time, is rounded up: it never ends before the
    // scaled clock has passed its end.
    EXPECT_EQ(vrixRealDuration(500'000'000, 8000), 62'500'000);
    EXPECT_EQ(vrixRealDuration(1, 8000), 1);
    EXPECT_EQ(vrixRealDuration(0, 8000), 0);
    EXPECT_EQ(vrixRealDuration(-5, 8000), 0);
    for (std::int64_t ns : {1LL, 7LL, 999'999'999LL, 123'456'789'123LL}) {
        const std::int64_t real = vrixRealDuration(ns, 3000);
        EXPECT_GE(vrixScaledDuration(real, 3000), ns);
        EXPECT_LT(vrixScaledDuration(real - 1, 3000), ns);
    }
    // Spans past a hundred days are held there instead of overflowing.
    EXPECT_EQ(vrixScaledFromReal(INT64_MAX / 2, 0, VRIX_SPEED_MAX_MILLI),
              VRIX_SPEED_MAX_SPAN_NS / 1000 * VRIX_SPEED_MAX_MILLI);
}

TEST(ScaledClock, SpeedsEnvironmentAndRealTime)
{
    double speed = 0;
    EXPECT_TRUE(parseSpeed("8", speed));
    EXPECT_EQ(speed, 8);
    EXPECT_TRUE(parseSpeed("2.5", speed));
    for (const char* bad : {"", "0", "0.99", "1000.5", "-8", "8x", "nan", "inf"})
        EXPECT_FALSE(parseSpeed(bad, speed)) << bad;

    // At speed 1 the daemon runs as it is.
    EXPECT_TRUE(ScaledClock(1).environment("/shim.so").empty());
    const ScaledClock clock(8);
    EXPECT_EQ(clock.realMillis(0.5), 63);  // 62.5 ms, rounded up
    EXPECT_EQ(clock.realMillis(-1), 0);
    ::setenv("LD_PRELOAD", "/other.so", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
    const auto env = clock.environment("/shim.so");
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("ASAN_OPTIONS");
    std::map<std::string, std::string> vars(env.begin(), env.end());
    EXPECT_EQ(vars[VRIX_SPEED_ENV], "8000");
    EXPECT_EQ(vars["LD_PRELOAD"], "/shim.so:/other.so");
    EXPECT_EQ(vars["ASAN_OPTIONS"], "detect_leaks=1:verify_asan_link_order=0");
    // The clock the daemon is given is the clock the receiver reads.
    const std::int64_t epoch = std::stoll(vars[VRIX_SPEED_EPOCH_ENV]);
    const std::int64_t now = clock.nowMicros() * 1000;
    EXPECT_NEAR(static_cast<double>(now - epoch), 8.0 * static_cast<double>(realtimeNs() - epoch), 8e6);
}

TEST(ClockShim, SleepsAndClocksOfAProgramRunFaster)
{
#if defined(__powerpc__)
    GTEST_SKIP() << "the programs of this machine are not built for the receiver's CPU the shim is built for";
#endif
    if (::access((std::string(VRIX_LIB_DIR) + "/libvrix-clock-shim.so").c_str(), R_OK) != 0)
        GTEST_SKIP() << "no clock shim in " << VRIX_LIB_DIR;
    double wall = 0;
    // sleep(1) of coreutils: 4 s at speed 8 is half a second.
    runScaled({"sleep", "4"}, 8000, 0, wall);
    EXPECT_GE(wall, 0.45);
    EXPECT_LT(wall, 3.0);
    // The clock of a process 10 s after the epoch reads 80 s after it.
    const std::string date = runScaled({"date", "+%s"}, 8000, -10'000'000'000, wall);
    const double read = std::stod(date);
    const double expected = static_cast<double>(realtimeNs()) / 1e9 + 70;
    EXPECT_NEAR(read, expected, 5) << date;
    // Without the variables the shim changes nothing.
    const std::string plain = runScaled({"date", "+%s"}, 0, 0, wall);
    EXPECT_NEAR(std::stod(plain), static_cast<double>(realtimeNs()) / 1e9, 3) << plain;
}
