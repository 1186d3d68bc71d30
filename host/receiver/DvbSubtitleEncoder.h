#pragma once
// DVB subtitles (EN 300 743) for "vrix-receiver make-stream --dvb LANG": the
// cues of an SRT rendered as bitmaps and coded as display sets, each display
// set one PTS-timed PES packet (private_stream_1, data_identifier 0x20,
// subtitle_stream_id 0x00, the segments, end_of_PES_data_field_marker 0xFF).
//
// The multiplexer calls encodeDvbSubtitles once per --dvb track and puts the
// packets it is given on the track's PID, each arriving a little before its
// PTS; the PMT carries a subtitling_descriptor (tag 0x59) for the track.

#include "common/TimeStamp.h"
#include "host/receiver/SubtitleCue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DvbSubtitleTrack {
    std::string language;         // ISO_639_language_code, 3 letters
    int pid = 0;                  // elementary_PID of the stream
    int subtitlingType = 0x10;    // subtitling_type: normal, no aspect ratio critical
    int compositionPageId = 1;    // composition_page_id
    int ancillaryPageId = 1;      // ancillary_page_id
    std::string fontPath;         // a TrueType font of this machine to draw the text with
    int displayWidth = 720;       // the display the subtitles are authored for
    int displayHeight = 576;
};

// One complete PES packet (header included) with the PTS its header carries.
struct TimedPes {
    TimeStamp pts = 0;
    std::vector<std::uint8_t> bytes;
};

using PesSink = std::function<void(TimedPes pes)>;

// Codes the cues for the track: a display set at each cue's start (a PTS of
// ptsAtZero + startMs * 90) showing its lines, and one at its end that clears
// them. Every packet goes to sink, in PTS order. False with a message in
// error when the track cannot be coded (nothing then counts as written).
bool encodeDvbSubtitles(const std::vector<SubtitleCue>& cues, const DvbSubtitleTrack& track,
                        TimeStamp ptsAtZero, const PesSink& sink, std::string& error);
