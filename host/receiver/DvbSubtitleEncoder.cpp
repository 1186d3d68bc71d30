#include "host/receiver/DvbSubtitleEncoder.h"

// Stand-in until the DVB subtitle encoder lands: no track can be coded yet.
bool encodeDvbSubtitles(const std::vector<SubtitleCue>&, const DvbSubtitleTrack&, TimeStamp, const PesSink&,
                        std::string& error)
{
    error = "DVB subtitles not available yet";
    return false;
}
