// The virtual receiver's survey of a stream file on any bytes: the PAT, the
// PMT section of every program and the stream clock, as "vrix-receiver play"
// takes them before it plays, and the PMT schedule of every service on its
// clock, looped or not. No input may read out of bounds or loop without end;
// the programs found are real ones, each PMT section found is one of its
// program, stream time never runs backwards over the file, and the section
// in force at any time is one of the service's versions.

#include "fuzz/FuzzTempRoot.h"
#include "host/receiver/PmtSchedule.h"
#include "host/receiver/StreamSurvey.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::makeRoot("vrix-fuzz-survey");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::writeFile("/stream.ts", data, size);
    const std::string path = fuzz::at("/stream.ts");

    StreamSurvey survey;
    std::string error;
    if (!surveyStream(path, survey, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (survey.packets == 0 || survey.packets > size / 188 || survey.clockSpan < 0 ||
        survey.clockSpan >= (TimeStamp(1) << 32))
        std::abort();
    for (const ProgramEntry& program : survey.programs)
        if (program.program_number == 0)
            std::abort();
    auto isPmtOf = [](const std::vector<std::uint8_t>& section, int number) {
        return section.size() >= 12 && section[0] == kPmtTableId && (section[3] << 8 | section[4]) == number;
    };
    for (const auto& [number, section] : survey.pmtSections)
        if (!isPmtOf(section, number))
            std::abort();
    for (const auto& [number, versions] : survey.pmtVersions) {
        if (versions.empty())
            std::abort();
        for (const PmtArrival& arrival : versions)
            if (!isPmtOf(arrival.section, number) || arrival.ordinal >= survey.packets)
                std::abort();
        const StreamClock clock = survey.clockFor(pmtPcrPid(versions.front().section));
        double last = -std::numeric_limits<double>::infinity();
        for (std::uint64_t ordinal = 0; ordinal < survey.packets; ++ordinal) {
            const double t = survey.secondsAt(clock, ordinal);
            if (!(t >= last))
                std::abort();
            last = t;
        }
        for (bool loop : {false, true}) {
            const PmtSchedule schedule(survey, number, loop);
            for (double t : {-1.0, 0.0, 0.5, clock.seconds(), clock.seconds() * 2.5 + 0.1, 1e6})
                if (!isPmtOf(schedule.inForceAt(t), number))
                    std::abort();
        }
    }
    return 0;
}
