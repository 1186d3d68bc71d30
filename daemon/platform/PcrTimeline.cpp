/*
 * Turns the clock references of a file into two mappings per PID, from packet position to stream
 * time and from stream time to clock reading. add() only collects points; finish() unwraps their
 * values and lays stream time over them, so the queries are of use only after it. PcrTimelines
 * keeps one timeline per PID and falls back to the PID seen first when the wanted one has no
 * points.
 */
#include "platform/PcrTimeline.h"

#include "common/MulDiv.h"

#include <algorithm>

namespace {

// A PCR further than this after the one before it is a discontinuity.
constexpr std::int64_t kMaxContinuousStep = kClockHz;  // one second

}  // namespace

// ---- one PID

void PcrTimeline::add(std::uint64_t ordinal, TimeStamp base)
{
    points_.push_back({ordinal, base & kTimeStampMask, 0, 0, true});
}

void PcrTimeline::finish()
{
    if (points_.empty())
        return;
    // The clock's readings, and which steps are continuous.
    std::int64_t continuousTicks = 0;
    std::uint64_t continuousPackets = 0;
    points_[0].clock = static_cast<std::int64_t>(points_[0].base);
    points_[0].continues = true;
    for (std::size_t i = 1; i < points_.size(); ++i) {
        Point& p = points_[i];
        const Point& before = points_[i - 1];
        p.clock = unwrapTimeStamp(p.base, before.clock);
        const std::int64_t step = p.clock - before.clock;
        // A step of exactly one second still continues; any step backwards does not.
        p.continues = step >= 0 && step <= kMaxContinuousStep;
        if (p.continues) {
            continuousTicks += step;
            continuousPackets += p.ordinal - before.ordinal;
        }
    }
    // Stream time: the clock's steps, and across a discontinuity the time
    // its packets take at the mean rate.
    points_[0].time = 0;
    // A second pass, because the mean rate needs the continuous steps of the whole file. With 9000
    // ticks over 100 continuous packets, a discontinuity 50 packets wide adds 4500 ticks; with no
    // continuous step it adds none.
    for (std::size_t i = 1; i < points_.size(); ++i) {
        Point& p = points_[i];
        const Point& before = points_[i - 1];
        std::int64_t step = p.clock - before.clock;
        if (!p.continues) {
            const auto packets = static_cast<std::int64_t>(p.ordinal - before.ordinal);
            step = continuousPackets > 0
                       ? mulDiv(packets, continuousTicks, static_cast<std::int64_t>(continuousPackets))
                       : 0;
        }
        p.time = before.time + step;
    }
}

std::int64_t PcrTimeline::meanInterval() const
{
    // Eleven points spanning 90000 ticks have ten intervals of 9000, which makes passLength()
    // 99000.
    return points_.size() > 1 ? span() / static_cast<std::int64_t>(points_.size() - 1) : 0;
}

std::int64_t PcrTimeline::passLength() const
{
    const std::int64_t length = span() + meanInterval();
    return length > 0 ? length : kClockHz;
}

std::int64_t PcrTimeline::timeAt(std::uint64_t ordinal, std::size_t& cursor) const
{
    if (points_.size() < 2)
        return 0;
    // The cursor names the left end of an interval, so the last point but one is its highest
    // value. The loops below move it either way, so a stale hint costs steps but does not change
    // the result.
    cursor = std::min(cursor, points_.size() - 2);
    while (cursor + 2 < points_.size() && points_[cursor + 1].ordinal <= ordinal)
        ++cursor;
    while (cursor > 0 && points_[cursor].ordinal > ordinal)
        --cursor;
    const Point& a = points_[cursor];
    const Point& b = points_[cursor + 1];
    const auto packets = static_cast<std::int64_t>(b.ordinal - a.ordinal);
    // Signed, because a packet before the first point has a negative offset: with points at
    // packets 100 and 200 and times 0 and 9000, packet 150 is at 4500 and packet 90 at -900.
    const std::int64_t offset = static_cast<std::int64_t>(ordinal) - static_cast<std::int64_t>(a.ordinal);
    return packets > 0 ? a.time + mulDiv(offset, b.time - a.time, packets) : a.time;
}

std::int64_t PcrTimeline::clockAt(std::int64_t t) const
{
    if (points_.empty())
        return t;
    // The search relies on times that never fall, which finish() gives for points added in file
    // order. Among points of equal time the last one wins.
    auto after = std::upper_bound(points_.begin(), points_.end(), t,
                                  [](std::int64_t value, const Point& p) { return value < p.time; });
    const Point& p = after == points_.begin() ? points_.front() : *(after - 1);
    return p.clock + (t - p.time);
}

// ---- all PIDs

void PcrTimelines::add(int pid, std::uint64_t ordinal, TimeStamp base)
{
    timelines_[pid].add(ordinal, base);
    // Remembered here because the map is sorted by PID and loses the file order.
    if (firstPid_ < 0)
        firstPid_ = pid;
}

void PcrTimelines::finish()
{
    for (auto& entry : timelines_)
        entry.second.finish();
}

int PcrTimelines::clockPidFor(int pcrPid) const
{
    if (pcrPid >= 0 && timelines_.count(pcrPid))
        return pcrPid;
    return firstPid_;
}

const PcrTimeline* PcrTimelines::clockFor(int pcrPid) const
{
    const auto found = timelines_.find(clockPidFor(pcrPid));
    return found == timelines_.end() ? nullptr : &found->second;
}
