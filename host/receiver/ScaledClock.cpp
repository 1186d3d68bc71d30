/*
 * Keeps a clock that runs at a multiple of real time, counted from epochs read in the constructor.
 * The speed is held in thousandths, with 0 standing for virtual time, where the clock reads the
 * epoch plus an offset set from outside. environment hands the same speed and epochs to a child
 * process, so both sides count from the same moment.
 */
#include "host/receiver/ScaledClock.h"

#include "host/receiver/PlayOptions.h"
#include "host/speed/ScaledTime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

std::int64_t readNs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

ScaledClock::ScaledClock(double speed)
    : speedMilli_(std::llround(speed * 1000)), realEpochNs_(readNs(CLOCK_REALTIME)), monoEpochNs_(readNs(CLOCK_MONOTONIC))
{
    // 0 passes as virtual time; other values out of range fall back to real time, so a speed of
    // 0.5 (500) becomes 1000.
    if (speedMilli_ != 0 && (speedMilli_ < 1000 || speedMilli_ > VRIX_SPEED_MAX_MILLI))
        speedMilli_ = 1000;
}

// Written out because an atomic cannot be copied; its value is loaded instead.
ScaledClock::ScaledClock(const ScaledClock& other)
    : speedMilli_(other.speedMilli_), realEpochNs_(other.realEpochNs_), monoEpochNs_(other.monoEpochNs_),
      virtualNs_(other.virtualNs_.load())
{
}

ScaledClock& ScaledClock::operator=(const ScaledClock& other)
{
    speedMilli_ = other.speedMilli_;
    realEpochNs_ = other.realEpochNs_;
    monoEpochNs_ = other.monoEpochNs_;
    virtualNs_.store(other.virtualNs_.load());
    return *this;
}

std::int64_t ScaledClock::nowMicros() const
{
    if (isVirtual())
        return (realEpochNs_ + virtualNs_.load()) / 1000;
    return vrixScaledFromReal(readNs(CLOCK_REALTIME), realEpochNs_, speedMilli_) / 1000;
}

long ScaledClock::realMillis(double scaledSeconds) const
{
    // The negated comparison also catches NaN. Virtual time passes without any real waiting, hence
    // 0.
    if (!(scaledSeconds > 0) || isVirtual())
        return 0;
    // The cap of 1e6 s gives 1e15 ns, which fits 64 bits with room to spare.
    const std::int64_t ns = std::llround(std::min(scaledSeconds, 1e6) * 1e9);
    // Rounding up keeps a wait from ending early: 1000001 ns becomes 2 ms, not 1.
    return static_cast<long>((vrixRealDuration(ns, speedMilli_) + 999999) / 1000000);
}

std::vector<std::pair<std::string, std::string>> ScaledClock::environment(const std::string& shimPath) const
{
    if (!scaled())
        return {};
    const char* preload = std::getenv("LD_PRELOAD");
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A sanitizer's runtime wants to be the first library; the shim, which
    // needs none, comes before it.
    std::string asanOptions = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string();
    // The same variables as below but for the speed, which virtual time has no use for.
    if (isVirtual())
        return {
            {VRIX_SPEED_EPOCH_ENV, std::to_string(realEpochNs_)},
            {VRIX_SPEED_MONO_EPOCH_ENV, std::to_string(monoEpochNs_)},
            {"LD_PRELOAD", shimPath + (preload != nullptr && *preload != '\0' ? std::string(":") + preload : "")},
            {"ASAN_OPTIONS", asanOptions + "verify_asan_link_order=0"},
        };
    return {
        {VRIX_SPEED_ENV, std::to_string(speedMilli_)},
        {VRIX_SPEED_EPOCH_ENV, std::to_string(realEpochNs_)},
        {VRIX_SPEED_MONO_EPOCH_ENV, std::to_string(monoEpochNs_)},
        {"LD_PRELOAD", shimPath + (preload != nullptr && *preload != '\0' ? std::string(":") + preload : "")},
        {"ASAN_OPTIONS", asanOptions + "verify_asan_link_order=0"},
    };
}

bool parseSpeed(const std::string& text, double& speed)
{
    if (text == "max") {
        speed = kSpeedMax;
        return true;
    }
    double value = 0;
    // A typed 0 is refused here, so virtual time is reached only through "max".
    if (!parseSeconds(text, value) || value < 1 || value > 1000)
        return false;
    speed = value;
    return true;
}
