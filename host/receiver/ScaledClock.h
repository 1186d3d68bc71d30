#pragma once
// The clock of a run of "vrix-receiver play --speed N": N times faster than
// real time, counted from an epoch taken when the run starts. The receiver
// reads it for its own schedule (stream time, screenshots, zaps, video
// frames), and hands it to the daemon's process tree through the clock shim
// (host/speed/ClockShim.c), which makes the daemon's clocks, sleeps and
// time-outs follow it; both compute it with the same integer arithmetic
// (host/speed/ScaledTime.h), so they agree to the nanosecond.
//
// At --speed max (kSpeedMax) the clock is virtual time (host/speed/
// VirtualTime.h): it reads the epochs plus what the master of the time
// (VirtualTimeMaster) sets, and moves only when the daemon waits.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// --speed max: virtual time.
constexpr double kSpeedMax = 0;

class ScaledClock {
public:
    // Speed 1 is real time, kSpeedMax virtual time; the epoch is now.
    explicit ScaledClock(double speed = 1.0);
    ScaledClock(const ScaledClock& other);
    ScaledClock& operator=(const ScaledClock& other);

    double speed() const { return isVirtual() ? kSpeedMax : static_cast<double>(speedMilli_) / 1000.0; }
    bool scaled() const { return speedMilli_ != 1000; }
    bool isVirtual() const { return speedMilli_ == 0; }
    // Virtual time: where it stands, in nanoseconds from the epoch.
    void setVirtualNow(std::int64_t ns) { virtualNs_.store(ns); }
    // The virtual time at which the daemon's CLOCK_REALTIME reads micros.
    std::int64_t virtualAtMicros(std::int64_t micros) const { return micros * 1000 - realEpochNs_; }

    // CLOCK_REALTIME as the daemon reads it, in microseconds.
    std::int64_t nowMicros() const;
    // A span of the scaled clock as real time, in milliseconds, rounded up.
    long realMillis(double scaledSeconds) const;

    // What a process needs to run on this clock: the variables of the shim,
    // and LD_PRELOAD with the shim first (empty at speed 1). In virtual time
    // the master's variable comes besides (VirtualTimeMaster::environment).
    std::vector<std::pair<std::string, std::string>> environment(const std::string& shimPath) const;

private:
    std::int64_t speedMilli_;
    std::int64_t realEpochNs_;
    std::int64_t monoEpochNs_;
    std::atomic<std::int64_t> virtualNs_{0};
};

// A --speed: a decimal number from 1 to 1000, or "max" (kSpeedMax).
bool parseSpeed(const std::string& text, double& speed);

// The largest speed at which every subtitle still shows within a frame of
// stream time of where it shows at speed 1 (tests/receiver/SpeedTest.cpp
// holds it to that); a higher --speed is run, with a warning. --speed max is
// exact at any speed.
constexpr double kLargestExactSpeed = 8;
