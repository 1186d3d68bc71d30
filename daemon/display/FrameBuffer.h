#pragma once
// The screen: framebuffer device and mapping, colour map, glyph cache, text
// renderer and back buffer.
//
// The public operations below are what the rest of the daemon calls; their
// signatures are shared by the teletext, DVB and control code.

#include "display/Palette.h"

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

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
    void buildTransferTables();
    int applyColorMap();
    int loadSkinPalette();

    // ---- text rendering
    static FT_Error requestFace(FTC_FaceID faceId, FT_Library library, FT_Pointer requestData, FT_Face* face);
    void setCharset(const char* language);
    unsigned mapChar(int c) const;
    int renderChar(int c, int x, int y, int rightLimit, int colour);
    int stringWidth(const char* text);
    void renderString(const char* text, int x, int y, int width, int alignment, int size, int colour);
    int glyphMetrics(int c, int& height, int& descent);
    void measureString(int size, const char* text, int& width, int& maxHeight, int& maxDescent);

    // ---- back buffer and bitmap blit
    void fillRect(int x, int y, int w, int h, int colour);
    void ReadPixel(int x, int y, std::uint8_t* out);
    int allocBackBuffer(int lines, int colour);
    int selectBackBuffer(int on);
    int flushBackBuffer(int y);
    int freeBackBuffer();
    void BlitBitmap(const std::uint8_t* pixels, int w, int h, int xpos, int ypos);

    // ---- geometry (0 when construction stopped before the device answered)
    bool available() const;
    int width() const;
    int height() const;
    int bitsPerPixel() const;
    int stride() const;

private:
    // Filled in by the screen code.
};
