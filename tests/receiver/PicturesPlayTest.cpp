// vrix-receiver play --video, --every/--sheet and --background with the real
// daemon: the video is read back with libavformat and libavcodec, the sheet
// and the screenshots with libpng.

#include "host/receiver/VideoTrackEncoder.h"
#include "host/receiver/VideoWriter.h"
#include "host/screenshot/ContactSheet.h"
#include "host/screenshot/PngFile.h"
#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#if __has_include(<libavformat/avformat.h>) && __has_include(<libswscale/swscale.h>)
#define VRIX_TEST_VIDEO 1
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

// The runs go fast; a daemon built with a sanitizer is ten times slower at
// its work, which a speed multiplies in stream time: it runs at 2, with a
// lead of three wall seconds for its start.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const char kSpeed[] = "2";
const char kLead[] = "6";
#else
const char kSpeed[] = "8";
const char kLead[] = "4";
#endif

// Cues of 1.5 s every 2 s.
std::string everyTwoSeconds(int count)
{
    std::string srt;
    for (int i = 0; i < count; ++i) {
        char block[128];
        std::snprintf(block, sizeof block, "%d\n00:00:%02d,000 --> 00:00:%02d,500\nCue %d\n\n", i + 1, 2 * i, 2 * i + 1,
                      i + 1);
        srt += block;
    }
    return srt;
}

std::string makeStream(const ScratchDir& dir, int cues, bool video)
{
    dir.write("cues.srt", everyTwoSeconds(cues));
    std::vector<std::string> args = {"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--dvb", "eng"};
    if (video)
        args.push_back("--video");
    ReceiverRun run(args);
    EXPECT_EQ(run.wait(), 0) << run.stderrText();
    dir.write("dvb.conf", "Language eng\nUseDVBFirst 1\n");
    return dir.file("made.ts");
}

// The run's length as the receiver gives it: "(service 1, 20.60 s)".
double playedSeconds(const std::string& stderrText)
{
    const std::size_t at = stderrText.find("(service ");
    const std::size_t comma = stderrText.find(", ", at);
    return at == std::string::npos || comma == std::string::npos ? -1 : std::stod(stderrText.substr(comma + 2));
}

bool nearWhite(const std::uint8_t* p)
{
    return p[0] > 215 && p[1] > 215 && p[2] > 215;
}

// Near-white pixels in the band of the screen where the subtitles are
// (rows 470 to 540), apart from the columns skip (the test picture's bar).
int whiteInSubtitleBand(const RgbaImage& image, int skipFrom, int skipTo)
{
    int count = 0;
    for (int y = 470 * image.height / 576; y < 540 * image.height / 576; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if ((x < skipFrom || x >= skipTo) && nearWhite(image.at(x, y)))
                ++count;
        }
    }
    return count;
}

#ifdef VRIX_TEST_VIDEO
// Every picture of a video file, decoded with libavcodec, as RGBA.
struct DecodedVideo {
    int width = 0;
    int height = 0;
    double duration = 0;  // seconds, as the container gives it
    std::vector<RgbaImage> frames;
    std::vector<double> times;  // of each frame, by its time stamp

    // The picture shown at t seconds: the last one of that time or before.
    const RgbaImage& at(double t) const
    {
        std::size_t k = 0;
        while (k + 1 < times.size() && times[k + 1] <= t + 1e-6)
            ++k;
        return frames.at(k);
    }
};

bool decodeVideo(const std::string& path, DecodedVideo& video)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ok = ok && index >= 0;
    AVCodecContext* codec = nullptr;
    if (ok) {
        const AVCodecParameters* par = format->streams[index]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        codec = avcodec_alloc_context3(decoder);
        ok = decoder != nullptr && avcodec_parameters_to_context(codec, par) >= 0 && avcodec_open2(codec, decoder, nullptr) >= 0;
        video.width = par->width;
        video.height = par->height;
        video.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    const auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                       nullptr);
            RgbaImage image(frame->width, frame->height);
            std::uint8_t* out[1] = {image.pixels.data()};
            const int stride[1] = {frame->width * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out, stride);
            video.frames.push_back(std::move(image));
            video.times.push_back(static_cast<double>(frame->best_effort_timestamp)
                                  * av_q2d(format->streams[index]->time_base));
            av_frame_unref(frame);
        }
    };
    while (ok && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    if (ok) {
        avcodec_send_packet(codec, nullptr);
        drain();
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return ok;
}

// The bar of the test picture: bright in the rows above the subtitles.
bool barAt(const RgbaImage& image, int x)
{
    const std::uint8_t* p = image.at(x, 100);
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
}
#endif

}  // namespace

TEST(PicturesPlay, VideoOverTheServicesPicturesInSyncAndASheetOfLabelledTiles)
{
    if (!videoSupported())
        GTEST_SKIP() << "this build writes no video";
#ifdef VRIX_TEST_VIDEO
    ScratchDir dir;
    const int cues = 8;
    const std::string stream = makeStream(dir, cues, true);
    ReceiverRun run({"play", stream, "--conf", dir.file("dvb.conf"), "--speed", kSpeed, "--lead", kLead, "--video", dir.file("out.mp4"),
                     "--every", "2", "--sheet", dir.file("sheet.png"), "--log", dir.file("daemon.log")});
    ASSERT_EQ(run.wait(std::chrono::minutes(4)), 0) << run.stderrText();
    const double seconds = playedSeconds(run.stderrText());
    ASSERT_GT(seconds, 2.0 * cues) << run.stderrText();

    DecodedVideo video;
    ASSERT_TRUE(decodeVideo(dir.file("out.mp4"), video));
    EXPECT_EQ(video.width, 720);
    EXPECT_EQ(video.height, 576);
    EXPECT_NEAR(video.duration, seconds, 0.05);
    ASSERT_GE(video.frames.size(), 25u * cues * 2);
    for (int i = 0; i < cues; ++i) {
        // Times of frames: the middle of the cue, and between it and the next.
        for (const double t : {2.0 * i + 0.76, 2.0 * i + 1.76}) {
            const bool during = t - 2.0 * i < 1.5;
            const RgbaImage& frame = video.at(t);
            // The service's own picture, the one of that PTS: its bar where
            // the picture has it at t (it moves 7 pixels a frame).
            const int bar = videoBarX(t);
            EXPECT_TRUE(barAt(frame, bar + 16)) << "t " << t;
            EXPECT_FALSE(barAt(frame, bar + 16 + (bar > 300 ? -60 : 60))) << "t " << t;
            // The subtitle's white text over it during a cue, nothing between.
            const int white = whiteInSubtitleBand(frame, bar - 4, bar + 36);
            if (during)
                EXPECT_GT(white, 150) << "t " << t;
            else
                EXPECT_LT(white, 5) << "t " << t;
        }
    }

    // One tile per two seconds, in the middle of each, labelled with its time.
    RgbaImage sheet;
    std::string error;
    ASSERT_TRUE(readPng(dir.file("sheet.png"), sheet, error)) << error;
    const int tiles = static_cast<int>(std::ceil(seconds / 2));
    const int rows = (tiles + 3) / 4;
    ASSERT_EQ(sheet.width, 4 * 360 + 5 * ContactSheet::kGap);
    ASSERT_EQ(sheet.height, rows * 288 + (rows + 1) * ContactSheet::kGap);
    for (int k = 0; k < tiles; ++k) {
        const double t = k + 1 < tiles ? 2.0 * k + 1 : (2.0 * k + seconds) / 2;
        RgbaImage expected(360, 288);
        ContactSheet::drawLabel(expected, 0, 0, ContactSheet::label(t), 2);
        const int x0 = ContactSheet::kGap + (k % 4) * (360 + ContactSheet::kGap);
        const int y0 = ContactSheet::kGap + (k / 4) * (288 + ContactSheet::kGap);
        int differing = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 90; ++x) {
                if (expected.at(x, y)[3] == 255 && expected.at(x, y)[0] != sheet.at(x0 + x, y0 + y)[0])
                    ++differing;
            }
        }
        EXPECT_EQ(differing, 0) << "tile " << k << " is not labelled " << ContactSheet::label(t);
        // The tiles of a cue's middle hold its text.
        RgbaImage tile(360, 288);
        for (int y = 0; y < 288; ++y)
            std::copy_n(sheet.at(x0, y0 + y), 360 * 4, tile.at(0, y));
        const int bar = videoBarX(t) / 2;
        if (k < cues) {
            EXPECT_GT(whiteInSubtitleBand(tile, bar - 4, bar + 20), 20) << "tile " << k;
        }
    }
#endif
}

TEST(PicturesPlay, WideServiceWithoutVideoIsShownSquareOverTheBackground)
{
    if (!videoSupported())
        GTEST_SKIP() << "this build writes no video";
#ifdef VRIX_TEST_VIDEO
    ScratchDir dir;
    const std::string stream = makeStream(dir, 2, false);
    ReceiverRun run({"play", stream, "--conf", dir.file("dvb.conf"), "--speed", kSpeed, "--lead", kLead, "--aspect", "16:9", "--video",
                     dir.file("out.mkv"), "--background", "black", "--shot", "0.75=" + dir.file("shot.png"),
                     "--log", dir.file("daemon.log")});
    ASSERT_EQ(run.wait(std::chrono::minutes(4)), 0) << run.stderrText();
    DecodedVideo video;
    ASSERT_TRUE(decodeVideo(dir.file("out.mkv"), video));
    EXPECT_EQ(video.width, 1024);
    EXPECT_EQ(video.height, 576);
    ASSERT_GE(video.frames.size(), 2u);
    for (const double t : {0.75, 1.75, 2.75}) {
        const RgbaImage& frame = video.at(t);
        const int white = whiteInSubtitleBand(frame, 0, 0);
        int bright = 0;
        for (std::size_t i = 0; i < frame.pixels.size(); i += 4)
            bright += frame.pixels[i] > 40 || frame.pixels[i + 1] > 40 || frame.pixels[i + 2] > 40 ? 1 : 0;
        if (t < 1.5 || (t > 2 && t < 3.5)) {
            EXPECT_GT(white, 150) << "t " << t;
        } else {
            EXPECT_EQ(bright, 0) << "t " << t << ": the black background alone";
        }
    }
    // The screenshot over the background: opaque, the subtitle on black.
    RgbaImage shot;
    std::string error;
    ASSERT_TRUE(readPng(dir.file("shot.png"), shot, error)) << error;
    ASSERT_EQ(shot.width, 720);
    bool opaque = true;
    for (std::size_t i = 3; i < shot.pixels.size(); i += 4)
        opaque = opaque && shot.pixels[i] == 255;
    EXPECT_TRUE(opaque);
    EXPECT_GT(whiteInSubtitleBand(shot, 0, 0), 100);
    EXPECT_EQ(shot.at(10, 10)[0], 0);
#endif
}
