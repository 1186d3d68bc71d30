/*
 * Collects pictures as small labelled tiles and lays them out as one image. Each picture is scaled
 * and labelled as it is added, so only tiles are kept in memory, in the order of the calls.
 * Rendering leaves the tiles untouched, so a sheet can be rendered or written at any time and
 * added to afterwards. The text is drawn with a small built-in dot font, so no font library is
 * needed.
 */
#include "host/screenshot/ContactSheet.h"

#include "host/screenshot/ImageScale.h"
#include "host/screenshot/PngFile.h"

#include <algorithm>
#include <cstdio>

namespace {

// 5 x 7 dots, one row per byte, bit 4 the leftmost dot.
struct Glyph {
    char c;
    std::uint8_t rows[7];
};

// The top row of '1' is 0x04, binary 00100, which sets the middle dot. A new character in a label
// needs an entry here, or it is left blank.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

const Glyph* glyphOf(char c)
{
    for (const Glyph& g : kGlyphs) {
        if (g.c == c)
            return &g;
    }
    return nullptr;
}

// Paints a grey rectangle, opaque whatever was there before. The bounds are clipped to the image,
// so a label wider than its tile is cut off and never writes outside the pixels.
void fill(RgbaImage& image, int x0, int y0, int w, int h, std::uint8_t value)
{
    for (int y = std::max(0, y0); y < std::min(image.height, y0 + h); ++y) {
        for (int x = std::max(0, x0); x < std::min(image.width, x0 + w); ++x) {
            std::uint8_t* p = image.at(x, y);
            p[0] = p[1] = p[2] = value;
            p[3] = 255;
        }
    }
}

}  // namespace

std::string ContactSheet::label(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

void ContactSheet::drawLabel(RgbaImage& image, int x, int y, const std::string& text, int scale)
{
    // Five dots of glyph and one of space.
    const int advance = 6 * scale;
    // At scale 1 the six characters of "12.0 s" get a box of 6 * 6 + 3 = 39 by 10 pixels.
    fill(image, x, y, static_cast<int>(text.size()) * advance + 3 * scale, 10 * scale, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph* g = glyphOf(text[i]);
        // A character without a glyph still takes up its place, since gx is reckoned from the
        // index.
        if (g == nullptr)
            continue;
        const int gx = x + 2 * scale + static_cast<int>(i) * advance;
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                // 0x10 is the leftmost dot and moves right with col. Each dot becomes a square of
                // scale x scale pixels.
                if (g->rows[row] & (0x10 >> col))
                    fill(image, gx + col * scale, y + (row + 2) * scale - scale / 2, scale, scale, 255);
            }
        }
    }
}

void ContactSheet::add(const RgbaImage& picture, double seconds)
{
    RgbaImage tile = scaleImage(picture, tileWidth_, tileHeight_);
    // Tiles at least 200 pixels high get dots of double size.
    drawLabel(tile, 0, 0, label(seconds), tileHeight_ >= 200 ? 2 : 1);
    tiles_.push_back(std::move(tile));
}

RgbaImage ContactSheet::render() const
{
    // Counting at least one tile gives an empty sheet the size of a single tile.
    const int count = std::max<int>(1, static_cast<int>(tiles_.size()));
    const int columns = std::min(kColumns, count);
    // Rounds up: 5 tiles give (5 + 3) / 4 = 2 rows. The columns stay at 4, with a gap on both
    // outer sides as well as between tiles.
    const int rows = (count + kColumns - 1) / kColumns;
    RgbaImage sheet(columns * tileWidth_ + (columns + 1) * kGap, rows * tileHeight_ + (rows + 1) * kGap);
    // Makes the gaps and unused places opaque black. A new image is transparent.
    fill(sheet, 0, 0, sheet.width, sheet.height, 0);
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const int x0 = kGap + static_cast<int>(i % kColumns) * (tileWidth_ + kGap);
        const int y0 = kGap + static_cast<int>(i / kColumns) * (tileHeight_ + kGap);
        // Copies whole rows, which relies on each tile being exactly tileWidth_ x tileHeight_.
        // scaleImage ensures that for sides of 1 to 8192.
        for (int y = 0; y < tileHeight_; ++y)
            std::copy_n(tiles_[i].at(0, y), static_cast<std::size_t>(tileWidth_) * 4, sheet.at(x0, y0 + y));
    }
    return sheet;
}

bool ContactSheet::write(const std::string& path, std::string& error) const
{
    return writePng(render(), path, error);
}
