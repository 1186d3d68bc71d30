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
// Of all pages together: a CLUT holds the colours of its three depths
// (about 1 KiB), a region its pixel counts besides its pixels.
constexpr int kMaxRegions = 256;
constexpr int kMaxCluts = 64;
constexpr int kMaxAllObjectPlacements = 4096;

// ---- records

// A colour as the screen takes it (FrameBuffer::setPaletteEntry): red in
// bits 24 to 31, green 16 to 23, blue 8 to 15, transparency 0 to 7 (0
// opaque, 255 fully transparent).
using ClutColour = std::uint32_t;
constexpr ClutColour kTransparentColour = 0x000000FF;

// The three CLUTs of one CLUT_id (EN 300 743 7.2.4): the entries for 2-bit,
// 4-bit and 8-bit regions, each entry set by the definitions that name it and
// otherwise the default of EN 300 743 clause 10. Colours are converted once,
// when the entry is defined.
struct SubtitleClut {
    int CLUT_id = 0;
    int CLUT_version_number = -1;  // none yet: the first definition is taken
    std::array<ClutColour, 4> colours2{};
    std::array<ClutColour, 16> colours4{};
    std::array<ClutColour, 256> colours8{};
    std::unique_ptr<SubtitleClut> next;
    SubtitleClut();
    ~SubtitleClut();
    // The entries for a region of the depth (1: 2 bits, 2: 4 bits, 3: 8 bits).
    const ClutColour* colours(int depth) const;
};

// The CLUT with the default entries only, used by a region whose CLUT is
// not defined.
const SubtitleClut& subtitle_default_clut();

// Y, Cr, Cb, T of a CLUT entry as a screen colour (ITU-R BT.601 studio range,
// integer coefficients; Y = 0 is full transparency).
ClutColour subtitle_clut_colour(int Y, int Cr, int Cb, int T);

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
    // width x height pixel codes of the region's depth, row by row: entries
    // of its CLUT (the fill code included).
    std::vector<std::uint8_t> pixels;
    // Pixels of each code as they were painted (the fill's for the whole
    // region, an object line's as it was decoded, also where later pixels
    // cover them or the region cuts it off): no pixel holds a code whose
    // count is 0.
    std::array<std::uint32_t, 256> codeCount{};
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

// ---- pixel decoding state (EN 300 743 7.2.5.1)

// Past the line's end each line buffer holds kLineSlack bytes more, for the
// whole-word stores of short runs.
constexpr int kLineSlack = 16;
constexpr std::array<std::uint8_t, 4> kDefaultMap2to4 = {0x0, 0x7, 0x8, 0xF};
constexpr std::array<std::uint8_t, 4> kDefaultMap2to8 = {0x00, 0x77, 0x88, 0xFF};
constexpr std::array<std::uint8_t, 16> kDefaultMap4to8 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                          0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// The object line being decoded and what it depends on. Each object field
// starts afresh (startLine with the depths it is decoded for): the default
// map tables and no pixel counted, whatever the field before it left, also
// when its last line had no end.
struct PixelLines {
    // The line once for each region depth (index 1: 2 bits, 2: 4 bits, 3: 8
    // bits): the codes of the strings, put through the map tables where a
    // string is shallower than the region (EN 300 743 10.4 to 10.6).
    std::array<std::array<std::uint8_t, kDisplayWidth + kLineSlack>, 4> buffer{};
    // For an object with the non-modifying colour flag, the pixels whose
    // code was 1: the region keeps its own there.
    std::array<std::uint8_t, kDisplayWidth> keep{};
    std::array<std::uint8_t, 4> map2to4 = kDefaultMap2to4;
    std::array<std::uint8_t, 4> map2to8 = kDefaultMap2to8;
    std::array<std::uint8_t, 16> map4to8 = kDefaultMap4to8;
    // The pixels of each code that each depth's line holds since the line
    // began, handed to the regions with the line.
    std::array<std::array<std::uint32_t, 256>, 4> count{};

    // A new line: the default map tables, nothing counted for the depths
    // (bit d for depth d).
    void startLine(unsigned depths);
    // A new line for every depth.
    void startField() { startLine(0xE); }
};

// The display the subtitles are made for (EN 300 743 7.2.1): 720 x 576
// unless a display definition segment says otherwise. Regions are placed in
// its window, whose top left corner lies at (windowX, windowY).
struct DisplayDefinition {
    int dds_version_number = -1;  // none received
    int width = kDisplayWidth;
    int height = kDisplayHeight;
    bool window = false;  // display_window_flag
    int windowX = 0;
    int windowRight = 0;
    int windowY = 0;
    int windowBottom = 0;
    // Whether the screen can show it: a larger display (an HD service's)
    // is not drawn.
    bool fitsScreen() const { return width <= kDisplayWidth && height <= kDisplayHeight; }
    // Whether it describes the same display, whatever the versions.
    bool sameContent(const DisplayDefinition& other) const
    {
        return width == other.width && height == other.height && window == other.window &&
               windowX == other.windowX && windowRight == other.windowRight && windowY == other.windowY &&
               windowBottom == other.windowBottom;
    }
};

struct SubtitleDecoder {
    std::unique_ptr<SubtitlePage> pages;
    int display = 0;  // 1 while the decoder may draw
    // Set by a segment that changes what the display set shows; tested and
    // cleared at its end.
    int displayChanged = 0;
    FrameBuffer* screen = nullptr;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // Lines drawn on whose clear was held back while the host GUI showed
    // something: still the decoder's own, cleared once the screen is free.
    // None when heldBottom <= heldTop.
    int heldTop = kDisplayHeight;
    int heldBottom = 0;
    int pageTimeOut = 0;  // page_time_out of the page drawn last, seconds
    // The pages of the chosen stream (EN 300 468 6.2.41): segments of other
    // pages are skipped. -1: every page.
    int compositionPageId = -1;
    int ancillaryPageId = -1;
    // Pixel bytes held by all regions (see kRegionPixelBudget).
    std::size_t pixelBytes = 0;
    DisplayDefinition displayDefinition;
    // Whether the line that says a display is too large for the screen is
    // due: once an epoch, and when the display changes.
    bool displayNoteDue = true;
    PixelLines lines;
};

// What one object data segment decodes into: the region depths that place
// the object, its non-modifying colour flag and whether each line also
// stands for the line below it (no bottom field).
struct ObjectLines {
    int object_id = 0;
    unsigned depths = 0;  // bit d: a region of depth d places the object
    int width = kDisplayWidth;  // the longest line a placement takes
    bool nonModifying = false;
    bool repeatLines = false;
    // A second page whose regions take the lines: the composition page, for
    // an object of its ancillary page.
    SubtitlePage* alsoInto = nullptr;
};

// ---- decoding

// One complete PES packet.
void subtitle_process_pes(SubtitleDecoder& decoder, const std::uint8_t* data, int size);
// One segment from its sync byte on, of at most size bytes: the bytes used
// (segment_length + 6), or -1 when decoding of the packet must stop.
int subtitle_process_segment(SubtitleDecoder& decoder, const std::uint8_t* segment, int size);
// One pixel-data sub-block of at most size bytes: the bytes used (its
// data_type byte included), or -1.
int subtitle_process_pixel_data(SubtitleDecoder& decoder, SubtitlePage* page, const ObjectLines& object, int& line,
                                int& x, const std::uint8_t* data, int size);
// A decoded object line into every region of the page that places the object.
void subtitle_copy_line(SubtitleDecoder& decoder, SubtitlePage* page, const ObjectLines& object, int line,
                        int length);
// The region depths of the page that place the object (bit d for depth d),
// and in width the longest line one of the placements takes (widened only).
unsigned subtitle_object_depths(SubtitlePage* page, int object_id, int& width);
// The characters of a character-coded object (CharacterObject.cpp) into
// every region of the page that places it as a character object, drawn
// with the screen's font; nothing without a screen.
void subtitle_draw_characters(SubtitleDecoder& decoder, SubtitlePage* page, int object_id,
                              const std::vector<std::uint16_t>& text);
// Releases every page and all it owns.
void subtitle_free_pages(SubtitleDecoder& decoder);

// ---- look-ups

SubtitlePage* subtitle_find_page(SubtitleDecoder& decoder, int page_id);
SubtitleRegion* subtitle_find_region(SubtitlePage* page, int region_id);
SubtitleClut* subtitle_find_clut(SubtitlePage* page, int CLUT_id);
// Whether segments of the page are decoded (the chosen pages, or all).
bool subtitle_page_wanted(const SubtitleDecoder& decoder, int page_id);
// The page whose CLUTs and objects the page shares (its ancillary page), or
// none.
SubtitlePage* subtitle_ancillary_page(SubtitleDecoder& decoder, SubtitlePage* page);

// ---- presentation (SubtitlePresentation.cpp)

void subtitle_draw_page(SubtitleDecoder& decoder, int page_id);
void subtitle_redraw_pages(SubtitleDecoder& decoder);
void subtitle_clear_display(SubtitleDecoder& decoder);
// Clears the held-back lines once the screen is free; nothing when none
// wait. Run on the thread that uses the decoder: the DVB reader, or, while
// none runs, the teletext reader or the main loop. screen: the DVB screen
// now (it may have been rebuilt since the DVB reader last ran). True while
// lines still wait.
bool subtitle_clear_held_back(SubtitleDecoder& decoder, FrameBuffer* screen);
void subtitle_set_enabled(SubtitleDecoder& decoder, int on);
bool subtitle_screen_free(SubtitleDecoder& decoder);
bool subtitle_foreign_pixel(SubtitleDecoder& decoder, int x, int y);
