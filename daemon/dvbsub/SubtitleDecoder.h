#pragma once
// DVB subtitle segment decoder (EN 300 743): pages, region placements,
// regions with their pixel buffers, object placements and colour look-up
// tables, kept as singly linked lists (items appended at the end, each record
// owning what it lists).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FrameBuffer;

// ---- limits

// The display the decoder draws on (EN 300 743 5.1: the default display of
// 720 x 576 pixels). No region may be larger.
constexpr int kDisplayWidth = 720;
constexpr int kDisplayHeight = 576;
// Pixel bytes all regions of all pages may hold together: a few displays,
// so that a stream of region compositions cannot make memory grow without
// bound.
constexpr std::size_t kRegionPixelBudget = std::size_t(4) * kDisplayWidth * kDisplayHeight;
// Records kept at most; further ones are dropped with a message.
constexpr int kMaxPages = 64;
constexpr int kMaxRegionPlacements = 256;   // per page
constexpr int kMaxObjectPlacements = 1024;  // per region
constexpr int kClutEntries = 16;

// ---- records

struct ClutEntry {
    std::uint8_t Y = 0;
    std::uint8_t Cr = 0;
    std::uint8_t Cb = 0;
    std::uint8_t T = 0;
};

struct SubtitleClut {
    int CLUT_id = 0;
    int count = 0;  // entries received by the last definition, at most 16
    std::array<ClutEntry, kClutEntries> entries{};
    int CLUT_version_number = -1;  // none yet: the first definition is taken
    std::unique_ptr<SubtitleClut> next;
    ~SubtitleClut();
};

struct RegionPlacement {
    int region_id = 0;
    int region_horizontal_address = 0;
    int region_vertical_address = 0;
    std::unique_ptr<RegionPlacement> next;
    ~RegionPlacement();
};

struct ObjectPlacement {
    int object_id = 0;
    int object_type = 0;
    int object_provider_flag = 0;
    int object_horizontal_position = 0;
    int object_vertical_position = 0;
    int foreground_pixel_code = 0;
    int background_pixel_code = 0;
    std::unique_ptr<ObjectPlacement> next;
    ~ObjectPlacement();
};

struct SubtitleRegion {
    int region_id = 0;
    int region_version_number = -1;
    int region_height = 0;
    int region_width = 0;
    int region_depth = 0;  // 1: 2 bits, 2: 4 bits, 3: 8 bits per pixel
    std::vector<std::uint8_t> pixels;  // width x height, row by row
    int CLUT_id = 0;
    std::unique_ptr<ObjectPlacement> objects;
    int objectCount = 0;
    std::unique_ptr<SubtitleRegion> next;
    ~SubtitleRegion();
};

struct SubtitlePage {
    int page_id = 0;
    int page_time_out = 0;
    int page_version_number = -1;
    std::unique_ptr<RegionPlacement> placements;
    int placementCount = 0;
    std::unique_ptr<SubtitleRegion> regions;
    std::unique_ptr<SubtitleClut> cluts;
    std::unique_ptr<SubtitlePage> next;
    ~SubtitlePage();
};

using PaletteCallback = void (*)(const SubtitleClut* clut);

struct SubtitleDecoder {
    std::unique_ptr<SubtitlePage> pages;
    int display = 0;       // 1 while the decoder may draw
    int pageAcquired = 0;  // acquisition point or mode change seen
    FrameBuffer* screen = nullptr;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int pageTimeOut = 0;  // page_time_out of the page drawn last, seconds
    PaletteCallback paletteCallback = nullptr;
    // Pixel bytes held by all regions (see kRegionPixelBudget).
    std::size_t pixelBytes = 0;
};

// The decoder of the DVB reader thread.
extern SubtitleDecoder subtitleDecoder;

// ---- pixel decoding state (EN 300 743 7.2.5.1)

extern std::array<std::uint8_t, kDisplayWidth> lineBuffer;
// The same line with 2-bit codes put through map2to4, for regions deeper
// than the 2-bit code strings painted into them.
extern std::array<std::uint8_t, kDisplayWidth> lineMapped;
extern std::array<int, 4> map2to4;
constexpr std::array<int, 4> kDefaultMap2to4 = {0, 7, 8, 15};

// ---- decoding

// One complete PES packet.
void subtitle_process_pes(SubtitleDecoder& decoder, const std::uint8_t* data, int size);
// One segment from its sync byte on, of at most size bytes: the bytes used
// (segment_length + 6), or -1 when decoding of the packet must stop.
int subtitle_process_segment(SubtitleDecoder& decoder, const std::uint8_t* segment, int size);
// One pixel-data sub-block of at most size bytes: the bytes used (its
// data_type byte included), or -1.
int subtitle_process_pixel_data(SubtitleDecoder& decoder, SubtitlePage* page, int object_id, int& line, int& x,
                                const std::uint8_t* data, int size);
// A decoded object line into every region of the page that places the object.
void subtitle_copy_line(SubtitlePage* page, int object_id, int line, int length);
// Releases every page and all it owns.
void subtitle_free_pages(SubtitleDecoder& decoder);

// ---- look-ups

SubtitlePage* subtitle_find_page(SubtitleDecoder& decoder, int page_id);
SubtitleRegion* subtitle_find_region(SubtitlePage* page, int region_id);
SubtitleClut* subtitle_find_clut(SubtitlePage* page, int CLUT_id);

// ---- presentation (SubtitlePresentation.cpp)

void subtitle_apply_clut(const SubtitleClut* clut);
void subtitle_draw_page(SubtitleDecoder& decoder, int page_id);
void subtitle_redraw_pages(SubtitleDecoder& decoder);
void subtitle_clear_display(SubtitleDecoder& decoder);
void subtitle_set_enabled(SubtitleDecoder& decoder, int on);
bool subtitle_screen_free(SubtitleDecoder& decoder);
bool subtitle_foreign_pixel(SubtitleDecoder& decoder, int x, int y);
