#pragma once
// What the device emulator is told by its environment, read once at load.
//
//   VRIX_ROOT                  the root below which "/dev/fb/0" and
//                              "/dev/dvb/card0/demux0" are emulated (unset:
//                              nothing is)
//   VRIX_DEVICE_TRACE          a file that every request on an emulated
//                              device is logged to, one line each
//   VRIX_DEVICE_DEMUX_FAULT    "error": every poll of a demultiplexer reports
//                              an error and every read fails with EIO
//   VRIX_DEVICE_DEMUX_OVERFLOW "S-E": what arrives from stream second S to
//                              stream second E finds the buffer full; the
//                              next read fails with EOVERFLOW once
//   VRIX_DEVICE_FB_CMAP        "refuse": FBIOPUTCMAP fails with EINVAL
//
// The framebuffer's line length comes from the fourth number of the
// stand-in's mode file, "XRES YRES BPP LINE_LENGTH" (see
// EmulatedFramebuffer.h).

#include <cstdint>
#include <string>

struct DeviceSettings {
    std::string framebufferPath;  // resolved; empty when nothing is emulated
    std::string demuxPath;
    std::string tracePath;
    bool demuxError = false;
    bool overflowWindow = false;
    std::int64_t overflowFrom = 0;  // stream time, 90 kHz ticks
    std::int64_t overflowTo = 0;
    bool refuseColorMap = false;
};

// The settings, read from the environment when the library is loaded (after
// a sanitizer's runtime has started). Before that nothing is emulated:
// deviceSettingsReady() is false and deviceSettings() must not be called.
bool deviceSettingsReady();
const DeviceSettings& deviceSettings();
