// Screenshots of the framebuffer stand-in, made from fixture files.

#include "host/screenshot/PngFile.h"
#include "host/screenshot/Screenshot.h"
#include "host/screenshot/TestPicture.h"
#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A colour map file: every slot opaque black but those given.
std::string colourMap(const std::vector<std::array<int, 5>>& slots)
{
    std::ostringstream out;
    for (int slot = 0; slot < 256; ++slot) {
        // The fields are slot, red, green, blue and transparency, so the last zero means opaque.
        std::array<int, 5> line = {slot, 0, 0, 0, 0};
        // There is no break, so the last entry given for a slot wins. An entry outside 0 to 255
        // matches no slot and is dropped, so a test that needs such a line, or a repeated one,
        // must append it as text.
        for (const auto& s : slots) {
            if (s[0] == slot)
                line = s;
        }
        out << line[0] << ' ' << line[1] << ' ' << line[2] << ' ' << line[3] << ' ' << line[4] << '\n';
    }
    return out.str();
}

// Copies the four bytes out as red, green, blue, alpha, so that one EXPECT_EQ compares a whole
// pixel. Alpha runs opposite to the transparency in the fixtures: 255 is opaque.
std::array<int, 4> rgba(const RgbaImage& image, int x, int y)
{
    const std::uint8_t* p = image.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// The memory file "0" and its companions must be in dir before the call. A failure here is only
// recorded, since gtest's ASSERT macros cannot be used in a function that returns a value. The
// image may then be empty, so callers assert its width before they read pixels.
RgbaImage shotViaPng(const ScratchDir& dir)
{
    std::string error;
    EXPECT_TRUE(writeScreenshot(dir.file("0"), dir.file("shot.png"), error)) << error;
    RgbaImage image;
    EXPECT_TRUE(readPng(dir.file("shot.png"), image, error)) << error;
    return image;
}

}  // namespace

TEST(Screenshot, EightBitsThroughTheColourMap)
{
    ScratchDir dir;
    // One byte per pixel, row after row, so pixel (x, y) is at y * 720 + x. No mode file is
    // written: the size and depth checked here are the defaults.
    std::string memory(720 * 576, '\0');
    memory[0] = 5;                  // top left
    memory[719] = static_cast<char>(240);
    memory[575 * 720 + 719] = static_cast<char>(255);  // bottom right
    memory[100 * 720 + 360] = 7;    // a slot the file names twice
    dir.write("0", memory);
    // 16-bit values; an 8-bit v is written v * 256. Slot 0 fully transparent.
    dir.write("0.cmap", colourMap({{0, 0, 0, 0, 0xFF00},
                                   {5, 0xFF00, 0x8000, 0x0100, 0},
                                   {7, 0x1000, 0x1000, 0x1000, 0},
                                   {240, 0x2000, 0x4000, 0x6000, 0x8000},
                                   {255, 0xFFFF, 0xFFFF, 0xFFFF, 0}})
                          + "7 2560 2816 3072 0\n" + "300 1 2 3 4\n" + "garbage\n");
    const RgbaImage image = shotViaPng(dir);
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 576);
    EXPECT_EQ(rgba(image, 0, 0), (std::array<int, 4>{255, 128, 1, 255}));
    // Transparency 0x8000 comes down to 0x80, which gives alpha 255 - 128 = 127.
    EXPECT_EQ(rgba(image, 719, 0), (std::array<int, 4>{0x20, 0x40, 0x60, 255 - 0x80}));
    EXPECT_EQ(rgba(image, 719, 575), (std::array<int, 4>{255, 255, 255, 255}));
    // 2560 / 256 = 10, and likewise 11 and 12. The lines after it, with slot 300 and with no
    // numbers, must not make the screenshot fail.
    EXPECT_EQ(rgba(image, 360, 100), (std::array<int, 4>{10, 11, 12, 255}));  // the last line wins
    EXPECT_EQ(rgba(image, 1, 1), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(Screenshot, ThirtyTwoBitsAreBlueGreenRedTransparency)
{
    ScratchDir dir;
    // No colour map is written, as pixels of 32 bits carry their own colours.
    dir.write("0.mode", "720 576 32\n");
    std::string memory(720 * 576 * 4, '\0');
    const char pixel[4] = {0x10, 0x20, 0x30, 0x40};  // blue, green, red, transp
    memory.replace((10 * 720 + 20) * 4, 4, pixel, 4);
    for (int i = 0; i < 4; ++i)
        memory[(575 * 720 + 719) * 4 + i] = static_cast<char>(i == 3 ? 0xFF : 0x7F);
    dir.write("0", memory);
    const RgbaImage image = shotViaPng(dir);
    ASSERT_EQ(image.width, 720);
    EXPECT_EQ(rgba(image, 20, 10), (std::array<int, 4>{0x30, 0x20, 0x10, 255 - 0x40}));
    // The colour survives at alpha 0: it is not multiplied by the alpha.
    EXPECT_EQ(rgba(image, 719, 575), (std::array<int, 4>{0x7F, 0x7F, 0x7F, 0}));
    // Zero bytes are opaque black here, as the fourth byte is a transparency.
    EXPECT_EQ(rgba(image, 0, 0), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST(Screenshot, StandInsItCannotReadAreErrorsAndWriteNoFile)
{
    struct Case {
        const char* name;
        std::size_t memoryBytes;
        const char* mode;  // nullptr: no mode file
        bool colourMap;
    };
    const Case cases[] = {
        {"no colour map yet", 720 * 576, nullptr, false},
        {"memory shorter than the screen", 720 * 575, nullptr, true},
        {"16 bits per pixel", 720 * 576 * 2, "720 576 16\n", true},
        {"a mode that is no geometry", 720 * 576, "wide\n", true},
        {"a side beyond reason", 720 * 576, "100000 576 8\n", true},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so that no mode, map or output is left from the one
        // before.
        ScratchDir dir;
        dir.write("0", std::string(c.memoryBytes, '\0'));
        if (c.mode != nullptr)
            dir.write("0.mode", c.mode);
        if (c.colourMap)
            dir.write("0.cmap", colourMap({}));
        std::string error;
        EXPECT_FALSE(writeScreenshot(dir.file("0"), dir.file("shot.png"), error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_TRUE(readWholeFile(dir.file("shot.png")).empty()) << c.name;
        // The temporary name is checked too: a failure must not leave a partial file under it.
        EXPECT_TRUE(readWholeFile(dir.file("shot.png.tmp")).empty()) << c.name;
    }
}

TEST(Screenshot, ComposeLaysTheScreenOverTheTestPicture)
{
    ScratchDir dir;
    RgbaImage screen(720, 576);  // all transparent
    std::uint8_t* opaque = screen.at(100, 500);
    opaque[0] = 250, opaque[1] = 251, opaque[2] = 252, opaque[3] = 255;
    std::uint8_t* half = screen.at(101, 500);
    half[0] = 255, half[1] = 255, half[2] = 255, half[3] = 128;
    std::string error;
    ASSERT_TRUE(writePng(screen, dir.file("screen.png"), error)) << error;

    ReceiverRun run({dir.file("screen.png"), dir.file("seen.png")}, "vrix-compose");
    ASSERT_EQ(run.wait(), 0) << run.stderrText();
    RgbaImage seen;
    ASSERT_TRUE(readPng(dir.file("seen.png"), seen, error)) << error;
    const RgbaImage picture = testPicture(720, 576);
    EXPECT_EQ(rgba(seen, 100, 500), (std::array<int, 4>{250, 251, 252, 255}));
    EXPECT_EQ(rgba(seen, 0, 0), rgba(picture, 0, 0));
    EXPECT_EQ(rgba(seen, 360, 250), rgba(picture, 360, 250));
    for (int c = 0; c < 3; ++c) {
        // Source over destination with weights 128 and 255 - 128 = 127; the added 127 rounds to
        // nearest. For a picture value of 100, (32640 + 12700 + 127) / 255 = 178, where plain
        // division would give 177.
        const int expected = (255 * 128 + picture.at(101, 500)[c] * 127 + 127) / 255;
        EXPECT_EQ(seen.at(101, 500)[c], expected);
    }
    // The picture is not flat: a person sees the subtitles against something.
    EXPECT_NE(rgba(picture, 10, 10), rgba(picture, 10, 500));

    // An input that does not exist gives exit status 1 and no output picture.
    ReceiverRun missing({dir.file("none.png"), dir.file("out.png")}, "vrix-compose");
    EXPECT_EQ(missing.wait(), 1);
    EXPECT_TRUE(readWholeFile(dir.file("out.png")).empty());
}
