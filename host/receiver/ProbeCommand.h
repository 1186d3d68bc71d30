#pragma once
// "vrix-receiver probe STREAM.ts": every service of the stream with its
// subtitle entries, and what the daemon would choose and why.

#include "host/receiver/ChoiceSettings.h"
#include "host/receiver/StreamProbe.h"

#include <string>
#include <vector>

struct ProbeOptions {
    std::string stream;
    std::string conf;
    std::string channels;
    ChoiceSettings choice;
    int service = -1;  // -1: every service
    bool playback = false;
    bool json = false;
};

extern const char kProbeUsage[];
extern const char kProbeHelp[];

bool parseProbeOptions(const std::vector<std::string>& args, ProbeOptions& options, std::string& error);

// The exit status: 0 when a subtitle stream is chosen for every service
// probed, kNoSubtitleStatus when not, 1 when the stream or a file cannot be
// read.
int runProbe(const ProbeOptions& options);

// The daemon's choice for the services of a survey under these settings and
// override files, laid out in a root of its own (a temporary one). For
// --page the override line goes to each service that has a teletext stream.
bool probeChoices(const StreamSurvey& survey, const std::string& conf, const std::string& channels,
                  const ChoiceSettings& choice, bool playback, std::vector<ServiceProbe>& services,
                  ChoiceContext& context, std::string& error);

// Exit status of play and probe when no subtitle stream is chosen.
constexpr int kNoSubtitleStatus = 3;
// Exit status of play when a stream was chosen but nothing was shown (or
// every screenshot came out empty).
constexpr int kNothingShownStatus = 4;
