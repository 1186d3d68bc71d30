// The broadcast recording played through the virtual receiver on a screen of
// 8 and of 32 bits per pixel: both screenshots show the same picture.

#include "host/screenshot/PngFile.h"
#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Shot {
    RgbaImage image;
    std::string log;
};

// Plays the recording in a root of its own whose screen has bpp bits per
// pixel and, before the daemon starts, holds what the host leaves on a clear
// screen: colour map slot 0 (clear) at 8 bits, a clear black at 32.
Shot playAt(const ScratchDir& dir, int bpp)
{
    const std::string root = dir.file("root" + std::to_string(bpp));
    fs::create_directories(root + "/dev/fb");
    if (bpp == 32) {
        std::ofstream(root + "/dev/fb/0.mode") << "720 576 32\n";
        std::string clear;
        for (int i = 0; i < 720 * 576; ++i)
            clear.append("\0\0\0\xFF", 4);
        std::ofstream(root + "/dev/fb/0", std::ios::binary) << clear;
    }
    const std::string png = dir.file("shot" + std::to_string(bpp) + ".png");
    const std::string log = dir.file("daemon" + std::to_string(bpp) + ".log");
    ReceiverRun run({"play", samplePath("dk-teletext-395.ts"), "--root", root, "--channels", dir.file("channels"),
                     "--conf", dir.file("conf"), "--shot", "3.2=" + png, "--log", log});
    Shot shot;
    EXPECT_EQ(run.wait(), 0) << run.stderrText();
    shot.log = readWholeFile(log);
    std::string error;
    EXPECT_TRUE(readPng(png, shot.image, error)) << error;
    return shot;
}

}  // namespace

TEST(ScreenDepth, RecordingLooksTheSameAtEightAndThirtyTwoBitsPerPixel)
{
    if (!fs::exists(samplePath("dk-teletext-395.ts")))
        GTEST_SKIP() << "no " << samplePath("dk-teletext-395.ts") << " (the shared samples folder is absent)";
    ScratchDir dir;
    dir.write("channels", "1 100 395 dan\n");
    dir.write("conf", "Language dan\n");
    const Shot eight = playAt(dir, 8);
    const Shot wide = playAt(dir, 32);
    ASSERT_NE(eight.log.find("2FB: bpp=8\n"), std::string::npos) << eight.log;
    ASSERT_NE(wide.log.find("2FB: bpp=32\n"), std::string::npos) << wide.log;
    for (const Shot* s : {&eight, &wide})
        ASSERT_NE(s->log.find("Subtitle@21:og det er Ida, og det er Ane.\n"), std::string::npos) << s->log;
    ASSERT_EQ(eight.image.width, 720);
    ASSERT_EQ(eight.image.height, 576);
    ASSERT_EQ(wide.image.width, 720);
    ASSERT_EQ(wide.image.height, 576);

    // Pixel for pixel: the same transparency, colours within 1.
    int differing = 0;
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 720; ++x) {
            const std::uint8_t* a = eight.image.at(x, y);
            const std::uint8_t* b = wide.image.at(x, y);
            const bool same = a[3] == b[3] && std::abs(a[0] - b[0]) <= 1 && std::abs(a[1] - b[1]) <= 1 &&
                              std::abs(a[2] - b[2]) <= 1;
            if (!same && differing++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << int(a[0]) << " " << int(a[1]) << " " << int(a[2])
                              << " " << int(a[3]) << " at 8 bits, " << int(b[0]) << " " << int(b[1]) << " "
                              << int(b[2]) << " " << int(b[3]) << " at 32";
        }
    EXPECT_EQ(differing, 0);

    // The subtitle shows: white text on its opaque boxes in the lower part
    // of the screen; everything else is see-through.
    int white = 0, opaque = 0, top = 576, left = 720, right = -1;
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 720; ++x) {
            const std::uint8_t* p = wide.image.at(x, y);
            if (p[3] == 0)
                continue;
            ++opaque;
            white += p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
            top = std::min(top, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    EXPECT_GT(white, 500);
    EXPECT_GT(opaque, white);
    EXPECT_GT(top, 400);
    EXPECT_GT(left, 0);
    EXPECT_LT(right, 719);
}

// A host without a skin, at 32 bits per pixel: the daemon draws the row in
// its built-in colours (the text colour 31 a light grey), and when it ends
// nothing it drew or cleared stays opaque on the screen.
TEST(ScreenDepth, WithoutASkinRowsShowInTheBuiltInColoursAndNothingOpaqueStays)
{
    ScratchDir dir;
    dir.write("cue.srt", "1\n00:00:00,500 --> 00:00:02,500\nNo skin here\n");
    ReceiverRun make({"make-stream", dir.file("cue.ts"), "--srt", dir.file("cue.srt"), "--teletext", "888:eng"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    dir.write("vrix.conf", "Font /share/fonts/DejaVuSans.ttf\nLanguage eng\n");
    const std::string root = dir.file("root");
    fs::create_directories(root + "/dev/fb");
    std::ofstream(root + "/dev/fb/0.mode") << "720 576 32\n";
    {
        std::string clear;
        for (int i = 0; i < 720 * 576; ++i)
            clear.append("\0\0\0\xFF", 4);
        std::ofstream(root + "/dev/fb/0", std::ios::binary) << clear;
    }
    const std::string png = dir.file("shot.png");
    ReceiverRun play({"play", dir.file("cue.ts"), "--root", root, "--conf", dir.file("vrix.conf"), "--no-skin",
                      "--shot", "1.5=" + png, "--log", dir.file("daemon.log"), "--seconds", "4"});
    EXPECT_EQ(play.wait(), 0) << play.stderrText();
    const std::string log = readWholeFile(dir.file("daemon.log"));
    ASSERT_NE(log.find("2FB: no skin colours, using the built-in colours\n"), std::string::npos) << log;
    ASSERT_NE(log.find("2FB: bpp=32\n"), std::string::npos) << log;
    EXPECT_NE(play.stdoutText().find("  shown  "), std::string::npos) << play.stdoutText();

    RgbaImage shot;
    std::string error;
    ASSERT_TRUE(readPng(png, shot, error)) << error;
    int text = 0, opaque = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const std::uint8_t* p = shot.at(x, y);
            opaque += p[3] != 0;
            text += p[0] == 116 && p[1] == 116 && p[2] == 116 && p[3] == 255;
        }
    EXPECT_GT(text, 100) << "pixels of the text colour";
    EXPECT_GT(opaque, text);

    const std::string screen = readWholeFile(root + "/dev/fb/0");
    ASSERT_EQ(screen.size(), std::size_t(720) * 576 * 4);
    int left = 0;
    for (std::size_t at = 3; at < screen.size(); at += 4)
        left += screen[at] != '\xFF';
    EXPECT_EQ(left, 0) << "opaque pixels left after the daemon ended";
}
