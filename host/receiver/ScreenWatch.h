#pragma once
// Watches the framebuffer stand-in while the daemon draws: a thread reads
// the video memory every few milliseconds and, whenever it has changed,
// reports what is visible (pixels whose colour is not fully transparent; at
// 32 bits per pixel memory nothing has drawn on, all bytes 0, counts as
// transparent): the areas drawn and their colours.

#include "host/receiver/TextRecognition.h"
#include "host/screenshot/Screenshot.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// One band of screen lines with visible pixels, its horizontal extent, and
// what it shows over a black picture.
struct VisibleArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    GreyImage picture;
};

struct ScreenContent {
    std::vector<VisibleArea> areas;    // top to bottom; empty: nothing visible
    std::vector<std::string> colours;  // "#RRGGBBAA", most pixels first
    bool empty() const { return areas.empty(); }
};

// What is visible in the video memory of a screen of that geometry (its
// colour map at 8 bits per pixel); colours beyond maxColours are left out.
// Memory shorter than the geometry counts as far as it goes.
ScreenContent visibleContent(const std::vector<std::uint8_t>& memory, const ScreenGeometry& geometry,
                             const ScreenColourMap& map, std::size_t maxColours = 16);

class ScreenWatch {
public:
    // time: what now() said when the change was read, before the content
    // was worked out (which takes a while on a slow machine).
    using Observer = std::function<void(const ScreenContent& content, double time)>;

    // Reports to observer, on its own thread, each new content of the screen.
    ScreenWatch(std::string framebufferPath, std::function<double()> now, Observer observer);
    ~ScreenWatch();  // stops the thread
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // How often the screen is read (default 5 ms); before start().
    void setInterval(unsigned micros) { interval_ = micros; }
    void start();
    void stop();
    // Reads the screen once, on the caller's thread, instead of the thread
    // (virtual time: at each instant at which the daemon waits); a change is
    // reported at time.
    void look(double time);

private:
    void run();

    std::string path_;
    std::function<double()> now_;
    Observer observer_;
    unsigned interval_ = 5000;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::uint8_t> last_;
    std::vector<std::uint8_t> now_memory_;
    bool reported_ = false;
    bool wasEmpty_ = true;
};
