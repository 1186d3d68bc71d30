#pragma once
// The screen: framebuffer device and mapping, colour map, glyph cache, text
// renderer and back buffer.
//
// The public operations below are what the rest of the daemon calls; their
// signatures are shared by the teletext, DVB and control code.

#include "display/Palette.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <linux/fb.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

class FramebufferDevice;
class EConfig;
class Skin;

// The size of the glyphs a string operation draws: height pixels high and
// width pixels wide. A width below the height condenses the text: FreeType
// scales the outlines by width / height horizontally only, and the glyph
// cache keeps such glyphs apart from the upright ones. A plain number is
// both.
struct TextSize {
    int height;
    int width;
    TextSize(int size) : height(size), width(size) {}  // NOLINT: a font size is a TextSize
    TextSize(int height, int width) : height(height), width(width) {}
};

class FrameBuffer {
public:
    explicit FrameBuffer(const char* fontPath);
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // ---- screen and palette
    static void setPaletteEntry(int index, std::uint32_t value);
    static void setPaletteEntries(const std::uint16_t* values, int first, int count);
    void setDefaultPalette();
    // The eight teletext colours, opaque, into Palette entries 0 to 7 (colour
    // indices kTeletextColourSlot to kTeletextColourSlot + 7) and the colour
    // map loaded, so that rows can be drawn in the broadcaster's colours.
    void loadTeletextColours();
    void buildTransferTables();
    int applyColorMap();
    int loadSkinPalette();

    // ---- text rendering
    // The largest glyphs drawn, in pixels: the glyph cache keeps bitmaps in
    // records of 8-bit sizes. Larger sizes are drawn at this one.
    static constexpr int kMaxPixelSize = 255;
    static FT_Error requestFace(FTC_FaceID faceId, FT_Library library, FT_Pointer requestData, FT_Face* face);
    void setCharset(const char* language);
    // The national table by its index (NationalCharsets.h): a teletext
    // page's own.
    void setNationalTable(int table);
    unsigned mapChar(int c) const;
    int renderChar(int c, int x, int y, int rightLimit, int colour);
    // The string operations take, beside the text, what teletext packet X/26
    // placed on it (placed): for each byte of the text a Unicode character
    // drawn and measured in the byte's place as it stands (no national
    // mapping, no italic marker), or 0 where the byte's own character is
    // drawn. Without it every byte is drawn as its own character.
    // renderString takes also, when given, the colour index of each byte
    // (colours): the text's characters are drawn each in its own, and colour
    // is not used.
    int stringWidth(const char* text, const std::uint16_t* placed = nullptr);
    // The characters the string operations draw for text, in UTF-8: each
    // byte through the national table, or what is placed on it; italic
    // markers left out; a space for a character the font lacks. Empty
    // without a font.
    std::string drawnText(const char* text, const std::uint16_t* placed = nullptr);
    void renderString(const char* text, int x, int y, int width, int alignment, TextSize size, int colour,
                      const std::uint16_t* placed = nullptr, const std::uint8_t* colours = nullptr);
    int glyphMetrics(int c, int& height, int& descent);
    void measureString(int size, const char* text, int& width, int& maxHeight, int& maxDescent,
                       const std::uint16_t* placed = nullptr);
    // The width measureString gives, without the heights (a look-up less a
    // character).
    int measureWidth(TextSize size, const char* text, const std::uint16_t* placed = nullptr);
    // The size at which text, size pixels high, is drawn within room pixels,
    // and fittedWidth its width there: upright when it fits; otherwise
    // condensed, its glyphs as wide as fit but no narrower than narrowest
    // per cent of their height; when even that is too wide, the largest
    // smaller height at which it fits so, its glyphs again as wide as fit.
    // Each search starts at the widths' ratio and measures that width and
    // the one above it (more only where glyph rounding makes the ratio
    // miss). The answers for the last few rows are remembered, so that a
    // row drawn again is not measured.
    TextSize fitString(const char* text, int size, int room, int narrowest, int& fittedWidth,
                       const std::uint16_t* placed = nullptr);

    // ---- text into a bitmap of the caller's (DVB character objects)
    // Unicode characters at a pixel size into a bitmap of bytes (width x
    // height, row by row), from column x on, the line's top at row y: each
    // glyph pixel becomes value, nothing outside the bitmap is touched, and
    // from the first character that would end past the bitmap's right edge
    // on none is drawn. set counts the pixels written. Without pixels only
    // measures. The width taken; 0 without a font.
    int renderCodePointsInto(const std::uint16_t* text, int count, int size, std::uint8_t* pixels, int width,
                             int height, int x, int y, std::uint8_t value, std::uint32_t& set);

    // ---- back buffer and bitmap blit
    void fillRect(int x, int y, int w, int h, int colour);
    void ReadPixel(int x, int y, std::uint8_t* out);
    // Whether pixels (x, from), (x, from + step), ... before line to of the
    // drawing target are all clear, as pixelIsClear judges them; pixels
    // outside the target count as clear. step is 1 or more.
    bool columnIsClear(int x, int from, int to, int step) const;
    int allocBackBuffer(int lines, int colour);
    int selectBackBuffer(int on);
    // Makes lines first to first + count - 1 of the back buffer the drawing
    // target, as if they were a back buffer of their own: what is drawn
    // stays within them. 1 on success; 0, the target unchanged, when the
    // lines are not all in the back buffer.
    int selectBackBufferLines(int first, int count);
    int flushBackBuffer(int y);
    // Copies screen lines y on into the whole back buffer (its first line
    // from screen line y), the reverse of flushBackBuffer, so that a strip can
    // be composed over what the screen shows; lines outside the screen are
    // left as they are. 1 on success, 0 without a back buffer.
    int loadBackBuffer(int y);
    // The same for back buffer lines first to first + count - 1 alone (from
    // screen lines y + first on); 0 also when they are not all in it.
    int loadBackBufferLines(int y, int first, int count);
    int freeBackBuffer();
    void BlitBitmap(const std::uint8_t* pixels, int w, int h, int xpos, int ypos);
    // The same for a bitmap of codes: each byte drawn as the value valueOf
    // gives it (256 entries), 0 transparent.
    void BlitBitmap(const std::uint8_t* pixels, int w, int h, int xpos, int ypos, const std::uint8_t* valueOf);

    // ---- geometry (0 when construction stopped before the device answered)
    bool available() const;
    int width() const;
    int height() const;
    int bitsPerPixel() const;
    int stride() const;

    // ---- pixels
    // The bytes of a pixel in colour index colour. At 8 bits per pixel the
    // first byte is the index itself (its low 8 bits); at 32 bits per pixel
    // the four bytes blue, green, red and transparency that the colour map
    // last loaded into the device gives that slot, so that an index means
    // the same colour at both depths.
    std::array<std::uint8_t, 4> pixelBytes(int colour) const;
    // Whether a pixel as ReadPixel gives it is clear: colour 0 at 8 bits per
    // pixel; at 32 bits per pixel the bytes of colour 0, or all four 0 (memory
    // nothing has drawn on yet).
    bool pixelIsClear(const std::uint8_t* pixel) const;
    // Whether a pixel as ReadPixel gives it holds colour index colour.
    bool pixelHolds(const std::uint8_t* pixel, int colour) const;

    // ---- glyph cache figures (for measurement): bitmap lookups made and
    // glyphs the cache had to render because it did not hold them yet.
    struct GlyphCacheStats {
        unsigned long lookups = 0;
        unsigned long renders = 0;
    };
    const GlyphCacheStats& glyphCacheStats() const { return cacheStats_; }

private:
    // ---- construction steps
    bool openDevice();
    bool setUpFont();
    // The face of the configured font, or of the default font when that one
    // cannot be loaded (each failure logged in one line); false when neither
    // loads.
    bool openFace();
    FT_Error lookUpFace();
    void releaseFont();

    // ---- pixels
    void retarget(std::uint8_t* target);
    void setPixelSize(TextSize size);
    // fitString's searches: the widest glyphs from size.width - 1 down to
    // minWidth at which text of size.height, width pixels wide at size, is
    // at most room pixels wide, fittedWidth its width there (0, and its
    // width at minWidth, when none); the largest height below size at which
    // it fits at narrowest per cent, given its width so at size.
    int condenseString(const char* text, const std::uint16_t* placed, TextSize size, int minWidth, int width,
                       int room, int& fittedWidth);
    int smallerSize(const char* text, const std::uint16_t* placed, int size, int room, int narrowest,
                    int narrowestWidthAtSize);
    // Back buffer lines from to to - 1 that lie on the screen when its first
    // line is screen line y, copied onto the screen or from it.
    void copyBackBufferLines(int y, bool toScreen, long long from, long long to);
    FT_Error lookupGlyph(FT_UInt glyph);
    // renderChar from the Unicode character on: glyph, kerning, drawing.
    int renderCodePoint(unsigned ch, int x, int y, int rightLimit, int colour);
    // renderChar for byte i of a text, or renderCodePoint for the character
    // placed there.
    int renderAt(const char* text, const std::uint16_t* placed, std::size_t i, int x, int y, int rightLimit,
                 int colour);

    // Fields, in the order of the screen's data model.
    FT_Library library_ = nullptr;
    FTC_Manager manager_ = nullptr;
    FTC_SBitCache bitmapCache_ = nullptr;
    FTC_SBit currentGlyph_ = nullptr;
    FTC_ImageTypeRec imageDesc_ {};
    FT_Face face_ = nullptr;
    FT_UInt previousGlyph_ = 0;
    int kerning_ = 0;
    bool italic_ = false;
    bool colorMapRefusalLogged_ = false;  // "Could not set CMAP" said for this screen
    int nationalTable_ = 0;
    std::unique_ptr<FramebufferDevice> device_;
    fb_var_screeninfo varInfo_ {};
    fb_fix_screeninfo fixInfo_ {};
    char fontPath_[256] = {};
    std::string fontFile_;  // the font path as opened (below the root)
    std::uint8_t* target_ = nullptr;
    // The strip's bytes are all written when it is made, so the vector
    // leaves them uninitialised rather than zeroing them first.
    template <typename T>
    struct UninitialisedAllocator : std::allocator<T> {
        template <typename U>
        struct rebind {
            using other = UninitialisedAllocator<U>;
        };
        UninitialisedAllocator() = default;
        template <typename U>
        UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
        template <typename U>
        void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <typename U, typename... Args>
        void construct(U* p, Args&&... args) { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }
    };
    using StripBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;
    StripBytes backBuffer_;
    int backBufferLines_ = 0;
    std::uint8_t* screenMapping_ = nullptr;
    int bitsPerPixel_ = 0;
    int brightness_ = 128;
    int gamma_ = 128;
    int alpha_ = 255;
    std::array<std::uint8_t, 256> gammaTable_ {};
    std::array<std::uint8_t, 256> transpTable_ {};
    std::array<std::uint16_t, 256> cmapRed_ {};
    std::array<std::uint16_t, 256> cmapGreen_ {};
    std::array<std::uint16_t, 256> cmapBlue_ {};
    std::array<std::uint16_t, 256> cmapTransp_ {};
    fb_cmap cmap_ {};
    // The colour map as last loaded, one 32-bit pixel a slot.
    std::array<std::array<std::uint8_t, 4>, 256> slotPixels_ {};
    std::unique_ptr<EConfig> config_;
    std::unique_ptr<Skin> skin_;

    // Extent of the drawing target, so that no operation leaves its memory:
    // lines present, pixels per line, bytes in all.
    int targetLines_ = 0;
    int targetColumns_ = 0;
    std::size_t targetBytes_ = 0;
    int screenLines_ = 0;
    GlyphCacheStats cacheStats_;

    // Sizes that fitString found, keyed by what decides them.
    struct FitMemo {
        std::string text;
        std::u16string placed;
        int size = 0, room = 0, narrowest = 0, table = -1;
        TextSize fitted {0};
        int fittedWidth = 0;
    };
    std::array<FitMemo, 16> fitMemo_ {};
    std::size_t fitMemoNext_ = 0;
};
