#include "platform/PesArrival.h"

#include <algorithm>

namespace {

constexpr int kTransportPayload = 184;

}  // namespace

void PesArrival::afterReads(std::int64_t nowUs, int bytesRead, int missing)
{
    if (bytesRead <= 0) {
        // A sleep that brought nothing: the packets pause, and the reader
        // waits for the next of them.
        waiting_ = waiting_ || slept_;
        slept_ = false;
        return;
    }
    // The pace is taken only over a sleep for the rest of a packet: a wait
    // for data says nothing about how fast a packet arrives. A sleep that
    // outlasted the arrival gives a pace too slow, which costs a longer
    // sleep (never beyond a frame), never an early wake-up.
    if (slept_ && nowUs > lastUs_)
        bytesPerSecond_ = std::max<std::int64_t>(1, bytesRead * std::int64_t(1000000) / (nowUs - lastUs_));
    flowing_ = slept_;
    slept_ = false;
    waiting_ = false;
    lastUs_ = nowUs;
    missing_ = missing;
}

int PesArrival::sleepMs(int limitMs)
{
    if (!sleepsForPacket())
        return -1;
    slept_ = true;
    const int limit = std::min(limitMs, kPesArrivalMaxMs);
    if (bytesPerSecond_ == 0)
        return limit;
    std::int64_t missing = missing_ == 0 ? lastSize_ : missing_ == kPesLengthUnknown ? kTransportPayload : missing_;
    // With one transport packet more, a tenth and a millisecond: the
    // wake-up comes after the packet's last transport packet, with the first
    // of the next one where they follow one another, so that packets back
    // to back cost one wake-up each, not two (one to finish a packet, one
    // for the start of the next).
    missing += kTransportPayload;
    const std::int64_t ms = (missing * 1100 + bytesPerSecond_ - 1) / bytesPerSecond_ + 1;
    return static_cast<int>(std::min<std::int64_t>(limit, ms));
}
