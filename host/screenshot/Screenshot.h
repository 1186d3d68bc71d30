#pragma once
// Screenshots of the framebuffer stand-in: the video memory file "0", its
// geometry "0.mode" ("XRES YRES BPP", default 720 576 8; a fourth number is the
// line length that the device emulator's driver reports, see
// host/devices/EmulatedFramebuffer.h) and, at 8 bits per
// pixel, the colour map "0.cmap" (256 lines "SLOT RED GREEN BLUE TRANSP" of
// 16-bit values). At 32 bits per pixel each pixel holds its colour's bytes
// blue, green, red and transparency. Transparency t becomes alpha 255 - t.

#include "host/screenshot/RgbaImage.h"

#include <array>
#include <cstdint>
#include <string>

struct ScreenGeometry {
    int xres = 720;
    int yres = 576;
    int bpp = 8;
    int lineLength = -1;  // the mode file's fourth number; -1 when it has none
    // Bytes from one line of the memory to the next: the line length, or
    // XRES x BPP / 8 when there is none (or it is 0, where a driver left it
    // unset and the lines are not padded).
    int stride() const { return lineLength > 0 ? lineLength : xres * bpp / 8; }
};

// One colour map slot in 8-bit samples.
struct ScreenColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t transp = 255;
};
using ScreenColourMap = std::array<ScreenColour, 256>;

// The geometry of the stand-in at framebufferPath (its ".mode" file, or the
// default when there is none). False with error for a mode file that does not
// hold a geometry this tool can read (8 or 32 bits per pixel, sides 1 to 4096).
bool readScreenGeometry(const std::string& framebufferPath, ScreenGeometry& geometry, std::string& error);

// The colour map of framebufferPath + ".cmap". Slots the file does not name
// stay fully transparent black. False with error when the file is missing.
bool readScreenColourMap(const std::string& framebufferPath, ScreenColourMap& map, std::string& error);

// The screen as it is now, as an RGBA image of the stand-in's geometry.
bool captureScreen(const std::string& framebufferPath, RgbaImage& image, std::string& error);

// captureScreen, then writePng.
bool writeScreenshot(const std::string& framebufferPath, const std::string& pngPath, std::string& error);
