#pragma once
// vrix-receiver play --device: the daemon on the emulator of the receiver's
// devices (host/devices), preloaded into the daemon alone, and the line
// length of its framebuffer (--stride).

#include <string>
#include <utility>
#include <vector>

// The byte that fills the padding at the end of each line: nothing the daemon
// draws writes it there.
constexpr unsigned char kLinePaddingByte = 0xA5;

// Lays the framebuffer stand-in's memory out in lines of lineLength bytes
// (what it shows kept, the padding filled with kLinePaddingByte) and writes
// the line length as the mode file's fourth number. A line length of 0 keeps
// unpadded lines: the driver reports 0, as some old ones do. -1 takes a line
// length that an earlier run left in a kept root back (unpadded lines, three
// numbers, as the stand-in reads them), and does nothing where there is none.
// False with error when the files cannot be read or written, or the length
// is shorter than a line.
bool setScreenLineLength(const std::string& framebufferPath, long lineLength, std::string& error);

// Adds the emulator, the library at libraryPath, to the daemon's environment
// (which may preload the clock shim already): it comes first, before every
// other preloaded library. Under qemu-user (QEMU_LD_PREFIX set) the
// preloading is given to the guest alone, through QEMU_SET_ENV.
void addDeviceEmulator(std::vector<std::pair<std::string, std::string>>& environment, const std::string& libraryPath);
