#pragma once
// The framebuffer device: the one place that asks the device for its screen
// information, maps its video memory and loads its colour map.
//
// A character device gets the Linux framebuffer interface. A regular file is
// the stand-in used off the receiver: the file is the video memory (mapped
// shared, so another process sees every pixel), "<device>.mode" holds the
// geometry "XRES YRES BPP" (default 720 576 8), and every colour map load
// rewrites "<device>.cmap" whole, one line "SLOT RED GREEN BLUE TRANSP" per
// slot.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <linux/fb.h>

class FramebufferDevice {
public:
    FramebufferDevice() = default;
    ~FramebufferDevice();
    FramebufferDevice(const FramebufferDevice&) = delete;
    FramebufferDevice& operator=(const FramebufferDevice&) = delete;

    // Opens the device read-write; path goes through rootPath(). False on
    // failure (errno set).
    bool open(const char* path);
    bool isOpen() const { return fd_ >= 0; }
    void close();

    // The three requests of the framebuffer interface; 0 done, -1 refused.
    int getVariableInfo(fb_var_screeninfo& info);  // FBIOGET_VSCREENINFO
    int getFixedInfo(fb_fix_screeninfo& info);     // FBIOGET_FSCREENINFO
    int putColorMap(const fb_cmap& cmap);          // FBIOPUTCMAP

    // Maps length bytes from offset 0, readable, writable and shared.
    // MAP_FAILED on failure, as mmap(2).
    void* map(std::size_t length);
    static void unmap(void* address, std::size_t length);

    bool isStandIn() const { return standIn_; }

private:
    // ---- stand-in
    bool readMode();
    int writeColorMapFile() const;

    int fd_ = -1;
    bool standIn_ = false;
    std::string path_;  // resolved path of the device node
    std::uint32_t xres_ = 720, yres_ = 576, bpp_ = 8;
    std::array<std::uint16_t, 256> red_{}, green_{}, blue_{}, transp_{};
};
