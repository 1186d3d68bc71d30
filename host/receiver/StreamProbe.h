#pragma once
// What the receiver can tell of a stream before it plays it: every service
// of the PAT with its PMT (or why the PMT was ignored), the service's clock,
// its teletext and DVB subtitle entries, and which of them the daemon would
// choose under a root's settings and override files, and why. The entries
// and the choice come from the daemon's own PMT walk and stream choice,
// called in this process on the root's files.

#include "core/StreamTables.h"
#include "host/receiver/StreamSurvey.h"

#include <memory>
#include <string>
#include <vector>

struct SubtitleEntryInfo {
    bool dvb = false;
    int pid = 0;
    std::string language;
    int type = 0;             // teletext_type or subtitling_type
    int page = -1;            // teletext page, magazine 0 as 8
    int compositionPage = -1;
    int ancillaryPage = -1;
};

// The choice the daemon made for one service.
struct ServiceChoice {
    enum Kind { None, Teletext, Dvb } kind = None;
    int pid = -1;
    int page = -1;             // teletext
    std::string language;      // the language whose subtitles were chosen (currentLanguage)
    std::vector<std::string> why;      // one sentence each
    std::vector<std::string> but;      // what keeps the stream chosen from showing, one sentence each
};

struct ServiceProbe {
    int serviceId = 0;
    int pmtPid = 0;
    bool pmtValid = false;
    int pmtCrcFailures = 0;    // PMT sections of its PID that failed the CRC_32
    int pcrPid = -1;
    bool clockRunning = false;
    bool clockFromPts = false; // no PCR on pcrPid: the clock follows the PTS
    double seconds = 0;        // the duration "play" would use
    std::vector<SubtitleEntryInfo> entries;
    ServiceChoice choice;
};

// The daemon's settings as the root's settings file gives them.
struct ChoiceContext {
    std::string language;
    std::string secondLanguage;
    int subtitleType = 2;
    int useExternal = 1;
    int searchMode = 0;
    bool dvbFirst = false;
};

// The daemon's stream choice in this process, on the files of one root: its
// settings are read on open, Vrix.channels at every choice. Nothing of the
// process's own state is touched.
class DaemonChoice {
public:
    // playback: as with the playback flag (the daemon's file mode).
    DaemonChoice(const std::string& rootPath, bool playback);
    ~DaemonChoice();
    DaemonChoice(const DaemonChoice&) = delete;
    DaemonChoice& operator=(const DaemonChoice&) = delete;

    const ChoiceContext& context() const { return context_; }
    // The subtitle entries of a PMT section, as the daemon records them.
    std::vector<SubtitleEntryInfo> entries(const std::vector<std::uint8_t>& section);
    // The daemon's choice for the service of a PMT section.
    ServiceChoice choose(int serviceId, const std::vector<std::uint8_t>& section);

private:
    struct State;
    std::unique_ptr<State> state_;
    ChoiceContext context_;
};

// Every service of the survey, with its entries; the choice is left empty.
std::vector<ServiceProbe> probeServices(const StreamSurvey& survey);
// The PID of the first teletext stream of each service that has a valid PMT.
std::map<int, int> teletextPids(const std::vector<ServiceProbe>& services);

// The account, for people and as JSON. serviceFilter -1: all services.
std::string probeText(const std::string& stream, const StreamSurvey& survey, const std::vector<ServiceProbe>& services,
                      const ChoiceContext& context);
std::string probeJson(const std::string& stream, const StreamSurvey& survey, const std::vector<ServiceProbe>& services,
                      const ChoiceContext& context);

// Names for the kinds of entries ("subtitles", "initial page", ...).
std::string teletextTypeName(int type);
std::string dvbTypeName(int type);
// "0x0100"
std::string hex4(int value);
