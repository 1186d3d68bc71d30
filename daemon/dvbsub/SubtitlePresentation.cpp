// DVB subtitle presentation: colour tables into the 16 DVB colour slots,
// region bitmaps onto the screen, the drawn area and its clearing, and the
// check for what the host GUI has drawn.

#include "dvbsub/SubtitleDecoder.h"

#include "common/Log.h"
#include "core/SubtitleApp.h"
#include "display/FrameBuffer.h"

#include <algorithm>
#include <array>

namespace {

// ---- colours

std::uint32_t packColour(int red, int green, int blue, int transparency)
{
    return (std::uint32_t(red & 0xFF) << 24) | (std::uint32_t(green & 0xFF) << 16) |
           (std::uint32_t(blue & 0xFF) << 8) | std::uint32_t(transparency & 0xFF);
}

int clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Entry 0 transparent; bit 0 of the entry switches red on, bit 1 green,
// bit 2 blue, at full level for 1 to 7 and at half level for 9 to 15.
std::uint32_t defaultColour(int i)
{
    if (i == 0)
        return packColour(0, 0, 0, 255);
    const int level = i < 8 ? 255 : 128;
    return packColour((i & 1) ? level : 0, (i & 2) ? level : 0, (i & 4) ? level : 0, 0);
}

// Y, Cr, Cb (ITU-R BT.601 studio range) to red, green, blue in integers;
// Y = 0 is the full transparency of EN 300 743 10.1.
std::uint32_t clutColour(const ClutEntry& e)
{
    if (e.Y == 0)
        return packColour(0, 0, 0, 255);
    const int y = (e.Y - 16) * 298;
    const int cr = e.Cr - 128;
    const int cb = e.Cb - 128;
    const int red = clamp255((y + cr * 460) / 256);
    const int green = clamp255((y - cb * 55 - cr * 137) / 256);
    const int blue = clamp255((y + cb * 543) / 256);
    return packColour(red, green, blue, e.T);
}

void fillNothing(SubtitleDecoder& decoder)
{
    decoder.left = kDisplayWidth;
    decoder.top = kDisplayHeight;
    decoder.right = 0;
    decoder.bottom = 0;
}

}  // namespace

// ---- palette callback

void subtitle_apply_clut(const SubtitleClut* clut)
{
    if (clut != nullptr) {
        for (int i = 0; i < clut->count && i < kClutEntries; ++i)
            FrameBuffer::setPaletteEntry(i, clutColour(clut->entries[static_cast<std::size_t>(i)]));
    } else {
        for (int i = 0; i < kClutEntries; ++i)
            FrameBuffer::setPaletteEntry(i, defaultColour(i));
    }
    if (dvbScreen != nullptr)
        dvbScreen->applyColorMap();
}

// ---- drawing pages

void subtitle_draw_page(SubtitleDecoder& decoder, int page_id)
{
    SubtitlePage* page = subtitle_find_page(decoder, page_id);
    if (page == nullptr)
        return;
    bool haveFirst = false;
    int first = 0;
    for (RegionPlacement* placement = page->placements.get(); placement != nullptr;
         placement = placement->next.get()) {
        // Placements that later normal-case compositions appended come after
        // the first region's return.
        if (haveFirst && placement->region_id == first)
            break;
        if (!haveFirst) {
            haveFirst = true;
            first = placement->region_id;
        }
        SubtitleRegion* region = subtitle_find_region(page, placement->region_id);
        if (region == nullptr) {
            logPrintf("region not found");
            continue;
        }
        if (decoder.paletteCallback != nullptr)
            decoder.paletteCallback(subtitle_find_clut(page, region->CLUT_id));

        const int x = placement->region_horizontal_address;
        const int y = placement->region_vertical_address;
        const int w = region->region_width;
        const int h = region->region_height;
        if (x > kDisplayWidth || y > kDisplayHeight)
            continue;
        decoder.left = std::min(decoder.left, x);
        decoder.top = std::min(decoder.top, y);
        decoder.right = std::max(decoder.right, x + w);
        decoder.bottom = std::max(decoder.bottom, y + h);
        // The screen clips what reaches past its edges.
        if (decoder.screen != nullptr && subtitle_screen_free(decoder))
            decoder.screen->BlitBitmap(region->pixels.data(), w, h, x, y);
    }
    decoder.pageTimeOut = page->page_time_out;
}

void subtitle_redraw_pages(SubtitleDecoder& decoder)
{
    if (!decoder.pages)
        return;
    // Every redraw starts from an empty display: a page composition that
    // lists no region (EN 300 743 5.1.3) ends what was shown.
    subtitle_clear_display(decoder);
    for (SubtitlePage* page = decoder.pages.get(); page != nullptr; page = page->next.get())
        subtitle_draw_page(decoder, page->page_id);
}

// ---- clearing and switching

void subtitle_clear_display(SubtitleDecoder& decoder)
{
    FrameBuffer::setPaletteEntry(0, 0);
    if (decoder.screen != nullptr && decoder.left < kDisplayWidth && subtitle_screen_free(decoder))
        decoder.screen->fillRect(0, decoder.top, kDisplayWidth, decoder.bottom - decoder.top, 0);
    fillNothing(decoder);
}

void subtitle_set_enabled(SubtitleDecoder& decoder, int on)
{
    if (decoder.display == on)
        return;
    decoder.display = on;
    if (!subtitle_screen_free(decoder))
        return;
    if (on) {
        subtitle_redraw_pages(decoder);
    } else {
        FrameBuffer::setPaletteEntry(0, 0);
        if (decoder.screen != nullptr)
            decoder.screen->fillRect(0, 0, kDisplayWidth, kDisplayHeight, 0);
    }
}

// ---- what else is on the screen

bool subtitle_screen_free(SubtitleDecoder& decoder)
{
    for (int y = 0; y < kDisplayHeight; y += 2)
        if (subtitle_foreign_pixel(decoder, kDisplayWidth / 2, y))
            return false;
    return true;
}

bool subtitle_foreign_pixel(SubtitleDecoder& decoder, int x, int y)
{
    // The lines of the drawn area hold this decoder's own drawing.
    if (decoder.top <= y && y <= decoder.bottom)
        return false;
    if (decoder.screen == nullptr)
        return false;
    std::array<std::uint8_t, 4> pixel{};
    decoder.screen->ReadPixel(x, y, pixel.data());
    return pixel[0] != 0;
}
