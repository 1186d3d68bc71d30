#pragma once
// The stream choice of a service change as a value: stream tables, settings,
// the content of Vrix.channels and the file mode in; the chosen stream with
// the reasons out. The choice writes nothing but its log lines, to the sink
// its caller hands it.

#include "common/Settings.h"
#include "core/ExternalFiles.h"
#include "core/StreamTables.h"

#include <optional>
#include <string>

class LogSink;

enum class SubtitleKind { None, Teletext, Dvb };

// Where the chosen stream's language came from.
enum class ChoiceSource { None, FirstLanguage, SecondLanguage, ChannelsFile };

struct StreamChoice {
    SubtitleKind kind = SubtitleKind::None;
    // The stream's PID; for teletext -2 when neither the PMT nor the override
    // line names one. -1 with kind None.
    int pid = -1;
    int page = -1;  // teletext page, -1 also when the override line gives page 0
    int compositionPageId = -1;  // DVB: the chosen entry's composition_page_id
    int ancillaryPageId = -1;    // and ancillary_page_id
    char language[4] = {};       // the language whose subtitles were chosen
    ChoiceSource source = ChoiceSource::None;

    // The reasons.
    bool dvbFirst = false;   // confDVBFirst 1: the DVB search ran first
    int teletextResult = 0;  // 1 first language, 2 second, 3 Vrix.channels, 0 nothing (or did not run)
    int dvbResult = 0;       // 1 found, 0 nothing (or did not run)
    int channelsResult = 0;  // Vrix.channels matched: 2 by language and SID, 1 by SID only
    ChannelsMatch channels;  // the line that matched

    // Whether teletext starts with this choice: a page, and a PID to filter.
    bool startsTeletext() const { return kind == SubtitleKind::Teletext && page != -1 && pid >= 0; }
    bool startsDvb() const { return kind == SubtitleKind::Dvb; }

    // The same stream: kind, PID, page and the two DVB page ids.
    bool operator==(const StreamChoice& other) const
    {
        return kind == other.kind && pid == other.pid && page == other.page &&
               compositionPageId == other.compositionPageId && ancillaryPageId == other.ancillaryPageId;
    }
    bool operator!=(const StreamChoice& other) const { return !(*this == other); }
};

// What the choice is a function of.
struct ChoiceInput {
    const StreamTables& tables;
    const Settings& settings;
    const std::optional<std::string>& channels;  // content of Vrix.channels; none: no file
    int fileMode;                                // 2 while a recording is played back
};

// The teletext search: the override file first (confUseExternal 2), the
// entries of the service by kind and first, then second language, the
// override file last (confUseExternal 1).
StreamChoice findTeletextSubtitles(const ChoiceInput& input, int serviceId, LogSink& log);
// The DVB search: the entries of the service by kind and first, then second
// language.
StreamChoice findDvbSubtitles(const ChoiceInput& input, int serviceId, LogSink& log);
// Both searches in the order confDVBFirst gives, the second only when the
// first found nothing.
StreamChoice chooseSubtitles(const ChoiceInput& input, int serviceId, LogSink& log);
