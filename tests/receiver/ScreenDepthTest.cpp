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
