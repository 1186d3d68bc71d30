#pragma once
// "vrix-receiver make-stream OUT.ts --srt FILE.srt [--teletext PAGE:LANG[:TYPE]]...
// [--dvb LANG]... [--sid N] [--video] [--adaptation N|cycle] [--service-pages N]": a transport stream carrying the cues of an SRT
// file as teletext subtitles (one PID, one page per --teletext) and as DVB
// subtitles (one PID per --dvb), with PAT, PMT and a PCR of its own PID.
//
// Stream time 0 is the first PCR; a cue starting at t seconds has the PTS
// kFirstClock + t * 90000, and its packets arrive 200 to 300 ms before it.

#include "common/TimeStamp.h"
#include "host/receiver/SubtitleCue.h"
#include "host/receiver/TeletextSubtitlePage.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr TimeStamp kFirstClock = 10 * 90000;
constexpr int kPmtPid = 0x0020;
constexpr int kPcrPid = 0x0021;
constexpr int kTeletextPid = 0x0100;
constexpr int kFirstDvbPid = 0x0101;

struct TeletextTrackOption {
    TeletextPageAddress address;
    std::string language;  // 3 lower-case letters
    int type = 2;          // teletext_type: 2 subtitle page, 5 for the hard of hearing
};

struct MakeStreamOptions {
    std::string out;
    std::string srt;
    std::vector<TeletextTrackOption> teletext;  // none given: page 888, "eng"
    std::vector<std::string> dvb;
    int sid = 1;
    bool video = false;  // an MPEG-2 video track (VideoTrackEncoder.h)
    // The adaptation field on every teletext packet: -1 none, 0 to 182
    // bytes, or kAdaptationCycle (TsMultiplexer.h) for each length in turn.
    int adaptation = -1;
    // Ordinary pages of the teletext service beside the subtitle pages, as a
    // broadcast sends its whole service: every frame (40 ms) a PES packet of
    // 31 data units going round them. 0: none.
    int servicePages = 0;
};

extern const char kMakeStreamUsage[];
extern const char kMakeStreamHelp[];

bool parseMakeStreamOptions(const std::vector<std::string>& args, MakeStreamOptions& options, std::string& error);

// A teletext PES packet (EN 300 472 4.2, 4.3): private_stream_1 with
// PES_header_data_length 0x24 and the PTS, then data_identifier 0x10 and the
// data units on the lines of a VBI inserter, stuffed to whole 184-byte chunks.
std::vector<std::uint8_t> teletextPes(TimeStamp pts, std::vector<DataUnit> units);

// "PAGE:LANG[:TYPE]": page three hex digits, magazine 1 to 8, not page FF.
bool parseTeletextTrack(const std::string& text, TeletextTrackOption& track);

// The whole stream in memory. unshown, when given, gets for each --teletext
// page the characters of the cues that neither its national option subset
// nor packet X/26 can show, each once.
bool buildStream(const std::vector<SubtitleCue>& cues, const MakeStreamOptions& options,
                 std::vector<std::uint8_t>& stream, std::string& error,
                 std::vector<std::u32string>* unshown = nullptr);

// Reads the SRT, builds the stream and writes it (through OUT.tmp renamed
// over OUT, so that a failed run leaves no half-written file). The exit
// status: 0 done, 1 failure (message on standard error).
int runMakeStream(const MakeStreamOptions& options);

// Writes a stream file through PATH.tmp renamed over PATH; 0 done, 1 failed
// (message on standard error, no file left).
int writeStreamFile(const std::string& path, const std::vector<std::uint8_t>& stream);
