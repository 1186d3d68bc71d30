#include "host/devices/EmulatedFramebuffer.h"

#include "host/devices/DeviceSettings.h"
#include "host/devices/DeviceTrace.h"
#include "host/devices/Passthrough.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Request numbers of the framebuffer interface (linux/fb.h).
constexpr unsigned long kGetVariableInfo = 0x4600;
constexpr unsigned long kGetFixedInfo = 0x4602;
constexpr unsigned long kGetColorMap = 0x4604;
constexpr unsigned long kPutColorMap = 0x4605;
constexpr std::uint32_t kLargestLineLength = 1u << 20;

}  // namespace

long modeLineLength(const char* framebufferPath)
{
    std::FILE* f = std::fopen((std::string(framebufferPath) + ".mode").c_str(), "r");
    if (f == nullptr)
        return -1;
    char line[100] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    unsigned long x = 0, y = 0, bpp = 0, length = 0;
    // All four numbers must parse: "720 576 32 2880" gives 2880, while "720 576 32" converts only
    // three and gives -1, as an empty file does. A length of 0 is a valid result, distinct from
    // -1.
    if (!got || std::sscanf(line, "%lu %lu %lu %lu", &x, &y, &bpp, &length) != 4 || length > kLargestLineLength)
        return -1;
    return static_cast<long>(length);
}

bool EmulatedFramebuffer::attach()
{
    // Lives until attach returns, so it also covers the read of the mode file by modeLineLength.
    Passthrough passthrough;
    if (!standin_.open("/dev/fb/0") || standin_.getVariableInfo(var_) != 0 || standin_.getFixedInfo(fix_) != 0) {
        errno = ENODEV;
        return false;
    }
    std::snprintf(fix_.id, sizeof fix_.id, "%s", "Vrix emulator");
    const long length = modeLineLength(deviceSettings().framebufferPath.c_str());
    if (length >= 0)
        fix_.line_length = static_cast<std::uint32_t>(length);
    if (var_.bits_per_pixel == 32) {
        // The Palette's bytes in memory: blue, green, red, transparency.
        var_.blue = {0, 8, 0};
        var_.green = {8, 8, 0};
        var_.red = {16, 8, 0};
        var_.transp = {24, 8, 0};
    } else {
        // At 8 bits per pixel each of the three colours becomes offset 0, length 8: the whole
        // pixel.
        var_.red = var_.green = var_.blue = {0, var_.bits_per_pixel, 0};
    }
    return true;
}

bool EmulatedFramebuffer::mappable(std::size_t length, std::int64_t offset) const
{
    // With offset fixed at 0, comparing length alone is enough and no sum can overflow.
    return offset == 0 && length > 0 && length <= fix_.smem_len;
}

int EmulatedFramebuffer::ioctl(unsigned long request, unsigned long argument)
{
    Passthrough passthrough;
    std::lock_guard<std::mutex> lock(mutex_);
    void* p = reinterpret_cast<void*>(argument);
    switch (request) {
    case kGetVariableInfo:
        deviceTrace("fb %d ioctl 0x%lx FBIOGET_VSCREENINFO", fd_, request);
        // Null leaves the switch for the shared EFAULT at the end; the colour map helpers check
        // their own pointer.
        if (p == nullptr)
            break;
        std::memcpy(p, &var_, sizeof var_);
        return 0;
    case kGetFixedInfo:
        deviceTrace("fb %d ioctl 0x%lx FBIOGET_FSCREENINFO", fd_, request);
        if (p == nullptr)
            break;
        std::memcpy(p, &fix_, sizeof fix_);
        return 0;
    case kPutColorMap:
        return putColorMap(static_cast<const fb_cmap*>(p));
    case kGetColorMap:
        return getColorMap(static_cast<fb_cmap*>(p));
    default:
        deviceTrace("fb %d ioctl 0x%lx -> ENOTTY", fd_, request);
        errno = ENOTTY;
        return -1;
    }
    errno = EFAULT;
    return -1;
}

int EmulatedFramebuffer::putColorMap(const fb_cmap* cmap)
{
    if (cmap == nullptr) {
        errno = EFAULT;
        return -1;
    }
    const bool refused = deviceSettings().refuseColorMap;
    deviceTrace("fb %d ioctl 0x%lx FBIOPUTCMAP start=%u len=%u%s", fd_, kPutColorMap, cmap->start, cmap->len,
                refused ? " -> EINVAL" : "");
    // start is tested first so that the unsigned 256 - start cannot wrap: start 240 with len 16
    // passes, len 17 is refused. Adding start and len instead could overflow for a huge len.
    if (refused || cmap->start >= 256 || cmap->len > 256 - cmap->start || cmap->red == nullptr ||
        cmap->green == nullptr || cmap->blue == nullptr) {
        errno = EINVAL;
        return -1;
    }
    for (std::uint32_t i = 0; i < cmap->len; ++i) {
        red_[cmap->start + i] = cmap->red[i];
        green_[cmap->start + i] = cmap->green[i];
        blue_[cmap->start + i] = cmap->blue[i];
        // The transparency array is optional; without one the entries become 0 rather than keeping
        // older values.
        transp_[cmap->start + i] = cmap->transp != nullptr ? cmap->transp[i] : 0;
    }
    if (standin_.putColorMap(*cmap) != 0) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int EmulatedFramebuffer::getColorMap(fb_cmap* cmap)
{
    if (cmap == nullptr) {
        errno = EFAULT;
        return -1;
    }
    deviceTrace("fb %d ioctl 0x%lx FBIOGETCMAP start=%u len=%u", fd_, kGetColorMap, cmap->start, cmap->len);
    if (cmap->start >= 256 || cmap->len > 256 - cmap->start || cmap->red == nullptr || cmap->green == nullptr ||
        cmap->blue == nullptr) {
        errno = EINVAL;
        return -1;
    }
    for (std::uint32_t i = 0; i < cmap->len; ++i) {
        cmap->red[i] = red_[cmap->start + i];
        cmap->green[i] = green_[cmap->start + i];
        cmap->blue[i] = blue_[cmap->start + i];
        if (cmap->transp != nullptr)
            cmap->transp[i] = transp_[cmap->start + i];
    }
    return 0;
}
