/*
 * Serves screen geometry, colour map loads and video memory for one descriptor, which is either a
 * real device or a plain file. open() tells them apart by file type, and each request then goes to
 * ioctl() or is answered from the files beside the path. The mode file is read afresh for each
 * information request, so a changed geometry shows at the next one, while the colour slots stay in
 * the object between loads. A mapping from map() belongs to the caller and goes back through
 * unmap(); close() drops only the descriptor.
 */
#include "platform/FramebufferDevice.h"

#include "platform/RootPath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Request numbers of the receiver's framebuffer driver (linux/fb.h).
constexpr unsigned long kGetVariableInfo = 0x4600;  // FBIOGET_VSCREENINFO
constexpr unsigned long kGetFixedInfo = 0x4602;     // FBIOGET_FSCREENINFO
constexpr unsigned long kPutColorMap = 0x4605;      // FBIOPUTCMAP

// Largest geometry the stand-in accepts from its mode file.
constexpr std::uint32_t kMaxStandInSide = 8192;

}  // namespace

// ---- opening and closing

FramebufferDevice::~FramebufferDevice()
{
    close();
}

bool FramebufferDevice::open(const char* path)
{
    close();
    // Kept after the open because the names of the mode and colour map files are built from it.
    path_ = rootPath(path);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        // close() may overwrite errno, which the caller is promised from the failed fstat().
        const int saved = errno;
        close();
        errno = saved;
        return false;
    }
    standIn_ = S_ISREG(st.st_mode);
    return true;
}

void FramebufferDevice::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    standIn_ = false;
}

// ---- screen information

int FramebufferDevice::getVariableInfo(fb_var_screeninfo& info)
{
    if (fd_ < 0)
        return -1;
    if (!standIn_)
        return ::ioctl(fd_, kGetVariableInfo, &info) == 0 ? 0 : -1;
    if (!readMode())
        return -1;
    // Fields that the mode file does not give, such as the panning offsets and the colour bit
    // fields, read as 0.
    std::memset(&info, 0, sizeof info);
    info.xres = info.xres_virtual = xres_;
    info.yres = info.yres_virtual = yres_;
    info.bits_per_pixel = bpp_;
    return 0;
}

int FramebufferDevice::getFixedInfo(fb_fix_screeninfo& info)
{
    if (fd_ < 0)
        return -1;
    if (!standIn_)
        return ::ioctl(fd_, kGetFixedInfo, &info) == 0 ? 0 : -1;
    if (!readMode())
        return -1;
    struct stat st {};
    // The size has to fit the 32 bits of smem_len: a file of exactly 4 GiB would otherwise be
    // reported as 0 bytes long.
    if (::fstat(fd_, &st) != 0 || st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > 0xFFFFFFFFull)
        return -1;
    std::memset(&info, 0, sizeof info);
    std::snprintf(info.id, sizeof info.id, "%s", "Vrix stand-in");
    info.smem_len = static_cast<std::uint32_t>(st.st_size);
    info.type = FB_TYPE_PACKED_PIXELS;
    info.visual = bpp_ == 8 ? FB_VISUAL_PSEUDOCOLOR : FB_VISUAL_TRUECOLOR;
    // Lines follow each other without padding: 720 pixels at 8 bits take 720 bytes, 1280 at 32
    // bits take 5120.
    info.line_length = xres_ * bpp_ / 8;
    return 0;
}

// The mode file: one line "XRES YRES BPP"; absent means 720 576 8. A file
// that cannot be read as three sane numbers makes the request fail.
bool FramebufferDevice::readMode()
{
    xres_ = 720;
    yres_ = 576;
    bpp_ = 8;
    std::FILE* f = std::fopen((path_ + ".mode").c_str(), "r");
    // Only a missing file means the defaults; one that exists but cannot be opened fails the
    // request.
    if (f == nullptr)
        return errno == ENOENT;
    char line[100] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got)
        return false;
    unsigned long x = 0, y = 0, bpp = 0;
    if (std::sscanf(line, "%lu %lu %lu", &x, &y, &bpp) != 3)
        return false;
    // The limits are checked on the wide values, before the narrowing below. An entry of -1 is
    // read by sscanf as the largest unsigned long and fails here too.
    if (x == 0 || y == 0 || x > kMaxStandInSide || y > kMaxStandInSide)
        return false;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    xres_ = static_cast<std::uint32_t>(x);
    yres_ = static_cast<std::uint32_t>(y);
    bpp_ = static_cast<std::uint32_t>(bpp);
    return true;
}

// ---- colour map

int FramebufferDevice::putColorMap(const fb_cmap& cmap)
{
    if (fd_ < 0)
        return -1;
    if (!standIn_)
        return ::ioctl(fd_, kPutColorMap, &cmap) == 0 ? 0 : -1;
    // Subtracting from 256 avoids the overflow that start + len could have: start 250 admits a len
    // of up to 6.
    if (cmap.start >= 256 || cmap.len > 256 - cmap.start || cmap.red == nullptr || cmap.green == nullptr ||
        cmap.blue == nullptr)
        return -1;
    // Slots outside the loaded range keep their earlier colours, and the file written afterwards
    // lists them as well.
    for (std::uint32_t i = 0; i < cmap.len; ++i) {
        const std::uint32_t slot = cmap.start + i;
        red_[slot] = cmap.red[i];
        green_[slot] = cmap.green[i];
        blue_[slot] = cmap.blue[i];
        transp_[slot] = cmap.transp != nullptr ? cmap.transp[i] : 0;
    }
    return writeColorMapFile();
}

// Writes the whole map to a new file and renames it over "<device>.cmap",
// so that a reader never sees half a map.
int FramebufferDevice::writeColorMapFile() const
{
    const std::string target = path_ + ".cmap";
    const std::string fresh = target + ".new";
    std::FILE* f = std::fopen(fresh.c_str(), "w");
    if (f == nullptr)
        return -1;
    bool ok = true;
    for (int slot = 0; slot < 256 && ok; ++slot)
        ok = std::fprintf(f, "%d %u %u %u %u\n", slot, red_[slot], green_[slot], blue_[slot], transp_[slot]) > 0;
    // fclose() comes first so that the file is closed even after a failed write; its own result
    // counts because buffered lines may reach the disk only here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(fresh.c_str(), target.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return -1;
    }
    return 0;
}

// ---- video memory

void* FramebufferDevice::map(std::size_t length)
{
    if (fd_ < 0 || length == 0)
        return MAP_FAILED;
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
}

void FramebufferDevice::unmap(void* address, std::size_t length)
{
    // Accepts the MAP_FAILED of an unsuccessful map(), so a caller can unmap without checking
    // first.
    if (address != nullptr && address != MAP_FAILED)
        ::munmap(address, length);
}
