#pragma once
// The clocks of a transport stream file: for each PID that carries a program
// clock reference (ISO/IEC 13818-1 2.4.2.2), the stream time of every packet
// and what the clock reads at every stream time.
//
// Stream time counts 90 kHz ticks from the PID's first PCR. A packet between
// two PCRs is at the time its position interpolates, as at a constant
// transport rate. A discontinuity, a PCR more than a second after the one
// before it or before it (a splice, a wrap of an inserter's clock), does not
// stretch the stream: across it stream time runs on at the mean rate of the
// stream's continuous parts (ticks per packet), and from there on the clock
// reads the new values.
//
// Both the demultiplexer stand-in (arrivals, the system time clock, the
// length of a loop) and the virtual receiver (the length it plays) take the
// clock from here, so that they agree on every stream.

#include "common/TimeStamp.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class PcrTimeline {
public:
    // PCRs in file order: the position of the packet (its ordinal among the
    // file's packets) and its program_clock_reference_base.
    void add(std::uint64_t ordinal, TimeStamp base);
    // Lays out stream time over the PCRs added; called once after the last.
    void finish();

    bool empty() const { return points_.empty(); }
    std::size_t count() const { return points_.size(); }
    // The first PCR: what the clock reads at stream time 0.
    TimeStamp firstReference() const { return empty() ? 0 : points_.front().base; }
    // Stream time of the last PCR.
    std::int64_t span() const { return empty() ? 0 : points_.back().time; }
    // The mean stream time from one PCR to the next (0 with fewer than two).
    std::int64_t meanInterval() const;
    // How long one pass of the stream lasts when it is played in a loop: to
    // one mean interval past the last PCR (a second when that is nothing).
    std::int64_t passLength() const;

    // Stream time of the packet at ordinal; cursor is a hint that a reader
    // going through the file in order keeps (start it at 0). Before the
    // first PCR and after the last the nearest interval's rate goes on.
    std::int64_t timeAt(std::uint64_t ordinal, std::size_t& cursor) const;
    // What the clock reads at stream time t: the PCR of the last point at or
    // before t, advanced by the time since it; unwrapped (mask to 33 bits).
    std::int64_t clockAt(std::int64_t t) const;

private:
    struct Point {
        std::uint64_t ordinal;
        TimeStamp base;         // as carried, 33 bits
        std::int64_t time;      // stream time
        std::int64_t clock;     // the clock's reading there, unwrapped
        bool continues;         // follows the point before without a discontinuity
    };

    std::vector<Point> points_;
};

// The clocks of all PIDs of a file, and the choice among them.
class PcrTimelines {
public:
    void add(int pid, std::uint64_t ordinal, TimeStamp base);
    void finish();

    bool empty() const { return firstPid_ < 0; }
    // The PID that the first PCR of the file came on; -1 when none.
    int firstPid() const { return firstPid_; }
    // The clock of pcrPid; when that PID carries no PCR (or pcrPid is -1),
    // the clock of the first PID that carries one; nullptr when none does.
    const PcrTimeline* clockFor(int pcrPid) const;
    // The PID clockFor(pcrPid) takes its clock from, -1 when none.
    int clockPidFor(int pcrPid) const;

private:
    std::map<int, PcrTimeline> timelines_;
    int firstPid_ = -1;
};
