#pragma once
// The pictures of a service's video stream (any that libavcodec decodes),
// decoded in order and timed by their PTS on the stream clock, so that the
// picture on screen at a stream time can be asked for as the time goes on.

#include "common/TimeStamp.h"
#include "host/screenshot/RgbaImage.h"

#include <memory>
#include <string>

class VideoSource {
public:
    VideoSource();
    ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // The video of PID pid in the transport stream file path; its pictures
    // scaled to width x height. firstClock: the clock at stream time 0.
    // from: the stream time asked for first (the file is entered near it).
    bool open(const std::string& path, int pid, TimeStamp firstClock, int width, int height, double from,
              std::string& error);
    // The picture shown at stream time t (the last one whose PTS is at or
    // before t), nullptr before the first. t must not go back.
    const RgbaImage* pictureAt(double t);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The PID of the first video stream in a PMT section, -1 when it has none.
int pmtVideoPid(const std::vector<std::uint8_t>& pmtSection);
