// The main loop's stages: the screen with its line metrics, the start-up
// banner, the look at the service at every poll, and the idle clean-up.

#include "core/SubtitleApp.h"

#include "common/Log.h"
#include "core/Settings.h"
#include "display/FrameBuffer.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Measures the tallest and deepest glyphs a row can hold.
constexpr const char* kProbeString = "[]|{}\\yYjJ";

}  // namespace

// ---- screen set-up

void SubtitleApp::setupScreen()
{
    delete screen;
    screen = nullptr;
    FrameBuffer* fresh = new FrameBuffer(settings.confFontName);
    rowBottomMargin = settings.confFontSize / 3;
    currentLanguage = settings.confLanguage;
    screen = fresh;
    dvbScreen = fresh;
    screen->setCharset(currentLanguage);

    int width = 0;
    screen->measureString(settings.confFontSize, kProbeString, width, lineHeight, lineDescent);
    screen->measureString(settings.confFontSize2, kProbeString, width, wideLineHeight, wideLineDescent);
    lineDescent += 3;
    wideLineDescent += 3;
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

bool SubtitleApp::serviceStep(bool)
{
    return false;
}

void SubtitleApp::idleStep()
{
    if (!teletextRunning)
        clearBand();
}

void SubtitleApp::stopSubtitles()
{
    stopTeletext();
    stopDvb();
}
