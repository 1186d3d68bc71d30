#pragma once
// One open of the emulated framebuffer, "/dev/fb/0", as the receiver's
// driver serves it: FBIOGET_VSCREENINFO, FBIOGET_FSCREENINFO, FBIOGETCMAP
// and FBIOPUTCMAP, a mapping of the video memory, ENOTTY for every other
// request.
//
// The video memory is the stand-in's file, "0.mode" its geometry, and every
// colour map load rewrites "0.cmap" as the stand-in does (both through
// platform/FramebufferDevice), so that the virtual receiver reads the screen
// the same way. A fourth number in the mode file, "XRES YRES BPP
// LINE_LENGTH", is the line length the driver reports (0 as some old drivers
// leave it); without it the lines are XRES x BPP / 8 bytes. The memory is
// the file's size, which the receiver makes line length x YRES bytes.

#include "platform/FramebufferDevice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <linux/fb.h>
#include <mutex>
#include <sys/types.h>

class EmulatedFramebuffer {
public:
    explicit EmulatedFramebuffer(int fd) : fd_(fd) {}
    // Reads the geometry; false (errno set) when the stand-in's files do not
    // make a screen.
    bool attach();

    int ioctl(unsigned long request, unsigned long argument);
    // Whether a mapping of length bytes from offset lies in the video memory.
    bool mappable(std::size_t length, std::int64_t offset) const;

private:
    int putColorMap(const fb_cmap* cmap);
    int getColorMap(fb_cmap* cmap);

    const int fd_;
    std::mutex mutex_;
    FramebufferDevice standin_;
    fb_var_screeninfo var_{};
    fb_fix_screeninfo fix_{};
    std::array<std::uint16_t, 256> red_{}, green_{}, blue_{}, transp_{};
};

// The line length that the mode file at framebufferPath + ".mode" names (its
// fourth number), -1 when it names none.
long modeLineLength(const char* framebufferPath);
