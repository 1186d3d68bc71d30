// Subtitle rows on the 720 x 576 screen: one line slot per pair of teletext
// rows, drawn with an outline and/or on a box. A row alone is composed in a
// strip of the back buffer and copied onto the screen in one step; the rows
// of a page version are composed together over the band they replace, all
// at one height, and reach the screen in one copy.

#include "teletext/TeletextPresentation.h"

#include "display/FrameBuffer.h"
#include "display/Palette.h"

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

// What the layout of the moment (4:3 or 16:9) gives every row.
struct Layout {
    int lineHeight;  // of the tallest glyph: a strip's baseline lies on this line
    int descent;     // below the baseline, the box's margin included
    int startY;      // the configured offset of the bottom line slot
    int fontSize;
    int rowSpace;
    long long pitch;  // from one line slot to the next
};

Layout currentLayout(const TeletextPresentation& app)
{
    const Settings& settings = app.settings;
    const bool narrow = app.aspectMode.load() == 4;
    Layout l {};
    l.lineHeight = narrow ? app.lineHeight : app.wideLineHeight;
    l.descent = narrow ? app.lineDescent : app.wideLineDescent;
    l.startY = narrow ? settings.confStartY : settings.confStartY2;
    l.fontSize = narrow ? settings.confFontSize : settings.confFontSize2;
    l.rowSpace = narrow ? settings.confRowSpace : settings.confRowSpace2;
    // Settings reach here unchecked: the sums are formed wide and the
    // positions kept within a reach of the screen that no strip or glyph
    // offset can carry out of int.
    l.pitch = static_cast<long long>(l.lineHeight) + l.descent + l.rowSpace;
    return l;
}

// The baseline of a row: rows 20 to 22 share the bottom slot, every further
// pair goes one up.
long long rowBaseline(const Layout& l, int row)
{
    const int k = (row - 21) / 2;
    return static_cast<long long>(l.startY) + kBottomBaseline + k * l.pitch;
}

// The pixels a row may take, and the start of a row placed on the left.
struct Room {
    int x;      // where a row placed on the left starts
    int reach;  // from x to the screen's right edge: where drawing stops
    int room;   // the width a row may take
};

Room rowRoom(const Settings& settings)
{
    Room r {0, kScreenWidth, 0};
    if (settings.confCenterX == 1) {
        r.room = centredRoom(settings.confStartX);
    } else {
        r.x = nearScreen(static_cast<long long>(settings.confStartX) + kStartXOffset);
        r.reach = kScreenWidth - r.x;
        r.room = r.reach - 1;  // a glyph whose advance reaches the screen's end is not drawn
    }
    return r;
}

// A row as it is drawn: its text without the trailing spaces (a character
// lost to a parity error at its end must not widen its box or move it off
// centre), what packet X/26 placed on it, the colour index of each
// character when it is drawn in the broadcaster's colours, and its size and
// width as drawn.
struct DrawnRow {
    int row = 0;
    char text[kRowChars + 1] = {};
    const std::uint16_t* placed = nullptr;
    std::uint8_t colours[kRowChars + 1] = {};
    bool coloured = false;
    long long wideBase = 0;
    TextSize size {0};
    int width = 0;
};

void prepareRow(DrawnRow& r, int row, const char* text, const std::uint16_t* placed, const std::uint8_t* colours,
                const Settings& settings, const Layout& l)
{
    r.row = row;
    std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(kRowChars));
    const auto placedAt = [placed](std::size_t i) { return placed != nullptr ? placed[i] : 0; };
    while (n > 0 && text[n - 1] == ' ' && (placedAt(n - 1) == 0 || placedAt(n - 1) == ' '))
        --n;
    std::memcpy(r.text, text, n);
    r.text[n] = '\0';
    r.placed = placed;
    r.coloured = settings.confTeletextColours == 1 && colours != nullptr;
    if (r.coloured)
        for (std::size_t i = 0; i < n; ++i)
            r.colours[i] = static_cast<std::uint8_t>(kTeletextColourSlot + colours[i] % kTeletextColours);
    r.wideBase = rowBaseline(l, row);
}

// Steps 10 to 12 of a row: box, outline copies and text, in a strip whose
// baseline is line l.lineHeight.
void drawPasses(FrameBuffer& screen, const Settings& settings, const Layout& l, const Room& room, const DrawnRow& r)
{
    const int baseline = l.lineHeight, descent = l.descent, width = r.width;
    const int x = settings.confCenterX == 1 ? (kScreenWidth - width) / 2 + 1 : room.x;
    const int reach = room.reach;
    const TextSize size = r.size;
    const int useBackground = settings.confUseBackground;
    if (useBackground == 1 || useBackground == 2)
        screen.fillRect(x - descent / 2, 0, width + descent, baseline + descent, settings.confBackgroundColor);
    if (useBackground != 1) {
        const int outline = settings.confOutlineSize;
        const int colour = settings.confOutlineColor;
        screen.renderString(r.text, x - outline, baseline - outline, reach, 0, size, colour, r.placed);
        screen.renderString(r.text, x - outline, baseline + outline, reach, 0, size, colour, r.placed);
        screen.renderString(r.text, x + outline, baseline - outline, reach, 0, size, colour, r.placed);
        screen.renderString(r.text, x + outline, baseline + outline, reach, 0, size, colour, r.placed);
        if (outline > 1) {
            screen.renderString(r.text, x + outline, baseline, reach, 0, size, colour, r.placed);
            screen.renderString(r.text, x - outline, baseline, reach, 0, size, colour, r.placed);
            screen.renderString(r.text, x, baseline + outline, reach, 0, size, colour, r.placed);
            screen.renderString(r.text, x, baseline - outline, reach, 0, size, colour, r.placed);
        }
    }
    screen.renderString(r.text, x, baseline, reach, 0, size, settings.confTextColor, r.placed,
                        r.coloured ? r.colours : nullptr);
}

// A row in a strip of its own that replaces its lineHeight + descent screen
// lines.
void drawStrip(FrameBuffer& screen, const Settings& settings, const Layout& l, const Room& room, const DrawnRow& r)
{
    screen.allocBackBuffer(l.lineHeight + l.descent, 0);
    screen.selectBackBuffer(1);
    drawPasses(screen, settings, l, room, r);
    screen.flushBackBuffer(nearScreen(r.wideBase) - l.lineHeight);
    screen.selectBackBuffer(0);
    screen.freeBackBuffer();
}

}  // namespace

// ---- row texts

void TeletextPresentation::setRowText(int row, const char* text, const std::uint16_t* placed,
                                      const std::uint8_t* colours)
{
    if (!validRow(row))
        return;
    clearRowText(row);
    if (text != nullptr) {
        std::strncpy(rowText[row], text, kRowChars);
        const std::size_t n = std::strlen(rowText[row]);
        if (placed != nullptr)
            std::memcpy(rowPlaced[row], placed, n * sizeof placed[0]);
        if (colours != nullptr)
            std::memcpy(rowColours[row], colours, n);
        rowColoured[row] = colours != nullptr;
    }
    rowText[row][kRowChars] = '\0';
}

void TeletextPresentation::clearRowText(int row)
{
    if (!validRow(row))
        return;
    std::memset(rowText[row], 0, kRowChars);
    std::memset(rowPlaced[row], 0, sizeof rowPlaced[row]);
    std::memset(rowColours[row], 0, sizeof rowColours[row]);
    rowColoured[row] = false;
}

void TeletextPresentation::loadRowColours()
{
    if (screen != nullptr && settings.confTeletextColours == 1)
        screen->loadTeletextColours();
}

// ---- drawing

namespace {

// The band grows by the lines of a row's slot (step 5).
void extendBand(TeletextPresentation& app, const Layout& l, long long wideBase)
{
    app.bandTop = std::min(app.bandTop, screenLine(wideBase - l.pitch - 1));
    app.bandBottom = std::max(app.bandBottom, screenLine(wideBase + app.rowBottomMargin + 1));
}

// The narrowest glyphs a row is condensed to, in per cent of their height.
// A row wider than its room even then is drawn at a smaller size.
constexpr int kNarrowest = 65;

// The rows at fontSize, each upright when it fits its room, otherwise
// condensed only as much as it needs; a row that would need glyphs narrower
// than kNarrowest gives every row the size at which all of them fit.
void fitRows(FrameBuffer& screen, DrawnRow* rows, int count, int fontSize, const Room& room)
{
    fontSize = std::clamp(fontSize, 1, FrameBuffer::kMaxPixelSize);  // what the screen draws at
    int size = fontSize;
    for (bool again = true; again;) {
        again = false;
        for (int i = 0; i < count; ++i) {
            rows[i].size = screen.fitString(rows[i].text, size, room.room, kNarrowest, rows[i].width, rows[i].placed);
            if (rows[i].size.height < size) {
                size = rows[i].size.height;
                again = true;
            }
        }
    }
}

// The band's lines that keep what the screen shows, taken into the strip
// from the screen: those that neither the clear of the old band nor a row's
// strip fills from one end to the other (a screen wider than the fills keeps
// the rest of every line).
void loadKeptLines(FrameBuffer& screen, const Layout& l, const DrawnRow* rows, int count, int first, int lines,
                   int oldTop, int oldBottom)
{
    if (screen.width() > kScreenWidth + 1) {
        screen.loadBackBuffer(first);
        return;
    }
    const auto filled = [&](int y) {
        if (y >= oldTop && y < oldBottom)
            return true;
        for (int i = 0; i < count; ++i) {
            const long long stripTop = nearScreen(rows[i].wideBase) - l.lineHeight;
            if (y >= stripTop && y < stripTop + l.lineHeight + l.descent)
                return true;
        }
        return false;
    };
    for (int line = 0; line < lines;) {
        if (filled(first + line)) {
            ++line;
            continue;
        }
        int end = line + 1;
        while (end < lines && !filled(first + end))
            ++end;
        screen.loadBackBufferLines(first, line, end - line);
        line = end;
    }
}

}  // namespace

void TeletextPresentation::drawRow(const char* text, int row, const std::uint16_t* placed,
                                   const std::uint8_t* colours)
{
    if (bandDisabled_())
        return;
    if (screen == nullptr || text == nullptr)
        return;
    const Layout l = currentLayout(*this);
    DrawnRow r;
    prepareRow(r, row, text, placed, colours, settings, l);
    extendBand(*this, l, r.wideBase);
    const Room room = rowRoom(settings);
    fitRows(*screen, &r, 1, l.fontSize, room);
    drawStrip(*screen, settings, l, room, r);
}

// The rows of the page version presented last, all at the configured height
// (a row too wide is condensed; only one that would have to be condensed
// below 65 % gives all of them a smaller size), composed over the screen's
// lines: the band of the rows shown before is cleared, then each row
// replaces the whole lines of its strip, in the order of their indices, and
// the result reaches the screen in one copy, so that a viewer never sees the
// band empty between two versions.
void TeletextPresentation::redrawRows()
{
    if (screen == nullptr)
        return;
    screen->setNationalTable(shownTable);
    const Layout l = currentLayout(*this);
    const Room room = rowRoom(settings);
    DrawnRow rows[kPageRows];
    int count = 0;
    if (!bandDisabled_()) {
        for (int i = 0; i < kPageRows; ++i)
            if (rowText[i][0] != '\0')
                prepareRow(rows[count++], i, rowText[i], rowPlaced[i], rowColoured[i] ? rowColours[i] : nullptr,
                           settings, l);
        fitRows(*screen, rows, count, l.fontSize, room);
    }

    // The lines to compose: the old band (and the line after it, on whose
    // first pixel its clear ends) and the strips that reach the screen.
    const int oldTop = bandTop, oldBottom = bandBottom;
    long long top = kScreenLines, bottom = 0;
    if (oldTop < oldBottom) {
        top = oldTop;
        bottom = std::min(oldBottom + 1, kScreenLines);
    }
    const auto onScreen = [&l](const DrawnRow& r) {
        const long long stripTop = nearScreen(r.wideBase) - l.lineHeight;
        return stripTop < kScreenLines && stripTop + l.lineHeight + l.descent > 0;
    };
    bandTop = kScreenLines;
    bandBottom = 0;
    for (int i = 0; i < count; ++i) {
        extendBand(*this, l, rows[i].wideBase);
        if (onScreen(rows[i])) {
            top = std::min<long long>(top, nearScreen(rows[i].wideBase) - l.lineHeight);
            bottom = std::max<long long>(bottom, nearScreen(rows[i].wideBase) + l.descent);
        }
    }
    if (top >= bottom)
        return;

    if (screen->allocBackBuffer(static_cast<int>(bottom - top), 0) == 0) {
        // No memory for the band: cleared and drawn row by row.
        screen->fillRect(0, oldTop, kScreenWidth, oldBottom - oldTop, 0);
        for (int i = 0; i < count; ++i)
            drawStrip(*screen, settings, l, room, rows[i]);
        return;
    }
    const int first = static_cast<int>(top);
    loadKeptLines(*screen, l, rows, count, first, static_cast<int>(bottom - top), oldTop, oldBottom);
    screen->selectBackBuffer(1);
    screen->fillRect(0, oldTop - first, kScreenWidth, oldBottom - oldTop, 0);
    for (int i = 0; i < count; ++i) {
        if (!onScreen(rows[i]))
            continue;
        // The strip's lines, as a strip of their own: filled with colour 0
        // and drawn on with the baseline on line lineHeight.
        if (screen->selectBackBufferLines(nearScreen(rows[i].wideBase) - l.lineHeight - first, l.lineHeight + l.descent) == 0)
            continue;
        screen->fillRect(0, 0, kScreenWidth, l.lineHeight + l.descent, 0);
        drawPasses(*screen, settings, l, room, rows[i]);
    }
    screen->flushBackBuffer(first);
    screen->selectBackBuffer(0);
    screen->freeBackBuffer();
}

// ---- the band and what else is on screen

bool TeletextPresentation::isForeignPixel(int x, int y)
{
    if (screen == nullptr)
        return false;
    std::uint8_t pixel[4] = {};
    screen->ReadPixel(x, y, pixel);
    // A 32-bit pixel holds the colour of its index whole, an 8-bit one the
    // index itself.
    if (screen->pixelIsClear(pixel) || screen->pixelHolds(pixel, settings.confTextColor) ||
        screen->pixelHolds(pixel, settings.confOutlineColor) || screen->pixelHolds(pixel, settings.confBackgroundColor))
        return false;
    // The teletext colours are the subtitles' own (whatever TeletextColours
    // says now: rows drawn in them before a reload are still rows).
    for (int c = 0; c < kTeletextColours; ++c)
        if (screen->pixelHolds(pixel, kTeletextColourSlot + c))
            return false;
    return true;
}

void TeletextPresentation::clearBand()
{
    for (int y = bandTop; y <= bandBottom; y += 2)
        if (isForeignPixel(360, y))
            return;
    if (screen != nullptr)
        screen->fillRect(0, bandTop, kScreenWidth, bandBottom - bandTop, 0);
    bandTop = kScreenLines;
    bandBottom = 0;
}

// ---- the screen

namespace {

// Measures the tallest and deepest glyphs a row can hold.
constexpr const char* kProbeString = "[]|{}\\yYjJ";

}  // namespace

void TeletextPresentation::useScreen(FrameBuffer* fresh, const char* language)
{
    rowBottomMargin = settings.confFontSize / 3;
    currentLanguage = language;
    screen = fresh;
    if (screen == nullptr)
        return;
    screen->setCharset(currentLanguage);

    int width = 0;
    screen->measureString(settings.confFontSize, kProbeString, width, lineHeight, lineDescent);
    screen->measureString(settings.confFontSize2, kProbeString, width, wideLineHeight, wideLineDescent);
    lineDescent += 3;
    wideLineDescent += 3;
}
