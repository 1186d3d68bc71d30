// DVB subtitle presentation on the pixels of a framebuffer stand-in: colour
// conversion, placements, the drawn area, clearing and foreign pixels.

#include "core/SubtitleApp.h"
#include "display/FrameBuffer.h"
#include "dvbsub/DvbFixtures.h"
#include "dvbsub/DvbScreen.h"
#include "dvbsub/SubtitleDecoder.h"
#include "support/CaptureStderr.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace dvbfix;

namespace {

int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class PresentationTest : public ::testing::TestWithParam<int> {
protected:
    // A colour the host GUI draws with, outside the DVB slots: a slot of the
    // skin's colour map (slot 0 of the gradient black, which is what
    // clearing leaves; slot 20 a grey).
    static constexpr int kGui = 20;

    void SetUp() override
    {
        bpp = GetParam();
        root.makeFramebuffer(720, 576, bpp);
        root.write("/share/tuxbox/enigma/skins/default.esml",
                   "<eskin><colors><color name=\"gui\" color=\"#00000000\" end=\"#00ffffff\" size=\"32\"/>"
                   "</colors></eskin>");
        root.setAsProcessRoot();
        screen = quietScreen();
        ASSERT_TRUE(screen->available());
        decodeOnto(screen.get());
        for (int i = 0; i < kPaletteSize; ++i)
            Palette[i] = {0, 0, 0, 0};
        screen->applyColorMap();
    }
    void TearDown() override
    {
        releaseDecoder();
        screen.reset();
    }

    std::string decode(const Bytes& segments)
    {
        CaptureStderr log;
        const Bytes packet = pes(segments);
        subtitle_process_pes(subtitleDecoder, packet.data(), static_cast<int>(packet.size()));
        return log.text();
    }

    static Bytes solidRegion(int region_id, int version, int colour, int clut = 0)
    {
        return dvbfix::solidRegion(1, region_id, version, colour, clut);
    }

    // The colour index stored at (x, y) (8 bits) or the pixel's four bytes.
    std::uint32_t pixel(int x, int y)
    {
        std::uint8_t out[4] = {};
        screen->ReadPixel(x, y, out);
        if (bpp == 8)
            return out[0];
        return std::uint32_t(out[0]) | (std::uint32_t(out[1]) << 8) | (std::uint32_t(out[2]) << 16) |
               (std::uint32_t(out[3]) << 24);
    }
    // What drawing colour index i leaves in a pixel.
    std::uint32_t drawn(int i) const
    {
        if (bpp == 8)
            return static_cast<std::uint32_t>(i);
        const auto e = screen->pixelBytes(i);
        return std::uint32_t(e[0]) | (std::uint32_t(e[1]) << 8) | (std::uint32_t(e[2]) << 16) |
               (std::uint32_t(e[3]) << 24);
    }
    bool lineEmpty(int y)
    {
        for (int x = 0; x < 720; ++x)
            if (pixel(x, y) != 0)
                return false;
        return true;
    }

    TempRoot root;
    int bpp = 8;
    std::unique_ptr<FrameBuffer> screen;
};

}  // namespace

// ---- colours

TEST_P(PresentationTest, ClutEntriesConvertWithTheIntegerCoefficients)
{
    struct Case {
        ClutEntry in;
        PaletteEntry out;  // blue, green, red, transparency
    };
    const Case cases[] = {
        {{0, 200, 30, 0}, {0, 0, 0, 255}},        // Y = 0: fully transparent whatever else
        {{235, 128, 128, 0}, {254, 254, 254, 0}},  // white
        {{16, 128, 128, 0}, {0, 0, 0, 0}},        // black
        {{81, 240, 90, 0}, {0, 23, 255, 0}},      // red clamped high, blue from -4
        {{126, 128, 128, 0x80}, {128, 128, 128, 0x80}},
    };
    SubtitleClut clut;
    clut.count = 0;
    for (const Case& c : cases)
        clut.entries[static_cast<std::size_t>(clut.count++)] = c.in;
    Palette[10] = {1, 2, 3, 4};
    subtitle_apply_clut(&clut);
    for (int i = 0; i < clut.count; ++i) {
        SCOPED_TRACE(i);
        const PaletteEntry& e = Palette[i];
        const PaletteEntry& want = cases[i].out;
        EXPECT_EQ(e.blue, want.blue);
        EXPECT_EQ(e.green, want.green);
        EXPECT_EQ(e.red, want.red);
        EXPECT_EQ(e.transp, want.transp);
    }
    // Entries past the count keep their colours.
    EXPECT_EQ(Palette[10].blue, 1);
    EXPECT_EQ(Palette[10].transp, 4);
    // And the colour map slots 240 on carry them.
    const std::string cmap = root.read("/dev/fb/0.cmap");
    EXPECT_NE(cmap.find("\n241 65024 65024 65024 0\n"), std::string::npos) << cmap.substr(0, 200);
}

TEST_P(PresentationTest, RegionWithoutClutGetsTheDefaultColours)
{
    decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 500}}), solidRegion(0, 0, 9, 7), endOfDisplaySet(1)}));
    const std::uint8_t want[16][4] = {
        {0, 0, 0, 255},   {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},   {0, 0, 255, 0},   {255, 0, 255, 0},
        {0, 255, 255, 0}, {255, 255, 255, 0}, {0, 0, 0, 0},   {128, 0, 0, 0},     {0, 128, 0, 0},   {128, 128, 0, 0},
        {0, 0, 128, 0},   {128, 0, 128, 0}, {0, 128, 128, 0}, {128, 128, 128, 0}};
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Palette[i].red, want[i][0]);
        EXPECT_EQ(Palette[i].green, want[i][1]);
        EXPECT_EQ(Palette[i].blue, want[i][2]);
        EXPECT_EQ(Palette[i].transp, want[i][3]);
    }
    EXPECT_EQ(pixel(100, 500), drawn(0xF9));
    EXPECT_EQ(pixel(119, 503), drawn(0xF9));
    EXPECT_EQ(pixel(120, 503), 0u);
}

// ---- placements

TEST_P(PresentationTest, RegionsAreDrawnInTheirColoursAtTheirPlaces)
{
    // Entries 0 to 5 (a table is applied from entry 0 up to its count).
    const Bytes clut = clutDefinition(1, 0, 0,
                                      {{0, 0x40, 0, 0, 0, 0}, {1, 0x40, 16, 128, 128, 0}, {2, 0x40, 16, 128, 128, 0},
                                       {3, 0x40, 81, 240, 90, 0}, {4, 0x40, 16, 128, 128, 0}, {5, 0x40, 235, 128, 128, 0}});
    const std::string log = decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 500}, {1, 400, 20}}), clut,
                                           solidRegion(0, 0, 3), solidRegion(1, 0, 5), endOfDisplaySet(1)}));
    EXPECT_EQ(countOf(log, "2FB: BlitBitmap: w=20, h=4, xpos=100, ypos=500\n"), 1);
    EXPECT_EQ(countOf(log, "2FB: BlitBitmap: w=20, h=4, xpos=400, ypos=20\n"), 1);
    EXPECT_EQ(pixel(100, 500), drawn(0xF3));
    EXPECT_EQ(pixel(119, 503), drawn(0xF3));
    EXPECT_EQ(pixel(120, 503), 0u);
    EXPECT_EQ(pixel(419, 23), drawn(0xF5));
    if (bpp == 32) {
        EXPECT_EQ(pixel(100, 500), 0x00FF1700u);  // red 255, green 23, blue 0, opaque
    }
    EXPECT_EQ(subtitleDecoder.left, 100);
    EXPECT_EQ(subtitleDecoder.top, 20);
    EXPECT_EQ(subtitleDecoder.right, 420);
    EXPECT_EQ(subtitleDecoder.bottom, 504);
    EXPECT_EQ(subtitleDecoder.pageTimeOut, 5);
}

TEST_P(PresentationTest, PlacementsBackAtTheFirstRegionAreNotDrawn)
{
    decode(concat({pageComposition(1, 5, 0, 2, {{1, 0, 100}, {2, 100, 100}}), solidRegion(1, 0, 1),
                   solidRegion(2, 0, 2), solidRegion(4, 0, 4)}));
    // The list reads A B A D: it has come back to its first region.
    const std::string log = decode(
        concat({pageComposition(1, 5, 2, 2, {{1, 0, 100}, {2, 100, 100}, {1, 200, 300}, {4, 300, 300}}),
                endOfDisplaySet(1)}));
    EXPECT_EQ(countOf(log, "2FB: BlitBitmap"), 2);
    EXPECT_EQ(pixel(0, 100), drawn(0xF1));
    EXPECT_EQ(pixel(100, 100), drawn(0xF2));
    EXPECT_EQ(pixel(300, 300), 0u);
    EXPECT_EQ(pixel(200, 300), 0u);
}

TEST_P(PresentationTest, RegionBeyondTheScreenIsSkippedAndMissingRegionsNamed)
{
    const std::string log = decode(concat({pageComposition(1, 5, 0, 2, {{0, 721, 100}, {1, 50, 577}, {9, 0, 0}, {2, 10, 10}}),
                                           solidRegion(0, 0, 1), solidRegion(1, 0, 1), solidRegion(2, 0, 1),
                                           endOfDisplaySet(1)}));
    EXPECT_EQ(countOf(log, "2FB: BlitBitmap"), 1);
    EXPECT_EQ(countOf(log, "region not found"), 1);
    EXPECT_EQ(subtitleDecoder.left, 10);
    EXPECT_EQ(subtitleDecoder.right, 30);
    EXPECT_EQ(subtitleDecoder.bottom, 14);

    // A region reaching past the right edge is clipped by the screen.
    decode(concat({pageComposition(1, 5, 1, 2, {{0, 710, 574}}), endOfDisplaySet(1)}));
    EXPECT_EQ(pixel(719, 575), drawn(0xF1));
    EXPECT_EQ(pixel(0, 575), 0u);  // nothing wraps into the next line
}

// ---- foreign pixels

TEST_P(PresentationTest, ForeignPixelsHoldBackDrawingAndClearing)
{
    screen->fillRect(360, 40, 1, 1, kGui);  // a pixel of the host GUI's menu
    ASSERT_NE(pixel(360, 40), 0u);
    EXPECT_TRUE(subtitle_foreign_pixel(subtitleDecoder, 360, 40));
    EXPECT_FALSE(subtitle_screen_free(subtitleDecoder));

    const std::string log =
        decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 500}}), solidRegion(0, 0, 3), endOfDisplaySet(1)}));
    EXPECT_EQ(countOf(log, "2FB: BlitBitmap"), 0);
    EXPECT_EQ(pixel(100, 500), 0u);
    EXPECT_EQ(subtitleDecoder.left, 100);  // the area grows all the same
    EXPECT_EQ(subtitleDecoder.bottom, 504);

    // Lines inside the drawn area hold the decoder's own drawing.
    EXPECT_FALSE(subtitle_foreign_pixel(subtitleDecoder, 360, 502));

    // Clearing is held back too, yet the area becomes empty.
    screen->fillRect(100, 500, 3, 1, kGui);
    subtitle_clear_display(subtitleDecoder);
    EXPECT_NE(pixel(100, 500), 0u);
    EXPECT_EQ(subtitleDecoder.left, 720);
}

// ---- clearing and switching

TEST_P(PresentationTest, ClearEmptiesTheDrawnLinesOnce)
{
    decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 500}}), solidRegion(0, 0, 3), endOfDisplaySet(1)}));
    screen->fillRect(0, 499, 10, 1, kGui);  // outside the drawn lines: kept
    subtitle_clear_display(subtitleDecoder);
    EXPECT_EQ(pixel(100, 500), 0u);
    EXPECT_EQ(pixel(119, 503), 0u);
    EXPECT_NE(pixel(0, 499), 0u);
    EXPECT_EQ(subtitleDecoder.left, 720);
    EXPECT_EQ(subtitleDecoder.top, 576);
    EXPECT_EQ(subtitleDecoder.right, 0);
    EXPECT_EQ(subtitleDecoder.bottom, 0);

    // A further clear fills nothing.
    screen->fillRect(0, 300, 10, 1, kGui);
    subtitle_clear_display(subtitleDecoder);
    EXPECT_NE(pixel(0, 300), 0u);
}

TEST_P(PresentationTest, EmptyPageAtAcquisitionEndsTheSubtitle)
{
    decode(concat({pageComposition(1, 30, 0, 2, {{0, 100, 500}}), solidRegion(0, 0, 3), endOfDisplaySet(1)}));
    ASSERT_EQ(pixel(100, 500), drawn(0xF3));
    // The usual end of a subtitle: a mode change that lists no region.
    decode(concat({pageComposition(1, 30, 1, 2, {}), endOfDisplaySet(1)}));
    EXPECT_EQ(pixel(100, 500), 0u);
    EXPECT_EQ(subtitleDecoder.left, 720);
}

TEST_P(PresentationTest, SwitchingOffClearsTheScreenAndOnRedraws)
{
    decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 500}}), solidRegion(0, 0, 3), endOfDisplaySet(1)}));
    screen->fillRect(0, 0, 10, 1, kGui);
    subtitle_set_enabled(subtitleDecoder, 0);
    EXPECT_EQ(subtitleDecoder.display, 0);
    EXPECT_TRUE(lineEmpty(0));
    EXPECT_TRUE(lineEmpty(575));
    EXPECT_EQ(pixel(100, 500), 0u);

    // Off again: nothing happens.
    screen->fillRect(0, 0, 10, 1, kGui);
    subtitle_set_enabled(subtitleDecoder, 0);
    EXPECT_FALSE(lineEmpty(0));
    screen->fillRect(0, 0, 720, 1, 0);

    CaptureStderr log;
    subtitle_set_enabled(subtitleDecoder, 1);
    EXPECT_EQ(countOf(log.text(), "2FB: BlitBitmap"), 1);
    EXPECT_EQ(pixel(100, 500), drawn(0xF3));
}

INSTANTIATE_TEST_SUITE_P(Depths, PresentationTest, ::testing::Values(8, 32),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "bpp"; });
