// Placeholder; replaced by the screen code.
#include "display/FrameBuffer.h"

PaletteEntry Palette[kPaletteSize];

FrameBuffer::FrameBuffer(const char*) {}
FrameBuffer::~FrameBuffer() {}
void FrameBuffer::setCharset(const char*) {}
void FrameBuffer::measureString(int, const char*, int& w, int& h, int& d) { w = h = d = 0; }
void FrameBuffer::renderString(const char*, int, int, int, int, int, int) {}
void FrameBuffer::fillRect(int, int, int, int, int) {}
