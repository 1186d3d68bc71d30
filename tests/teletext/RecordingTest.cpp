// The shared broadcast recording, played by the demultiplexer stand-in with
// teletext subtitles started on PID 0x100, page 0x395.

#include "core/Settings.h"
#include "core/SubtitleApp.h"
#include "display/FrameBuffer.h"
#include "platform/StandinDemux.h"
#include "support/TempRoot.h"
#include "teletext/StderrCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

const std::string kRecording = std::string(VRIX_SAMPLES_DIR) + "/dk-teletext-395.ts";

bool haveRecording()
{
    return ::access(kRecording.c_str(), R_OK) == 0;
}

}  // namespace

TEST(Recording, ShowsBothSubtitleRowsOnTime)
{
    if (!haveRecording())
        GTEST_SKIP() << "no recording at " << kRecording;
    TempRoot root;
    root.setAsProcessRoot();
    root.makeFramebuffer();
    const std::int64_t start = standinWallClockNow() + 300000;
    root.write("/dev/dvb/card0/demux0", "stream=" + kRecording + "\nstart=" + std::to_string(start) + "\nloop=0\n");

    StderrCapture log;
    {
        SubtitleApp app;
        std::snprintf(settings.confFontName, sizeof settings.confFontName, "%s", VRIX_TEST_FONT);
        app.setupScreen();
        app.startTeletext(0x100, 0x395);
        std::this_thread::sleep_for(3000ms);
        app.stopTeletext();
    }
    log.restore();
    const std::string text = log.text();
    if (std::getenv("VRIX_SHOW_LOG")) std::fputs(text.c_str(), stdout);
    EXPECT_NE(text.find("Subtitle@19:Det er Frida,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Subtitle@21:og det er Ida, og det er Ane.\n"), std::string::npos) << text;
}
