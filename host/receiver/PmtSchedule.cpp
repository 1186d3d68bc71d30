/*
 * Turns the surveyed arrivals of one service's PMT into a timeline in seconds, and answers which
 * section is in force at a time and when the next one arrives. The constructor builds the timeline
 * once; for a looped stream both queries split the time into whole passes and a rest. The timeline
 * points into the survey's sections, so the survey must outlive the schedule unchanged.
 */
#include "host/receiver/PmtSchedule.h"

#include <cmath>
#include <limits>

namespace {

const std::vector<std::uint8_t> kNoSection;

}  // namespace

PmtSchedule::PmtSchedule(const StreamSurvey& survey, int serviceId, bool loop) : loop_(loop)
{
    const auto found = survey.pmtVersions.find(serviceId);
    if (found == survey.pmtVersions.end() || found->second.empty())
        return;
    clock_ = survey.clockFor(pmtPcrPid(found->second.front().section));
    for (const PmtArrival& arrival : found->second)
        versions_.push_back({survey.secondsAt(clock_, arrival.ordinal), &arrival.section});
}

const std::vector<std::uint8_t>& PmtSchedule::inForceAt(double t) const
{
    if (versions_.empty())
        return kNoSection;
    const double pass = static_cast<double>(clock_.passLength) / kClockHz;
    const double passes = loop_ && t > 0 && pass > 0 ? std::floor(t / pass) : 0;
    const double within = t - passes * pass;
    for (auto it = versions_.rbegin(); it != versions_.rend(); ++it) {
        if (it->time <= within)
            return *it->section;
    }
    // Before the first arrival of this pass: what the pass before ended with.
    return passes > 0 ? *versions_.back().section : *versions_.front().section;
}

double PmtSchedule::nextArrivalAfter(double t) const
{
    const double pass = static_cast<double>(clock_.passLength) / kClockHz;
    const double passes = loop_ && t > 0 && pass > 0 ? std::floor(t / pass) : 0;
    // Two passes are enough: with a 10 s pass and one version at 2 s, t = 5 finds nothing in pass
    // 0 and gets 12 from pass 1.
    for (int more = 0; more < 2; ++more) {
        const double begin = (passes + more) * pass;
        for (const Version& v : versions_) {
            if (begin + v.time > t)
                return begin + v.time;
        }
        if (!loop_ || !(pass > 0))
            break;
    }
    return std::numeric_limits<double>::infinity();
}
