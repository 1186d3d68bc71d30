// Subtitle rows on pixels: line slots and baselines, the strip that replaces
// whole screen lines, placement, box and outline, the band and foreign pixels.

#include "teletext/TeletextApp.h"

#include <gtest/gtest.h>

#include <cstring>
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
        app->aspectMode = 4;
        app->lineHeight = 40;
        app->lineDescent = 14;
        app->rowBottomMargin = 46 / 3;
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
    int textWidth(const char* text, int size)
    {
        int w = 0, h = 0, d = 0;
        app->screen->measureString(size, text, w, h, d);
        return w;
    }
};

}  // namespace

TEST_F(RowLayout, WorkedExampleStripAndBand)
{
    workedExample();
    app->screen->fillRect(0, 400, 720, 176, kMarker);
    app->drawRow("Hello", 21);
    // Strip on lines 490 to 543 replaces them whole; the lines around stay.
    EXPECT_EQ(count(kMarker, 0, 490, 720, 544), 0);
    EXPECT_EQ(count(kMarker, 0, 489, 720, 490), 720);
    EXPECT_EQ(count(kMarker, 0, 544, 720, 545), 720);
    EXPECT_GT(count(settings.confTextColor, 0, 490, 720, 544), 0);
    EXPECT_EQ(app->bandTop, 470);
    EXPECT_EQ(app->bandBottom, 546);

    // Row 19 sits one line slot (59 lines) higher: baseline 471.
    app->screen->fillRect(0, 400, 720, 176, kMarker);
    app->drawRow("Hello", 19);
    EXPECT_EQ(count(kMarker, 0, 431, 720, 485), 0);
    EXPECT_EQ(count(kMarker, 0, 430, 720, 431), 720);
    EXPECT_EQ(count(kMarker, 0, 485, 720, 486), 720);
    EXPECT_EQ(app->bandTop, 470 - 59);
}

TEST_F(RowLayout, MeasuredMetricsOfTheTestFont)
{
    // The same arithmetic with what setupScreen measured on the test font.
    const int H = app->lineHeight, D = app->lineDescent;
    ASSERT_GT(H, 10);
    const int pitch = H + D + settings.confRowSpace;
    app->screen->fillRect(0, 0, 720, 576, kMarker);
    app->drawRow("Probe", 17);  // k = -2
    const int base = settings.confStartY + 530 - 2 * pitch;
    EXPECT_EQ(count(kMarker, 0, base - H, 720, base + D), 0);
    EXPECT_EQ(count(kMarker, 0, base - H - 1, 720, base - H), 720);
    EXPECT_EQ(count(kMarker, 0, base + D, 720, base + D + 1), 720);
    EXPECT_EQ(app->bandTop, base - pitch - 1);
    EXPECT_EQ(app->bandBottom, base + app->rowBottomMargin + 1);
}

TEST_F(RowLayout, WideLayoutUsesItsOwnMetricsAndOffset)
{
    app->aspectMode = 16;
    const int H = app->wideLineHeight, D = app->wideLineDescent;
    app->screen->fillRect(0, 0, 720, 576, kMarker);
    app->drawRow("Wide", 22);
    const int base = 530 - 50;  // confStartY2 -50
    EXPECT_EQ(count(kMarker, 0, base - H, 720, base + D), 0);
    EXPECT_EQ(count(kMarker, 0, base - H - 1, 720, base - H), 720);
    EXPECT_EQ(count(kMarker, 0, base + D, 720, base + D + 1), 720);
}

TEST_F(RowLayout, RowsTwentyToTwentyTwoShareTheBottomSlotAndTheLastDrawnStays)
{
    app->setRowText(20, "A long row on the twentieth");
    app->setRowText(22, "Short");
    app->redrawRows();
    const auto both = screenShot();
    app->screen->fillRect(0, 0, 720, 576, 0);
    app->drawRow("Short", 22);
    EXPECT_EQ(screenShot(), both);
}

TEST_F(RowLayout, CentredAndLeftPlacement)
{
    settings.confUseBackground = 1;  // the box shows where the text starts
    const int D = app->lineDescent;
    const char* text = "Centred text";
    const int W = textWidth(text, settings.confFontSize);
    app->drawRow(text, 21);
    const int x = (720 - W) / 2 + 1;
    Box box = extent(settings.confBackgroundColor);
    EXPECT_EQ(box.left, x - D / 2);
    EXPECT_EQ(box.right, x - D / 2 + W + D);  // fillRect covers w + 1 columns

    app->screen->fillRect(0, 0, 720, 576, 0);
    settings.confCenterX = 0;
    settings.confStartX = 60;
    app->drawRow(text, 21);
    box = extent(settings.confBackgroundColor);
    EXPECT_EQ(box.left, 150 - D / 2);
}

TEST_F(RowLayout, LeftPlacedTextEndsBeforeTheScreenEdge)
{
    settings.confCenterX = 0;
    settings.confStartX = 60;
    settings.confUseBackground = 0;
    app->drawRow("A row far too long to fit on the screen at all", 21);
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
        app->drawRow("Outline", 21);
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
        app->drawRow("HIH", 21);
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
    app->drawRow("Hidden", 21);
    EXPECT_EQ(count(settings.confTextColor), 0);
    EXPECT_EQ(app->bandTop, 576);
    EXPECT_EQ(app->bandBottom, 0);
    root.remove("/tmp/.Vrix_Disable");
    app->drawRow("Shown", 21);
    EXPECT_GT(count(settings.confTextColor), 0);
}

TEST_F(RowLayout, ClearBandUnlessSomethingForeignIsInIt)
{
    app->screen->fillRect(0, 0, 720, 10, kMarker);  // 721 pixels a line
    const int markers = count(kMarker);
    app->clearBand();  // empty band: nothing changes
    EXPECT_EQ(count(kMarker), markers);
    EXPECT_EQ(app->bandTop, 576);

    app->drawRow("Band", 21);
    const int top = app->bandTop;
    app->screen->fillRect(360, top + 20, 1, 1, kMarker);  // a menu on the probe column
    app->clearBand();
    EXPECT_EQ(app->bandTop, top);
    EXPECT_GT(count(settings.confTextColor), 0);

    app->screen->fillRect(360, top + 20, 1, 1, 0);
    app->clearBand();
    EXPECT_EQ(app->bandTop, 576);
    EXPECT_EQ(app->bandBottom, 0);
    EXPECT_EQ(count(settings.confTextColor) + count(settings.confOutlineColor), 0);
    EXPECT_EQ(count(kMarker), markers);  // the lines outside the band stay
}

TEST_F(RowLayout, ForeignPixelIsAnyOtherNonZeroColour)
{
    const int colours[] = {0, settings.confTextColor, settings.confOutlineColor, settings.confBackgroundColor, 1, 200};
    const bool foreign[] = {false, false, false, false, true, true};
    for (std::size_t i = 0; i < 6; ++i) {
        app->screen->fillRect(10, 10, 1, 1, colours[i]);
        EXPECT_EQ(app->isForeignPixel(10, 10), foreign[i]) << colours[i];
    }
}

TEST_F(RowLayout, RowTextsKeepFortyCharactersAndValidRowsOnly)
{
    app->setRowText(23, "out of range");
    app->setRowText(-1, "out of range");
    app->clearRowText(99);
    for (int r = 0; r < kPageRows; ++r)
        EXPECT_STREQ(app->rowText[r], "");
    const std::string longText(60, 'x');
    app->setRowText(5, longText.c_str());
    EXPECT_EQ(std::string(app->rowText[5]), std::string(40, 'x'));
    app->clearRowText(5);
    EXPECT_STREQ(app->rowText[5], "");
}

TEST_F(RowLayout, AtThirtyTwoBitsPerPixelOwnColoursAreNotForeign)
{
    root.makeFramebuffer(720, 576, 32);
    {
        StderrCapture quiet;
        app->setupScreen();
        app->screen->setDefaultPalette();  // as the start of teletext does
    }
    ASSERT_EQ(app->screen->bitsPerPixel(), 32);
    settings.confUseBackground = 2;  // box, outline and text all cover the probe column
    app->drawRow("Wide enough to cover the middle", 21);
    const int top = app->bandTop, bottom = app->bandBottom;
    for (int y = top; y <= bottom; y += 2)
        EXPECT_FALSE(app->isForeignPixel(360, y)) << y;
    EXPECT_FALSE(app->isForeignPixel(5, 5));  // never drawn
    // A colour of the Palette that looks like none of the subtitle's.
    auto same = [](int a, int b) {
        return std::memcmp(&Palette[a], &Palette[b], sizeof(PaletteEntry)) == 0;
    };
    int menu = 1;
    while (menu < kPaletteSize && (same(menu, 0) || same(menu, settings.confTextColor) ||
                                   same(menu, settings.confOutlineColor) || same(menu, settings.confBackgroundColor)))
        ++menu;
    ASSERT_LT(menu, kPaletteSize);
    app->screen->fillRect(360, top + 30, 1, 1, menu);
    EXPECT_TRUE(app->isForeignPixel(360, top + 30));
    app->screen->fillRect(360, top + 30, 1, 1, settings.confTextColor);

    // So the band of shown rows clears, as at 8 bits per pixel.
    app->clearBand();
    EXPECT_EQ(app->bandTop, 576);
    EXPECT_FALSE(app->isForeignPixel(360, top + 30));
}
