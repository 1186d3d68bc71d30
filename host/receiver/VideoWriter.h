#pragma once
// Writes RGBA pictures as a video file at 25 frames per second: MPEG-4
// Part 2 video, YUV 4:2:0, in an MP4 or Matroska file chosen by the name's
// extension (libavformat, libavcodec, libswscale). On a build without
// those libraries open() fails with a message.

#include "host/screenshot/RgbaImage.h"

#include <memory>
#include <string>

// Whether path ends in ".mp4" or ".mkv".
bool videoFormatKnown(const std::string& path);
// Whether this build can write (and decode) video at all.
bool videoSupported();

class VideoWriter {
public:
    static constexpr int kFramesPerSecond = 25;

    VideoWriter();
    ~VideoWriter();  // an unfinished file is removed
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Frames of width x height (even, 16 to 4096).
    bool open(const std::string& path, int width, int height, std::string& error);
    // The next frame; the image must have the size given to open().
    bool write(const RgbaImage& frame, std::string& error);
    // Flushes the encoder and completes the file.
    bool finish(std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};
