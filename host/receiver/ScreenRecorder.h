#pragma once
// Pictures of a run for people to look at: the screen sampled at stream
// times as the run goes on (every frame of a video at 25 per second; a tile
// of a contact sheet in the middle of every stretch of `every` seconds, so
// that a subtitle that starts or ends on a stretch's edge is seen whole or
// not at all), and, after the run, the contact sheet and the video written
// from those samples, the screen laid over the service's own decoded
// pictures or, without them, the background, 16:9 widened to square pixels.
//
// The samples are taken during the run, the pictures made after it: taking
// one is a read of the screen, which keeps up with the fastest run. Each
// screen that differs from the one before is kept once, compressed.

#include "common/TimeStamp.h"
#include "host/screenshot/RgbaImage.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

struct RecorderSettings {
    std::string framebuffer;     // the stand-in's video memory file
    double from = 0;             // stream time of the first sample
    double to = 0;               // samples before this stream time
    double every = 0;            // seconds between sheet tiles; 0: no sheet
    std::string sheet;
    std::string video;
    std::string background = "testcard";
    bool wide = false;           // a 16:9 picture
    // The service's video, when it has one: the stream file, its PID and
    // the clock at stream time 0.
    std::string stream;
    int videoPid = -1;
    TimeStamp firstClock = 0;
};

class ScreenRecorder {
public:
    explicit ScreenRecorder(RecorderSettings settings);

    bool active() const { return !settings_.sheet.empty() || !settings_.video.empty(); }
    // Stream time of the next sample wanted; infinity when none is.
    double nextTime() const;
    // Takes the screen as it is for every sample due by stream time now.
    void sample(double now);
    // Writes the sheet and the video. False with error (each failure named).
    bool finish(std::string& error);

    // Stream times of the sheet's tiles and of the video's frames.
    std::vector<double> tileTimes() const;
    std::size_t frameCount() const;

private:
    struct Screen {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> deflated;
    };
    bool inflate(std::size_t index, RgbaImage& image) const;
    struct Scene;
    bool openScene(Scene& scene, std::string& error) const;
    // The picture a viewer sees at stream time t: the screen kept at
    // screenIndex (-1 none) over the service's picture or the background,
    // at its display size.
    RgbaImage view(Scene& scene, int screenIndex, double t) const;
    bool writeSheet(std::string& error) const;
    bool writeVideo(std::string& error) const;
    double tileTime(std::size_t k) const;

    RecorderSettings settings_;
    std::vector<Screen> screens_;
    std::vector<std::uint8_t> lastRaw_;
    std::vector<int> frames_;  // per video frame: its screen, -1 none taken
    std::vector<int> tiles_;   // per tile: its screen
    std::size_t nextFrame_ = 0;
    std::size_t nextTile_ = 0;
    std::string failure_;
};
