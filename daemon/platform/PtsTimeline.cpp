#include "platform/PtsTimeline.h"

#include "common/MulDiv.h"

#include <algorithm>
#include <utility>

namespace {

// A PTS further than this from where its position puts it has jumped.
constexpr std::int64_t kMaxDeviation = kClockHz;  // one second
// Steps longer than these say nothing about the rate (and keep the
// products of the median's comparison within 63 bits).
constexpr std::int64_t kLongestRateStep = std::int64_t(1) << 33;
constexpr std::int64_t kMostRatePackets = std::int64_t(1) << 29;
// Stream time stays within this of the start either way: the 33-bit clock
// cannot tell times further apart (about 13 hours).
constexpr std::int64_t kFarthest = (std::int64_t(1) << 32) - 1;

std::int64_t distance(std::int64_t a, std::int64_t b)
{
    return a > b ? a - b : b - a;
}

}  // namespace

void PtsTimeline::add(int pid, std::uint64_t ordinal, TimeStamp arrival)
{
    arrival &= kTimeStampMask;
    if (count_ == 0) {
        first_ = static_cast<std::int64_t>(arrival);
        firstPid_ = pid;
    }
    std::vector<Point>& points = pids_[pid];
    const std::int64_t near = points.empty() ? first_ : points.back().stamp;
    points.push_back({ordinal, unwrapTimeStamp(arrival, near), 0});
    ++count_;
}

void PtsTimeline::finish()
{
    // The rate: the median of the steps between the PES packets of a PID,
    // in ticks per packet of the file.
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;  // ticks, packets
    for (const auto& entry : pids_) {
        const std::vector<Point>& points = entry.second;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const std::int64_t ticks = points[i].stamp - points[i - 1].stamp;
            const auto packets = static_cast<std::int64_t>(points[i].ordinal - points[i - 1].ordinal);
            if (ticks >= 0 && ticks < kLongestRateStep && packets > 0 && packets < kMostRatePackets)
                steps.emplace_back(ticks, packets);
        }
    }
    if (!steps.empty()) {
        const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
        // a/b < c/d as a*d < c*b.
        std::nth_element(steps.begin(), middle, steps.end(),
                         [](const auto& a, const auto& b) { return a.first * b.second < b.first * a.second; });
        rateTicks_ = middle->first;
        ratePackets_ = middle->second;
    }
    clock_.assign(1, {0, first_});
    span_ = 0;
    for (auto& entry : pids_)
        layOut(entry.second, entry.first == firstPid_);
    std::sort(clock_.begin(), clock_.end(), [](const ClockPiece& a, const ClockPiece& b) { return a.time < b.time; });
}

std::int64_t PtsTimeline::byPosition(const Point& from, std::uint64_t ordinal) const
{
    const auto packets = static_cast<std::int64_t>(ordinal - from.ordinal);
    return from.time + mulDiv(packets, rateTicks_, ratePackets_);
}

bool PtsTimeline::agrees(const Point& from, const Point& to) const
{
    return distance(from.time + (to.stamp - from.stamp), byPosition(from, to.ordinal)) <= kMaxDeviation;
}

void PtsTimeline::layOut(std::vector<Point>& points, bool clockPid)
{
    if (points.empty())
        return;
    points[0].time = points[0].stamp - first_;
    std::size_t good = 0;  // the last point whose stamp counts
    for (std::size_t i = 1; i < points.size(); ++i) {
        Point& p = points[i];
        if (ratePackets_ == 0 || agrees(points[good], p)) {
            p.time = points[good].time + (p.stamp - points[good].stamp);
            good = i;
            continue;
        }
        p.time = byPosition(points[good], p.ordinal);
        // A splice when the next PES packet goes on from the new values
        // rather than coming back to the old ones.
        if (i + 1 < points.size() && !agrees(points[good], points[i + 1]) && agrees(p, points[i + 1])) {
            good = i;
            if (clockPid)
                clock_.push_back({p.time, p.stamp});
        }
    }
    for (Point& p : points) {
        p.time = std::clamp(p.time, -kFarthest, kFarthest);
        span_ = std::max(span_, p.time);
    }
}

std::int64_t PtsTimeline::passLength() const
{
    const std::int64_t interval = count_ > 1 ? span_ / static_cast<std::int64_t>(count_ - 1) : 0;
    const std::int64_t length = span_ + interval;
    return length > 0 ? length : kClockHz;
}

std::int64_t PtsTimeline::arrivalOf(int pid, std::uint64_t ordinal) const
{
    const auto found = pids_.find(pid);
    if (found == pids_.end())
        return 0;
    const std::vector<Point>& points = found->second;
    auto after = std::upper_bound(points.begin(), points.end(), ordinal,
                                  [](std::uint64_t value, const Point& p) { return value < p.ordinal; });
    return after == points.begin() ? 0 : (after - 1)->time;
}

std::int64_t PtsTimeline::clockAt(std::int64_t t) const
{
    if (clock_.empty())
        return first_ + t;
    auto after = std::upper_bound(clock_.begin(), clock_.end(), t,
                                  [](std::int64_t value, const ClockPiece& p) { return value < p.time; });
    const ClockPiece& piece = after == clock_.begin() ? clock_.front() : *(after - 1);
    return piece.clock + (t - piece.time);
}
