/*
 * Polls a file of raw video memory and tells an observer what is visible when the memory has
 * changed. start runs a thread that sleeps and looks in turn; look reads the geometry, the memory
 * and, at 8 bits per pixel, the colour map, and visibleContent turns them into areas, brightness
 * pictures and the most frequent colours. The observer is called from within look, so on the
 * watching thread, and whatever it uses must live until stop has returned.
 */
#include "host/receiver/ScreenWatch.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

// Often enough to time an edge within a frame (40 ms).

// The raw video memory (up to size bytes); false when it cannot be read.
bool readMemory(const std::string& path, std::vector<std::uint8_t>& memory, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    memory.resize(size);
    std::size_t done = 0;
    // A read may bring less than asked for, so it is repeated until the size is reached or nothing
    // more comes. The buffer is then cut to what arrived, and visibleContent stops at the first
    // incomplete line.
    while (done < size) {
        const ssize_t n = ::pread(fd, memory.data() + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    memory.resize(done);
    return done > 0;
}

// What a viewer sees of a pixel over a black picture: its luma (ITU-R
// BT.601 weights) times its opacity. Nothing drawn is 0.
std::uint8_t brightness(const std::uint8_t* line, int x, const ScreenGeometry& geometry, const ScreenColourMap& map)
{
    unsigned red = 0, green = 0, blue = 0, alpha = 0;
    if (geometry.bpp == 8) {
        const ScreenColour& c = map[line[x]];
        red = c.red, green = c.green, blue = c.blue, alpha = 255u - c.transp;
    } else {
        const std::uint8_t* p = line + static_cast<std::size_t>(x) * 4;
        // Four zero bytes would otherwise count as opaque black, as transp 0 is full opacity; here
        // they mean nothing drawn.
        if ((p[0] | p[1] | p[2] | p[3]) == 0)
            return 0;
        red = p[2], green = p[1], blue = p[0], alpha = 255u - p[3];
    }
    // The weights add up to 1000, so opaque white gives 255 and white with transp 128 (alpha 127)
    // gives 127. The largest product, 255000 * 255, fits 32 bits.
    return static_cast<std::uint8_t>((299 * red + 587 * green + 114 * blue) * alpha / (1000 * 255));
}

// The picture of each area, as brightness.
void takePictures(ScreenContent& content, const std::vector<std::uint8_t>& memory, const ScreenGeometry& geometry,
                  const ScreenColourMap& map)
{
    // There is no bounds check here: the areas must lie on lines that are whole in memory, which
    // visibleContent makes sure of by building them from such lines only.
    const std::size_t stride = static_cast<std::size_t>(geometry.stride());
    for (VisibleArea& area : content.areas) {
        area.picture.width = area.width;
        area.picture.height = area.height;
        area.picture.pixels.assign(static_cast<std::size_t>(area.width) * area.height, 0);
        for (int y = 0; y < area.height; ++y) {
            const std::uint8_t* line = memory.data() + stride * static_cast<std::size_t>(area.y + y);
            for (int x = 0; x < area.width; ++x)
                area.picture.pixels[static_cast<std::size_t>(y) * area.width + x] =
                    brightness(line, area.x + x, geometry, map);
        }
    }
}

}  // namespace

ScreenContent visibleContent(const std::vector<std::uint8_t>& memory, const ScreenGeometry& geometry,
                             const ScreenColourMap& map, std::size_t maxColours)
{
    ScreenContent content;
    const int bytesPerPixel = geometry.bpp / 8;
    const std::size_t stride = static_cast<std::size_t>(geometry.stride());
    // Colours as 0xRRGGBBAA; at 8 bits per pixel counted per slot first.
    std::array<std::size_t, 256> slotCounts{};
    std::map<std::uint32_t, std::size_t> counts;
    std::uint32_t lastColour = 0;
    std::size_t lastRun = 0;
    // Neighbouring pixels mostly share a colour, so a run is added to the map at once instead of
    // pixel by pixel. With lastRun at 0 nothing is added, which makes the initial lastColour
    // harmless.
    const auto flushRun = [&] {
        if (lastRun > 0)
            counts[lastColour] += lastRun;
        lastRun = 0;
    };
    VisibleArea band;
    bool inBand = false;
    for (int y = 0; y < geometry.yres; ++y) {
        const std::size_t lineStart = stride * static_cast<std::size_t>(y);
        if (lineStart + stride > memory.size())
            break;
        const std::uint8_t* line = memory.data() + lineStart;
        // These start values mean an empty line: right stays -1 unless a visible pixel is found.
        int left = geometry.xres, right = -1;
        for (int x = 0; x < geometry.xres; ++x) {
            if (bytesPerPixel == 1) {
                const ScreenColour& c = map[line[x]];
                if (c.transp == 255)
                    continue;
                ++slotCounts[line[x]];
            } else {
                const std::uint8_t* p = line + static_cast<std::size_t>(x) * 4;  // blue, green, red, transp
                // Memory nothing has drawn on (all four bytes 0) shows the
                // picture, as the daemon itself takes it.
                if (p[3] == 255 || (p[0] | p[1] | p[2] | p[3]) == 0)
                    continue;
                const std::uint32_t colour = static_cast<std::uint32_t>(p[2]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
                                             | static_cast<std::uint32_t>(p[0]) << 8 | (255u - p[3]);
                if (colour != lastColour)
                    flushRun();
                lastColour = colour;
                ++lastRun;
            }
            left = std::min(left, x);
            right = x;
        }
        if (right < 0) {
            if (inBand)
                content.areas.push_back(band);
            inBand = false;
            continue;
        }
        if (!inBand) {
            band = VisibleArea{};
            band.x = left;
            band.y = y;
            band.width = right - left + 1;
            band.height = 1;
            inBand = true;
            continue;
        }
        // The right edge must be worked out before band.x moves, since the width counts from it. A
        // band at x 100, 50 wide, ends at 149; a line from 90 to 160 makes it x 90, width 71.
        const int bandRight = std::max(band.x + band.width - 1, right);
        band.x = std::min(band.x, left);
        band.width = bandRight - band.x + 1;
        band.height = y - band.y + 1;
    }
    // A band that reaches the last line read has had no blank line to close it.
    if (inBand)
        content.areas.push_back(band);
    takePictures(content, memory, geometry, map);
    // The last run is still open and must be added before the counts are sorted.
    flushRun();
    // Slots that hold the same colour are merged here. At 32 bits per pixel the slot counts are
    // all 0 and the loop adds nothing.
    for (int slot = 0; slot < 256; ++slot) {
        if (slotCounts[slot] == 0)
            continue;
        const ScreenColour& c = map[slot];
        counts[static_cast<std::uint32_t>(c.red) << 24 | static_cast<std::uint32_t>(c.green) << 16
               | static_cast<std::uint32_t>(c.blue) << 8 | (255u - c.transp)] += slotCounts[slot];
    }
    std::vector<std::pair<std::size_t, std::uint32_t>> byCount;
    for (const auto& [colour, count] : counts)
        byCount.emplace_back(count, colour);
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) {
        // Most frequent first; equal counts go by colour value, so the order is the same each
        // time.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (std::size_t i = 0; i < byCount.size() && i < maxColours; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "#%08x", static_cast<unsigned>(byCount[i].second));
        content.colours.push_back(text);
    }
    return content;
}

ScreenWatch::ScreenWatch(std::string framebufferPath, std::function<double()> now, Observer observer)
    : path_(std::move(framebufferPath)), now_(std::move(now)), observer_(std::move(observer))
{
}

ScreenWatch::~ScreenWatch()
{
    // The thread uses this object's members, and destroying a joinable std::thread would end the
    // program.
    stop();
}

void ScreenWatch::start()
{
    // Cleared before the thread exists, or run could see an old stop and return at once. A running
    // watch must be stopped before it is started again.
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void ScreenWatch::stop()
{
    // Waits for the sleep or look in progress to finish. The observer must not call this from the
    // watching thread, which cannot join itself.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void ScreenWatch::run()
{
    while (!stop_) {
        ::usleep(interval_);
        look(now_());
    }
}

void ScreenWatch::look(double time)
{
    ScreenGeometry geometry;
    std::string error;
    if (!readScreenGeometry(path_, geometry, error))
        return;
    const std::size_t size = static_cast<std::size_t>(geometry.stride()) * static_cast<std::size_t>(geometry.yres);
    // Until something has been settled in reported_, equal memory is no reason to skip, as last_
    // may not hold a screen yet.
    if (!readMemory(path_, now_memory_, size) || (reported_ && now_memory_ == last_))
        return;
    ScreenColourMap map;
    // Returning before the swap leaves last_ alone, so the same memory is looked at again once the
    // map can be read.
    if (geometry.bpp == 8 && !readScreenColourMap(path_, map, error))
        return;  // no colour map yet: the daemon has not built its screen
    last_.swap(now_memory_);
    const ScreenContent content = visibleContent(last_, geometry, map);
    // A screen that is empty from the beginning is the starting state, not a change: it is noted
    // without calling the observer.
    if (!reported_ && content.empty() && wasEmpty_) {
        reported_ = true;
        return;
    }
    reported_ = true;
    wasEmpty_ = content.empty();
    observer_(content, time);
}
