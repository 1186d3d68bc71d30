// Placeholder; replaced by the stream choice.
#include "core/SubtitleApp.h"

int SubtitleApp::findDvbSubtitles(int, int& pid) { pid = -1; return 0; }
int SubtitleApp::findTeletextSubtitles(int, int&, int&) { return 0; }
