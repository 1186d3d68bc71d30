#pragma once
// The process-wide Palette: the colours the daemon chooses itself (teletext
// colour table, DVB colour tables). Entries 0 to 15 go to colour map slots
// 240 to 255, and reach the screen, at either depth, when the colour map is
// next loaded (FrameBuffer::applyColorMap).

#include <cstdint>

constexpr int kPaletteSize = 40;

// The colour index of teletext colour 0 (black) when rows are drawn in the
// broadcaster's colours; red, green, yellow, blue, magenta, cyan and white
// (1 to 7, the alpha colour codes of ETS 300 706 12.2) follow it. They are
// Palette entries 0 to 7, slots of the subtitles' own range (240 to 255),
// none of the host GUI's.
constexpr int kTeletextColourSlot = 240;
constexpr int kTeletextColours = 8;

struct PaletteEntry {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t transp;  // 0 opaque, 255 fully transparent
};

extern PaletteEntry Palette[kPaletteSize];

// The daemon's built-in colour table (the teletext colours, 12 bits each):
// entry index (0 to kBuiltInColours - 1) as FrameBuffer::setDefaultPalette
// gives it, opaque; black for any other index.
constexpr int kBuiltInColours = 37;
PaletteEntry builtInColour(int index);
