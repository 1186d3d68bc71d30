#pragma once
// The clock of a transport stream without program clock reference, from
// the PTS of its PES packets (ISO/IEC 13818-1 2.4.3.7): each PES packet
// arrives a fixed lead before its PTS, and the clock starts at the first
// arrival.
//
// A PTS that jumps by more than a second against the packets' positions
// (a bit error, a splice) does not stretch or hold up the stream: the PES
// packet is placed by its position at the rate of the rest of the stream
// (ticks per packet, the median over the steps between the PES packets of
// each PID), as PcrTimeline does across a PCR discontinuity. A jump after
// which the PID goes on from the new values is a splice, and from there on
// the clock reads them; a single PTS after which the PID comes back to the
// old values is damage, and the clock never follows it.
//
// Both the demultiplexer stand-in (arrivals, the system time clock, the
// length of a loop) and the virtual receiver (the length it plays) take the
// clock of a PCR-less stream from here.

#include "common/TimeStamp.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class PtsTimeline {
public:
    // The arrival of a PES packet (its PTS minus the lead, 33 bits) in file
    // order: its PID and the position of the packet that begins it.
    void add(int pid, std::uint64_t ordinal, TimeStamp arrival);
    // Lays out stream time over the arrivals added; called once after the last.
    void finish();

    bool empty() const { return count_ == 0; }
    // The first arrival: what the clock reads at stream time 0.
    TimeStamp firstReference() const { return static_cast<TimeStamp>(first_) & kTimeStampMask; }
    // Stream time of the latest arrival.
    std::int64_t span() const { return span_; }
    // How long one pass lasts when the stream is played in a loop: one mean
    // interval past the latest arrival (a second when that is nothing).
    std::int64_t passLength() const;

    // Stream time at which the PES packet that begins at ordinal on pid
    // arrives; for any other packet of the PID, that of the last PES packet
    // begun before it (0 before the first).
    std::int64_t arrivalOf(int pid, std::uint64_t ordinal) const;
    // What the clock reads at stream time t, unwrapped (mask to 33 bits).
    std::int64_t clockAt(std::int64_t t) const;

private:
    struct Point {
        std::uint64_t ordinal;
        std::int64_t stamp;  // the arrival its PTS gives, unwrapped
        std::int64_t time;   // stream time
    };
    // Where the clock reads anew: from stream time `time` on it reads
    // `clock` plus the time since.
    struct ClockPiece {
        std::int64_t time;
        std::int64_t clock;
    };

    void layOut(std::vector<Point>& points, bool clockPid);
    // Stream time of ordinal, at the stream's rate from a point.
    std::int64_t byPosition(const Point& from, std::uint64_t ordinal) const;
    // Whether the stamp of `to` agrees, within a second, with its position
    // seen from `from`.
    bool agrees(const Point& from, const Point& to) const;

    std::map<int, std::vector<Point>> pids_;
    int firstPid_ = -1;
    std::int64_t first_ = 0;
    std::uint64_t count_ = 0;
    std::int64_t span_ = 0;
    std::int64_t rateTicks_ = 0;    // the stream's rate: rateTicks_ per ratePackets_
    std::int64_t ratePackets_ = 0;  // 0: unknown (no step to measure)
    std::vector<ClockPiece> clock_;
};
