#pragma once
// The PMT of one service over stream time, as a receiver sees it while it
// watches the service: the section in force at each moment is the last
// version that has arrived (on the service's clock), and a looped stream
// brings its versions again in every pass.

#include "host/receiver/StreamSurvey.h"

#include <cstdint>
#include <vector>

class PmtSchedule {
public:
    // The service's versions from the survey, timed on the clock of its
    // first PMT's PCR_PID; loop: the stream starts again every pass.
    PmtSchedule(const StreamSurvey& survey, int serviceId, bool loop);

    bool empty() const { return versions_.empty(); }
    const StreamClock& clock() const { return clock_; }
    // The section in force at stream time t (seconds): before the first
    // arrival, the first version.
    const std::vector<std::uint8_t>& inForceAt(double t) const;
    // The first stream time after t at which a version arrives; infinity
    // when none does.
    double nextArrivalAfter(double t) const;

private:
    struct Version {
        double time;
        const std::vector<std::uint8_t>* section;
    };

    StreamClock clock_;
    bool loop_;
    std::vector<Version> versions_;
};
