// Text: the face requester of the glyph cache, the national character
// tables, and drawing and measuring glyph by glyph from 1-bit bitmaps.

#include "display/FrameBuffer.h"

#include "common/Log.h"
#include "common/Settings.h"
#include "display/NationalCharsets.h"
#include "platform/RootPath.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// FreeType's own texts for its error codes (fterrors.h's documented
// "error list" form).
struct FreeTypeError {
    int code;
    const char* message;
};

#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
constexpr FreeTypeError kFreeTypeErrors[] =
#include FT_ERRORS_H

const char* freeTypeErrorText(FT_Error error)
{
    for (const FreeTypeError& e : kFreeTypeErrors)
        if (e.message != nullptr && e.code == error)
            return e.message;
    return "unknown error";
}

// The glyph cache keeps bitmaps in records of 8-bit sizes, so larger glyphs
// could not be drawn anyway; rendering them would only cost memory.
constexpr int kMaxPixelSize = FrameBuffer::kMaxPixelSize;

constexpr unsigned kSpace = 0x20;

// The pixel size at which a font's first glyph is tried when it is opened.
constexpr FT_UInt kProbeSize = 24;

// The place of the top set bit of a byte, counted from bit 7 (the byte's
// leftmost pixel in a 1-bit glyph).
constexpr std::array<std::uint8_t, 256> kLeadingZeros = [] {
    std::array<std::uint8_t, 256> table {};
    for (unsigned v = 1; v < 256; ++v) {
        std::uint8_t n = 0;
        while ((v & (0x80u >> n)) == 0)
            ++n;
        table[v] = n;
    }
    return table;
}();

// Whether a character, mapped, is an italic marker: "<" switches italics
// on, ">" off, "_" over. A marker is drawn as a space. It is the character
// itself, never a national letter that shares its low byte.
bool switchesItalic(unsigned ch, bool& italic)
{
    switch (ch) {
    case '<':
        italic = true;
        return true;
    case '>':
        italic = false;
        return true;
    case '_':
        italic = !italic;
        return true;
    default:
        return false;
    }
}

// Code points below 0x10000, as the national tables and packet X/26 give.
void appendUtf8(std::string& out, unsigned ch)
{
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

// Coordinates come from the settings: sums of them must not overflow.
int clampToInt(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}  // namespace

// ---- face requester

FT_Error FrameBuffer::requestFace(FTC_FaceID, FT_Library, FT_Pointer requestData, FT_Face* face)
{
    FrameBuffer* screen = static_cast<FrameBuffer*>(requestData);
    // The path comes from the settings: only a regular file is given to
    // FreeType, which would wait on a FIFO or read a device without end.
    std::FILE* probe = openRegularFile(screen->fontFile_);
    if (probe == nullptr)
        return FT_Err_Cannot_Open_Resource;
    std::fclose(probe);
    FT_Error error = FT_New_Face(screen->library_, screen->fontFile_.c_str(), 0, face);
    if (error != 0)
        return error;
    FT_Select_Charmap(*face, FT_ENCODING_UNICODE);
    // A file cut short or damaged past its tables may still open: it must
    // draw a glyph too, or it is no font.
    error = FT_Set_Pixel_Sizes(*face, 0, kProbeSize);
    if (error == 0)
        error = FT_Load_Char(*face, 'A', FT_LOAD_DEFAULT | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO | FT_LOAD_RENDER);
    if (error != 0) {
        FT_Done_Face(*face);
        *face = nullptr;
    }
    return error;
}

FT_Error FrameBuffer::lookUpFace()
{
    // The font lies below the root like every other file the daemon opens.
    fontFile_ = rootPath(fontPath_);
    face_ = nullptr;
    const FT_Error error = FTC_Manager_LookupFace(manager_, static_cast<FTC_FaceID>(fontPath_), &face_);
    if (error != 0) {
        face_ = nullptr;
        logPrintf("2FB: font %s cannot be loaded: %s (FreeType error 0x%.2X)\n", fontPath_, freeTypeErrorText(error),
                  static_cast<unsigned>(error));
    }
    return error;
}

bool FrameBuffer::openFace()
{
    if (lookUpFace() == 0)
        return true;
    if (std::strcmp(fontPath_, kDefaultFontName) == 0)
        return false;
    FTC_Manager_RemoveFaceID(manager_, static_cast<FTC_FaceID>(fontPath_));
    std::snprintf(fontPath_, sizeof fontPath_, "%s", kDefaultFontName);
    if (lookUpFace() != 0)
        return false;
    logPrintf("2FB: drawing with the default font %s instead\n", fontPath_);
    return true;
}

// ---- national characters

void FrameBuffer::setCharset(const char* language)
{
    nationalTable_ = nationalTableFor(language);
}

void FrameBuffer::setNationalTable(int table)
{
    nationalTable_ = table >= 0 && table < kNationalTableCount ? table : 0;
}

unsigned FrameBuffer::mapChar(int c) const
{
    // A byte handed over as a (signed) char stands for its code 0x80-0xFF.
    const unsigned code = c < 0 ? static_cast<unsigned>(c) & 0xFF : static_cast<unsigned>(c);
    return nationalMap(nationalTable_, code);
}

// ---- glyphs

void FrameBuffer::setPixelSize(TextSize size)
{
    const int height = std::clamp(size.height, 1, kMaxPixelSize);
    const int width = std::clamp(size.width, 1, kMaxPixelSize);
    imageDesc_.width = static_cast<FT_UInt>(width);
    imageDesc_.height = static_cast<FT_UInt>(height);
    if (manager_ == nullptr)
        return;
    // Activates the size on the face, so that kerning is scaled for the size
    // being drawn even when every bitmap comes from the cache.
    FTC_ScalerRec scaler {};
    scaler.face_id = imageDesc_.face_id;
    scaler.width = imageDesc_.width;
    scaler.height = imageDesc_.height;
    scaler.pixel = 1;
    FT_Size ftSize = nullptr;
    if (FTC_Manager_LookupSize(manager_, &scaler, &ftSize) == 0 && ftSize != nullptr)
        face_ = ftSize->face;  // the manager's face of the moment
}

FT_Error FrameBuffer::lookupGlyph(FT_UInt glyph)
{
    ++cacheStats_.lookups;
    // A miss renders the glyph into the face's glyph slot; a hit leaves the
    // slot alone. The slot's format tells the two apart.
    FT_GlyphSlot slot = face_->glyph;
    if (slot != nullptr)
        slot->format = FT_GLYPH_FORMAT_NONE;
    const FT_Error error = FTC_SBitCache_Lookup(bitmapCache_, &imageDesc_, glyph, &currentGlyph_, nullptr);
    if (slot != nullptr && slot->format != FT_GLYPH_FORMAT_NONE)
        ++cacheStats_.renders;
    return error;
}

int FrameBuffer::renderChar(int c, int x, int y, int rightLimit, int colour)
{
    if (face_ == nullptr)
        return 0;
    unsigned ch = mapChar(c);
    if (switchesItalic(ch, italic_))
        ch = kSpace;
    return renderCodePoint(ch, x, y, rightLimit, colour);
}

int FrameBuffer::renderAt(const char* text, const std::uint16_t* placed, std::size_t i, int x, int y, int rightLimit,
                          int colour)
{
    if (placed != nullptr && placed[i] != 0)
        return face_ == nullptr ? 0 : renderCodePoint(placed[i], x, y, rightLimit, colour);
    return renderChar(static_cast<unsigned char>(text[i]), x, y, rightLimit, colour);
}

int FrameBuffer::renderCodePoint(unsigned ch, int x, int y, int rightLimit, int colour)
{
    FT_UInt glyph = FT_Get_Char_Index(face_, ch);
    if (glyph == 0) {
        glyph = FT_Get_Char_Index(face_, kSpace);
        ch = kSpace;
    }
    const FT_Error error = lookupGlyph(glyph);
    if (error != 0 || currentGlyph_ == nullptr) {
        logPrintf("2FB: <FTC_SBitCache_Lookup for Char \"%c\" failed with Errorcode 0x%.2X>\n",
                  static_cast<int>(ch & 0xFF), static_cast<unsigned>(error));
        return 0;
    }

    int kx = 0;
    if (kerning_ != 0) {
        FT_Vector delta {};
        FT_Get_Kerning(face_, previousGlyph_, glyph, FT_KERNING_DEFAULT, &delta);
        kx = static_cast<int>(delta.x >> 6);
        previousGlyph_ = glyph;
    }

    const FTC_SBit bitmap = currentGlyph_;
    // The shear of italics: 0.2 pixel per row, in single precision as the
    // receiver computes it, so that the row displacements match its own.
    float offset = 0.0f;
    float step = 0.0f;
    if (italic_) {
        offset = static_cast<float>(bitmap->height) * 0.2f;
        step = 0.2f;
    }

    if (colour == -1)
        return bitmap->xadvance + kx;
    if (static_cast<long long>(x) + bitmap->xadvance >= rightLimit)
        return -1;

    if (bitmap->buffer != nullptr && bitmap->pitch > 0 && target_ != nullptr) {
        const int rows = bitmap->height;
        const int columns = std::min<int>(bitmap->width, bitmap->pitch * 8);
        const int pitch = bitmap->pitch;
        const std::size_t stride = fixInfo_.line_length;
        const auto bytes = pixelBytes(colour);
        const bool wide = bitsPerPixel_ == 32;
        for (int r = 0; r < rows; ++r, offset -= step) {
            const long long rowY = static_cast<long long>(y) - bitmap->top + r;
            if (rowY < 0 || rowY >= targetLines_)
                continue;
            // The glyph's columns that land on the target: from..to.
            const long long rowX = static_cast<long long>(x) + bitmap->left + kx + static_cast<int>(offset);
            const int from = static_cast<int>(std::clamp<long long>(-rowX, 0, columns));
            const int to = static_cast<int>(std::clamp<long long>(targetColumns_ - rowX, 0, columns));
            if (from >= to)
                continue;
            const std::uint8_t* line = bitmap->buffer + static_cast<std::size_t>(r) * pitch;
            std::uint8_t* out = target_ + static_cast<std::size_t>(rowY) * stride;
            // Byte by byte, each set bit (the leftmost pixel is the byte's
            // top bit) taken in turn; the bits outside from..to are masked.
            for (int b = from / 8; b * 8 < to; ++b) {
                unsigned bits = line[b];
                if (b * 8 < from)
                    bits &= 0xFFu >> (from - b * 8);
                if (b * 8 + 8 > to)
                    bits &= 0xFF00u >> (to - b * 8);
                while (bits != 0) {
                    const int bit = kLeadingZeros[bits];
                    bits &= ~(0x80u >> bit);
                    const std::size_t px = static_cast<std::size_t>(rowX + b * 8 + bit);
                    if (wide)
                        std::memcpy(out + 4 * px, bytes.data(), 4);
                    else
                        out[px] = static_cast<std::uint8_t>(colour);
                }
            }
        }
    }
    return bitmap->xadvance + kx;
}

// ---- characters into a bitmap of the caller's

int FrameBuffer::renderCodePointsInto(const std::uint16_t* text, int count, int size, std::uint8_t* pixels, int width,
                                      int height, int x, int y, std::uint8_t value, std::uint32_t& set)
{
    setPixelSize(size);
    if (face_ == nullptr || text == nullptr || face_->size == nullptr)
        return 0;
    // The baseline lies the face's ascent below the line's top.
    const long long ascent = std::clamp<long long>((face_->size->metrics.ascender + 63) >> 6, 1, size);
    const long long baseline = static_cast<long long>(y) + ascent;
    long long pen = x;
    for (int i = 0; i < count; ++i) {
        FT_UInt glyph = FT_Get_Char_Index(face_, text[i]);
        if (glyph == 0)
            glyph = FT_Get_Char_Index(face_, kSpace);
        if (lookupGlyph(glyph) != 0 || currentGlyph_ == nullptr)
            continue;
        const FTC_SBit bitmap = currentGlyph_;
        if (pen + bitmap->xadvance > width)
            break;
        if (pixels != nullptr && bitmap->buffer != nullptr && bitmap->pitch > 0) {
            const int columns = std::min<int>(bitmap->width, bitmap->pitch * 8);
            for (int r = 0; r < bitmap->height; ++r) {
                const long long row = baseline - bitmap->top + r;
                if (row < 0 || row >= height)
                    continue;
                const std::uint8_t* bits = bitmap->buffer + static_cast<std::size_t>(r) * bitmap->pitch;
                for (int c = 0; c < columns; ++c) {
                    const long long column = pen + bitmap->left + c;
                    if ((bits[c / 8] & (0x80u >> (c % 8))) == 0 || column < 0 || column >= width)
                        continue;
                    pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(column)] = value;
                    ++set;
                }
            }
        }
        pen += bitmap->xadvance;
    }
    return static_cast<int>(pen - x);
}

// ---- strings

std::string FrameBuffer::drawnText(const char* text, const std::uint16_t* placed)
{
    std::string out;
    if (text == nullptr || face_ == nullptr)
        return out;
    // The choices of renderAt, renderChar and renderCodePoint, character by
    // character, without drawing.
    bool italic = false;
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        const bool isPlaced = placed != nullptr && placed[i] != 0;
        const unsigned ch = isPlaced ? placed[i] : mapChar(static_cast<unsigned char>(text[i]));
        if (!isPlaced && switchesItalic(ch, italic))
            continue;
        appendUtf8(out, FT_Get_Char_Index(face_, ch) == 0 ? kSpace : ch);
    }
    return out;
}

int FrameBuffer::stringWidth(const char* text, const std::uint16_t* placed)
{
    previousGlyph_ = 0;
    italic_ = false;
    if (text == nullptr)
        return 0;
    int width = 0;
    for (std::size_t i = 0; text[i] != '\0'; ++i)
        width += renderAt(text, placed, i, -1, -1, -1, -1);
    return width;
}

void FrameBuffer::renderString(const char* text, int x, int y, int width, int alignment, TextSize size, int colour,
                               const std::uint16_t* placed, const std::uint8_t* colours)
{
    setPixelSize(size);
    if (text == nullptr || face_ == nullptr)
        return;
    if (alignment != 0) {
        const int w = stringWidth(text, placed);
        if (alignment == 1 && w < width)
            x = clampToInt(x + (static_cast<long long>(width) - w) / 2);
        else if (alignment == 2 && w < width)
            x = clampToInt(static_cast<long long>(x) + width - w);
    }
    previousGlyph_ = 0;
    italic_ = false;
    const int limit = clampToInt(static_cast<long long>(x) + width);
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        const int advance = renderAt(text, placed, i, x, y, limit, colours != nullptr ? colours[i] : colour);
        if (advance == -1)
            break;
        x = clampToInt(static_cast<long long>(x) + advance);
    }
}

int FrameBuffer::glyphMetrics(int c, int& height, int& descent)
{
    if (face_ == nullptr)
        return 0;
    const FT_ULong code = c < 0 ? static_cast<FT_ULong>(c & 0xFF) : static_cast<FT_ULong>(c);
    const FT_UInt glyph = FT_Get_Char_Index(face_, code);
    if (glyph == 0)
        return 0;
    const FT_Error error = lookupGlyph(glyph);
    if (error != 0 || currentGlyph_ == nullptr) {
        logPrintf("2FB: <FTC_SBitCache_Lookup for Char \"%c\" failed with Errorcode 0x%.2X>\n",
                  static_cast<int>(code & 0xFF), static_cast<unsigned>(error));
        return 0;
    }
    height = currentGlyph_->height;
    descent = currentGlyph_->height - currentGlyph_->top;
    return height;
}

void FrameBuffer::measureString(int size, const char* text, int& width, int& maxHeight, int& maxDescent,
                                const std::uint16_t* placed)
{
    setPixelSize(size);
    italic_ = false;
    previousGlyph_ = 0;
    int w = 0, tallest = 0, deepest = 0;
    if (text != nullptr && face_ != nullptr) {
        for (std::size_t i = 0; text[i] != '\0'; ++i) {
            const int code = placed != nullptr && placed[i] != 0 ? placed[i] : static_cast<unsigned char>(text[i]);
            w += renderAt(text, placed, i, -1, -1, -1, -1);
            int h = 0, d = 0;
            if (glyphMetrics(code, h, d) != 0) {
                tallest = std::max(tallest, h);
                deepest = std::max(deepest, d);
            }
        }
    }
    width = w;
    maxHeight = tallest;
    maxDescent = deepest;
}

int FrameBuffer::measureWidth(TextSize size, const char* text, const std::uint16_t* placed)
{
    setPixelSize(size);
    return face_ == nullptr ? 0 : stringWidth(text, placed);
}

namespace {

// The narrowest glyph width for a height: per cent of it, rounded up.
int narrowestWidth(int height, int percent)
{
    return static_cast<int>(std::clamp<long long>((static_cast<long long>(height) * percent + 99) / 100, 1, height));
}

}  // namespace

TextSize FrameBuffer::fitString(const char* text, int size, int room, int narrowest, int& fittedWidth,
                                const std::uint16_t* placed)
{
    size = std::clamp(size, 1, kMaxPixelSize);
    narrowest = std::clamp(narrowest, 1, 100);
    fittedWidth = 0;
    if (text == nullptr || face_ == nullptr)
        return TextSize(size);
    // The rows on screen are drawn again with every new page: their sizes
    // are remembered, so that only a row's first drawing measures it.
    std::u16string placedHere;
    if (placed != nullptr)
        for (std::size_t i = 0; text[i] != '\0'; ++i)
            placedHere += static_cast<char16_t>(placed[i]);
    for (const FitMemo& m : fitMemo_)
        if (m.size == size && m.room == room && m.narrowest == narrowest && m.table == nationalTable_ &&
            m.text == text && m.placed == placedHere) {
            fittedWidth = m.fittedWidth;
            return m.fitted;
        }

    TextSize fitted(size);
    fittedWidth = measureWidth(fitted, text, placed);
    if (fittedWidth > room && room >= 1) {
        int height = size;
        int glyphWidth = condenseString(text, placed, fitted, narrowestWidth(size, narrowest), fittedWidth, room,
                                        fittedWidth);
        if (glyphWidth == 0) {
            // fittedWidth is the width at the narrowest glyphs now.
            height = smallerSize(text, placed, size, room, narrowest, fittedWidth);
            fittedWidth = measureWidth(height, text, placed);
            glyphWidth = fittedWidth <= room ? height
                                             : condenseString(text, placed, height, narrowestWidth(height, narrowest),
                                                              fittedWidth, room, fittedWidth);
            if (glyphWidth == 0) {  // not even at one pixel: drawn as far as it goes
                glyphWidth = narrowestWidth(height, narrowest);
                fittedWidth = measureWidth(TextSize(height, glyphWidth), text, placed);
            }
        }
        fitted = TextSize(height, glyphWidth);
    }

    FitMemo& m = fitMemo_[fitMemoNext_];
    fitMemoNext_ = (fitMemoNext_ + 1) % fitMemo_.size();
    m.text = text;
    m.placed = placedHere;
    m.size = size;
    m.room = room;
    m.narrowest = narrowest;
    m.table = nationalTable_;
    m.fitted = fitted;
    m.fittedWidth = fittedWidth;
    return fitted;
}

int FrameBuffer::condenseString(const char* text, const std::uint16_t* placed, TextSize size, int minWidth,
                                int width, int room, int& fittedWidth)
{
    const int height = size.height, glyphWidth = size.width;
    if (glyphWidth <= minWidth || width <= 0) {
        fittedWidth = width;
        return 0;
    }
    // Advances grow with the glyphs' width in proportion, each rounded to a
    // pixel: the ratio lands on the width that fits or next to it. Only
    // widths are needed here, one look-up a character, so that trying the
    // ratio's width and the one above it costs what one measurement of the
    // row costs.
    const auto widthAt = [&](int w) { return measureWidth(TextSize(height, w), text, placed); };
    int fitted = std::clamp(static_cast<int>(static_cast<long long>(glyphWidth) * room / width), minWidth,
                            glyphWidth - 1);
    int measured = widthAt(fitted);
    while (measured > room && fitted > minWidth)
        measured = widthAt(--fitted);
    if (measured > room) {
        fittedWidth = measured;
        return 0;
    }
    while (fitted + 1 < glyphWidth) {
        const int wider = widthAt(fitted + 1);
        if (wider > room)
            break;
        ++fitted;
        measured = wider;
    }
    fittedWidth = measured;
    return fitted;
}

int FrameBuffer::smallerSize(const char* text, const std::uint16_t* placed, int size, int room, int narrowest,
                             int narrowestWidthAtSize)
{
    const auto widthAt = [&](int s) { return measureWidth(TextSize(s, narrowestWidth(s, narrowest)), text, placed); };
    const int widest = std::max(1, narrowestWidthAtSize);
    int smaller = std::clamp(static_cast<int>(static_cast<long long>(size) * room / widest), 1, std::max(1, size - 1));
    while (smaller > 1 && widthAt(smaller) > room)
        --smaller;
    while (smaller + 1 < size && widthAt(smaller + 1) <= room)
        ++smaller;
    return smaller;
}
