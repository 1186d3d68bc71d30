// Subtitle rows on pixels: line slots and baselines, the strip that replaces
// whole screen lines, placement, box and outline, the band and foreign pixels.

#include "teletext/TeletextApp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr int kMarker = 5;  // a colour none of the subtitle colours uses

class RowLayout : public tt::TeletextApp {
protected:
    // The worked example: 4:3, offset 0, font size 46, row space 5, a probe
    // height of 40 and a descent of 14 (11 + 3).
    void workedExample()
    {
        settings.confStartY = 0;
        settings.confFontSize = 46;
        settings.confRowSpace = 5;
        app->teletext.aspectMode = 4;
        app->teletext.lineHeight = 40;
        app->teletext.lineDescent = 14;
        app->teletext.rowBottomMargin = 46 / 3;
    }
    std::vector<int> screenLine(int y)
    {
        std::vector<int> line(720);
        for (int x = 0; x < 720; ++x)
            line[static_cast<std::size_t>(x)] = pixel(x, y);
        return line;
    }
    std::vector<std::vector<int>> screenShot()
    {
        std::vector<std::vector<int>> s;
        for (int y = 0; y < 576; ++y)
            s.push_back(screenLine(y));
        return s;
    }
    // Leftmost and rightmost column, top and bottom line of colour c.
    struct Box {
        int left = 720, right = -1, top = 576, bottom = -1;
    };
    Box extent(int colour)
    {
        Box b;
        for (int y = 0; y < 576; ++y)
            for (int x = 0; x < 720; ++x)
                if (pixel(x, y) == colour) {
                    b.left = std::min(b.left, x);
                    b.right = std::max(b.right, x);
                    b.top = std::min(b.top, y);
                    b.bottom = std::max(b.bottom, y);
                }
        return b;
    }
    // The screen rebuilt at 32 bits per pixel, with the virtual receiver's
    // base skin for its colour map and the teletext colours loaded, as the
    // start of teletext loads them.
    void thirtyTwoBitScreen()
    {
        root.makeFramebuffer(720, 576, 32);
        std::ifstream skin(std::string(VRIX_SOURCE_DIR) + "/host/skin/default.esml", std::ios::binary);
        std::ostringstream text;
        text << skin.rdbuf();
        root.write("/share/tuxbox/enigma/skins/default.esml", text.str());
        CaptureStderr quiet;
        app->setupScreen();
        app->screen->setDefaultPalette();
    }
    int textWidth(const char* text, TextSize size) { return app->screen->measureWidth(size, text); }
    // The size a row too wide for room is drawn at, found by trying every
    // one: the configured height with the widest glyphs down to 65 % of it
    // at which it fits; when none, the largest height that fits at 65 %,
    // its glyphs again the widest that fit.
    TextSize sizeThatFits(const char* text, int S, int room)
    {
        const auto narrowest = [](int s) { return (s * 65 + 99) / 100; };
        int height = S;
        while (height > 1 && textWidth(text, TextSize(height, narrowest(height))) > room)
            --height;
        int width = height;
        while (width > narrowest(height) && textWidth(text, TextSize(height, width)) > room)
            --width;
        return TextSize(height, width);
    }
};

}  // namespace

TEST_F(RowLayout, WorkedExampleStripAndBand)
{
    workedExample();
    app->screen->fillRect(0, 400, 720, 176, kMarker);
    app->teletext.drawRow("Hello", 21);
    // Strip on lines 490 to 543 replaces them whole; the lines around stay.
    EXPECT_EQ(count(kMarker, 0, 490, 720, 544), 0);
    EXPECT_EQ(count(kMarker, 0, 489, 720, 490), 720);
    EXPECT_EQ(count(kMarker, 0, 544, 720, 545), 720);
    EXPECT_GT(count(settings.confTextColor, 0, 490, 720, 544), 0);
    EXPECT_EQ(app->teletext.bandTop, 470);
    EXPECT_EQ(app->teletext.bandBottom, 546);

    // Row 19 sits one line slot (59 lines) higher: baseline 471.
    app->screen->fillRect(0, 400, 720, 176, kMarker);
    app->teletext.drawRow("Hello", 19);
    EXPECT_EQ(count(kMarker, 0, 431, 720, 485), 0);
    EXPECT_EQ(count(kMarker, 0, 430, 720, 431), 720);
    EXPECT_EQ(count(kMarker, 0, 485, 720, 486), 720);
    EXPECT_EQ(app->teletext.bandTop, 470 - 59);
}

TEST_F(RowLayout, MeasuredMetricsOfTheTestFont)
{
    // The same arithmetic with what setupScreen measured on the test font.
    const int H = app->teletext.lineHeight, D = app->teletext.lineDescent;
    ASSERT_GT(H, 10);
    const int pitch = H + D + settings.confRowSpace;
    app->screen->fillRect(0, 0, 720, 576, kMarker);
    app->teletext.drawRow("Probe", 17);  // k = -2
    const int base = settings.confStartY + 530 - 2 * pitch;
    EXPECT_EQ(count(kMarker, 0, base - H, 720, base + D), 0);
    EXPECT_EQ(count(kMarker, 0, base - H - 1, 720, base - H), 720);
    EXPECT_EQ(count(kMarker, 0, base + D, 720, base + D + 1), 720);
    EXPECT_EQ(app->teletext.bandTop, base - pitch - 1);
    EXPECT_EQ(app->teletext.bandBottom, base + app->teletext.rowBottomMargin + 1);
}

TEST_F(RowLayout, WideLayoutUsesItsOwnMetricsAndOffset)
{
    app->teletext.aspectMode = 16;
    const int H = app->teletext.wideLineHeight, D = app->teletext.wideLineDescent;
    app->screen->fillRect(0, 0, 720, 576, kMarker);
    app->teletext.drawRow("Wide", 22);
    const int base = 530 - 50;  // confStartY2 -50
    EXPECT_EQ(count(kMarker, 0, base - H, 720, base + D), 0);
    EXPECT_EQ(count(kMarker, 0, base - H - 1, 720, base - H), 720);
    EXPECT_EQ(count(kMarker, 0, base + D, 720, base + D + 1), 720);
}

TEST_F(RowLayout, RowsTwentyToTwentyTwoShareTheBottomSlotAndTheLastDrawnStays)
{
    app->teletext.setRowText(20, "A row on the 20th");
    app->teletext.setRowText(22, "Short");
    app->teletext.redrawRows();
    const auto both = screenShot();
    app->screen->fillRect(0, 0, 720, 576, 0);
    app->teletext.drawRow("Short", 22);
    EXPECT_EQ(screenShot(), both);
}

TEST_F(RowLayout, CentredAndLeftPlacement)
{
    settings.confUseBackground = 1;  // the box shows where the text starts
    const int D = app->teletext.lineDescent;
    const char* text = "Centred text";
    const int W = textWidth(text, settings.confFontSize);
    app->teletext.drawRow(text, 21);
    const int x = (720 - W) / 2 + 1;
    Box box = extent(settings.confBackgroundColor);
    EXPECT_EQ(box.left, x - D / 2);
    EXPECT_EQ(box.right, x - D / 2 + W + D - 1);  // W + D columns

    app->screen->fillRect(0, 0, 720, 576, 0);
    settings.confCenterX = 0;
    settings.confStartX = 60;
    app->teletext.drawRow(text, 21);
    box = extent(settings.confBackgroundColor);
    EXPECT_EQ(box.left, 150 - D / 2);
}

TEST_F(RowLayout, LeftPlacedTextEndsBeforeTheScreenEdge)
{
    settings.confCenterX = 0;
    settings.confStartX = 60;
    settings.confUseBackground = 0;
    app->teletext.drawRow("A row far too long to fit on the screen at all", 21);
    const Box text = extent(settings.confTextColor);
    EXPECT_GE(text.left, 150);
    EXPECT_LT(text.right, 720 - settings.confOutlineSize);
    EXPECT_GT(text.right, 600);
}

TEST_F(RowLayout, BackgroundAndOutlineBySetting)
{
    struct Case {
        int useBackground;
        int outlineSize;
        bool box;
        bool outline;
    } cases[] = {{0, 2, false, true}, {1, 3, true, false}, {2, 2, true, true}, {7, 1, false, true},
                 {0, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.useBackground << "/" << c.outlineSize);
        app->screen->fillRect(0, 0, 720, 576, 0);
        settings.confUseBackground = c.useBackground;
        settings.confOutlineSize = c.outlineSize;
        app->teletext.drawRow("Outline", 21);
        EXPECT_EQ(count(settings.confBackgroundColor) > 0, c.box);
        EXPECT_EQ(count(settings.confOutlineColor) > 0, c.outline);
        EXPECT_GT(count(settings.confTextColor), 0);
    }
}

TEST_F(RowLayout, OutlineReachesItsSizeAroundTheText)
{
    settings.confUseBackground = 0;
    for (int s = 1; s <= 3; ++s) {
        SCOPED_TRACE(s);
        app->screen->fillRect(0, 0, 720, 576, 0);
        settings.confOutlineSize = s;
        app->teletext.drawRow("HIH", 21);
        const Box text = extent(settings.confTextColor);
        const Box outline = extent(settings.confOutlineColor);
        EXPECT_EQ(text.left - outline.left, s);
        EXPECT_EQ(outline.right - text.right, s);
        EXPECT_EQ(text.top - outline.top, s);
    }
}

TEST_F(RowLayout, DisableFileStopsAllDrawing)
{
    root.write("/tmp/.Vrix_Disable", "");
    app->teletext.drawRow("Hidden", 21);
    EXPECT_EQ(count(settings.confTextColor), 0);
    EXPECT_EQ(app->teletext.bandTop, 576);
    EXPECT_EQ(app->teletext.bandBottom, 0);
    root.remove("/tmp/.Vrix_Disable");
    app->teletext.drawRow("Shown", 21);
    EXPECT_GT(count(settings.confTextColor), 0);
}

TEST_F(RowLayout, ClearBandUnlessSomethingForeignIsInIt)
{
    app->screen->fillRect(0, 0, 720, 10, kMarker);
    const int markers = count(kMarker);
    app->teletext.clearBand();  // empty band: nothing changes
    EXPECT_EQ(count(kMarker), markers);
    EXPECT_EQ(app->teletext.bandTop, 576);

    app->teletext.drawRow("Band", 21);
    const int top = app->teletext.bandTop;
    app->screen->fillRect(360, top + 20, 1, 1, kMarker);  // a menu on the probe column
    app->teletext.clearBand();
    EXPECT_EQ(app->teletext.bandTop, top);
    EXPECT_GT(count(settings.confTextColor), 0);

    app->screen->fillRect(360, top + 20, 1, 1, 0);
    app->teletext.clearBand();
    EXPECT_EQ(app->teletext.bandTop, 576);
    EXPECT_EQ(app->teletext.bandBottom, 0);
    EXPECT_EQ(count(settings.confTextColor) + count(settings.confOutlineColor), 0);
    EXPECT_EQ(count(kMarker), markers);  // the lines outside the band stay
}

// The host GUI's pixels on the lines just above and just below the band
// (off the column the band check reads): every way of clearing or
// replacing the band leaves each of them, the first pixel of the line below
// too (a fill one pixel past a line's end would take it).
TEST_F(RowLayout, PixelsJustOutsideTheBandSurviveEveryClear)
{
    struct Clear {
        const char* name;
        void (*run)(SubtitleApp& app, const TempRoot& root);
    };
    const Clear clears[] = {
        {"clear", [](SubtitleApp& a, const TempRoot&) { a.teletext.clearBand(); }},
        {"new rows", [](SubtitleApp& a, const TempRoot&) {
             a.teletext.setRowText(21, "Neue Zeile");
             a.teletext.redrawRows();
         }},
        {"disabled", [](SubtitleApp& a, const TempRoot& r) {
             r.write("/tmp/.Vrix_Disable", "");
             a.teletext.redrawRows();
             r.remove("/tmp/.Vrix_Disable");
         }},
    };
    for (const Clear& c : clears) {
        SCOPED_TRACE(c.name);
        app->screen->fillRect(0, 0, 720, 576, 0);
        app->teletext.bandTop = 576;
        app->teletext.bandBottom = 0;
        app->teletext.setRowText(21, "Band");
        app->teletext.redrawRows();
        const int top = app->teletext.bandTop;
        const int bottom = app->teletext.bandBottom;
        ASSERT_LT(top, bottom);
        for (int y : {top - 1, bottom}) {
            app->screen->fillRect(0, y, 360, 1, kMarker);
            app->screen->fillRect(361, y, 359, 1, kMarker);
        }
        c.run(*app, root);
        EXPECT_EQ(count(kMarker), 2 * 719);
        EXPECT_EQ(pixel(0, bottom), kMarker);
        EXPECT_EQ(count(kMarker, 0, top, 720, bottom), 0);
        app->teletext.clearRowText(21);
    }
}

TEST_F(RowLayout, ForeignPixelIsAnyOtherNonZeroColour)
{
    const int colours[] = {0, settings.confTextColor, settings.confOutlineColor, settings.confBackgroundColor, 1, 200};
    const bool foreign[] = {false, false, false, false, true, true};
    for (std::size_t i = 0; i < 6; ++i) {
        app->screen->fillRect(10, 10, 1, 1, colours[i]);
        EXPECT_EQ(app->teletext.isForeignPixel(10, 10), foreign[i]) << colours[i];
    }
}

TEST_F(RowLayout, RowTextsKeepFortyCharactersAndValidRowsOnly)
{
    app->teletext.setRowText(23, "out of range");
    app->teletext.setRowText(-1, "out of range");
    app->teletext.clearRowText(99);
    for (int r = 0; r < kPageRows; ++r)
        EXPECT_STREQ(app->teletext.rowText[r], "");
    const std::string longText(60, 'x');
    app->teletext.setRowText(5, longText.c_str());
    EXPECT_EQ(std::string(app->teletext.rowText[5]), std::string(40, 'x'));
    app->teletext.clearRowText(5);
    EXPECT_STREQ(app->teletext.rowText[5], "");
}

TEST_F(RowLayout, AtThirtyTwoBitsPerPixelOwnColoursAreNotForeign)
{
    thirtyTwoBitScreen();
    ASSERT_EQ(app->screen->bitsPerPixel(), 32);
    settings.confUseBackground = 2;  // box, outline and text all cover the probe column
    app->teletext.drawRow("Wide enough to cover the middle", 21);
    const int top = app->teletext.bandTop, bottom = app->teletext.bandBottom;
    for (int y = top; y <= bottom; y += 2)
        EXPECT_FALSE(app->teletext.isForeignPixel(360, y)) << y;
    EXPECT_FALSE(app->teletext.isForeignPixel(5, 5));  // never drawn
    // A colour of the menus (a skin slot) that looks like none of the subtitle's.
    auto same = [&](int a, int b) { return app->screen->pixelBytes(a) == app->screen->pixelBytes(b); };
    int menu = 1;
    while (menu < 256 && (same(menu, 0) || same(menu, settings.confTextColor) ||
                          same(menu, settings.confOutlineColor) || same(menu, settings.confBackgroundColor)))
        ++menu;
    ASSERT_LT(menu, 256);
    app->screen->fillRect(360, top + 30, 1, 1, menu);
    EXPECT_TRUE(app->teletext.isForeignPixel(360, top + 30));
    app->screen->fillRect(360, top + 30, 1, 1, settings.confTextColor);

    // So the band of shown rows clears, as at 8 bits per pixel.
    app->teletext.clearBand();
    EXPECT_EQ(app->teletext.bandTop, 576);
    EXPECT_FALSE(app->teletext.isForeignPixel(360, top + 30));
}

// ---- rows that fit are drawn as they always were

namespace {

// A row composed step by step as the row layout has always drawn it:
// measured at the layout's size, placed, boxed and/or outlined in a strip of
// whole lines that replaces the screen's lines. drawRow must give exactly
// these pixels for every row whose text fits the screen.
// With a size, the text is drawn at that size instead, on the same baseline
// and in the same strip, its box fitted to it; with colours, each character
// in its own.
void composeAsEver(SubtitleApp& app, const char* text, int row, TextSize size = 0,
                   const std::uint8_t* colours = nullptr)
{
    FrameBuffer& screen = *app.screen;
    const bool narrow = app.teletext.aspectMode.load() == 4;
    const int H = narrow ? app.teletext.lineHeight : app.teletext.wideLineHeight;
    const int D = narrow ? app.teletext.lineDescent : app.teletext.wideLineDescent;
    const TextSize S = size.height > 0 ? size : TextSize(narrow ? settings.confFontSize : settings.confFontSize2);
    const int pitch = H + D + (narrow ? settings.confRowSpace : settings.confRowSpace2);
    const int base = (narrow ? settings.confStartY : settings.confStartY2) + 530 + (row - 21) / 2 * pitch;
    const int W = screen.measureWidth(S, text);
    const bool centred = settings.confCenterX == 1;
    const int x = centred ? (720 - W) / 2 + 1 : settings.confStartX + 90;
    const int L = centred ? 720 : 720 - x;
    screen.allocBackBuffer(H + D, 0);
    screen.selectBackBuffer(1);
    if (settings.confUseBackground == 1 || settings.confUseBackground == 2)
        screen.fillRect(x - D / 2, 0, W + D, H + D, settings.confBackgroundColor);
    if (settings.confUseBackground != 1) {
        const int s = settings.confOutlineSize;
        const int copies[8][2] = {{-s, -s}, {-s, s}, {s, -s}, {s, s}, {s, 0}, {-s, 0}, {0, s}, {0, -s}};
        for (int i = 0; i < (s > 1 ? 8 : 4); ++i)
            screen.renderString(text, x + copies[i][0], H + copies[i][1], L, 0, S, settings.confOutlineColor);
    }
    screen.renderString(text, x, H, L, 0, S, settings.confTextColor, nullptr, colours);
    screen.flushBackBuffer(base - H);
    screen.selectBackBuffer(0);
    screen.freeBackBuffer();
}

struct FittingRowCase {
    const char* text;
    int row;
    int aspect;
    int centre;
    int startX;
    int useBackground;
    int outline;
    int bpp;
};

void PrintTo(const FittingRowCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" row " << c.row << " aspect " << c.aspect << " centre " << c.centre << " x "
        << c.startX << " background " << c.useBackground << " outline " << c.outline << " bpp " << c.bpp;
}

class FittingRow : public RowLayout, public ::testing::WithParamInterface<FittingRowCase> {};

}  // namespace

TEST_P(FittingRow, DrawnPixelForPixelAsEver)
{
    const FittingRowCase& c = GetParam();
    if (c.bpp == 32)
        thirtyTwoBitScreen();
    ASSERT_EQ(app->screen->bitsPerPixel(), c.bpp);
    app->teletext.aspectMode = c.aspect;
    settings.confCenterX = c.centre;
    settings.confStartX = c.startX;
    settings.confUseBackground = c.useBackground;
    settings.confOutlineSize = c.outline;

    // Something under the strip and around it, so that the strip's own
    // empty pixels count too.
    // The row fits: centred within the start position on both sides, or
    // ending before the screen's last column.
    const int W = textWidth(c.text, c.aspect == 4 ? settings.confFontSize : settings.confFontSize2);
    if (c.centre == 1)
        ASSERT_LE(W, 720 - 2 * c.startX);
    else
        ASSERT_LT(c.startX + 90 + W, 720);

    app->screen->fillRect(0, 300, 720, 276, kMarker);
    const std::string before = root.read("/dev/fb/0");
    composeAsEver(*app, c.text, c.row);
    const std::string expected = root.read("/dev/fb/0");
    ASSERT_FALSE(expected == before);
    app->screen->fillRect(0, 300, 720, 276, kMarker);
    app->teletext.drawRow(c.text, c.row);
    EXPECT_TRUE(root.read("/dev/fb/0") == expected);  // (not printed: a whole screen)
}

INSTANTIATE_TEST_SUITE_P(Settings, FittingRow,
    ::testing::Values(FittingRowCase{"Det er Frida,", 19, 4, 1, 60, 1, 2, 8},
                      FittingRowCase{"og det er Ida,", 21, 4, 1, 60, 1, 2, 8},
                      FittingRowCase{"Outline only, size one", 21, 4, 1, 60, 0, 1, 8},
                      FittingRowCase{"Box, outline <italic>", 22, 4, 1, 60, 2, 3, 8},
                      FittingRowCase{"Left placed", 17, 4, 0, 60, 2, 2, 8},
                      FittingRowCase{"Left placed further out", 21, 4, 0, -30, 0, 2, 8},
                      FittingRowCase{"Wide picture, its own size", 21, 16, 1, 60, 1, 2, 8},
                      FittingRowCase{"Wide and left", 19, 16, 0, 100, 2, 3, 8},
                      FittingRowCase{"Thirty-two bits a pixel", 21, 4, 1, 60, 1, 2, 32},
                      FittingRowCase{"Outlined at 32 bits", 19, 16, 0, 60, 0, 2, 32}));

// ---- settings at the ends of int

TEST_F(RowLayout, PositionsAndSpacingsAtTheEndsOfIntStayOnTheScreen)
{
    const char* keys[] = {"StartYPos", "StartXPos", "RowSpace", "WideStartYPos", "WideRowSpace"};
    const char* values[] = {"2147483647", "-2147483648"};
    for (const char* key : keys)
        for (const char* value : values)
            for (const int centre : {0, 1}) {
                SCOPED_TRACE(testing::Message() << key << " " << value << " centre " << centre);
                root.write("/var/tuxbox/config/Vrix/Vrix.conf", std::string(key) + " " + value + "\n" +
                                                                    "CenterText " + std::to_string(centre) + "\n" +
                                                                    "UseBackground 2\n");
                {
                    CaptureStderr quiet;
                    LoadConfigs();
                    std::snprintf(settings.confFontName, sizeof settings.confFontName, "%s", VRIX_TEST_FONT);
                    app->setupScreen();
                }
                for (const int aspect : {4, 16}) {
                    app->teletext.aspectMode = aspect;
                    for (int row = 0; row < kPageRows; ++row)
                        app->teletext.drawRow("An overlong row of forty characters each", row);
                    EXPECT_GE(app->teletext.bandTop, 0);
                    EXPECT_LE(app->teletext.bandBottom, 576);
                    app->teletext.clearBand();
                    EXPECT_EQ(app->teletext.bandTop, 576);
                    EXPECT_EQ(app->teletext.bandBottom, 0);
                }
            }
}

// ---- rows wider than the screen

namespace {

struct OverlongRowCase {
    const char* text;
    int aspect;
    int centre;
    int startX;
    int useBackground;
    int outline;
    bool condensed;  // at the configured height (else at a smaller one)
};

void PrintTo(const OverlongRowCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" aspect " << c.aspect << " centre " << c.centre << " x " << c.startX
        << " background " << c.useBackground << " outline " << c.outline;
}

class OverlongRow : public RowLayout, public ::testing::WithParamInterface<OverlongRowCase> {};

}  // namespace

TEST_P(OverlongRow, DrawnWholeCondensedAtTheConfiguredHeight)
{
    const OverlongRowCase& c = GetParam();
    app->teletext.aspectMode = c.aspect;
    settings.confCenterX = c.centre;
    settings.confStartX = c.startX;
    settings.confUseBackground = c.useBackground;
    settings.confOutlineSize = c.outline;
    const int S = c.aspect == 4 ? settings.confFontSize : settings.confFontSize2;
    const int room = c.centre == 1 ? std::min(720 - 2 * c.startX, 717) : 720 - (c.startX + 90) - 1;
    ASSERT_GT(textWidth(c.text, S), room);
    const TextSize fitting = sizeThatFits(c.text, S, room);
    EXPECT_EQ(fitting.height == S, c.condensed) << fitting.height << " " << fitting.width;

    app->screen->fillRect(0, 300, 720, 276, kMarker);
    composeAsEver(*app, c.text, 21, fitting);
    const std::string expected = root.read("/dev/fb/0");
    app->screen->fillRect(0, 300, 720, 276, kMarker);
    const auto before = app->screen->glyphCacheStats().lookups;
    app->teletext.drawRow(c.text, 21);
    const auto lookups = app->screen->glyphCacheStats().lookups - before;
    EXPECT_TRUE(root.read("/dev/fb/0") == expected);  // (not printed: a whole screen)

    // Nothing in the first or last column; the text ends before the room does.
    const Box text = extent(settings.confTextColor);
    const Box all = extent(c.useBackground == 1 ? settings.confBackgroundColor : settings.confOutlineColor);
    if (c.startX > 10) {
        EXPECT_GT(all.left, 0);
    }
    if (c.startX > 10 || c.centre == 0) {
        EXPECT_LT(all.right, 719);
    }
    if (c.centre == 1) {
        EXPECT_GE(text.left, c.startX);
        EXPECT_LT(text.right, 720 - c.startX);
    } else {
        EXPECT_GE(text.left, c.startX + 90);
    }
    // Drawn again, the row's size is known: only the drawing passes look
    // glyphs up, one look-up a character each.
    const std::size_t n = std::strlen(c.text);
    const std::size_t passes = (c.useBackground == 1 ? 0 : c.outline > 1 ? 8 : 4) + 1;
    const auto again = app->screen->glyphCacheStats().lookups;
    app->teletext.drawRow(c.text, 21);
    EXPECT_EQ(app->screen->glyphCacheStats().lookups - again, passes * n);
    EXPECT_TRUE(root.read("/dev/fb/0") == expected);
    // The first drawing of a condensed row: the width at the configured
    // size, the glyph widths tried (the ratio's and the one above it, rarely
    // more) and the passes.
    if (c.condensed) {
        EXPECT_GE(lookups, n + n + passes * n);
        EXPECT_LE(lookups, n + 4 * n + passes * n);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, OverlongRow,
    ::testing::Values(OverlongRowCase{"og det er Ida, og det er Ane.", 4, 1, 60, 1, 2, true},
                      OverlongRowCase{"Je ne sais pas ce qu'il a voulu me dire", 4, 1, 60, 0, 2, true},
                      OverlongRowCase{"Wir sehen uns morgen fruh am Bahnhof!!", 4, 1, 60, 2, 3, false},
                      OverlongRowCase{"Wir sehen uns morgen fruh am Bahnhof!!", 4, 1, 0, 1, 2, true},
                      OverlongRowCase{"Et voila le resultat de notre enquete.", 16, 1, 60, 1, 2, true},
                      OverlongRowCase{"A row placed on the left runs on and on", 4, 0, 60, 0, 1, false},
                      OverlongRowCase{"<Italics> that run on beyond the screen", 4, 0, -20, 2, 2, true},
                      OverlongRowCase{"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 4, 1, 60, 1, 2, false}));

// ---- the rows of a page version together

TEST_F(RowLayout, RowsOfAVersionKeepTheConfiguredHeightUnlessOneCannotBeCondensedEnough)
{
    // A row that fits, next to: one that fits as well, one condensed, one
    // that would need less than 65 % width (and so makes both smaller).
    struct Case {
        const char* short_;
        const char* other;
        bool condensed, smaller;
    } cases[] = {
        {"Merci.", "Oui, bien sur.", false, false},
        {"Merci.", "Il ne reste plus beaucoup de temps,", true, false},
        {"Merci.", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", false, true},
    };
    const int S = settings.confFontSize;
    const int room = std::min(720 - 2 * settings.confStartX, 717);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        const TextSize other = textWidth(c.other, S) <= room ? TextSize(S) : sizeThatFits(c.other, S, room);
        ASSERT_EQ(other.height == S && other.width < S, c.condensed);
        ASSERT_EQ(other.height < S, c.smaller);
        ASSERT_LE(textWidth(c.short_, other.height), room);
        app->screen->fillRect(0, 300, 720, 276, kMarker);
        composeAsEver(*app, c.short_, 19, other.height);
        composeAsEver(*app, c.other, 21, other);
        const std::string expected = root.read("/dev/fb/0");

        app->screen->fillRect(0, 300, 720, 276, kMarker);
        app->teletext.setRowText(19, c.short_);
        app->teletext.setRowText(21, c.other);
        app->teletext.redrawRows();
        EXPECT_TRUE(root.read("/dev/fb/0") == expected);  // (not printed: a whole screen)
        app->teletext.clearRowText(19);
        app->teletext.clearRowText(21);
        app->teletext.bandTop = 576;  // the screen is made anew for the next case
        app->teletext.bandBottom = 0;
    }
}

TEST_F(RowLayout, NewRowsReplaceTheOldBandAsAClearAndADrawingWould)
{
    // The band of rows shown before, something in it and something below it.
    auto shownBefore = [&] {
        app->screen->fillRect(0, 0, 720, 576, 0);
        app->screen->fillRect(0, 300, 720, 276, kMarker);
        app->teletext.bandTop = 380;
        app->teletext.bandBottom = 470;
    };
    shownBefore();
    app->screen->fillRect(0, 380, 720, 90, 0);
    composeAsEver(*app, "Second version", 21);
    const std::string expected = root.read("/dev/fb/0");

    shownBefore();
    app->teletext.setRowText(21, "Second version");
    app->teletext.redrawRows();
    EXPECT_TRUE(root.read("/dev/fb/0") == expected);
    EXPECT_EQ(app->teletext.bandBottom, settings.confStartY + 530 + app->teletext.rowBottomMargin + 1);

    // Disabled: the old band goes, nothing new comes.
    shownBefore();
    root.write("/tmp/.Vrix_Disable", "");
    app->teletext.redrawRows();
    root.remove("/tmp/.Vrix_Disable");
    EXPECT_EQ(count(kMarker, 0, 380, 720, 470), 0);
    EXPECT_EQ(count(kMarker, 0, 471, 720, 576), 720 * 105);
    EXPECT_EQ(count(settings.confTextColor), 0);
    EXPECT_EQ(app->teletext.bandTop, 576);
    EXPECT_EQ(app->teletext.bandBottom, 0);
}

// On a screen wider than the layout (the band is cleared 720 pixels a line,
// a strip filled 721) the composed
// lines keep what the screen shows past them, in the old band and in the
// new row's strip alike; the lines between the two keep it whole.
TEST_F(RowLayout, WiderScreenKeepsEverythingPastTheFills)
{
    constexpr int kWide = 800;
    root.makeFramebuffer(kWide, 576, 8);
    {
        CaptureStderr quiet;
        app->setupScreen();
    }
    app->screen->fillRect(0, 300, kWide, 276, kMarker);
    app->teletext.bandTop = 380;
    app->teletext.bandBottom = 470;
    app->teletext.setRowText(21, "Second version");
    app->teletext.redrawRows();
    const bool narrow = app->teletext.aspectMode.load() == 4;
    const int stripTop = (narrow ? settings.confStartY : settings.confStartY2) + 530 -
                         (narrow ? app->teletext.lineHeight : app->teletext.wideLineHeight);
    ASSERT_GT(stripTop, 471);
    EXPECT_EQ(count(kMarker, 0, 380, 720, 470), 0);                            // the old band cleared
    EXPECT_EQ(count(kMarker, 721, 300, kWide, 576), (kWide - 721) * 276);      // past the fills: all kept
    EXPECT_EQ(count(kMarker, 1, 470, 720, stripTop), 719 * (stripTop - 470));  // between: kept
    EXPECT_GT(count(settings.confTextColor, 0, stripTop, 720, 576), 0);
}

TEST_F(RowLayout, TrailingSpacesTakeNoPartInWidthBoxOrCentring)
{
    settings.confUseBackground = 2;
    app->screen->fillRect(0, 300, 720, 276, kMarker);
    app->teletext.drawRow("Han ber{ttade", 21);
    const std::string without = root.read("/dev/fb/0");
    app->screen->fillRect(0, 300, 720, 276, kMarker);
    app->teletext.drawRow("Han ber{ttade   ", 21);
    EXPECT_TRUE(root.read("/dev/fb/0") == without);

    // A space with a character placed on it is no trailing space.
    app->screen->fillRect(0, 300, 720, 276, kMarker);
    app->teletext.drawRow("Oui\xBB", 21);
    const std::string shown = root.read("/dev/fb/0");
    app->screen->fillRect(0, 300, 720, 276, kMarker);
    app->teletext.drawRow("Oui ", 21, std::vector<std::uint16_t>{0, 0, 0, 0x00BB}.data());
    EXPECT_TRUE(root.read("/dev/fb/0") == shown);
}

// ---- one height for every row

TEST_F(RowLayout, EveryRowKeepsTheConfiguredXHeight)
{
    // Rows of letters no taller than an x and none below the baseline: the
    // height of their text pixels is the x-height.
    const int S = settings.confFontSize;
    const auto xHeightOfRow = [&](int row) {
        const int pitch = app->teletext.lineHeight + app->teletext.lineDescent + settings.confRowSpace;
        const int base = settings.confStartY + 530 + (row - 21) / 2 * pitch;
        int top = 576, bottom = -1;
        for (int y = base - app->teletext.lineHeight; y < base + app->teletext.lineDescent; ++y)
            for (int x = 0; x < 720; ++x)
                if (pixel(x, y) == settings.confTextColor) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top + 1;
    };
    app->teletext.drawRow("x", 21);
    const int xHeight = xHeightOfRow(21);
    ASSERT_GT(xHeight, S / 3);

    const int room = std::min(720 - 2 * settings.confStartX, 717);
    const char* longRow = "nous avons vu ces anes sous un arc mon";  // 38 columns
    ASSERT_GT(textWidth(longRow, S), room);
    const std::vector<std::vector<const char*>> versions = {
        {"non.", longRow},                             // a short row with a long one
        {"nous avons"}, {"nous avons vu ces anes"},    // a sentence growing word by word
        {"nous avons vu ces anes sous un"}, {longRow},
    };
    for (const auto& rows : versions) {
        SCOPED_TRACE(rows.back());
        for (std::size_t i = 0; i < rows.size(); ++i)
            app->teletext.setRowText(21 - 2 * static_cast<int>(rows.size() - 1 - i), rows[i]);
        app->teletext.redrawRows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_NEAR(xHeightOfRow(21 - 2 * static_cast<int>(rows.size() - 1 - i)), xHeight, 1) << rows[i];
        for (int row = 0; row < kPageRows; ++row)
            app->teletext.clearRowText(row);
    }
}

// ---- the broadcaster's colours

TEST_F(RowLayout, TeletextColoursDrawEachCharacterInItsOwnAndNothingElseChanges)
{
    settings.confUseBackground = 2;  // box and outline: both must stay as they are
    const char* text = "Jaune et cyan";
    std::vector<std::uint8_t> codes(13, 3);  // yellow, then cyan from "cyan" on
    std::fill(codes.begin() + 9, codes.end(), 6);
    std::vector<std::uint8_t> slots;
    for (std::uint8_t c : codes)
        slots.push_back(static_cast<std::uint8_t>(kTeletextColourSlot + c));

    for (const int bpp : {8, 32}) {
        SCOPED_TRACE(bpp);
        if (bpp == 32)
            thirtyTwoBitScreen();
        app->screen->loadTeletextColours();
        app->screen->fillRect(0, 300, 720, 276, kMarker);
        composeAsEver(*app, text, 21, 0, slots.data());
        const std::string coloured = root.read("/dev/fb/0");
        app->screen->fillRect(0, 300, 720, 276, kMarker);
        composeAsEver(*app, text, 21);
        const std::string plain = root.read("/dev/fb/0");
        ASSERT_FALSE(coloured == plain);

        for (const int setting : {0, 1}) {
            settings.confTeletextColours = setting;
            app->screen->fillRect(0, 300, 720, 276, kMarker);
            app->teletext.drawRow(text, 21, nullptr, codes.data());
            EXPECT_TRUE(root.read("/dev/fb/0") == (setting == 1 ? coloured : plain)) << "TeletextColours " << setting;
        }
        settings.confTeletextColours = 0;
        if (bpp == 32)
            continue;
        // The text's pixels in the two colours, none left in TextColor; and
        // they are the subtitle's own, not a menu's.
        EXPECT_EQ(count(settings.confTextColor, 0, 300, 720, 576), 0);
        const Box yellow = extent(kTeletextColourSlot + 3), cyan = extent(kTeletextColourSlot + 6);
        ASSERT_GE(yellow.right, 0);
        ASSERT_GE(cyan.right, 0);
        EXPECT_LT(yellow.right, cyan.left);
        EXPECT_FALSE(app->teletext.isForeignPixel(yellow.left, yellow.top));
        EXPECT_FALSE(app->teletext.isForeignPixel(cyan.left, cyan.top));
    }
}
