#pragma once
// Runs the real Vrix binary in a root of its own and watches its log.

#include <chrono>
#include <string>
#include <sys/types.h>

// What the daemon logs at its first poll, after the start-up banner: from
// there on its loop runs.
constexpr const char* kFirstPollLine = "Vrixd: First run or reload issued...\n";

class DaemonRunner {
public:
    explicit DaemonRunner(const std::string& root);
    ~DaemonRunner();  // kills the daemon if it still runs
    DaemonRunner(const DaemonRunner&) = delete;
    DaemonRunner& operator=(const DaemonRunner&) = delete;

    static std::string binary();  // build/bin/Vrix

    void start();
    // The daemon's standard error so far.
    std::string log() const;
    // Waits until the log holds text (true) or the time runs out (false).
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Number of times text occurs in the log.
    int countInLog(const std::string& text) const;
    void signal(int signo) const;
    // Waits for the daemon to end; its exit code, or -1 when it did not end
    // in time (or ended by a signal).
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool runningNow();
    pid_t pid() const { return pid_; }

private:
    std::string root_;
    std::string logPath_;
    pid_t pid_ = -1;
};
