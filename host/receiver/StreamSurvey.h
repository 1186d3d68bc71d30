#pragma once
// What the virtual receiver needs to know of a transport stream before it
// plays it: the programs of the PAT, the PMT sections of each as they arrive,
// the sections that failed their CRC_32, and the stream clocks, reckoned as
// the demultiplexer stand-in reckons them: from the PCR of the PID it is told
// (pcr_pid) or else of the first PID that carries one (PcrTimeline.h),
// otherwise from the PTS, each packet arriving 100 ms before its PTS.

#include "common/TimeStamp.h"
#include "platform/PcrTimeline.h"
#include "platform/PtsTimeline.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A packet without PCR arrives this long before its PTS.
constexpr TimeStamp kArrivalBeforePts = 9000;

constexpr std::uint8_t kPatTableId = 0x00;
constexpr std::uint8_t kPmtTableId = 0x02;

struct ProgramEntry {
    int program_number = 0;
    int program_map_PID = 0;
};

// One PMT section of a program, and the position in the file of the packet
// that completed it.
struct PmtArrival {
    std::uint64_t ordinal = 0;
    std::vector<std::uint8_t> section;
};

// The stream clock that the demultiplexer runs for one pcr_pid.
struct StreamClock {
    bool running = false;     // a PCR or a PTS was found
    int pcrPid = -1;          // the PID whose PCR it follows; -1: from the PTS
    TimeStamp first = 0;      // the clock at stream time 0
    TimeStamp span = 0;       // stream time of the last clock reference, 90 kHz
    std::int64_t passLength = kClockHz;  // after this long a looped stream starts again

    double seconds() const { return static_cast<double>(span) / kClockHz; }
};

struct StreamSurvey {
    std::vector<ProgramEntry> programs;                    // PAT order, network entry left out
    std::map<int, std::vector<std::uint8_t>> pmtSections;  // program_number -> first valid PMT section
    // program_number -> each current PMT section whose version_number
    // differs from the one before, in file order (the first one included).
    std::map<int, std::vector<PmtArrival>> pmtVersions;
    // (PID, table_id) -> sections that failed their CRC_32, PAT and PMT PIDs.
    std::map<std::pair<int, int>, int> crcFailures;
    PcrTimelines pcr;
    std::size_t packets = 0;

    // The clock without pcr_pid (the first PID that carries a PCR).
    bool hasPcr = false;
    bool hasClock = false;
    TimeStamp firstClock = 0;
    TimeStamp clockSpan = 0;
    double durationSeconds() const { return static_cast<double>(clockSpan) / kClockHz; }

    // The stream clock when the demultiplexer is told pcrPid.
    StreamClock clockFor(int pcrPid) const;
    // Stream time in seconds at which the packet at ordinal arrives on clock.
    double secondsAt(const StreamClock& clock, std::uint64_t ordinal) const;
    // Sections of table_id on pid that failed their CRC_32.
    int crcFailuresOf(int pid, int table_id) const;

    // Without PCR: the clock from the PTS, as the stand-in reckons it.
    PtsTimeline pts;

    // The last PES packet with a PTS on each PID: where it begins, and the
    // page_time_out of a DVB page composition at its start (-1: none).
    struct LastPes {
        std::uint64_t ordinal = 0;
        TimeStamp pts = 0;
        int pageTimeOut = -1;  // of a page composition that shows a region
    };
    std::map<int, LastPes> lastPes;
    // The display size the last DVB display definition on each PID gave
    // (EN 300 743 7.2.1); 0 x 0 when it sent none (720 x 576 is meant).
    std::map<int, std::pair<int, int>> dvbDisplays;
    // "WIDTHxHEIGHT" when that display of pid is larger than the daemon's
    // screen (which then shows none of it), else empty.
    std::string tooLargeDisplay(int pid) const;
    // Stream time in seconds on clock at which the last PES packet of any of
    // pids is presented, plus the DVB page time-out it brings: -1 when they
    // carry none. A PTS the daemon would not believe counts at the
    // packet's arrival (on a PCR clock) or at its position (on the PTS
    // clock).
    double lastPresentation(const StreamClock& clock, const std::vector<int>& pids) const;
};

// Reads the whole file. False with error when it cannot be read, holds no
// packet, or has no PAT whose CRC_32 checks.
bool surveyStream(const std::string& path, StreamSurvey& survey, std::string& error);

// The programs of one PAT section (ISO/IEC 13818-1 2.4.4.3); false when the
// bytes are not a PAT section.
bool parsePat(const std::vector<std::uint8_t>& section, std::vector<ProgramEntry>& programs);

// Fields of a PMT section (2.4.4.8), -1 when the section is too short.
int pmtPcrPid(const std::vector<std::uint8_t>& section);
int sectionVersion(const std::vector<std::uint8_t>& section);
// The elementary streams of a PMT section, in loop order: stream_type and
// elementary_PID.
std::vector<std::pair<int, int>> pmtStreams(const std::vector<std::uint8_t>& section);
