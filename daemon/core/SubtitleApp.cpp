#include "core/SubtitleApp.h"

#include "common/Log.h"
#include "core/Settings.h"
#include "display/FrameBuffer.h"
#include "platform/RootPath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

volatile std::sig_atomic_t running = 1;
volatile std::sig_atomic_t reloadSignalled = 0;

namespace {

constexpr const char* kReloadFlag = "/tmp/.Vrix_Reload";
constexpr const char* kDisableFlag = "/tmp/.Vrix_Disable";
constexpr const char* kBitstreamPath = "/proc/bus/bitstream";

// A sleep that a signal cuts short: nanosleep is not restarted.
void sleepMs(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace

// ---- construction, reload, destruction

SubtitleApp::SubtitleApp()
    : dvb(settings),
      teletext(settings, isDisabled),
      teletextReader(teletext, [this] { return dvb.clearHeldBack(); })
{
    reload();
}

SubtitleApp::~SubtitleApp()
{
    stopSubtitles();
    teletext.useScreen(nullptr, teletext.currentLanguage);
    dvb.setScreen(nullptr);
    screen.reset();
}

void SubtitleApp::reload()
{
    LoadConfigs();
    setupScreen();
}

// ---- main loop

void SubtitleApp::run()
{
    showSplash();
    teletext.aspectMode = 4;
    recording = 0;
    fileMode = -1;
    bool reloadPending = false;

    while (running) {
        sleepMs(500);
        // SIGHUP asks as the flag file does; the file goes either way.
        const bool signalled = reloadSignalled != 0;
        reloadSignalled = 0;
        if (reloadRequested() || signalled) {
            logPrintf("Vrixd: Got Reload message!\n");
            stopSubtitles();
            audio.stop();
            reload();
            reloadPending = true;
        }
        const int aspect = readAspectRatio();
        teletext.aspectMode = (aspect == 3 || aspect == 4) ? 16 : 4;
        if (serviceStep(reloadPending))
            reloadPending = false;
        idleStep();
    }

    logPrintf("Vrixd: Received exit signal...\n");
    stopSubtitles();
    audio.stop();
    // Nothing the daemon drew stays behind it: with no reader running the
    // idle step clears the teletext band and the DVB lines still held back
    // (what the host GUI shows stays, as always).
    idleStep();
    logPrintf("Vrixd: Bye bye...come back any time!\n");
}

// ---- control files

int readAspectRatio()
{
    std::FILE* file = openRegularFile(rootPath(kBitstreamPath));
    if (file == nullptr)
        return 0;
    int aspect = 0;
    char line[100];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "A_RATIO: ", 9) == 0)
            aspect = std::atoi(line + 9);
    }
    std::fclose(file);
    return aspect;
}

bool isDisabled()
{
    return fileReadable(kDisableFlag);
}

bool reloadRequested()
{
    if (!fileReadable(kReloadFlag))
        return false;
    removeFile(kReloadFlag);
    return true;
}
