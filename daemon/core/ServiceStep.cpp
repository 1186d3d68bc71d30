// Placeholder stages of the main loop; replaced by the service handling.
#include "core/SubtitleApp.h"

void SubtitleApp::setupScreen() {}
void SubtitleApp::showSplash() {}
bool SubtitleApp::serviceStep(bool) { return false; }
void SubtitleApp::idleStep() {}
void SubtitleApp::stopSubtitles()
{
    stopTeletext();
    stopDvb();
}
