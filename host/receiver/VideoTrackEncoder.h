#pragma once
// The video track of "make-stream --video": a moving test picture (a
// gradient, colour bars and a white bar that crosses the screen once every
// few seconds, so that every frame differs) coded as MPEG-2 video with
// libavcodec, 720 x 576 at 25 frames per second, I and P pictures only, so
// that each picture's DTS is its PTS. Each picture is one PES packet
// (stream_id 0xE0) with its PTS.

#include "common/TimeStamp.h"
#include "host/receiver/DvbSubtitleEncoder.h"

#include <functional>
#include <string>

constexpr int kVideoPid = 0x0200;
constexpr int kMpeg2VideoStreamType = 0x02;

// Pictures from stream time 0 for seconds, PTS firstClock + frame * 3600.
bool encodeVideoTrack(double seconds, TimeStamp firstClock, const std::function<void(TimedPes)>& emit,
                      std::string& error);

// The white bar's left edge in the picture at stream time t (what the
// tests look for in a decoded frame).
int videoBarX(double t);
