// DVB subtitle presentation: the colours of the regions shown into the 16
// DVB colour slots, region bitmaps onto the screen, the drawn area and its
// clearing, and the check for what the host GUI has drawn.

#include "dvbsub/SubtitleDecoder.h"

#include "common/Log.h"
#include "display/FrameBuffer.h"
#include "dvbsub/ColourAllocation.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

void fillNothing(SubtitleDecoder& decoder)
{
    decoder.left = kDisplayWidth;
    decoder.top = kDisplayHeight;
    decoder.right = 0;
    decoder.bottom = 0;
}

// The lines of the drawn area join those waiting for their clear.
void holdDrawnLines(SubtitleDecoder& decoder)
{
    if (decoder.left >= kDisplayWidth || decoder.bottom <= decoder.top)
        return;
    decoder.heldTop = std::min(decoder.heldTop, decoder.top);
    decoder.heldBottom = std::max(decoder.heldBottom, decoder.bottom);
}

void clearHeldLines(SubtitleDecoder& decoder)
{
    if (decoder.heldBottom <= decoder.heldTop || decoder.screen == nullptr || !subtitle_screen_free(decoder))
        return;
    decoder.screen->fillRect(0, decoder.heldTop, kDisplayWidth, decoder.heldBottom - decoder.heldTop, 0);
    decoder.heldTop = kDisplayHeight;
    decoder.heldBottom = 0;
}

}  // namespace

// ---- drawing pages

namespace {

// The regions a page places, in the order drawn: every placement, in list
// order, whose region exists, has a valid depth and starts on the screen;
// with each the colours of its CLUT. None of a display larger than the
// screen.
void collectRegions(SubtitleDecoder& decoder, SubtitlePage* page, std::vector<const RegionPlacement*>& drawn,
                    std::vector<RegionColours>& colours)
{
    const DisplayDefinition& display = decoder.displayDefinition;
    if (!display.fitsScreen())
        return;
    SubtitlePage* ancillary = subtitle_ancillary_page(decoder, page);
    for (const RegionPlacement* placement = page->placements.get(); placement != nullptr;
         placement = placement->next.get()) {
        const SubtitleRegion* region = subtitle_find_region(page, placement->region_id);
        if (region == nullptr) {
            logPrintf("region not found");
            continue;
        }
        if (region->region_depth < 1 || region->region_depth > 3)
            continue;
        if (display.windowX + placement->region_horizontal_address > kDisplayWidth ||
            display.windowY + placement->region_vertical_address > kDisplayHeight)
            continue;
        // The region's CLUT, from its page or the ancillary page, or the
        // default CLUT when neither defines it.
        const SubtitleClut* clut = subtitle_find_clut(page, region->CLUT_id);
        if (clut == nullptr)
            clut = subtitle_find_clut(ancillary, region->CLUT_id);
        if (clut == nullptr)
            clut = &subtitle_default_clut();
        drawn.push_back(placement);
        RegionColours c;
        c.region = region;
        c.clut = clut->colours(region->region_depth);
        colours.push_back(c);
    }
}

// The colours into Palette entries 0 to 15 and the device colour map.
void loadColourSlots(SubtitleDecoder& decoder, const ColourSlots& slots)
{
    for (int i = 0; i < kColourSlots; ++i)
        FrameBuffer::setPaletteEntry(i, i < slots.used ? slots.colours[static_cast<std::size_t>(i)] : kTransparentColour);
    if (decoder.screen != nullptr)
        decoder.screen->applyColorMap();
}

void drawRegion(SubtitleDecoder& decoder, const RegionPlacement& placement, const RegionColours& colours)
{
    const SubtitleRegion& region = *colours.region;
    // Placed in the display's window (EN 300 743 7.2.1).
    const int x = decoder.displayDefinition.windowX + placement.region_horizontal_address;
    const int y = decoder.displayDefinition.windowY + placement.region_vertical_address;
    const int w = region.region_width;
    const int h = region.region_height;
    decoder.left = std::min(decoder.left, x);
    decoder.top = std::min(decoder.top, y);
    decoder.right = std::max(decoder.right, x + w);
    decoder.bottom = std::max(decoder.bottom, y + h);
    if (decoder.screen == nullptr || !subtitle_screen_free(decoder))
        return;
    if (region.pixels.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return;
    // Each pixel code is drawn as its colour slot (0 for a fully transparent
    // colour, which leaves the screen as it is). The screen clips what
    // reaches past its edges.
    decoder.screen->BlitBitmap(region.pixels.data(), w, h, x, y, colours.pixelValue.data());
}

// The regions, sharing the colour slots.
void drawRegions(SubtitleDecoder& decoder, const std::vector<const RegionPlacement*>& drawn,
                 std::vector<RegionColours>& colours)
{
    loadColourSlots(decoder, subtitle_allocate_colours(colours));
    for (std::size_t i = 0; i < drawn.size(); ++i)
        drawRegion(decoder, *drawn[i], colours[i]);
}

}  // namespace

void subtitle_draw_page(SubtitleDecoder& decoder, int page_id)
{
    SubtitlePage* page = subtitle_find_page(decoder, page_id);
    if (page == nullptr)
        return;
    std::vector<const RegionPlacement*> drawn;
    std::vector<RegionColours> colours;
    collectRegions(decoder, page, drawn, colours);
    drawRegions(decoder, drawn, colours);
    decoder.pageTimeOut = page->page_time_out;
}

void subtitle_redraw_pages(SubtitleDecoder& decoder)
{
    if (!decoder.pages)
        return;
    // Every redraw starts from an empty display: a page composition that
    // lists no region (EN 300 743 5.1.3) ends what was shown.
    subtitle_clear_display(decoder);
    // The pages shown together share the colour slots; the page time-out is
    // the last page's.
    std::vector<const RegionPlacement*> drawn;
    std::vector<RegionColours> colours;
    for (SubtitlePage* page = decoder.pages.get(); page != nullptr; page = page->next.get()) {
        collectRegions(decoder, page, drawn, colours);
        decoder.pageTimeOut = page->page_time_out;
    }
    drawRegions(decoder, drawn, colours);
}

// ---- clearing and switching

void subtitle_clear_display(SubtitleDecoder& decoder)
{
    FrameBuffer::setPaletteEntry(0, 0);
    // While the host GUI shows something the lines wait for their clear,
    // and stay the decoder's own: its pixels never count as foreign.
    holdDrawnLines(decoder);
    fillNothing(decoder);
    clearHeldLines(decoder);
}

bool subtitle_clear_held_back(SubtitleDecoder& decoder, FrameBuffer* screen)
{
    if (decoder.heldBottom <= decoder.heldTop)
        return false;
    decoder.screen = screen;
    clearHeldLines(decoder);
    return decoder.heldBottom > decoder.heldTop;
}

void subtitle_set_enabled(SubtitleDecoder& decoder, int on)
{
    if (decoder.display == on)
        return;
    decoder.display = on;
    if (!subtitle_screen_free(decoder)) {
        if (!on)
            holdDrawnLines(decoder);
        return;
    }
    if (on) {
        subtitle_redraw_pages(decoder);
    } else {
        // The lines drawn on and those still held back: what the host GUI
        // drew elsewhere stays.
        FrameBuffer::setPaletteEntry(0, 0);
        holdDrawnLines(decoder);
        clearHeldLines(decoder);
    }
}

// ---- what else is on the screen

namespace {

// The lines that hold the decoder's own drawing (those subtitle_foreign_pixel
// passes over): y itself when it is none of them, else the line after the
// run of them it lies in.
int pastOwnLines(const SubtitleDecoder& decoder, int y)
{
    if (decoder.top <= y && y <= decoder.bottom)
        return decoder.bottom + 1;
    if (decoder.heldTop <= y && y < decoder.heldBottom)
        return decoder.heldBottom;
    return y;
}

// The first of those lines after y, kDisplayHeight when none.
int nextOwnLine(const SubtitleDecoder& decoder, int y)
{
    int next = kDisplayHeight;
    if (decoder.top > y && decoder.top <= decoder.bottom)
        next = std::min(next, decoder.top);
    if (decoder.heldTop > y && decoder.heldTop < decoder.heldBottom)
        next = std::min(next, decoder.heldTop);
    return next;
}

}  // namespace

// Every second line's middle pixel but those of the decoder's own lines, a
// stretch of lines between them at a time.
bool subtitle_screen_free(SubtitleDecoder& decoder)
{
    if (decoder.screen == nullptr)
        return true;
    int y = 0;
    while (y < kDisplayHeight) {
        const int past = pastOwnLines(decoder, y);
        if (past != y) {
            y = past + (past & 1);
            continue;
        }
        const int end = nextOwnLine(decoder, y);
        if (!decoder.screen->columnIsClear(kDisplayWidth / 2, y, end, 2))
            return false;
        y = end + (end & 1);
    }
    return true;
}

bool subtitle_foreign_pixel(SubtitleDecoder& decoder, int x, int y)
{
    // The lines of the drawn area, and those whose clear waits, hold this
    // decoder's own drawing.
    if (decoder.top <= y && y <= decoder.bottom)
        return false;
    if (decoder.heldTop <= y && y < decoder.heldBottom)
        return false;
    if (decoder.screen == nullptr)
        return false;
    // Any colour but the clear one is foreign. At 32 bits per pixel that is
    // the whole pixel the colour map gives slot 0, not its first byte: the
    // skin's slot 0 need not be black, and a GUI colour may have no blue.
    std::array<std::uint8_t, 4> pixel{};
    decoder.screen->ReadPixel(x, y, pixel.data());
    return !decoder.screen->pixelIsClear(pixel.data());
}
