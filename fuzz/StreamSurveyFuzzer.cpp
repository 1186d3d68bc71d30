// The virtual receiver's survey of a stream file on any bytes: the PAT, the
// PMT section of every program and the stream clock, as "vrix-receiver play"
// takes them before it plays. No input may read out of bounds or loop
// without end; the programs found are real ones, each PMT section found is
// one of its program, and the clock's span stays below 2^32 ticks.

#include "fuzz/FuzzTempRoot.h"
#include "host/receiver/StreamSurvey.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::makeRoot("vrix-fuzz-survey");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::at("/stream.ts");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);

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
    for (const auto& [number, section] : survey.pmtSections)
        if (section.size() < 12 || section[0] != 0x02 || (section[3] << 8 | section[4]) != number)
            std::abort();
    return 0;
}
