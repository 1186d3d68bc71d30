// Placeholder; replaced by the screen code.
#include "display/FrameBuffer.h"

PaletteEntry Palette[kPaletteSize];

FrameBuffer::FrameBuffer(const char*) {}
FrameBuffer::~FrameBuffer() {}
