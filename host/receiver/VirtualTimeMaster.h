#pragma once
// The receiver's side of virtual time (host/speed/VirtualTime.h): the master
// of the daemon's clock. The daemon's clock shim says when every thread of
// the daemon waits, and until when; the master then does what is due at that
// instant (the daemon does not run meanwhile) and lets the time move on to
// the next instant it wants to see.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class VirtualTimeMaster {
public:
    VirtualTimeMaster();  // the socket pair
    ~VirtualTimeMaster();
    VirtualTimeMaster(const VirtualTimeMaster&) = delete;
    VirtualTimeMaster& operator=(const VirtualTimeMaster&) = delete;

    bool ready() const { return masterFd_ >= 0 && daemonFd_ >= 0; }
    // The end the daemon inherits; closed here once it has started.
    int daemonFd() const { return daemonFd_; }
    void daemonStarted();
    // The variable that hands the daemon's end to the shim.
    std::pair<std::string, std::string> environment() const;

    enum class Report {
        Idle,    // every thread waits at now(); next() is its earliest wake-up
        Ended,   // the daemon has closed its end (it has ended)
        Failed,  // error() says why: the run cannot be trusted
    };
    // Waits until the daemon reports. pump runs whenever pumpFd is readable
    // meanwhile (the daemon's log, whose pipe must not fill); a daemon that
    // has not reported for realLimit of real time fails the wait.
    Report awaitReport(int pumpFd, const std::function<void()>& pump, std::chrono::milliseconds realLimit);
    // Lets the time move, at most to limit (nanoseconds of virtual time):
    // now() is then where the daemon works until it reports again.
    bool grant(std::int64_t limit);
    // A signal sent to the daemon: no time passes before it has taken it.
    void signalSent() { ++signalsSent_; }

    std::int64_t now() const { return now_; }
    std::int64_t next() const { return next_; }
    const std::string& error() const { return error_; }

private:
    int masterFd_ = -1;
    int daemonFd_ = -1;
    std::int64_t now_ = 0;
    std::int64_t reported_ = 0;
    std::int64_t next_ = 0;
    std::int64_t signalsSent_ = 0;
    std::string error_;
};
