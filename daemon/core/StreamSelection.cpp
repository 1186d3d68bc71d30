// The stream choice: one teletext page or one DVB subtitle stream of the
// stored service, by kind of subtitle and first or second language, with
// Vrix.channels consulted before or after the broadcast data.

#include "core/SubtitleApp.h"

#include "common/Log.h"
#include "core/ExternalFiles.h"
#include "core/Settings.h"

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

}  // namespace

// ---- DVB subtitles

int SubtitleApp::findDvbSubtitles(int serviceId, int& pid)
{
    pid = -1;
    dvbCompositionPageId = dvbAncillaryPageId = -1;
    logPrintf("Vrixd: Any DVB Subtitles around???\n");
    if ((serviceId == 0 || serviceId == -1) && fileMode == 2) {
        logPrintf("Vrixd: In file mode searching...\n");
        if (dvbStreamCount > 0)
            serviceId = dvbStreams[0].serviceId;
    }
    logPrintf("Vrixd: Search for DVB subtitles in stream info for SID:0x%x\n", serviceId);

    struct Pass {
        const char* language;
        const char* line;
    };
    const Pass passes[] = {
        {settings.confLanguage, "Vrixd: DVB Subs for country: %s confLang:%s type:0x%x\n"},
        {settings.confLanguage2, "Vrixd: DVB Subs for country: %s confLang2:%s type:0x%x\n"},
    };
    for (const Pass& pass : passes) {
        for (int s = 0; s < dvbStreamCount; ++s) {
            const DvbStream& stream = dvbStreams[s];
            if (stream.serviceId != serviceId)
                continue;
            for (int i = 0; i < stream.entryCount; ++i) {
                const DvbSubtitleEntry& entry = stream.entries[i];
                logPrintf(pass.line, entry.language, pass.language, entry.type);
                if (subtitleClass(entry.type) == settings.confSubtitleType &&
                    languageMatches(entry.language, pass.language)) {
                    teletext.currentLanguage = pass.language;
                    pid = stream.pid;
                    dvbCompositionPageId = entry.compositionPageId;
                    dvbAncillaryPageId = entry.ancillaryPageId;
                    logPrintf("Vrixd: Match Language...found a DVB subtitle [pid: %d(%x)]\n", pid, pid);
                    return 1;
                }
            }
        }
    }
    logPrintf("Vrixd: No DVB subs available...zzzzzz....zzz..\n");
    return 0;
}

// ---- teletext subtitles

namespace {

// Vrix.channels with the first language and, only when that finds nothing,
// the second.
bool findInChannelsFile(SubtitleApp& app, int serviceId, int& page, int& pid)
{
    if (findExternalChannel(app, serviceId, pid, page, app.teletext.currentLanguage, settings.confLanguage) == 0 &&
        findExternalChannel(app, serviceId, pid, page, app.teletext.currentLanguage, settings.confLanguage2) == 0)
        return false;
    logPrintf("Vrixd: Fallback success! Found info in Vrix.channels\n");
    return true;
}

}  // namespace

int SubtitleApp::findTeletextSubtitles(int serviceId, int& page, int& pid)
{
    logPrintf("Vrixd: Any Teletext Subtitles around???\n");
    if ((serviceId == 0 || serviceId == -1) && fileMode == 2 && pid != -1) {
        logPrintf("Vrixd: In file mode searching...\n");
        // As the DVB search does: the service of the stored PMT's first
        // teletext record, the record with the given PID if there is one.
        int chosen = txtStreamCount > 0 ? 0 : -1;
        for (int s = 0; s < txtStreamCount; ++s) {
            if (txtStreams[s].pid == pid) {
                chosen = s;
                break;
            }
        }
        if (chosen >= 0)
            serviceId = txtStreams[chosen].serviceId;
    }

    if (settings.confUseExternal == 2) {
        logPrintf("Vrixd: Vrix.channels is Enabled as OVERRIDE solution.\n");
        if (findInChannelsFile(*this, serviceId, page, pid))
            return 3;
    }

    logPrintf("Vrixd: Search for subtitles in stream info for SID:0x%x\n", serviceId);
    const char* const languages[] = {settings.confLanguage, settings.confLanguage2};
    for (int pass = 0; pass < 2; ++pass) {
        const char* language = languages[pass];
        for (int s = 0; s < txtStreamCount; ++s) {
            const TxtStream& stream = txtStreams[s];
            if (stream.serviceId != serviceId)
                continue;
            for (int i = 0; i < stream.entryCount; ++i) {
                const TxtPageEntry& entry = stream.entries[i];
                if (isSubtitleKind(settings.confSubtitleType) && entry.type == settings.confSubtitleType &&
                    languageMatches(entry.language, language)) {
                    page = entry.page;
                    pid = stream.pid;
                    teletext.currentLanguage = language;
                    logPrintf("Vrixd: Match Language...found a subtitle [page: %x, pid: %d(%x)]\n", page, pid, pid);
                    return pass + 1;
                }
            }
        }
    }

    if (settings.confUseExternal == 1) {
        logPrintf("Vrixd: Vrix.channels is Enabled as FALLBACK solution.\n");
        if (findInChannelsFile(*this, serviceId, page, pid))
            return 3;
    }
    logPrintf("Vrixd: No TXT subs available...zzzzzz....zzz..\n");
    return 0;
}
