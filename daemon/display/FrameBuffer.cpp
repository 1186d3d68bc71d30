// The screen object: device, mapping, colour map and the process-wide
// Palette. Text rendering, the back buffer and the skin import live in files
// of their own.

#include "display/FrameBuffer.h"

#include "common/Log.h"
#include "display/EConfig.h"
#include "display/Skin.h"
#include "platform/FramebufferDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include FT_MODULE_H

#include <sys/mman.h>

namespace {
constexpr PaletteEntry kClear {0, 0, 0, 255};  // black, fully transparent
}  // namespace

// Entry 0 opaque black, the others clear until the daemon sets them.
PaletteEntry Palette[kPaletteSize] = {
    {0, 0, 0, 0}, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear,
    kClear,       kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear,
    kClear,       kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear,
    kClear,       kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear,
};

namespace {

constexpr const char* kDevicePath = "/dev/fb/0";

// The daemon's teletext colour table, 12 bits a colour: blue in bits 8-11,
// green in 4-7, red in 0-3.
constexpr std::uint16_t kDefaultColours[kBuiltInColours] = {
    0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,  // full intensity
    0x000, 0x007, 0x070, 0x077, 0x700, 0x707, 0x770, 0x777,  // half intensity
    0x50F, 0x07F, 0x7F0, 0xBFF, 0xAC0, 0x005, 0x256, 0x77C,
    0x333, 0x77F, 0x7F7, 0x7FF, 0xF77, 0xF7F, 0xFF7, 0xDDD,
    0x420, 0x210, 0x420, 0x000, 0x000,
};

// A 4-bit component n becomes (n * 16 * 143) >> 8: 15 gives 134, the
// receiver's level for full intensity under its OSD.
std::uint8_t componentLevel(unsigned n)
{
    return static_cast<std::uint8_t>(((n & 0xF) * 16 * 143) >> 8);
}

// ---- FreeType memory

// FreeType's memory, handed out zeroed. The cache manager of some FreeType
// releases (2.12) leaves its byte count uninitialised; with dirty memory the
// count starts out huge and every lookup flushes the whole glyph cache.
void* zeroedAlloc(FT_Memory, long size)
{
    return size > 0 ? std::calloc(1, static_cast<std::size_t>(size)) : nullptr;
}

void zeroedFree(FT_Memory, void* block)
{
    std::free(block);
}

void* zeroedRealloc(FT_Memory, long currentSize, long newSize, void* block)
{
    if (newSize <= 0)
        return nullptr;
    void* grown = std::realloc(block, static_cast<std::size_t>(newSize));
    if (grown != nullptr && newSize > currentSize && currentSize >= 0)
        std::memset(static_cast<char*>(grown) + currentSize, 0, static_cast<std::size_t>(newSize - currentSize));
    return grown;
}

FT_MemoryRec_ zeroedMemory = {nullptr, zeroedAlloc, zeroedFree, zeroedRealloc};

// FT_Init_FreeType on the zeroing memory.
FT_Error initFreeType(FT_Library* library)
{
    const FT_Error error = FT_New_Library(&zeroedMemory, library);
    if (error != 0)
        return error;
    FT_Add_Default_Modules(*library);
    FT_Set_Default_Properties(*library);
    return 0;
}

}  // namespace

// ---- construction and destruction

FrameBuffer::FrameBuffer(const char* fontPath)
    : device_(std::make_unique<FramebufferDevice>())
{
    nationalTable_ = 0;
    std::snprintf(fontPath_, sizeof fontPath_, "%s", fontPath != nullptr ? fontPath : "");

    if (!openDevice()) {
        device_->close();
        retarget(nullptr);
        logPrintf("2FB: Framebuffer not available.\n");
        return;
    }
    setUpFont();
}

// Steps up to the mapping; false when the screen is not available.
bool FrameBuffer::openDevice()
{
    if (!device_->open(kDevicePath)) {
        logPrintf("2FB: Could not open frame buffer\n");
        return false;
    }
    if (device_->getVariableInfo(varInfo_) != 0) {
        logPrintf("2FB: Could not execute FBIOGET_VSCREENINFO\n");
        return false;
    }
    if (device_->getFixedInfo(fixInfo_) != 0) {
        logPrintf("2FB: Could not execute FBIOGET_FSCREENINFO\n");
        return false;
    }
    // Some old drivers leave the line length unset: their lines are not
    // padded, so a line is as long as its pixels.
    if (fixInfo_.line_length == 0) {
        fixInfo_.line_length = varInfo_.xres * ((varInfo_.bits_per_pixel + 7) / 8);
        logPrintf("2FB: line_length is 0, taking width x bytes per pixel = %u\n", fixInfo_.line_length);
    }

    cmap_.start = 0;
    cmap_.len = 256;
    cmap_.red = cmapRed_.data();
    cmap_.green = cmapGreen_.data();
    cmap_.blue = cmapBlue_.data();
    cmap_.transp = cmapTransp_.data();
    loadSkinPalette();

    logPrintf("2FB: Found %dk video memory\n", static_cast<int>(fixInfo_.smem_len / 1024));

    void* mapping = device_->map(fixInfo_.smem_len);
    backBuffer_.clear();
    backBufferLines_ = 0;
    if (mapping == MAP_FAILED) {
        screenMapping_ = nullptr;
        logPrintf("2FB: Could not mmap(screen memory)\n");
        return false;
    }
    screenMapping_ = static_cast<std::uint8_t*>(mapping);

    logPrintf("2FB: Current framebuffer info\n");
    bitsPerPixel_ = static_cast<int>(varInfo_.bits_per_pixel);
    logPrintf("2FB: bpp=%d\n", bitsPerPixel_);
    logPrintf("2FB: width=%d\n", static_cast<int>(varInfo_.xres));
    logPrintf("2FB: height=%d\n", static_cast<int>(varInfo_.yres));
    logPrintf("2FB: stride=%d\n", static_cast<int>(fixInfo_.line_length));

    // The lines that lie wholly in the mapping, and the pixels of a line that
    // lie within its stride: drawing never leaves them.
    const std::uint32_t stride = fixInfo_.line_length;
    screenLines_ = stride == 0 ? 0 : static_cast<int>(std::min<std::uint32_t>(varInfo_.yres, fixInfo_.smem_len / stride));
    retarget(screenMapping_);
    return true;
}

// FreeType and its cache (steps 11 to 15); false when the font is not ready,
// in which case the screen is unmapped again.
bool FrameBuffer::setUpFont()
{
    FT_Error error = initFreeType(&library_);
    if (error != 0) {
        logPrintf("2FB: FT_Init_FreeType failed with Errorcode 0x%.2X", static_cast<unsigned>(error));
        library_ = nullptr;
        releaseFont();
        return false;
    }
    error = FTC_Manager_New(library_, 10, 20, 0x400000, &FrameBuffer::requestFace, this, &manager_);
    if (error != 0) {
        logPrintf("2FB: FTC_Manager_New failed with Errorcode 0x%.2X\n", static_cast<unsigned>(error));
        manager_ = nullptr;
        releaseFont();
        return false;
    }
    error = FTC_SBitCache_New(manager_, &bitmapCache_);
    if (error != 0) {
        logPrintf("2FB: FTC_SBitCache_New failed with Errorcode 0x%.2X\n", static_cast<unsigned>(error));
        bitmapCache_ = nullptr;
        releaseFont();
        return false;
    }
    if (!openFace()) {
        releaseFont();
        return false;
    }
    imageDesc_.face_id = static_cast<FTC_FaceID>(fontPath_);
    imageDesc_.width = 0;
    imageDesc_.height = 0;
    imageDesc_.flags = FT_LOAD_DEFAULT | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO;
    kerning_ = (face_->face_flags & FT_FACE_FLAG_KERNING) != 0 ? 1 : 0;
    return true;
}

// What a failed font set-up leaves behind: FreeType released, the screen
// unmapped, nothing to draw on. The device stays open until destruction.
void FrameBuffer::releaseFont()
{
    face_ = nullptr;
    bitmapCache_ = nullptr;
    if (manager_ != nullptr)
        FTC_Manager_Done(manager_);
    manager_ = nullptr;
    if (library_ != nullptr)
        FT_Done_Library(library_);
    library_ = nullptr;
    FramebufferDevice::unmap(screenMapping_, fixInfo_.smem_len);
    screenMapping_ = nullptr;
    backBuffer_.clear();
    backBufferLines_ = 0;
    retarget(nullptr);
}

FrameBuffer::~FrameBuffer()
{
    config_.reset();
    skin_.reset();
    if (manager_ != nullptr)
        FTC_Manager_Done(manager_);
    if (library_ != nullptr)
        FT_Done_Library(library_);
    FramebufferDevice::unmap(screenMapping_, fixInfo_.smem_len);
    device_->close();
}

// ---- geometry

bool FrameBuffer::available() const
{
    return screenMapping_ != nullptr && face_ != nullptr;
}

int FrameBuffer::width() const
{
    return static_cast<int>(varInfo_.xres);
}

int FrameBuffer::height() const
{
    return static_cast<int>(varInfo_.yres);
}

int FrameBuffer::bitsPerPixel() const
{
    return bitsPerPixel_;
}

int FrameBuffer::stride() const
{
    return static_cast<int>(fixInfo_.line_length);
}

// Makes target the drawing target and records how far drawing may go in it.
void FrameBuffer::retarget(std::uint8_t* target)
{
    target_ = target;
    const int bytesPerPixel = bitsPerPixel_ == 32 ? 4 : 1;
    const int stride = static_cast<int>(fixInfo_.line_length);
    if (target == nullptr || stride <= 0) {
        target_ = nullptr;
        targetLines_ = targetColumns_ = 0;
        targetBytes_ = 0;
        return;
    }
    if (!backBuffer_.empty() && target == backBuffer_.data()) {
        targetLines_ = backBufferLines_;
        targetBytes_ = backBuffer_.size();
    } else {
        targetLines_ = screenLines_;
        targetBytes_ = fixInfo_.smem_len;
    }
    targetColumns_ = std::min(static_cast<int>(varInfo_.xres), stride / bytesPerPixel);
}

// ---- Palette

void FrameBuffer::setPaletteEntry(int index, std::uint32_t value)
{
    if (index < 0 || index >= kPaletteSize)
        return;
    PaletteEntry& e = Palette[index];
    e.blue = static_cast<std::uint8_t>(value >> 8);
    e.green = static_cast<std::uint8_t>(value >> 16);
    e.red = static_cast<std::uint8_t>(value >> 24);
    e.transp = static_cast<std::uint8_t>(value);
}

void FrameBuffer::setPaletteEntries(const std::uint16_t* values, int first, int count)
{
    if (values == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        const int index = first + i;
        if (index < 0 || index >= kPaletteSize)
            continue;
        const unsigned v = values[i];
        Palette[index].red = componentLevel(v);
        Palette[index].green = componentLevel(v >> 4);
        Palette[index].blue = componentLevel(v >> 8);
    }
}

void FrameBuffer::setDefaultPalette()
{
    logPrintf("2FB: Setting default color table.\n");
    setPaletteEntries(kDefaultColours, 0, kBuiltInColours);
}

PaletteEntry builtInColour(int index)
{
    if (index < 0 || index >= kBuiltInColours)
        return {0, 0, 0, 0};
    const unsigned v = kDefaultColours[index];
    return {componentLevel(v >> 8), componentLevel(v >> 4), componentLevel(v), 0};
}

void FrameBuffer::loadTeletextColours()
{
    setPaletteEntries(kDefaultColours, 0, kTeletextColours);
    for (int i = 0; i < kTeletextColours; ++i)
        Palette[i].transp = 0;
    applyColorMap();
}

// ---- colour map

void FrameBuffer::buildTransferTables()
{
    for (int i = 0; i < 256; ++i) {
        // 64-bit products: brightness, gamma and alpha come from the host's
        // configuration and may be anything.
        const long long level = brightness_ + ((i - 128) * (static_cast<long long>(gamma_) + 64)) / 192;
        gammaTable_[i] = static_cast<std::uint8_t>(std::clamp<long long>(level, 0, 255));
        const long long transp = (static_cast<long long>(i) * alpha_) / 256;
        transpTable_[i] = static_cast<std::uint8_t>(std::clamp<long long>(transp, 0, 255));
    }
    transpTable_[255] = 255;
}

int FrameBuffer::applyColorMap()
{
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = Palette[i];
        cmapRed_[240 + i] = static_cast<std::uint16_t>(e.red * 256);
        cmapGreen_[240 + i] = static_cast<std::uint16_t>(e.green * 256);
        cmapBlue_[240 + i] = static_cast<std::uint16_t>(e.blue * 256);
        cmapTransp_[240 + i] = static_cast<std::uint16_t>(e.transp * 256);
        if (cmapRed_[240 + i] == 0)
            cmapRed_[240 + i] = 256;
    }
    // What the device shows for a slot at 8 bits per pixel is what a 32-bit
    // pixel of that colour index holds: the skin's slots as transferred, and
    // Palette 0 to 15 as copied (without the nudge of a red 0).
    for (std::size_t i = 0; i < 240; ++i)
        slotPixels_[i] = {static_cast<std::uint8_t>(cmapBlue_[i] >> 8), static_cast<std::uint8_t>(cmapGreen_[i] >> 8),
                          static_cast<std::uint8_t>(cmapRed_[i] >> 8), static_cast<std::uint8_t>(cmapTransp_[i] >> 8)};
    for (std::size_t i = 0; i < 16; ++i)
        slotPixels_[240 + i] = {Palette[i].blue, Palette[i].green, Palette[i].red, Palette[i].transp};
    cmap_.start = 0;
    cmap_.len = 256;
    if (device_->putColorMap(cmap_) != 0) {
        // A driver that refuses the map refuses every load: said once per
        // screen, that is once per start or reload.
        if (!colorMapRefusalLogged_)
            logPrintf("2FB: Could not set CMAP\n");
        colorMapRefusalLogged_ = true;
        return 0;
    }
    return 1;
}

// ---- pixels

std::array<std::uint8_t, 4> FrameBuffer::pixelBytes(int colour) const
{
    if (bitsPerPixel_ != 32)
        return {static_cast<std::uint8_t>(colour), 0, 0, 0};
    return slotPixels_[static_cast<std::size_t>(colour & 0xFF)];
}

bool FrameBuffer::pixelHolds(const std::uint8_t* pixel, int colour) const
{
    if (bitsPerPixel_ != 32)
        return pixel[0] == colour;
    return std::memcmp(pixel, pixelBytes(colour).data(), 4) == 0;
}

bool FrameBuffer::pixelIsClear(const std::uint8_t* pixel) const
{
    if (bitsPerPixel_ == 32 && (pixel[0] | pixel[1] | pixel[2] | pixel[3]) == 0)
        return true;
    return pixelHolds(pixel, 0);
}
