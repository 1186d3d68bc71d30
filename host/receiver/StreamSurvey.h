#pragma once
// What the virtual receiver needs to know of a transport stream before it
// plays it: the programs of the PAT, the PMT section of each, and the stream
// clock (first clock reference and duration, as the demultiplexer stand-in
// reckons them: from the PCR when the stream carries one, otherwise from the
// PTS, each packet arriving 100 ms before its PTS).

#include "common/TimeStamp.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A packet without PCR arrives this long before its PTS.
constexpr TimeStamp kArrivalBeforePts = 9000;

struct ProgramEntry {
    int program_number = 0;
    int program_map_PID = 0;
};

struct StreamSurvey {
    std::vector<ProgramEntry> programs;                    // PAT order, network entry left out
    std::map<int, std::vector<std::uint8_t>> pmtSections;  // program_number -> PMT section, whole
    bool hasPcr = false;
    bool hasClock = false;       // a PCR or a PTS was found
    TimeStamp firstClock = 0;    // the stream clock at stream time 0
    TimeStamp clockSpan = 0;     // last arrival - first clock reference, in 90 kHz ticks
    std::size_t packets = 0;

    double durationSeconds() const { return static_cast<double>(clockSpan) / kClockHz; }
};

// Reads the whole file. False with error when it cannot be read, holds no
// packet, or has no PAT.
bool surveyStream(const std::string& path, StreamSurvey& survey, std::string& error);

// The programs of one PAT section (ISO/IEC 13818-1 2.4.4.3); false when the
// bytes are not a PAT section.
bool parsePat(const std::vector<std::uint8_t>& section, std::vector<ProgramEntry>& programs);
