// The virtual receiver's SubRip reader on any text: time lines, markup,
// byte order marks, line ends of every kind. No input may read out of bounds
// or loop without end; a file it accepts gives cues sorted by start time,
// none ending before it starts, and a file it refuses says why.

#include "host/receiver/SrtFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<SubtitleCue> cues;
    std::string error;
    if (!parseSrt(text, cues, error)) {
        if (error.empty())
            std::abort();
    } else {
        for (std::size_t i = 0; i < cues.size(); ++i) {
            if (cues[i].endMs < cues[i].startMs || (i > 0 && cues[i].startMs < cues[i - 1].startMs))
                std::abort();
        }
    }
    stripMarkup(text);
    return 0;
}
