#pragma once
// The screen DVB subtitles are drawn on in a test: a FrameBuffer on the
// framebuffer stand-in of the process's root, and the decoder set to draw
// onto it.

#include "core/SubtitleApp.h"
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

// The DVB screen and an emptied decoder that decodes and draws onto it.
inline void decodeOnto(FrameBuffer* screen)
{
    dvbScreen = screen;
    subtitle_free_pages(subtitleDecoder);
    subtitleDecoder = {};
    subtitleDecoder.screen = screen;
    subtitleDecoder.display = 1;
}

// The decoder emptied and no DVB screen, before the screen goes.
inline void releaseDecoder()
{
    subtitle_free_pages(subtitleDecoder);
    subtitleDecoder = {};
    dvbScreen = nullptr;
}

}  // namespace dvbfix
