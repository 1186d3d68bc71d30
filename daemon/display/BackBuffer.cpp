// Pixel operations besides text: rectangles, reading a pixel back, the
// off-screen strip of whole lines in which a row is composed, and the blit of
// 8-bit bitmaps. Every operation stays inside the memory of its target,
// whatever coordinates it is given.

#include "display/FrameBuffer.h"

#include "common/Log.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A line of the receiver's screen plus one: the fill of a new strip covers
// 721 pixels a line, the last landing on the next line's first pixel.
constexpr int kBackBufferFillPixels = 721;

// More lines than any screen has: a request above this is refused.
constexpr int kMaxBackBufferLines = 4096;

}  // namespace

// ---- rectangles and single pixels

// Columns x to x + w - 1 of rows y to y + h - 1, as far as they lie in the
// target: exactly w pixels a row, never the pixel after the rectangle (at a
// line's end, the next line's first).
void FrameBuffer::fillRect(int x, int y, int w, int h, int colour)
{
    if (w <= 0 || h <= 0 || target_ == nullptr)
        return;
    const long long first = std::max<long long>(x, 0);
    const long long last = std::min<long long>(static_cast<long long>(x) + w, targetColumns_) - 1;
    const long long top = std::max<long long>(y, 0);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + h, targetLines_);
    if (first > last || top >= bottom)
        return;
    const int bytesPerPixel = bitsPerPixel_ == 32 ? 4 : 1;
    const std::size_t stride = fixInfo_.line_length;
    const auto bytes = pixelBytes(colour);
    for (long long row = top; row < bottom; ++row) {
        const std::size_t start = static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(first) * bytesPerPixel;
        std::size_t end = static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(last + 1) * bytesPerPixel;
        end = std::min(end, targetBytes_);
        if (start >= end)
            continue;
        if (bytesPerPixel == 1) {
            std::memset(target_ + start, static_cast<std::uint8_t>(colour), end - start);
        } else {
            for (std::size_t at = start; at + 4 <= end; at += 4)
                std::memcpy(target_ + at, bytes.data(), 4);
        }
    }
}

void FrameBuffer::ReadPixel(int x, int y, std::uint8_t* out)
{
    if (out == nullptr) {
        logPrintf("2FB: NULL pointer in ReadPixel\n");
        return;
    }
    const int bytesPerPixel = bitsPerPixel_ == 32 ? 4 : 1;
    if (target_ == nullptr || x < 0 || y < 0 || x >= targetColumns_ || y >= targetLines_) {
        // Nothing is there: reads as colour 0.
        std::memset(out, 0, static_cast<std::size_t>(bytesPerPixel));
        return;
    }
    const std::size_t at = static_cast<std::size_t>(y) * fixInfo_.line_length + static_cast<std::size_t>(x) * bytesPerPixel;
    std::memcpy(out, target_ + at, static_cast<std::size_t>(bytesPerPixel));
}

bool FrameBuffer::columnIsClear(int x, int from, int to, int step) const
{
    if (target_ == nullptr || x < 0 || x >= targetColumns_ || step < 1)
        return true;
    const long long first = std::max(from, 0);
    const long long last = std::min(to, targetLines_);
    const std::size_t stride = fixInfo_.line_length;
    const std::size_t down = static_cast<std::size_t>(step) * stride;
    if (bitsPerPixel_ != 32) {
        const std::uint8_t* p = target_ + static_cast<std::size_t>(first) * stride + static_cast<std::size_t>(x);
        for (long long y = first; y < last; y += step, p += down)
            if (*p != 0)
                return false;
        return true;
    }
    const std::uint8_t* p = target_ + static_cast<std::size_t>(first) * stride + 4 * static_cast<std::size_t>(x);
    for (long long y = first; y < last; y += step, p += down)
        if ((p[0] | p[1] | p[2] | p[3]) != 0 && std::memcmp(p, slotPixels_[0].data(), 4) != 0)
            return false;
    return true;
}

// ---- back buffer

int FrameBuffer::allocBackBuffer(int lines, int colour)
{
    const std::size_t stride = fixInfo_.line_length;
    const bool wasSelected = target_ != nullptr && !backBuffer_.empty() && target_ == backBuffer_.data();
    StripBytes block;
    bool allocated = screenMapping_ != nullptr && stride > 0 && lines > 0 && lines <= kMaxBackBufferLines;
    if (allocated) {
        try {
            block.resize(static_cast<std::size_t>(lines) * stride);
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated) {
        logPrintf("2FB: Could not allocate Back buffer...\n");
        if (wasSelected)
            retarget(screenMapping_);
        backBuffer_.clear();
        backBufferLines_ = 0;
        return 0;
    }
    backBuffer_.swap(block);
    backBufferLines_ = lines;

    const int bytesPerPixel = bitsPerPixel_ == 32 ? 4 : 1;
    const auto bytes = pixelBytes(colour);
    for (int line = 0; line < lines; ++line) {
        const std::size_t start = static_cast<std::size_t>(line) * stride;
        const std::size_t end = std::min(start + static_cast<std::size_t>(kBackBufferFillPixels) * bytesPerPixel, backBuffer_.size());
        std::size_t at = start;
        if (bytesPerPixel == 1) {
            std::memset(backBuffer_.data() + start, static_cast<std::uint8_t>(colour), end - start);
            at = end;
        } else {
            for (; at + 4 <= end; at += 4)
                std::memcpy(backBuffer_.data() + at, bytes.data(), 4);
        }
        // The memory came uninitialised: the rest of the line is 0.
        const std::size_t lineEnd = std::min(start + stride, backBuffer_.size());
        if (at < lineEnd)
            std::memset(backBuffer_.data() + at, 0, lineEnd - at);
    }
    // A strip that replaced a selected one stays the drawing target.
    retarget(wasSelected ? backBuffer_.data() : screenMapping_);
    return 1;
}

int FrameBuffer::selectBackBuffer(int on)
{
    if (screenMapping_ == nullptr)
        return 1;
    retarget(on != 0 && !backBuffer_.empty() ? backBuffer_.data() : screenMapping_);
    return 1;
}

int FrameBuffer::selectBackBufferLines(int first, int count)
{
    if (backBuffer_.empty() || first < 0 || count <= 0 || first > backBufferLines_ - count)
        return 0;
    retarget(backBuffer_.data());
    const std::size_t stride = fixInfo_.line_length;
    target_ = backBuffer_.data() + static_cast<std::size_t>(first) * stride;
    targetLines_ = count;
    targetBytes_ = static_cast<std::size_t>(count) * stride;
    return 1;
}

// Copies the strip onto the screen, its first line becoming screen line y;
// lines that would fall outside the screen are left out.
int FrameBuffer::flushBackBuffer(int y)
{
    if (backBuffer_.empty()) {
        logPrintf("2FB: Error...no Back buffer.\n");
        return 0;
    }
    if (screenMapping_ == nullptr)
        return 1;
    copyBackBufferLines(y, true, 0, backBufferLines_);
    return 1;
}

void FrameBuffer::copyBackBufferLines(int y, bool toScreen, long long from, long long to)
{
    const std::size_t stride = fixInfo_.line_length;
    const long long first = std::max<long long>(from, -static_cast<long long>(y));
    const long long last = std::min<long long>(to, static_cast<long long>(screenLines_) - y);
    if (first >= last)
        return;
    // Only the pixels of each line: the padding after them, up to the
    // stride, belongs to the driver and is never written.
    const std::size_t pixels = std::min<std::size_t>(
        stride, static_cast<std::size_t>(varInfo_.xres) * static_cast<std::size_t>(bitsPerPixel_ == 32 ? 4 : 1));
    for (long long line = first; line < last; ++line) {
        std::uint8_t* onScreen = screenMapping_ + static_cast<std::size_t>(y + line) * stride;
        std::uint8_t* inStrip = backBuffer_.data() + static_cast<std::size_t>(line) * stride;
        if (toScreen)
            std::memcpy(onScreen, inStrip, pixels);
        else
            std::memcpy(inStrip, onScreen, pixels);
    }
}

int FrameBuffer::loadBackBuffer(int y)
{
    return loadBackBufferLines(y, 0, backBufferLines_);
}

int FrameBuffer::loadBackBufferLines(int y, int first, int count)
{
    if (backBuffer_.empty() || first < 0 || count <= 0 || first > backBufferLines_ - count)
        return 0;
    if (screenMapping_ == nullptr)
        return 1;
    copyBackBufferLines(y, false, first, static_cast<long long>(first) + count);
    return 1;
}

int FrameBuffer::freeBackBuffer()
{
    if (backBuffer_.empty()) {
        logPrintf("2FB: Could not free empty Back buffer...\n");
        return 0;
    }
    retarget(screenMapping_);
    StripBytes().swap(backBuffer_);
    backBufferLines_ = 0;
    return 1;
}

// ---- bitmaps

namespace {

// Whether none of the 8 bytes of a word is 0 (the usual test for a zero
// byte; it holds whatever the byte order).
bool noZeroByte(std::uint64_t word)
{
    return ((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) == 0;
}

std::uint64_t wordAt(const std::uint8_t* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The pixels of one row that are not 0, copied run by run: a transparent
// stretch is skipped and an opaque one copied in one step, both a word at a
// time where they are long.
void copyOpaqueRuns(std::uint8_t* to, const std::uint8_t* from, std::size_t count)
{
    std::size_t j = 0;
    while (j < count) {
        while (j + 8 <= count && wordAt(from + j) == 0)
            j += 8;
        while (j < count && from[j] == 0)
            ++j;
        const std::size_t run = j;
        while (j + 8 <= count && noZeroByte(wordAt(from + j)))
            j += 8;
        while (j < count && from[j] != 0)
            ++j;
        std::memcpy(to + run, from + run, j - run);
    }
}

// Whether the 8 bytes of a word are all the same (whatever the byte order).
bool uniformWord(std::uint64_t word, std::uint8_t first)
{
    return word == first * 0x0101010101010101ULL;
}

// The values of count codes that are not 0, each stored where its code
// stands, in blocks of 8 codes: a block of one code (a region's background,
// the inside of a stroke) costs one look-up and one word store, or nothing
// when its value is 0; a block of several codes has each looked up and
// stored where its value is not 0. The screen is never read.
void copyOpaqueValues(std::uint8_t* to, const std::uint8_t* from, std::size_t count, const std::uint8_t* valueOf)
{
    const auto one = [&](std::size_t j) {
        const std::uint8_t v = valueOf[from[j]];
        if (v != 0)
            to[j] = v;
    };
    std::size_t j = 0;
    for (; j + 8 <= count; j += 8) {
        if (uniformWord(wordAt(from + j), from[j])) {
            const std::uint8_t v = valueOf[from[j]];
            if (v != 0)
                std::memset(to + j, v, 8);
            continue;
        }
        one(j);
        one(j + 1);
        one(j + 2);
        one(j + 3);
        one(j + 4);
        one(j + 5);
        one(j + 6);
        one(j + 7);
    }
    for (; j < count; ++j)
        one(j);
}

// The same at 4 bytes a pixel: each value's pixel from pixelOf.
void copyOpaquePixels(std::uint8_t* to, const std::uint8_t* from, std::size_t count, const std::uint8_t* valueOf,
                      const std::array<std::uint8_t, 4>* pixelOf)
{
    std::size_t j = 0;
    while (j < count) {
        const std::uint8_t code = from[j];
        std::size_t end = j + 1;
        while (end < count && from[end] == code)
            ++end;
        const std::uint8_t v = valueOf != nullptr ? valueOf[code] : code;
        if (v != 0)
            for (std::size_t k = j; k < end; ++k)
                std::memcpy(to + 4 * k, pixelOf[v].data(), 4);
        j = end;
    }
}

}  // namespace

void FrameBuffer::BlitBitmap(const std::uint8_t* pixels, int w, int h, int xpos, int ypos)
{
    BlitBitmap(pixels, w, h, xpos, ypos, nullptr);
}

void FrameBuffer::BlitBitmap(const std::uint8_t* pixels, int w, int h, int xpos, int ypos, const std::uint8_t* valueOf)
{
    logPrintf("2FB: BlitBitmap: w=%d, h=%d, xpos=%d, ypos=%d\n", w, h, xpos, ypos);
    if (pixels == nullptr || target_ == nullptr || w <= 0 || h <= 0)
        return;
    // Only the part of the bitmap that falls on the target is visited; within
    // it every pixel lies in the target's memory.
    const long long firstRow = std::max<long long>(0, -static_cast<long long>(ypos));
    const long long lastRow = std::min<long long>(h, static_cast<long long>(targetLines_) - ypos);
    const long long firstColumn = std::max<long long>(0, -static_cast<long long>(xpos));
    const long long lastColumn = std::min<long long>(w, static_cast<long long>(targetColumns_) - xpos);
    if (firstRow >= lastRow || firstColumn >= lastColumn)
        return;
    const std::size_t columns = static_cast<std::size_t>(lastColumn - firstColumn);
    const std::size_t stride = fixInfo_.line_length;
    const int bytesPerPixel = bitsPerPixel_ == 32 ? 4 : 1;
    for (long long i = firstRow; i < lastRow; ++i) {
        const std::uint8_t* from = pixels + static_cast<std::size_t>(i) * static_cast<std::size_t>(w) +
                                   static_cast<std::size_t>(firstColumn);
        std::uint8_t* to = target_ + static_cast<std::size_t>(ypos + i) * stride +
                           static_cast<std::size_t>(xpos + firstColumn) * static_cast<std::size_t>(bytesPerPixel);
        if (bytesPerPixel == 1) {
            if (valueOf != nullptr)
                copyOpaqueValues(to, from, columns, valueOf);
            else
                copyOpaqueRuns(to, from, columns);
        } else {
            // A pixel of 4 bytes, the colour map's for its index.
            copyOpaquePixels(to, from, columns, valueOf, slotPixels_.data());
        }
    }
}
