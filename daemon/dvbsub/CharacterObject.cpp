// Character-coded objects (EN 300 743 7.2.5, object_coding_method 1): the
// object's characters drawn with the screen's font into the regions that
// place it as a character object.

#include "dvbsub/SubtitleDecoder.h"

#include "display/FrameBuffer.h"

#include <algorithm>

namespace {

// The line of characters is as tall as the region leaves below the object,
// at most a subtitle row of the 576-line display.
constexpr int kMaxCharacterLine = 40;

int codeMask(int depth)
{
    return depth == 1 ? 0x3 : depth == 2 ? 0xF : 0xFF;
}

// The characters into one placement: a box of the background code as wide
// as the characters, their glyphs in the foreground code.
void drawPlacement(FrameBuffer& screen, SubtitleRegion& region, const ObjectPlacement& placement,
                   const std::vector<std::uint16_t>& text)
{
    const int width = region.region_width;
    const int height = region.region_height;
    const int x = placement.object_horizontal_position;
    const int y = placement.object_vertical_position;
    const int line = std::min(height - y, kMaxCharacterLine);
    if (line <= 0 || x >= width || region.pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return;
    const auto foreground = static_cast<std::uint8_t>(placement.foreground_pixel_code & codeMask(region.region_depth));
    const auto background = static_cast<std::uint8_t>(placement.background_pixel_code & codeMask(region.region_depth));
    // The font's em a little below the line, so that ascent and descent fit.
    const int size = std::max(1, line * 5 / 6);
    const int count = static_cast<int>(text.size());
    std::uint32_t set = 0;
    const int drawn = screen.renderCodePointsInto(text.data(), count, size, nullptr, width, height, x, y, 0, set);
    for (int row = y; row < y + line; ++row)
        std::fill_n(region.pixels.begin() + static_cast<std::ptrdiff_t>(row * width + x), drawn, background);
    std::uint32_t& backgroundCount = region.codeCount[background];
    backgroundCount += std::min(static_cast<std::uint32_t>(drawn * line), UINT32_MAX - backgroundCount);
    set = 0;
    screen.renderCodePointsInto(text.data(), count, size, region.pixels.data(), width, height, x, y, foreground, set);
    std::uint32_t& foregroundCount = region.codeCount[foreground];
    foregroundCount += std::min(set, UINT32_MAX - foregroundCount);
}

}  // namespace

void subtitle_draw_characters(SubtitleDecoder& decoder, SubtitlePage* page, int object_id,
                              const std::vector<std::uint16_t>& text)
{
    if (page == nullptr || decoder.screen == nullptr)
        return;
    for (SubtitleRegion* region = page->regions.get(); region != nullptr; region = region->next.get()) {
        if (region->region_depth < 1 || region->region_depth > 3)
            continue;
        for (const ObjectPlacement* placement = region->objects.get(); placement != nullptr;
             placement = placement->next.get())
            // Only a character object (types 1 and 2) carries the codes to
            // draw it in.
            if (placement->object_id == object_id && (placement->object_type == 1 || placement->object_type == 2))
                drawPlacement(*decoder.screen, *region, *placement, text);
    }
}
