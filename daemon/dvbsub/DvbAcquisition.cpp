// Placeholder; replaced by the DVB subtitle acquisition.
#include "core/SubtitleApp.h"

void SubtitleApp::startDvb(int) {}
void SubtitleApp::stopDvb() {}
