// The stream choice: one teletext page or one DVB subtitle stream of the
// stored service, by kind of subtitle and first or second language, with
// Vrix.channels consulted before or after the broadcast data.

#include "core/StreamSelection.h"

#include "common/LogSink.h"

#include <cstring>

namespace {

// Kind of a DVB subtitling_type (EN 300 468 table 26): 0x20 and above are
// for the hard of hearing (5), the rest normal subtitles (2).
int subtitleClass(int subtitling_type)
{
    return subtitling_type > 0x1f ? 5 : 2;
}

// Only the two subtitle kinds are ever chosen from the broadcast data: a
// configured 1, 3 or 4 would otherwise pick an initial, information or
// schedule page (teletext_type, EN 300 468 table 94).
bool isSubtitleKind(int type)
{
    return type == 2 || type == 5;
}

void setLanguage(StreamChoice& choice, const char* language)
{
    std::strncpy(choice.language, language, sizeof choice.language - 1);
    choice.language[sizeof choice.language - 1] = '\0';
}

// File mode with no service id: the service of the first record.
template <typename Stream>
int fileModeService(int serviceId, int fileMode, const Stream* streams, int count, LogSink& log)
{
    if ((serviceId != 0 && serviceId != -1) || fileMode != 2)
        return serviceId;
    log.print("Vrixd: In file mode searching...\n");
    return count > 0 ? streams[0].serviceId : serviceId;
}

// The first entry of the service's DVB streams in table order that is of the
// configured kind and in the language: the choice, or false.
bool dvbPass(const ChoiceInput& input, int serviceId, const char* language, const char* line, StreamChoice& choice,
             LogSink& log)
{
    const StreamTables& tables = input.tables;
    for (int s = 0; s < tables.dvbStreamCount; ++s) {
        const DvbStream& stream = tables.dvbStreams[s];
        if (stream.serviceId != serviceId)
            continue;
        for (int i = 0; i < stream.entryCount; ++i) {
            const DvbSubtitleEntry& entry = stream.entries[i];
            log.print(line, entry.language, language, entry.type);
            if (subtitleClass(entry.type) == input.settings.confSubtitleType &&
                languageMatches(entry.language, language)) {
                choice.pid = stream.pid;
                choice.compositionPageId = entry.compositionPageId;
                choice.ancillaryPageId = entry.ancillaryPageId;
                setLanguage(choice, language);
                return true;
            }
        }
    }
    return false;
}

// The same for the teletext entries.
bool teletextPass(const ChoiceInput& input, int serviceId, const char* language, StreamChoice& choice)
{
    const StreamTables& tables = input.tables;
    if (!isSubtitleKind(input.settings.confSubtitleType))
        return false;
    for (int s = 0; s < tables.txtStreamCount; ++s) {
        const TxtStream& stream = tables.txtStreams[s];
        if (stream.serviceId != serviceId)
            continue;
        for (int i = 0; i < stream.entryCount; ++i) {
            const TxtPageEntry& entry = stream.entries[i];
            if (entry.type == input.settings.confSubtitleType && languageMatches(entry.language, language)) {
                choice.page = entry.page;
                choice.pid = stream.pid;
                setLanguage(choice, language);
                return true;
            }
        }
    }
    return false;
}

// Vrix.channels with the first language and, only when that finds nothing,
// the second. A PID or page of 0 on the line leaves the one found before
// (none).
bool channelsPass(const ChoiceInput& input, int serviceId, StreamChoice& choice, LogSink& log)
{
    const Settings& settings = input.settings;
    const int mode = settings.confExternalSearchMode;
    ChannelsMatch match;
    int result = findExternalChannel(input.channels, mode, serviceId, settings.confLanguage, match, log);
    if (result == 0)
        result = findExternalChannel(input.channels, mode, serviceId, settings.confLanguage2, match, log);
    if (result == 0)
        return false;
    log.print("Vrixd: Fallback success! Found info in Vrix.channels\n");
    choice.channelsResult = result;
    choice.channels = match;
    setLanguage(choice, match.line.language);
    choice.source = ChoiceSource::ChannelsFile;
    if (match.line.first != 0)
        choice.pid = match.line.first;
    if (match.line.second != 0)
        choice.page = match.line.second;
    return true;
}

}  // namespace

// ---- DVB subtitles

StreamChoice findDvbSubtitles(const ChoiceInput& input, int serviceId, LogSink& log)
{
    StreamChoice choice;
    const Settings& settings = input.settings;
    log.print("Vrixd: Any DVB Subtitles around???\n");
    serviceId = fileModeService(serviceId, input.fileMode, input.tables.dvbStreams, input.tables.dvbStreamCount, log);
    log.print("Vrixd: Search for DVB subtitles in stream info for SID:0x%x\n", serviceId);

    if (dvbPass(input, serviceId, settings.confLanguage, "Vrixd: DVB Subs for country: %s confLang:%s type:0x%x\n",
                choice, log))
        choice.source = ChoiceSource::FirstLanguage;
    else if (dvbPass(input, serviceId, settings.confLanguage2,
                     "Vrixd: DVB Subs for country: %s confLang2:%s type:0x%x\n", choice, log))
        choice.source = ChoiceSource::SecondLanguage;
    if (choice.source == ChoiceSource::None) {
        log.print("Vrixd: No DVB subs available...zzzzzz....zzz..\n");
        return choice;
    }
    choice.kind = SubtitleKind::Dvb;
    choice.dvbResult = 1;
    log.print("Vrixd: Match Language...found a DVB subtitle [pid: %d(%x)]\n", choice.pid, choice.pid);
    return choice;
}

// ---- teletext subtitles

StreamChoice findTeletextSubtitles(const ChoiceInput& input, int serviceId, LogSink& log)
{
    StreamChoice choice;
    choice.pid = -2;  // none named
    const Settings& settings = input.settings;
    log.print("Vrixd: Any Teletext Subtitles around???\n");
    serviceId = fileModeService(serviceId, input.fileMode, input.tables.txtStreams, input.tables.txtStreamCount, log);

    bool found = false;
    if (settings.confUseExternal == 2) {
        log.print("Vrixd: Vrix.channels is Enabled as OVERRIDE solution.\n");
        found = channelsPass(input, serviceId, choice, log);
    }
    if (!found) {
        log.print("Vrixd: Search for subtitles in stream info for SID:0x%x\n", serviceId);
        if (teletextPass(input, serviceId, settings.confLanguage, choice))
            choice.source = ChoiceSource::FirstLanguage;
        else if (teletextPass(input, serviceId, settings.confLanguage2, choice))
            choice.source = ChoiceSource::SecondLanguage;
        found = choice.source != ChoiceSource::None;
        if (found)
            log.print("Vrixd: Match Language...found a subtitle [page: %x, pid: %d(%x)]\n", choice.page, choice.pid,
                      choice.pid);
    }
    if (!found && settings.confUseExternal == 1) {
        log.print("Vrixd: Vrix.channels is Enabled as FALLBACK solution.\n");
        found = channelsPass(input, serviceId, choice, log);
    }
    if (!found) {
        log.print("Vrixd: No TXT subs available...zzzzzz....zzz..\n");
        return StreamChoice{};
    }
    choice.kind = SubtitleKind::Teletext;
    choice.teletextResult = choice.source == ChoiceSource::ChannelsFile ? 3
                            : choice.source == ChoiceSource::FirstLanguage ? 1
                                                                           : 2;
    return choice;
}

// ---- both

StreamChoice chooseSubtitles(const ChoiceInput& input, int serviceId, LogSink& log)
{
    const bool dvbFirst = input.settings.confDVBFirst == 1;
    const auto dvbSearch = [&] {
        StreamChoice choice = findDvbSubtitles(input, serviceId, log);
        if (choice.kind != SubtitleKind::None)
            log.print("Vrixd: Let's start DVB Subtitles...\n");
        return choice;
    };
    const auto teletextSearch = [&] {
        StreamChoice choice = findTeletextSubtitles(input, serviceId, log);
        if (choice.kind != SubtitleKind::None)
            log.print("Vrixd: Let's start TXT Subtitles...\n");
        return choice;
    };
    StreamChoice choice = dvbFirst ? dvbSearch() : teletextSearch();
    if (choice.kind == SubtitleKind::None)
        choice = dvbFirst ? teletextSearch() : dvbSearch();
    choice.dvbFirst = dvbFirst;
    return choice;
}
