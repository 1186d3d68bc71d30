#pragma once
// "play --expect REF.srt": the subtitles shown against a reference. Each
// reference cue is paired with the shown cue nearest to it in start time
// among those that overlap it (widened by the tolerance); a pair matches
// when the lines are the same, row by row (for text read off a picture: at
// least 80 % of the reference's words are among the words read), and start
// and end are within the tolerance. Shown cues that pair with none are
// listed as extra.

#include "host/receiver/SubtitleCue.h"

#include <cstdint>
#include <string>
#include <vector>

struct CueComparison {
    std::string table;  // one block per cue, for people
    int missing = 0;
    int textDiffers = 0;
    int timeOff = 0;
    int extra = 0;
    bool matches() const { return missing == 0 && textDiffers == 0 && timeOff == 0; }
};

CueComparison compareCues(const std::vector<SubtitleCue>& reference, const std::vector<SubtitleCue>& shown,
                          std::int64_t toleranceMs);
