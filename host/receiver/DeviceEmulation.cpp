/*
 * Prepares what the daemon will find at its start: the layout of its framebuffer file and the
 * variables that preload the emulator. setScreenLineLength reads the picture at the old line
 * length, lays it out at the new one, then writes it together with its mode file.
 * addDeviceEmulator edits a list of variables that goes before the inherited environment, so
 * valueOf looks in the list first.
 */
#include "host/receiver/DeviceEmulation.h"

#include "host/screenshot/Screenshot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

std::string valueOf(const std::vector<std::pair<std::string, std::string>>& environment, const std::string& name)
{
    for (const auto& [key, value] : environment)
        if (key == name)
            return value;
    const char* inherited = std::getenv(name.c_str());
    return inherited != nullptr ? inherited : "";
}

// Replaces an entry that is there, so a name set through here is not added twice.
void setValue(std::vector<std::pair<std::string, std::string>>& environment, const std::string& name,
              const std::string& value)
{
    for (auto& entry : environment)
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    environment.emplace_back(name, value);
}

}  // namespace

bool setScreenLineLength(const std::string& framebufferPath, long lineLength, std::string& error)
{
    ScreenGeometry geometry;
    if (!readScreenGeometry(framebufferPath, geometry, error))
        return false;
    if (lineLength < 0 && geometry.lineLength < 0)
        return true;  // unpadded lines, and nothing to take back
    const std::size_t oldStride = static_cast<std::size_t>(geometry.stride());
    // The bytes of a line that are seen: 720 pixels of 8 bits take 720, of 32 bits 2880.
    const std::size_t line = static_cast<std::size_t>(geometry.xres) * static_cast<std::size_t>(geometry.bpp) / 8;
    if (lineLength > 0 && static_cast<std::size_t>(lineLength) < line) {
        error = "--stride " + std::to_string(lineLength) + " is shorter than a line of " + std::to_string(line)
                + " bytes";
        return false;
    }
    // A length of 768 for a line of 720 bytes leaves 48 bytes of padding; 0 and -1 both give 720.
    const std::size_t newStride = lineLength <= 0 ? line : static_cast<std::size_t>(lineLength);
    const std::size_t lines = static_cast<std::size_t>(geometry.yres);

    // Where the file is shorter than its geometry says, the zeros remain. The inner block closes
    // it before it is opened again and truncated.
    std::vector<char> old(oldStride * lines, 0);
    {
        std::ifstream in(framebufferPath, std::ios::binary);
        in.read(old.data(), static_cast<std::streamsize>(old.size()));
    }
    // Everything is padding at first; the copy then covers just the seen part of each line and
    // leaves old padding behind.
    std::vector<char> fresh(newStride * lines, static_cast<char>(kLinePaddingByte));
    for (std::size_t y = 0; y < lines; ++y)
        std::memcpy(fresh.data() + y * newStride, old.data() + y * oldStride, line);
    std::ofstream out(framebufferPath, std::ios::binary | std::ios::trunc);
    out.write(fresh.data(), static_cast<std::streamsize>(fresh.size()));
    std::ofstream mode(framebufferPath + ".mode", std::ios::trunc);
    mode << geometry.xres << " " << geometry.yres << " " << geometry.bpp;
    // 0 is written as a number of its own, while -1 leaves the three numbers that mean unpadded
    // lines.
    if (lineLength >= 0)
        mode << " " << lineLength;
    mode << "\n";
    // A stream that failed to open or to write is still in error here, so this one test covers the
    // earlier steps as well.
    if (!out.flush() || !mode.flush()) {
        error = "cannot write " + framebufferPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void addDeviceEmulator(std::vector<std::pair<std::string, std::string>>& environment, const std::string& libraryPath)
{
    // A sanitizer's runtime wants to be the first library; the emulator,
    // which needs none, comes before it.
    const std::string asan = valueOf(environment, "ASAN_OPTIONS");
    // Options already set are kept: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    if (asan.find("verify_asan_link_order=0") == std::string::npos)
        setValue(environment, "ASAN_OPTIONS", (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0");
    // Read before the list is changed, since the entry is replaced or erased below and its
    // libraries have to be carried over.
    const std::string preloaded = valueOf(environment, "LD_PRELOAD");
    const std::string preload = libraryPath + (preloaded.empty() ? "" : ":" + preloaded);
    if (std::getenv("QEMU_LD_PREFIX") == nullptr) {
        setValue(environment, "LD_PRELOAD", preload);
        return;
    }
    // qemu-user takes LD_PRELOAD for itself, a program of this machine; the
    // guest's is set apart.
    for (auto it = environment.begin(); it != environment.end();)
        it = it->first == "LD_PRELOAD" ? environment.erase(it) : it + 1;
    setValue(environment, "QEMU_SET_ENV", "LD_PRELOAD=" + preload);
}
