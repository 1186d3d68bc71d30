// Subtitle rows on the 720 x 576 screen: one line slot per pair of teletext
// rows, drawn with an outline and/or on a box, composed in a strip of the
// back buffer and copied onto the screen in one step.

#include "core/Settings.h"
#include "core/SubtitleApp.h"
#include "display/FrameBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kScreenWidth = 720;
constexpr int kScreenLines = 576;
constexpr int kBottomBaseline = 530;  // baseline of the bottom line slot at offset 0
constexpr int kStartXOffset = 90;     // left placement is confStartX from here
constexpr int kRowChars = 40;

bool validRow(int row)
{
    return row >= 0 && row < kPageRows;
}

// Far enough beyond the screen's edges for any strip (at most two font sizes
// of 255 high) to lie wholly outside, near enough that adding one to a
// coordinate cannot leave int.
constexpr long long kReach = 1 << 16;

int nearScreen(long long v)
{
    return static_cast<int>(std::clamp(v, -kReach, kReach));
}

// A line of the band: 0 to 576 (the band's empty values).
int screenLine(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, 0, kScreenLines));
}

// Width a centred row may take: the screen less the start position on both
// sides, and never more than a row drawn centred keeps whole (its last glyph
// must end before column 720). A start position past the middle leaves no
// room, and the screen is the room then.
int centredRoom(int startX)
{
    constexpr int kWholeRow = kScreenWidth - 3;
    const long long room = kScreenWidth - 2 * static_cast<long long>(startX);
    return room < 1 ? kWholeRow : static_cast<int>(std::min<long long>(room, kWholeRow));
}

}  // namespace

// ---- row texts

void SubtitleApp::setRowText(int row, const char* text)
{
    if (!validRow(row))
        return;
    std::memset(rowText[row], 0, kRowChars);
    if (text != nullptr)
        std::strncpy(rowText[row], text, kRowChars);
    rowText[row][kRowChars] = '\0';
}

void SubtitleApp::clearRowText(int row)
{
    if (!validRow(row))
        return;
    std::memset(rowText[row], 0, kRowChars);
}

// ---- drawing

void SubtitleApp::drawRow(const char* text, int row)
{
    if (isDisabled())
        return;
    if (screen == nullptr || text == nullptr)
        return;

    const bool narrow = aspectMode.load() == 4;
    const int H = narrow ? lineHeight : wideLineHeight;
    const int D = narrow ? lineDescent : wideLineDescent;
    const int Y0 = narrow ? settings.confStartY : settings.confStartY2;
    const int S = narrow ? settings.confFontSize : settings.confFontSize2;
    const int R = narrow ? settings.confRowSpace : settings.confRowSpace2;
    // Settings reach here unchecked: the sums are formed wide and the
    // positions kept within a reach of the screen that no strip or glyph
    // offset can carry out of int.
    const long long pitch = static_cast<long long>(H) + D + R;

    // Rows 20 to 22 share the bottom slot; every further pair goes one up.
    const int k = (row - 21) / 2;
    const long long wideBase = static_cast<long long>(Y0) + kBottomBaseline + k * pitch;
    const int base = nearScreen(wideBase);

    bandTop = std::min(bandTop, screenLine(wideBase - pitch - 1));
    bandBottom = std::max(bandBottom, screenLine(wideBase + rowBottomMargin + 1));

    int W = 0, unusedHeight = 0, unusedDescent = 0;
    screen->measureString(S, text, W, unusedHeight, unusedDescent);

    int x = 0, L = kScreenWidth, room = 0;
    if (settings.confCenterX == 1) {
        L = kScreenWidth;
        room = centredRoom(settings.confStartX);
    } else {
        x = nearScreen(static_cast<long long>(settings.confStartX) + kStartXOffset);
        L = kScreenWidth - x;
        room = L - 1;  // a glyph whose advance reaches the screen's end is not drawn
    }
    // A row wider than its room is drawn at the largest size that fits.
    int size = S;
    if (W > room && room > 0)
        size = screen->fitString(text, S, W, room, W);
    if (settings.confCenterX == 1)
        x = (kScreenWidth - W) / 2 + 1;

    screen->allocBackBuffer(H + D, 0);
    screen->selectBackBuffer(1);
    // Strip coordinates from here on: the baseline is line H.
    const int useBackground = settings.confUseBackground;
    if (useBackground == 1 || useBackground == 2)
        screen->fillRect(x - D / 2, 0, W + D, H + D, settings.confBackgroundColor);
    if (useBackground != 1) {
        const int s = settings.confOutlineSize;
        const int colour = settings.confOutlineColor;
        screen->renderString(text, x - s, H - s, L, 0, size, colour);
        screen->renderString(text, x - s, H + s, L, 0, size, colour);
        screen->renderString(text, x + s, H - s, L, 0, size, colour);
        screen->renderString(text, x + s, H + s, L, 0, size, colour);
        if (s > 1) {
            screen->renderString(text, x + s, H, L, 0, size, colour);
            screen->renderString(text, x - s, H, L, 0, size, colour);
            screen->renderString(text, x, H + s, L, 0, size, colour);
            screen->renderString(text, x, H - s, L, 0, size, colour);
        }
    }
    screen->renderString(text, x, H, L, 0, size, settings.confTextColor);
    screen->flushBackBuffer(base - H);
    screen->selectBackBuffer(0);
    screen->freeBackBuffer();
}

void SubtitleApp::redrawRows()
{
    for (int i = 0; i < kPageRows; ++i)
        if (rowText[i][0] != '\0')
            drawRow(rowText[i], i);
}

// ---- the band and what else is on screen

bool SubtitleApp::isForeignPixel(int x, int y)
{
    if (screen == nullptr)
        return false;
    std::uint8_t pixel[4] = {};
    screen->ReadPixel(x, y, pixel);
    // A 32-bit pixel holds the colour of its index whole, an 8-bit one the
    // index itself.
    return !screen->pixelIsClear(pixel) && !screen->pixelHolds(pixel, settings.confTextColor) &&
           !screen->pixelHolds(pixel, settings.confOutlineColor) &&
           !screen->pixelHolds(pixel, settings.confBackgroundColor);
}

void SubtitleApp::clearBand()
{
    for (int y = bandTop; y <= bandBottom; y += 2)
        if (isForeignPixel(360, y))
            return;
    if (screen != nullptr)
        screen->fillRect(0, bandTop, kScreenWidth, bandBottom - bandTop, 0);
    bandTop = kScreenLines;
    bandBottom = 0;
}
