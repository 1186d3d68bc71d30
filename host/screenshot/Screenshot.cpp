#include "host/screenshot/Screenshot.h"

#include "host/screenshot/PngFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Longest side accepted from a .mode file. At 32 bits per pixel xres * bpp then stays at or below
// 131072, well inside an int.
constexpr int kMaxSide = 4096;
// A colour map file of 256 lines of five numbers is far below this.
constexpr std::size_t kMaxColourMapBytes = 64 * 1024;

// Reads at most limit bytes of a file; false when it cannot be opened.
bool readSmallFile(const std::string& path, std::size_t limit, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> buffer(limit);
    in.read(buffer.data(), static_cast<std::streamsize>(limit));
    // A file shorter than limit ends the read in a failed stream state, which is normal here;
    // gcount() tells how much arrived. A longer file is cut at limit without an error.
    content.assign(buffer.data(), static_cast<std::size_t>(in.gcount()));
    return true;
}

// Colour maps hold 16-bit channels, of which the high byte is kept: 0x8000 becomes 0x80. Values
// out of range are clamped, so 70000 gives 255 and -5 gives 0.
std::uint8_t eightBits(long value16)
{
    if (value16 < 0)
        return 0;
    if (value16 > 0xFFFF)
        return 0xFF;
    return static_cast<std::uint8_t>(value16 >> 8);
}

}  // namespace

// ---- geometry and colour map

bool readScreenGeometry(const std::string& framebufferPath, ScreenGeometry& geometry, std::string& error)
{
    // Starts from the defaults, which stand when there is no .mode file; that is not an error.
    // They also remain when the first three numbers are refused.
    geometry = ScreenGeometry{};
    std::string text;
    if (!readSmallFile(framebufferPath + ".mode", 256, text))
        return true;
    std::istringstream in(text);
    int xres = 0, yres = 0, bpp = 0;
    if (!(in >> xres >> yres >> bpp) || xres < 1 || xres > kMaxSide || yres < 1 || yres > kMaxSide
        || (bpp != 8 && bpp != 32)) {
        error = framebufferPath + ".mode: not a geometry of 8 or 32 bits per pixel";
        return false;
    }
    geometry.xres = xres;
    geometry.yres = yres;
    geometry.bpp = bpp;
    int lineLength = -1;
    // The fourth number is optional. It may exceed the visible line, for padding, or be 0, but a
    // shorter one would make lines overlap: 720 pixels at 32 bits need at least 2880 bytes.
    if (in >> lineLength) {
        if (lineLength != 0 && lineLength < xres * bpp / 8) {
            error = framebufferPath + ".mode: a line length shorter than the line";
            return false;
        }
        geometry.lineLength = lineLength;
    }
    return true;
}

bool readScreenColourMap(const std::string& framebufferPath, ScreenColourMap& map, std::string& error)
{
    // Slots that the file does not mention keep the default colour.
    map.fill(ScreenColour{});
    std::string text;
    if (!readSmallFile(framebufferPath + ".cmap", kMaxColourMapBytes, text)) {
        // Unlike a missing .mode file this is an error, because 8-bit pixels are only slot numbers
        // and have no colour without the map.
        error = framebufferPath + ".cmap: no colour map (has the daemon built its screen?)";
        return false;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        long slot = -1, red = 0, green = 0, blue = 0, transp = 0;
        // Lines without five numbers and slots outside 0 to 255 are skipped, not reported. If a
        // slot occurs twice, the later line wins.
        if (std::sscanf(line.c_str(), "%ld %ld %ld %ld %ld", &slot, &red, &green, &blue, &transp) != 5)
            continue;
        if (slot < 0 || slot > 255)
            continue;
        ScreenColour& c = map[static_cast<std::size_t>(slot)];
        c.red = eightBits(red);
        c.green = eightBits(green);
        c.blue = eightBits(blue);
        c.transp = eightBits(transp);
    }
    return true;
}

// ---- capture

bool captureScreen(const std::string& framebufferPath, RgbaImage& image, std::string& error)
{
    ScreenGeometry geometry;
    if (!readScreenGeometry(framebufferPath, geometry, error))
        return false;
    ScreenColourMap map;
    // 32-bit pixels carry their own colours, so no .cmap file is looked for then.
    if (geometry.bpp == 8 && !readScreenColourMap(framebufferPath, map, error))
        return false;

    // Bytes from one line to the next, which can be more than the visible pixels take up.
    const std::size_t stride = static_cast<std::size_t>(geometry.stride());
    const std::size_t size = stride * static_cast<std::size_t>(geometry.yres);
    std::vector<std::uint8_t> memory(size);
    std::ifstream in(framebufferPath, std::ios::binary);
    if (!in) {
        error = framebufferPath + ": " + std::strerror(errno);
        return false;
    }
    in.read(reinterpret_cast<char*>(memory.data()), static_cast<std::streamsize>(size));
    // A short file would leave the lower lines as zeros, so it is refused. Bytes beyond size are
    // ignored.
    if (static_cast<std::size_t>(in.gcount()) != size) {
        error = framebufferPath + ": shorter than " + std::to_string(size) + " bytes";
        return false;
    }

    RgbaImage result(geometry.xres, geometry.yres);
    for (int y = 0; y < geometry.yres; ++y) {
        // Steps by stride and not by width, so padding at the end of a line is never taken for
        // pixels.
        const std::uint8_t* line = memory.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < geometry.xres; ++x) {
            std::uint8_t* out = result.at(x, y);
            if (geometry.bpp == 8) {
                const ScreenColour& c = map[line[x]];
                out[0] = c.red;
                out[1] = c.green;
                out[2] = c.blue;
                // A transp of 0 is a solid pixel and becomes alpha 255. The map line "1 65535 0 0
                // 0" thus makes each pixel of value 1 opaque red.
                out[3] = static_cast<std::uint8_t>(255 - c.transp);
            } else {
                // The bytes 10 20 30 0 come out as red 30, green 20, blue 10, alpha 255.
                const std::uint8_t* p = line + static_cast<std::size_t>(x) * 4;  // blue, green, red, transp
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                out[3] = static_cast<std::uint8_t>(255 - p[3]);
            }
        }
    }
    // The caller's image is replaced only here, so it is unchanged after any failure.
    image = std::move(result);
    return true;
}

bool writeScreenshot(const std::string& framebufferPath, const std::string& pngPath, std::string& error)
{
    RgbaImage image;
    // A failed capture stops before writePng(), so an existing PNG stays as it was.
    return captureScreen(framebufferPath, image, error) && writePng(image, pngPath, error);
}
