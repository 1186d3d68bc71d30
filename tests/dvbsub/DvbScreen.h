#pragma once
// The screen DVB subtitles are drawn on in a test: a FrameBuffer on the
// framebuffer stand-in of the process's root, and a decoder set to draw
// onto it.

#include "display/FrameBuffer.h"
#include "dvbsub/SubtitleDecoder.h"
#include "support/CaptureStderr.h"

#include <memory>

namespace dvbfix {

// The screen with the test font, built without its log lines.
inline std::unique_ptr<FrameBuffer> quietScreen()
{
    CaptureStderr quiet;
    return std::make_unique<FrameBuffer>(VRIX_TEST_FONT);
}

// The decoder emptied, decoding and drawing onto the screen.
inline void decodeOnto(SubtitleDecoder& decoder, FrameBuffer* screen)
{
    subtitle_free_pages(decoder);
    decoder = {};
    decoder.screen = screen;
    decoder.display = 1;
}

// The decoder emptied and without a screen, before the screen goes.
inline void releaseDecoder(SubtitleDecoder& decoder)
{
    subtitle_free_pages(decoder);
    decoder = {};
}

}  // namespace dvbfix
