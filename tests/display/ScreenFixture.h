#pragma once
// A FrameBuffer on the framebuffer stand-in of a temporary root, built in
// this process with the test font, and ways to look at what it drew.

#include "display/FrameBuffer.h"
#include "display/Palette.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

struct CmapSlot {
    unsigned red = 0, green = 0, blue = 0, transp = 0;
};

// Reads ROOT/dev/fb/0.cmap: 256 lines "SLOT RED GREEN BLUE TRANSP".
inline std::vector<CmapSlot> readCmap(const TempRoot& root, int* lines = nullptr)
{
    std::vector<CmapSlot> slots(256);
    std::istringstream in(root.read("/dev/fb/0.cmap"));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int slot = -1;
        CmapSlot s;
        if (fields >> slot >> s.red >> s.green >> s.blue >> s.transp && slot >= 0 && slot < 256)
            slots[slot] = s;
        ++count;
    }
    if (lines != nullptr)
        *lines = count;
    return slots;
}

// Saves the Palette and puts it back, so that tests do not leak colours.
class PaletteGuard {
public:
    PaletteGuard() { std::memcpy(saved_, Palette, sizeof saved_); }
    ~PaletteGuard() { std::memcpy(Palette, saved_, sizeof saved_); }

private:
    PaletteEntry saved_[kPaletteSize];
};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { root.setAsProcessRoot(); }

    // Builds the screen; geometry of the stand-in as TempRoot::makeFramebuffer.
    void makeScreen(int width = 720, int height = 576, int bpp = 8, const char* font = VRIX_TEST_FONT)
    {
        root.makeFramebuffer(width, height, bpp);
        testing::internal::CaptureStderr();
        fb = std::make_unique<FrameBuffer>(font);
        constructionLog = testing::internal::GetCapturedStderr();
    }

    // The video memory as another process sees it.
    std::string memory() const { return root.read("/dev/fb/0"); }

    // Pixel (x, y) of the screen at 8 bits per pixel.
    std::uint8_t pixel8(int x, int y) const
    {
        std::uint8_t v = 0;
        std::ifstream in(root.at("/dev/fb/0"), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(y) * fb->stride() + x);
        in.read(reinterpret_cast<char*>(&v), 1);
        return v;
    }

    // The set pixels of a region of the screen (8 bits per pixel) as rows of
    // '#' and '.', for comparing drawings.
    std::vector<std::string> picture(int x0, int y0, int w, int h, int colour) const
    {
        const std::string mem = memory();
        std::vector<std::string> rows;
        for (int y = y0; y < y0 + h; ++y) {
            std::string row;
            for (int x = x0; x < x0 + w; ++x)
                row += static_cast<std::uint8_t>(mem[static_cast<std::size_t>(y) * fb->stride() + x]) == colour ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }

    void clear() { fb->fillRect(0, 0, fb->width(), fb->height(), 0); }

    PaletteGuard paletteGuard;
    TempRoot root;
    std::unique_ptr<FrameBuffer> fb;
    std::string constructionLog;
};
