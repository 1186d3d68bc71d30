// DVB subtitle presentation on the pixels of a framebuffer stand-in: colour
// conversion, placements, the drawn area, clearing and foreign pixels.

#include "core/Settings.h"
#include "display/FrameBuffer.h"
#include "dvbsub/DvbFixtures.h"
#include "dvbsub/DvbScreen.h"
#include "dvbsub/SubtitleDecoder.h"
#include "support/CaptureStderr.h"
#include "support/TempRoot.h"
#include "teletext/TeletextReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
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
        decodeOnto(subtitleDecoder, screen.get());
        for (int i = 0; i < kPaletteSize; ++i)
            Palette[i] = {0, 0, 0, 0};
        screen->applyColorMap();
    }
    void TearDown() override
    {
        releaseDecoder(subtitleDecoder);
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
    // The colour a DVB pixel shows (red, green, blue, transparency as
    // subtitle_clut_colour packs them), or kNothing where nothing was drawn.
    static constexpr std::int64_t kNothing = -1;
    std::int64_t shown(int x, int y)
    {
        std::uint8_t out[4] = {};
        screen->ReadPixel(x, y, out);
        PaletteEntry e{};
        if (bpp == 8) {
            if (out[0] == 0)
                return kNothing;
            if (out[0] < 240)
                return kNothing - 1;  // not a DVB colour
            e = Palette[out[0] - 240];
        } else {
            const auto cleared = screen->pixelBytes(0);
            if (std::equal(cleared.begin(), cleared.end(), out))
                return kNothing;
            e = {out[0], out[1], out[2], out[3]};
        }
        return (std::int64_t(e.red) << 24) | (std::int64_t(e.green) << 16) | (std::int64_t(e.blue) << 8) | e.transp;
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
    SubtitleDecoder subtitleDecoder;
};

}  // namespace

// ---- colours

TEST(ClutColour, EntriesConvertWithTheIntegerCoefficientsOfBt601)
{
    struct Case {
        int Y, Cr, Cb, T;
        ClutColour out;  // red, green, blue, transparency
    };
    const Case cases[] = {
        {0, 200, 30, 0, 0x000000FFu},       // Y = 0: fully transparent whatever else
        {235, 128, 128, 0, 0xFFFFFF00u},    // white
        {16, 128, 128, 0, 0x00000000u},     // black
        {81, 240, 90, 0, 0xFE000000u},      // green and blue clamped from below
        {126, 128, 128, 0x80, 0x80808080u},
        {122, 50, 66, 0, 0x00D30000u},      // a broadcaster's green
        {240, 240, 240, 0, 0xFF7EFF00u},    // red and blue clamped from above
    };
    for (const Case& c : cases)
        EXPECT_EQ(subtitle_clut_colour(c.Y, c.Cr, c.Cb, c.T), c.out) << c.Y << " " << c.Cr << " " << c.Cb;
}

TEST_P(PresentationTest, RegionWithoutClutGetsTheDefaultColoursOfItsDepth)
{
    // A 4-bit region filled with entry 9 (half red), a 2-bit one with entry 3
    // (grey) and one with entry 1 (white).
    decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 500}, {1, 200, 500}, {2, 300, 500}}),
                   solidRegion(0, 0, 9, 7), regionComposition(1, 1, 0, 8, 2, 1, 7, {}, true, 0, 0, 3),
                   regionComposition(1, 2, 0, 8, 2, 1, 7, {}, true, 0, 0, 1), endOfDisplaySet(1)}));
    EXPECT_EQ(shown(100, 500), 0x7F000000);
    EXPECT_EQ(shown(119, 503), 0x7F000000);
    EXPECT_EQ(shown(120, 503), kNothing);
    EXPECT_EQ(shown(200, 500), 0x7F7F7F00);
    EXPECT_EQ(shown(300, 501), 0xFFFFFF00);
}

TEST_P(PresentationTest, EveryRegionShowsItsOwnColoursAtItsPlace)
{
    // Two CLUTs whose entries 3 and 5 differ: each region keeps its own.
    const Bytes cluts = concat({clutDefinition(1, 0, 0, {{3, 0x40, 81, 240, 90, 0}, {5, 0x40, 235, 128, 128, 0}}),
                                clutDefinition(1, 1, 0, {{3, 0x40, 41, 110, 240, 0}, {5, 0x40, 16, 128, 128, 0x10}})});
    const std::string log = decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 500}, {1, 400, 20}, {2, 600, 20}}),
                                           cluts, solidRegion(0, 0, 3, 0), solidRegion(1, 0, 3, 1),
                                           solidRegion(2, 0, 5, 1), endOfDisplaySet(1)}));
    EXPECT_EQ(countOf(log, "2FB: BlitBitmap: w=20, h=4, xpos=100, ypos=500\n"), 1);
    EXPECT_EQ(countOf(log, "2FB: BlitBitmap: w=20, h=4, xpos=400, ypos=20\n"), 1);
    EXPECT_EQ(shown(100, 500), subtitle_clut_colour(81, 240, 90, 0));
    EXPECT_EQ(shown(119, 503), subtitle_clut_colour(81, 240, 90, 0));
    EXPECT_EQ(shown(120, 503), kNothing);
    EXPECT_EQ(shown(419, 23), subtitle_clut_colour(41, 110, 240, 0));
    EXPECT_EQ(shown(600, 20), subtitle_clut_colour(16, 128, 128, 0x10));
    EXPECT_EQ(subtitleDecoder.left, 100);
    EXPECT_EQ(subtitleDecoder.top, 20);
    EXPECT_EQ(subtitleDecoder.right, 620);
    EXPECT_EQ(subtitleDecoder.bottom, 504);
    EXPECT_EQ(subtitleDecoder.pageTimeOut, 5);
    // The colour map carries the colours in the DVB slots, the first one
    // in slot 240.
    if (bpp == 8) {
        EXPECT_EQ(pixel(100, 500), 240u);
        const std::string cmap = root.read("/dev/fb/0.cmap");
        EXPECT_NE(cmap.find("\n240 65024 0 0 0\n"), std::string::npos) << cmap.substr(0, 200);
    }
}

TEST_P(PresentationTest, BeyondSixteenColoursEachGetsTheNearestOfTheSlots)
{
    // 8-bit regions: 20 greys, in columns of one pixel, and a wide column of
    // red, which keeps a slot of its own; every grey is drawn in the nearest
    // of the slots.
    Bytes d{0x00, 0x0F};
    for (int i = 0; i < 20; ++i)
        d.insert(d.end(), {static_cast<std::uint8_t>(0x10 + i), 0x21, static_cast<std::uint8_t>(20 + 10 * i), 128, 128, 0});
    d.insert(d.end(), {0x80, 0x21, 81, 240, 90, 0});
    Bytes line{0x12};
    for (int i = 0; i < 20; ++i)
        line.push_back(static_cast<std::uint8_t>(0x10 + i));
    line.insert(line.end(), {0x00, 0x80 | 40, 0x80, 0x00, 0x00, 0xF0});  // 40 pixels of red, end
    decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 300}}), segment(0x12, 1, d),
                   regionComposition(1, 0, 0, 60, 2, 3, 0, {{1, 0, 0}}), objectData(1, 1, 0, line, line),
                   endOfDisplaySet(1)}));
    EXPECT_EQ(shown(130, 300), subtitle_clut_colour(81, 240, 90, 0));
    for (int i = 0; i < 20; ++i) {
        const ClutColour want = subtitle_clut_colour(20 + 10 * i, 128, 128, 0);
        const std::int64_t got = shown(100 + i, 301);
        ASSERT_NE(got, kNothing);
        // The nearest of the colours the slots hold.
        int nearest = 1 << 30;
        for (int slot = 0; slot < 16; ++slot) {
            const PaletteEntry& e = Palette[slot];
            const int dr = e.red - static_cast<int>(want >> 24);
            const int dg = e.green - static_cast<int>((want >> 16) & 0xFF);
            const int db = e.blue - static_cast<int>((want >> 8) & 0xFF);
            nearest = std::min(nearest, dr * dr + dg * dg + db * db);
        }
        const int dr = static_cast<int>(got >> 24) - static_cast<int>(want >> 24);
        EXPECT_EQ(3 * dr * dr, nearest) << i;
    }
}

TEST_P(PresentationTest, EveryPlacementIsDrawn)
{
    decode(concat({pageComposition(1, 5, 0, 2, {{1, 0, 100}, {2, 100, 100}, {1, 200, 300}}), solidRegion(1, 0, 1),
                   solidRegion(2, 0, 2), endOfDisplaySet(1)}));
    EXPECT_EQ(shown(0, 100), subtitle_default_clut().colours4[1]);
    EXPECT_EQ(shown(100, 100), subtitle_default_clut().colours4[2]);
    EXPECT_EQ(shown(200, 300), subtitle_default_clut().colours4[1]);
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

    // A region reaching past the right edge is clipped by the screen (an
    // acquisition point keeps the regions).
    decode(concat({pageComposition(1, 5, 1, 1, {{0, 710, 574}}), endOfDisplaySet(1)}));
    EXPECT_EQ(shown(719, 575), subtitle_default_clut().colours4[1]);
    EXPECT_EQ(pixel(0, 575), 0u);  // nothing wraps into the next line
}

// ---- character-coded objects

// The characters of a character-coded object, drawn with the daemon's font:
// glyph-shaped pixels of the foreground code on a box of the background
// code, shown through the region's CLUT.
TEST_P(PresentationTest, CharacterObjectShowsItsTextInTheRegion)
{
    const ClutColour white = subtitle_clut_colour(235, 128, 128, 0);
    const ClutColour blue = subtitle_clut_colour(41, 110, 240, 0);
    const auto show = [&](const std::u16string& text) {
        subtitle_free_pages(subtitleDecoder);
        decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 400}}),
                       clutDefinition(1, 0, 0, {{1, 0x40, 235, 128, 128, 0}, {2, 0x40, 41, 110, 240, 0}}),
                       characterRegion(1, 0, 0, 240, 40, 2, 0, 9, 4, 2, 0x31, 0x22), characterObjectData(1, 9, 0, text),
                       endOfDisplaySet(1)}));
        const SubtitleRegion* region = subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0);
        return region != nullptr ? region->pixels : Bytes{};
    };
    const Bytes bonjour = show(u"Bonjour");
    ASSERT_EQ(bonjour.size(), 240u * 40u);
    // The codes taken at the region's depth: 0x31 is 1, 0x22 is 2 at 4 bits.
    const auto count = [&bonjour](std::uint8_t code) { return std::count(bonjour.begin(), bonjour.end(), code); };
    EXPECT_GT(count(1), 150);
    EXPECT_GT(count(2), count(1));
    EXPECT_EQ(count(0) + count(1) + count(2), 240 * 40);

    // Glyph-shaped: the foreground columns fall into a run a letter or so,
    // apart from one another, and fill well under the box they span.
    int runs = 0;
    int first = 240, last = -1, top = 40, bottom = -1;
    bool inRun = false;
    for (int x = 0; x < 240; ++x) {
        bool any = false;
        for (int y = 0; y < 40; ++y)
            if (bonjour[static_cast<std::size_t>(y * 240 + x)] == 1) {
                any = true;
                first = std::min(first, x);
                last = std::max(last, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        runs += any && !inRun;
        inRun = any;
    }
    EXPECT_GE(runs, 6);
    EXPECT_GE(first, 4);
    EXPECT_GE(top, 2);
    const double filled = static_cast<double>(count(1)) / ((last - first + 1) * (bottom - top + 1));
    EXPECT_GT(filled, 0.15);
    EXPECT_LT(filled, 0.6);

    // On screen in the CLUT's colours.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 240; ++x) {
            const std::uint8_t code = bonjour[static_cast<std::size_t>(y * 240 + x)];
            if (code != 0) {
                ASSERT_EQ(shown(100 + x, 400 + y), code == 1 ? white : blue) << x << "," << y;
            }
        }

    // Another text, other glyphs; the same text, the same.
    EXPECT_NE(show(u"Bonsoir"), bonjour);
    EXPECT_EQ(show(u"Bonjour"), bonjour);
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

    // Clearing is held back too: the area becomes empty, its lines wait
    // for their clear and stay the decoder's own.
    screen->fillRect(100, 500, 3, 1, kGui);
    subtitle_clear_display(subtitleDecoder);
    EXPECT_NE(pixel(100, 500), 0u);
    EXPECT_EQ(subtitleDecoder.left, 720);
    EXPECT_EQ(subtitleDecoder.heldTop, 500);
    EXPECT_EQ(subtitleDecoder.heldBottom, 504);
    EXPECT_FALSE(subtitle_foreign_pixel(subtitleDecoder, 360, 502));
    EXPECT_TRUE(subtitle_foreign_pixel(subtitleDecoder, 360, 40));
}

TEST_P(PresentationTest, ClearHeldBackUnderTheGuiIsDoneWhenTheScreenIsFree)
{
    decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 500}}), solidRegion(0, 0, 3), endOfDisplaySet(1)}));
    ASSERT_NE(shown(100, 500), kNothing);
    screen->fillRect(360, 40, 1, 1, kGui);
    subtitle_clear_display(subtitleDecoder);  // the page's time-out
    EXPECT_NE(shown(100, 500), kNothing);
    subtitle_clear_held_back(subtitleDecoder, screen.get());
    EXPECT_NE(shown(100, 500), kNothing);

    // The subtitle's own pixels are not foreign: once the GUI's has gone,
    // the screen is free and the clear is done.
    screen->fillRect(360, 40, 1, 1, 0);
    EXPECT_TRUE(subtitle_screen_free(subtitleDecoder));
    subtitle_clear_held_back(subtitleDecoder, screen.get());
    EXPECT_EQ(pixel(100, 500), 0u);
    EXPECT_EQ(subtitleDecoder.heldBottom, 0);

    // The next display set is drawn.
    decode(concat({pageComposition(1, 5, 1, 2, {{0, 200, 520}}), solidRegion(0, 1, 4), endOfDisplaySet(1)}));
    EXPECT_NE(shown(200, 520), kNothing);
}

TEST_P(PresentationTest, SwitchedOffUnderTheGuiTheClearWaitsForTheNextUser)
{
    decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 500}}), solidRegion(0, 0, 3), endOfDisplaySet(1)}));
    screen->fillRect(360, 40, 1, 1, kGui);
    subtitle_set_enabled(subtitleDecoder, 0);  // a zap while the menu is open
    EXPECT_NE(shown(100, 500), kNothing);
    EXPECT_EQ(subtitleDecoder.heldBottom, 504);

    // The teletext reader that comes next clears it in its loop, once the
    // menu has gone, before it looks for foreign pixels itself (handed the
    // clear as the application hands it).
    TeletextPresentation rows(settings, [] { return false; });
    TeletextReader teletext(rows, [this] { return subtitle_clear_held_back(subtitleDecoder, screen.get()); });
    screen->fillRect(360, 40, 1, 1, 0);
    teletext.presentPages();
    EXPECT_EQ(pixel(100, 500), 0u);
    EXPECT_EQ(subtitleDecoder.heldBottom, 0);
    // Nothing waits now: a later call clears nothing.
    screen->fillRect(100, 500, 3, 1, kGui);
    teletext.presentPages();
    EXPECT_NE(pixel(100, 500), 0u);
}

// At 32 bits per pixel what the decoder clears is the skin's slot 0 whole,
// here a see-through colour that is not black, and the host GUI draws a red
// with no blue in it: foreign is every pixel but the cleared one (and memory
// nothing has drawn on), whatever its first byte.
TEST(PresentationClearSlot, AtThirtyTwoBitsForeignMeansAnythingButTheClearedPixel)
{
    TempRoot root;
    root.makeFramebuffer(720, 576, 32);
    root.write("/share/tuxbox/enigma/skins/default.esml",
               "<eskin><colors><color name=\"clear\" color=\"#ff403020\"/><color name=\"menu\" color=\"#00c00000\"/>"
               "</colors></eskin>");
    root.setAsProcessRoot();
    std::unique_ptr<FrameBuffer> screen = quietScreen();
    ASSERT_TRUE(screen->available());
    ASSERT_EQ(screen->bitsPerPixel(), 32);
    SubtitleDecoder subtitleDecoder;
    decodeOnto(subtitleDecoder, screen.get());
    {
        CaptureStderr quiet;
        screen->loadSkinPalette();
        screen->applyColorMap();
    }
    const auto cleared = screen->pixelBytes(0);
    const auto menu = screen->pixelBytes(1);
    ASSERT_EQ(cleared, (std::array<std::uint8_t, 4>{0x20, 0x30, 0x40, 0xFF}));
    ASSERT_EQ(menu, (std::array<std::uint8_t, 4>{0x00, 0x00, 0xC0, 0x00}));
    auto at = [&screen](int x, int y) {
        std::array<std::uint8_t, 4> out{};
        screen->ReadPixel(x, y, out.data());
        return out;
    };

    // Memory nothing has drawn on, and what the decoder clears.
    EXPECT_TRUE(subtitle_screen_free(subtitleDecoder));
    screen->fillRect(0, 0, 720, 576, 0);
    ASSERT_EQ(at(360, 40), cleared);
    EXPECT_FALSE(subtitle_foreign_pixel(subtitleDecoder, 360, 40));
    EXPECT_TRUE(subtitle_screen_free(subtitleDecoder));

    // A subtitle is drawn on the cleared screen and cleared at its end.
    const auto show = [&subtitleDecoder](int version, int y) {
        const Bytes packet = pes(concat({pageComposition(1, 5, version, 2, {{0, 100, y}}),
                                         dvbfix::solidRegion(1, 0, version, 3, 0), endOfDisplaySet(1)}));
        CaptureStderr quiet;
        subtitle_process_pes(subtitleDecoder, packet.data(), static_cast<int>(packet.size()));
    };
    show(0, 500);
    EXPECT_NE(at(100, 500), cleared);
    subtitle_clear_display(subtitleDecoder);
    EXPECT_EQ(at(100, 500), cleared);
    EXPECT_EQ(subtitleDecoder.heldBottom, 0);

    // The GUI's red is foreign although its first byte is 0: the next
    // subtitle is not drawn over it and the clear waits.
    screen->fillRect(360, 40, 1, 1, 1);
    ASSERT_EQ(at(360, 40), menu);
    EXPECT_TRUE(subtitle_foreign_pixel(subtitleDecoder, 360, 40));
    EXPECT_FALSE(subtitle_screen_free(subtitleDecoder));
    show(1, 520);
    EXPECT_EQ(at(100, 520), cleared);

    // Once it has gone the screen is free again.
    screen->fillRect(360, 40, 1, 1, 0);
    EXPECT_TRUE(subtitle_screen_free(subtitleDecoder));
    show(2, 520);
    EXPECT_NE(at(100, 520), cleared);
    releaseDecoder(subtitleDecoder);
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

// The host GUI's pixels on the lines just above and just below a region's
// (off the column the screen check reads): every way of clearing it
// leaves each of them, the first pixel of the line below too (a fill one
// pixel past a line's end would take it).
TEST_P(PresentationTest, PixelsJustOutsideTheDrawnLinesSurviveEveryClear)
{
    int version = 0;
    const auto show = [&] {
        decode(concat({pageComposition(1, 30, version % 16, 2, {{0, 100, 500}}), solidRegion(0, version % 16, 3),
                       endOfDisplaySet(1)}));
        ++version;
    };
    struct Clear {
        const char* name;
        std::function<void()> run;
    };
    const Clear clears[] = {
        {"clear", [&] { subtitle_clear_display(subtitleDecoder); }},
        {"empty page", [&] { decode(concat({pageComposition(1, 30, version++ % 16, 2, {}), endOfDisplaySet(1)})); }},
        {"switched off", [&] {
             subtitle_set_enabled(subtitleDecoder, 0);
             subtitle_set_enabled(subtitleDecoder, 1);
             subtitle_clear_display(subtitleDecoder);
         }},
    };
    for (const Clear& c : clears) {
        SCOPED_TRACE(c.name);
        show();
        ASSERT_EQ(shown(100, 500), subtitle_default_clut().colours4[3]);
        // Off the column the screen check reads, which would hold the clear.
        for (int y : {499, 504}) {
            screen->fillRect(0, y, 360, 1, kGui);
            screen->fillRect(361, y, 359, 1, kGui);
        }
        c.run();
        for (int y = 500; y < 504; ++y)
            EXPECT_TRUE(lineEmpty(y)) << y;
        int kept = 0;
        for (int x = 0; x < 720; ++x)
            kept += (pixel(x, 499) != 0) + (pixel(x, 504) != 0);
        EXPECT_EQ(kept, 2 * 719);
        EXPECT_NE(pixel(0, 504), 0u);
        screen->fillRect(0, 499, 720, 6, 0);
    }
}

TEST_P(PresentationTest, EmptyPageAtAcquisitionEndsTheSubtitle)
{
    decode(concat({pageComposition(1, 30, 0, 2, {{0, 100, 500}}), solidRegion(0, 0, 3), endOfDisplaySet(1)}));
    ASSERT_EQ(shown(100, 500), subtitle_default_clut().colours4[3]);
    // The usual end of a subtitle: a mode change that lists no region.
    decode(concat({pageComposition(1, 30, 1, 2, {}), endOfDisplaySet(1)}));
    EXPECT_EQ(pixel(100, 500), 0u);
    EXPECT_EQ(subtitleDecoder.left, 720);
}

TEST_P(PresentationTest, SwitchingOffClearsWhatWasDrawnAndOnRedraws)
{
    decode(concat({pageComposition(1, 5, 0, 2, {{0, 100, 500}}), solidRegion(0, 0, 3), endOfDisplaySet(1)}));
    // The host GUI's pixels off the lines drawn on stay.
    screen->fillRect(0, 0, 10, 1, kGui);
    subtitle_set_enabled(subtitleDecoder, 0);
    EXPECT_EQ(subtitleDecoder.display, 0);
    EXPECT_FALSE(lineEmpty(0));
    for (int y = 500; y < 504; ++y)
        EXPECT_TRUE(lineEmpty(y)) << y;
    EXPECT_EQ(pixel(100, 500), 0u);
    screen->fillRect(0, 0, 720, 1, 0);

    // Off again: nothing happens.
    screen->fillRect(0, 0, 10, 1, kGui);
    subtitle_set_enabled(subtitleDecoder, 0);
    EXPECT_FALSE(lineEmpty(0));
    screen->fillRect(0, 0, 720, 1, 0);

    CaptureStderr log;
    subtitle_set_enabled(subtitleDecoder, 1);
    EXPECT_EQ(countOf(log.text(), "2FB: BlitBitmap"), 1);
    EXPECT_EQ(shown(100, 500), subtitle_default_clut().colours4[3]);
}

INSTANTIATE_TEST_SUITE_P(Depths, PresentationTest, ::testing::Values(8, 32),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "bpp"; });
