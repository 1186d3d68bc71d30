#pragma once
// When a reader that holds part of a PES packet reads again. A demultiplexer
// hands a PES packet over as its transport packets arrive, so waiting for
// "some data" wakes a reader once per transport packet. While the packets
// of its PID flow, a reader sleeps instead until the packet it holds part
// of can be complete: the bytes still missing (PES_packet_length says how
// many) at the pace at which they arrived, never longer than one frame. A
// reader that holds nothing after a pause, or whose sleep brought nothing,
// waits for data as before.

#include "common/MonotonicClock.h"

#include <cstdint>

// The longest sleep while packets flow: one frame.
constexpr int kPesArrivalMaxMs = 40;
// missing when the packet's length is not yet known (fewer than six bytes
// in): taken as one transport packet's payload.
constexpr int kPesLengthUnknown = -1;

class PesArrival {
public:
    // A whole packet of size bytes came out of the reassembly.
    void packetComplete(int size) { lastSize_ = size; }
    // After the reads of one wake-up at nowUs (a monotonic clock, in
    // microseconds): bytesRead in them, missing the bytes the packet being
    // collected still lacks (0 when none is partly in, kPesLengthUnknown
    // when its length is not in yet).
    void afterReads(std::int64_t nowUs, int bytesRead, int missing);
    // Whether the reader sleeps for the rest of a packet (or, when its
    // reads ended just at the end of one while packets flow, for the next)
    // rather than wait for data.
    bool sleepsForPacket() const { return !waiting_ && (missing_ != 0 || (flowing_ && lastSize_ > 0)); }
    // How long the reader sleeps before it reads again, at most limitMs:
    // the time the missing bytes take at the pace seen (kPesArrivalMaxMs
    // before any pace is seen), or, between packets, the time a packet of
    // the last one's size takes. -1 when the reader waits for data instead.
    // The reader sleeps as long as it says.
    int sleepMs(int limitMs);
    // Nothing collected, no pace seen: as at a reader's start.
    void reset() { *this = PesArrival{}; }

private:
    std::int64_t lastUs_ = 0;          // of the last wake-up that read
    int missing_ = 0;                  // after it
    bool flowing_ = false;             // the wake-up before it had slept for the rest of a packet
    bool waiting_ = true;              // no data since the last sleep, or none yet
    bool slept_ = false;               // sleepMs had the reader sleep since the last read
    int lastSize_ = 0;                 // of the last whole packet
    std::int64_t bytesPerSecond_ = 0;  // 0: not seen yet
};
