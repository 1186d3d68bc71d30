#pragma once
// A contact sheet: pictures of the screen at successive times, shrunk to
// tiles in rows of four, each labelled in its top left corner with its
// stream time, written as one PNG.

#include "host/screenshot/RgbaImage.h"

#include <string>
#include <vector>

class ContactSheet {
public:
    static constexpr int kColumns = 4;
    static constexpr int kGap = 4;

    // Tiles of tileWidth x tileHeight.
    ContactSheet(int tileWidth, int tileHeight) : tileWidth_(tileWidth), tileHeight_(tileHeight) {}

    // A picture (scaled to the tile) and the time it was taken at, seconds.
    void add(const RgbaImage& picture, double seconds);
    std::size_t size() const { return tiles_.size(); }

    // The sheet: the tiles on black; an empty sheet has one black tile.
    RgbaImage render() const;
    bool write(const std::string& path, std::string& error) const;

    // The label of a tile: "12.0 s".
    static std::string label(double seconds);
    // The label's text drawn white on a black box at (x, y), each glyph 5 x 7
    // dots of scale x scale pixels; only digits, '.', ':', 's' and spaces.
    static void drawLabel(RgbaImage& image, int x, int y, const std::string& text, int scale);

private:
    int tileWidth_;
    int tileHeight_;
    std::vector<RgbaImage> tiles_;
};
