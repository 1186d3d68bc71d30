// The shared broadcast recording, played by the demultiplexer stand-in with
// teletext subtitles started on PID 0x100, page 0x395.

#include "teletext/TeletextApp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

const std::string kRecording = std::string(VRIX_SAMPLES_DIR) + "/dk-teletext-395.ts";

class Recording : public tt::TeletextApp {
protected:
    void SetUp() override
    {
        if (::access(kRecording.c_str(), R_OK) != 0)
            GTEST_SKIP() << "no recording at " << kRecording;
        TeletextApp::SetUp();
        standinSetWallClock(nullptr);
    }
    // Lines [first, last] that hold pixels of colour c (-1, -1 when none).
    std::pair<int, int> linesOf(int colour, int top, int bottom)
    {
        int first = -1, last = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 720; ++x)
                if (pixel(x, y) == colour) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
        return {first, last};
    }
    // Centre of the columns that hold pixels of colour c in the lines.
    double centreOf(int colour, int top, int bottom)
    {
        int left = 720, right = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 720; ++x)
                if (pixel(x, y) == colour) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return (left + right) / 2.0;
    }
};

}  // namespace

TEST_F(Recording, ShowsBothSubtitleRowsCentredOnTime)
{
    // Stream time 0 (the first PTS less 100 ms) half a second from now.
    const std::int64_t start = standinWallClockNow() + 500000;
    root.write(kDemuxPath, "stream=" + kRecording + "\nstart=" + std::to_string(start) + "\nloop=0\n");

    CaptureStderr log;
    app->teletextReader.startTeletext(0x100, 0x395, app->fileMode == 2, settings.confRecDelay);
    double shownAt = -1;
    while (standinWallClockNow() < start + 3500000) {
        if (shownAt < 0 && log.textSoFar().find("Subtitle@21:") != std::string::npos)
            shownAt = (standinWallClockNow() - start) / 1e6;
        std::this_thread::sleep_for(2ms);
    }
    app->teletextReader.stopTeletext();
    log.restore();
    const std::string text = log.textSoFar();
    EXPECT_NE(text.find("Subtitle@19:Det er Frida,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Subtitle@21:og det er Ida, og det er Ane.\n"), std::string::npos) << text;
    // The time of the version that holds both rows, in stream time (0 is
    // the first PTS, 1072443004, less 100 ms).
    double due = -1;
    for (const RingPage& slot : app->teletext.pageRing) {
        const std::string page(reinterpret_cast<const char*>(slot.text), kPageBytes);
        if (page.find("og det er Ida") != std::string::npos && page.find("Det er Frida") != std::string::npos &&
            (due < 0 || (static_cast<double>(slot.time) - (1072443004.0 - 9000)) / 90000 < due))
            due = (static_cast<double>(slot.time) - (1072443004.0 - 9000)) / 90000;
    }
    // The PTS of the subtitle's own PES packet: the chunks that continue a
    // packet carry teletext data, no time.
    EXPECT_NEAR(due, 2.18, 0.001);
    // Presented from 1000 ticks before its time, within one reader loop.
    EXPECT_GE(shownAt, due - 1000 / 90000.0);
    EXPECT_LT(shownAt, due + 0.1);  // one loop, and the test's own polling under load

    // Row 21 on the bottom line slot, row 19 one slot above, both centred.
    const int H = app->teletext.lineHeight, D = app->teletext.lineDescent;
    const int pitch = H + D + settings.confRowSpace;
    const int base21 = 530 + settings.confStartY, base19 = base21 - pitch;
    const int colour = settings.confTextColor;
    const auto row21 = linesOf(colour, base21 - H, base21 + D);
    const auto row19 = linesOf(colour, base19 - H, base19 + D);
    ASSERT_GE(row21.first, 0);
    ASSERT_GE(row19.first, 0);
    EXPECT_EQ(linesOf(colour, 0, base19 - H).first, -1);
    EXPECT_NEAR(centreOf(colour, base21 - H, base21 + D), 360, 4);
    EXPECT_NEAR(centreOf(colour, base19 - H, base19 + D), 360, 4);
    // Row 19 lies wholly above row 21.
    EXPECT_LT(row19.second, row21.first);
}
