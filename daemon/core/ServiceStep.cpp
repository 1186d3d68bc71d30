// The main loop's stages: the screen with its line metrics, the start-up
// banner, the look at the service at every poll, and the idle clean-up.

#include "core/SubtitleApp.h"

#include "common/Log.h"
#include "common/LogSink.h"
#include "core/AudioSwitch.h"
#include "core/ExternalFiles.h"
#include "core/PmtReader.h"
#include "core/ServiceTracking.h"
#include "core/Settings.h"
#include "display/FrameBuffer.h"
#include "platform/RootPath.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

// ---- screen set-up

void SubtitleApp::setupScreen()
{
    teletext.useScreen(nullptr, teletext.currentLanguage);
    dvb.setScreen(nullptr);
    screen.reset();
    screen = std::make_unique<FrameBuffer>(settings.confFontName);
    teletext.useScreen(screen.get(), settings.confLanguage);
    dvb.setScreen(screen.get());
}

void SubtitleApp::showSplash()
{
    char text[64];
    std::snprintf(text, sizeof text, "Vrix - %s by<Zandor>", kVrixVersion);
    int width = 0, height = 0, descent = 0;
    screen->measureString(20, text, width, height, descent);
    const int x = (720 - width) / 2;

    const int shadow = settings.confBackgroundColor;
    screen->renderString(text, x, 44, 720, 0, 20, shadow);
    screen->renderString(text, x, 46, 720, 0, 20, shadow);
    screen->renderString(text, x + 2, 44, 720, 0, 20, shadow);
    screen->renderString(text, x + 2, 46, 720, 0, 20, shadow);
    screen->renderString(text, x + 1, 45, 720, 0, 20, settings.confTextColor);
    ::sleep(2);
    screen->fillRect(0, 20, 720, 50, 0);
}

// ---- service handling

bool SubtitleApp::serviceStep(bool reloadPending)
{
    int serviceId = -2;  // not read
    if (checkNewService(*this, serviceId, reloadPending) == 0 && !reloadPending)
        return false;
    logPrintf("Vrixd: New service with ServiceId=%d(%x)\n", serviceId, serviceId);
    if (serviceId == -1) {
        stopForNewService();
        return true;
    }

    // Handed to the request thread: the loop does not wait for the answer.
    if (switchAudio(*this, serviceId, settings.confLanguage) == 0)
        switchAudio(*this, serviceId, settings.confLanguage2);

    // The companion keeps /tmp/Vrixd.recording while a recording runs.
    recording = isRecording() ? 1 : 0;
    if (settings.confSuspendRec == 1 && recording == 1) {
        stopForNewService();
        logPrintf("Vrixd: Suspend filters while recording...\n");
        return true;
    }
    if (settings.confSuspendRec == 2 && recording == 1) {
        stopForNewService();
        logPrintf("Vrixd: Suspend while recording by using KILL...\n");
        running = 0;
        return true;
    }

    StderrLog log;
    readStoredPmt(streams, kPmtPath, log);
    const StreamChoice next = chooseSubtitles(serviceId);
    // A change that changes nothing (the change flag left from before the
    // start, a PMT version that leaves the subtitle streams as they were)
    // keeps what the reader has received and what is on screen. A reload
    // restarts all the same: its settings may differ.
    if (!reloadPending && keepsRunning(next)) {
        logPrintf("Vrixd: Subtitle stream unchanged, reader and screen kept...\n");
        return true;
    }
    stopForNewService();
    startSubtitles(next);
    return true;
}

void SubtitleApp::stopForNewService()
{
    // The reader threads are joined before anything they use is touched.
    stopSubtitles();
    teletext.resetPageRing();
    teletext.clearShownPage();
    teletext.clearBand();
}

bool SubtitleApp::keepsRunning(const StreamChoice& next) const
{
    const bool readerRuns = (choice.startsTeletext() && teletextReader.txtThreadRunning()) ||
                            (choice.startsDvb() && dvb.dvbThreadRunning());
    return readerRuns && next == choice && std::strcmp(next.language, choice.language) == 0 &&
           fileMode == choiceFileMode;
}

void SubtitleApp::startSubtitles(const StreamChoice& next)
{
    choice = next;
    choiceFileMode = fileMode;
    switch (choice.source) {
    case ChoiceSource::FirstLanguage:
        teletext.currentLanguage = settings.confLanguage;
        break;
    case ChoiceSource::SecondLanguage:
        teletext.currentLanguage = settings.confLanguage2;
        break;
    case ChoiceSource::ChannelsFile:
        std::memcpy(externalLanguage, choice.language, sizeof externalLanguage);
        teletext.currentLanguage = externalLanguage;
        break;
    case ChoiceSource::None:
        break;
    }

    if (choice.kind == SubtitleKind::Teletext && choice.page != -1) {
        if (!choice.startsTeletext()) {
            // An override line that gives a page but no PID, with no PID
            // found in the PMT: there is no stream to filter.
            logPrintf("Vrixd: WARNING...no teletext PID for page %x, TXT not started!\n", choice.page);
        } else {
            logPrintf("Vrixd: Restart TXT filters...\n");
            teletext.resetPageRing();
            teletextReader.startTeletext(choice.pid, choice.page, fileMode == 2, settings.confRecDelay);
        }
    }
    if (!choice.startsDvb()) {
        logPrintf("Vrixd: Stop ALL filters...\n");
    } else {
        logPrintf("Vrixd: Restart DVB filters...\n");
        dvb.startDvb(choice.pid, choice.compositionPageId, choice.ancillaryPageId);
    }
}

StreamChoice SubtitleApp::chooseSubtitles(int serviceId) const
{
    StderrLog log;
    // Vrix.channels is read only where the choice may consult it.
    const bool channelsUsed = settings.confUseExternal == 1 || settings.confUseExternal == 2;
    const std::optional<std::string> channels =
        channelsUsed ? readChannelsFile(rootPath(kChannelsPath), log) : std::nullopt;
    return ::chooseSubtitles(ChoiceInput{streams, settings, channels, fileMode}, serviceId, log);
}

void SubtitleApp::idleStep()
{
    // No reader uses the DVB decoder now.
    if (!teletextReader.teletextRunning() && !dvb.dvbRunning())
        dvb.clearHeldBack();
    if (!teletextReader.teletextRunning())
        teletext.clearBand();
}

void SubtitleApp::stopSubtitles()
{
    teletextReader.stopTeletext();
    dvb.stopDvb();
}
