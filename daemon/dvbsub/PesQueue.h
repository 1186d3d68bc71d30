#pragma once
// The presentation-time queue of DVB subtitle PES packets: each complete
// packet is decoded at once or held until the system time clock reaches its
// PTS, and the show-time deadline after which the display is cleared.

#include "common/TimeStamp.h"

#include <cstdint>
#include <deque>
#include <vector>

struct QueuedPes {
    TimeStamp pts = 0;
    std::vector<std::uint8_t> data;  // a copy of the whole PES packet
    int size = 0;
};

// Packets waiting for their time, in arrival order.
extern std::deque<QueuedPes> pesQueue;
// The time of the entry at the head of pesQueue.
extern TimeStamp nextDuePts;
// STC after which the display is cleared; 0 means no deadline.
extern TimeStamp clearDeadline;

// A packet whose PTS lies more than this ahead of the STC waits in the queue
// (about 22 ms) ...
constexpr std::int64_t kDeferMinTicks = 2000;
// ... unless it lies further ahead than this (20 s): such a time is taken
// for a wrong one and the packet is decoded at once.
constexpr std::int64_t kDeferMaxTicks = 1800000;

// Where the queue reads the STC: readStc of the DVB filter unless a test
// installs its own clock (nullptr restores it). Same results as readStc.
using DvbStcSource = int (*)(TimeStamp& stc);
void setDvbStcSource(DvbStcSource source);
int dvbReadStc(TimeStamp& stc);

// One complete PES packet of size bytes.
void handleDvbPes(const std::uint8_t* data, int size);
// Decodes the head of the queue if its time has come (one packet a call).
void presentDuePes();
// Arms the show-time deadline after a packet was decoded at stc.
void setClearDeadline(TimeStamp stc);
// Takes every entry out of the queue.
void clearPesQueue();
