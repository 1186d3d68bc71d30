#include "host/receiver/ScreenWatch.h"

#include "host/screenshot/Screenshot.h"

#include <algorithm>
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

}  // namespace

ScreenContent visibleContent(const RgbaImage& image, std::size_t maxColours)
{
    ScreenContent content;
    std::map<std::uint32_t, std::size_t> counts;
    VisibleArea band;
    bool inBand = false;
    for (int y = 0; y < image.height; ++y) {
        int left = image.width, right = -1;
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            if (p[3] == 0)
                continue;
            left = std::min(left, x);
            right = x;
            ++counts[static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
                     | static_cast<std::uint32_t>(p[2]) << 8 | p[3]];
        }
        if (right < 0) {
            if (inBand)
                content.areas.push_back(band);
            inBand = false;
            continue;
        }
        if (!inBand) {
            band = {left, y, right - left + 1, 1};
            inBand = true;
            continue;
        }
        const int bandRight = std::max(band.x + band.width - 1, right);
        band.x = std::min(band.x, left);
        band.width = bandRight - band.x + 1;
        band.height = y - band.y + 1;
    }
    if (inBand)
        content.areas.push_back(band);
    std::vector<std::pair<std::size_t, std::uint32_t>> byCount;
    for (const auto& [colour, count] : counts)
        byCount.emplace_back(count, colour);
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) {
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
    stop();
}

void ScreenWatch::start()
{
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void ScreenWatch::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void ScreenWatch::run()
{
    std::vector<std::uint8_t> last;
    std::vector<std::uint8_t> now;
    bool reported = false;
    bool wasEmpty = true;
    while (!stop_) {
        ::usleep(interval_);
        ScreenGeometry geometry;
        std::string error;
        if (!readScreenGeometry(path_, geometry, error))
            continue;
        const std::size_t size = static_cast<std::size_t>(geometry.stride()) * static_cast<std::size_t>(geometry.yres);
        const double readAt = now_();
        if (!readMemory(path_, now, size) || (reported && now == last))
            continue;
        last.swap(now);
        RgbaImage image;
        if (!captureScreen(path_, image, error))
            continue;  // no colour map yet: the daemon has not built its screen
        const ScreenContent content = visibleContent(image);
        if (!reported && content.empty() && wasEmpty) {
            reported = true;
            continue;
        }
        reported = true;
        wasEmpty = content.empty();
        observer_(content, readAt);
    }
}
