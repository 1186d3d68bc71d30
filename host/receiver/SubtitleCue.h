#pragma once
// One subtitle of an SRT file: when it shows and its lines of text.

#include <cstdint>
#include <string>
#include <vector>

struct SubtitleCue {
    std::int64_t startMs = 0;        // stream time at which it appears
    std::int64_t endMs = 0;          // stream time at which it goes
    std::vector<std::string> lines;  // UTF-8, markup removed, not empty
    // The teletext colour of each line (0 black to 7 white): what a
    // <font color="..."> at the line's start names, white otherwise.
    std::vector<int> colours;
    bool recognised = false;  // the lines were read off a picture (DVB)
};
