// The decoder and presentation against libavcodec's DVB subtitle decoder on
// the same packets: libavcodec's encoder codes SRT cues (the receiver's
// make-stream path), both decoders read every packet, and the screen must
// show, at FFmpeg's rectangle, FFmpeg's layout of colour indices (0xF0 +
// index) in the colours the integer conversion gives.

#include "core/SubtitleApp.h"
#include "display/FrameBuffer.h"
#include "dvbsub/DvbScreen.h"
#include "dvbsub/SubtitleDecoder.h"
#include "host/receiver/DvbSubtitleEncoder.h"
#include "support/CaptureStderr.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

struct FfmpegDecoder {
    FfmpegDecoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVB_SUBTITLE);
        context = avcodec_alloc_context3(codec);
        context->width = 720;
        context->height = 576;
        ok = codec != nullptr && avcodec_open2(context, codec, nullptr) == 0;
    }
    ~FfmpegDecoder() { avcodec_free_context(&context); }

    // Decodes the segments of a PES packet (after data_identifier and
    // subtitle_stream_id); true when a subtitle came out.
    bool decode(const std::vector<std::uint8_t>& pes, AVSubtitle& sub)
    {
        const std::size_t payload = 9 + pes[8] + 2;
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, static_cast<int>(pes.size() - payload));
        std::copy(pes.begin() + static_cast<std::ptrdiff_t>(payload), pes.end(), packet->data);
        int got = 0;
        const int n = avcodec_decode_subtitle2(context, &sub, &got, packet);
        av_packet_free(&packet);
        return n >= 0 && got != 0;
    }

    AVCodecContext* context = nullptr;
    bool ok = false;
};

std::vector<SubtitleCue> sampleCues()
{
    return {{1000, 3000, {"Hello, world!", "A second, longer line of text"}},
            {4000, 5500, {"Zürich — ÅØ"}},
            {6000, 8000, {"One"}}};
}

}  // namespace

TEST(FfmpegAgreement, ScreenShowsWhatLibavcodecDecodes)
{
    TempRoot root;
    root.makeFramebuffer();
    root.setAsProcessRoot();
    const std::unique_ptr<FrameBuffer> screen = dvbfix::quietScreen();
    ASSERT_TRUE(screen->available());
    dvbfix::decodeOnto(screen.get());

    DvbSubtitleTrack track;
    track.language = "eng";
    track.pid = 0x101;
    track.fontPath = VRIX_TEST_FONT;
    std::vector<TimedPes> packets;
    std::string error;
    ASSERT_TRUE(encodeDvbSubtitles(sampleCues(), track, 900000, [&](TimedPes p) { packets.push_back(std::move(p)); },
                                   error))
        << error;
    ASSERT_EQ(packets.size(), 6u);

    FfmpegDecoder ffmpeg;
    ASSERT_TRUE(ffmpeg.ok);
    int shown = 0;
    int cleared = 0;
    int lastX = 0, lastY = 0, lastW = 0, lastH = 0;
    for (const TimedPes& p : packets) {
        {
            CaptureStderr quiet;
            subtitle_process_pes(subtitleDecoder, p.bytes.data(), static_cast<int>(p.bytes.size()));
        }
        AVSubtitle sub{};
        const bool got = ffmpeg.decode(p.bytes, sub);
        ASSERT_TRUE(got);
        if (sub.num_rects == 0) {
            ++cleared;
            // Vrix has cleared the lines it drew.
            for (int y = lastY; y < lastY + lastH; ++y)
                for (int x = lastX; x < lastX + lastW; ++x) {
                    std::uint8_t v = 0xFF;
                    screen->ReadPixel(x, y, &v);
                    ASSERT_EQ(v, 0) << "at " << x << "," << y;
                }
        }
        for (unsigned r = 0; r < sub.num_rects; ++r) {
            ++shown;
            const AVSubtitleRect* rect = sub.rects[r];
            lastX = rect->x;
            lastY = rect->y;
            lastW = rect->w;
            lastH = rect->h;
            SCOPED_TRACE(testing::Message() << "rect " << rect->x << "," << rect->y << " " << rect->w << "x" << rect->h);
            ASSERT_GT(rect->w, 0);
            ASSERT_LE(rect->nb_colors, 16);
            int mismatches = 0;
            for (int y = 0; y < rect->h; ++y)
                for (int x = 0; x < rect->w; ++x) {
                    std::uint8_t v = 0;
                    screen->ReadPixel(rect->x + x, rect->y + y, &v);
                    const int index = rect->data[0][y * rect->linesize[0] + x];
                    if (v != 0xF0 + index)
                        ++mismatches;
                }
            EXPECT_EQ(mismatches, 0);
            // Just outside the rectangle nothing was drawn.
            std::uint8_t outside = 0xFF;
            screen->ReadPixel(rect->x + rect->w, rect->y, &outside);
            EXPECT_EQ(outside, 0);

            const auto* colours = reinterpret_cast<const std::uint32_t*>(rect->data[1]);
            for (int i = 0; i < rect->nb_colors; ++i) {
                SCOPED_TRACE(i);
                const std::uint32_t argb = colours[i];
                const int alpha = static_cast<int>(argb >> 24);
                const PaletteEntry& e = Palette[i];
                EXPECT_EQ(255 - e.transp, alpha);
                if (alpha == 0)
                    continue;  // transparent: no colour to compare
                // Every colour of these cues is neutral (Cr = Cb = 128).
                EXPECT_NEAR(e.red, static_cast<int>((argb >> 16) & 0xFF), 2);
                EXPECT_NEAR(e.green, static_cast<int>((argb >> 8) & 0xFF), 2);
                EXPECT_NEAR(e.blue, static_cast<int>(argb & 0xFF), 2);
            }
        }
        avsubtitle_free(&sub);
    }
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(cleared, 3);
    dvbfix::releaseDecoder();
}

TEST(FfmpegAgreement, EncoderRefusesAMissingFont)
{
    DvbSubtitleTrack track;
    track.fontPath = "/nonexistent/font.ttf";
    std::string error;
    int packets = 0;
    EXPECT_FALSE(encodeDvbSubtitles(sampleCues(), track, 900000, [&](TimedPes) { ++packets; }, error));
    EXPECT_EQ(packets, 0);
    EXPECT_NE(error.find("font"), std::string::npos);
}

TEST(FfmpegAgreement, EncoderLetsAnOverlappingCueReplaceThePreviousOne)
{
    DvbSubtitleTrack track;
    track.fontPath = VRIX_TEST_FONT;
    std::vector<TimedPes> packets;
    std::string error;
    const std::vector<SubtitleCue> cues = {{1000, 3000, {"First"}}, {2500, 4000, {"Second"}}};
    ASSERT_TRUE(encodeDvbSubtitles(cues, track, 900000, [&](TimedPes p) { packets.push_back(std::move(p)); }, error))
        << error;
    // Shown, replaced, cleared: no clear of the first in the middle of the second.
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].pts, 900000u + 90000u);
    EXPECT_EQ(packets[1].pts, 900000u + 225000u);
    EXPECT_EQ(packets[2].pts, 900000u + 360000u);
    FfmpegDecoder ffmpeg;
    ASSERT_TRUE(ffmpeg.ok);
    const unsigned rects[] = {1, 1, 0};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        AVSubtitle sub{};
        ASSERT_TRUE(ffmpeg.decode(packets[i].bytes, sub));
        EXPECT_EQ(sub.num_rects, rects[i]) << i;
        avsubtitle_free(&sub);
    }
}
