#pragma once
// The 16 DVB colour slots (Palette entries 0 to 15, colour map slots 240 to
// 255) shared out among the regions drawn together: each colour that a
// region's pixels use, through its CLUT, gets a slot of its own while there
// are no more than 16 of them; beyond that the slots take 16 colours chosen
// for them all by a quantiser, weighted by the pixels painted in each, and
// every colour is drawn in the slot nearest to it. Fully transparent colours
// take no slot: they are drawn as pixel value 0, which leaves the screen as
// it is.

#include "dvbsub/SubtitleDecoder.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr int kColourSlots = 16;
constexpr int kFirstColourSlot = 240;  // the colour map slot of Palette entry 0

// One region to draw and the colours of its depth in its CLUT.
struct RegionColours {
    const SubtitleRegion* region = nullptr;
    const ClutColour* clut = nullptr;  // 4, 16 or 256 entries by the region's depth
    // Filled in: the screen pixel value for each pixel code of the region.
    std::array<std::uint8_t, 256> pixelValue{};
};

struct ColourSlots {
    std::array<ClutColour, kColourSlots> colours{};
    int used = 0;
};

// Shares the slots out among the regions and fills in their pixel values.
ColourSlots subtitle_allocate_colours(std::vector<RegionColours>& regions);
