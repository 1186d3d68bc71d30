// Placeholder; replaced by the teletext page ring and row layout.
#include "core/SubtitleApp.h"

int SubtitleApp::addRingPage(const std::uint8_t*, TimeStamp) { return -1; }
int SubtitleApp::presentDuePage() { return 0; }
void SubtitleApp::startTeletext(int, int) {}
void SubtitleApp::stopTeletext() {}
void SubtitleApp::setRowText(int, const char*) {}
void SubtitleApp::clearRowText(int) {}
void SubtitleApp::drawRow(const char*, int) {}
void SubtitleApp::redrawRows() {}
bool SubtitleApp::isForeignPixel(int, int) { return false; }
void SubtitleApp::clearBand() {}
