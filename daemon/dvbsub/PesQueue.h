#pragma once
// An entry of the DVB reader's presentation-time queue: each complete packet
// is decoded at once or held until the system time clock reaches its PTS
// (DvbReader, PesQueue.cpp), and the show-time deadline after which the
// display is cleared.

#include "common/TimeStamp.h"

#include <cstdint>
#include <vector>

struct QueuedPes {
    TimeStamp pts = 0;
    std::vector<std::uint8_t> data;  // a copy of the whole PES packet
    int size = 0;
};

// A packet whose PTS lies more than this ahead of the STC waits in the queue
// (about 22 ms) ...
constexpr std::int64_t kDeferMinTicks = 2000;
// ... unless it lies further ahead than this (20 s): such a time is taken
// for a wrong one and the packet is decoded at once.
constexpr std::int64_t kDeferMaxTicks = 1800000;

// A clock a test puts in place of the filter's (same results as readStc).
using DvbStcSource = int (*)(TimeStamp& stc);
// A clock a test puts in place of the monotonic one (milliseconds).
using DvbMonotonicSource = std::int64_t (*)();
