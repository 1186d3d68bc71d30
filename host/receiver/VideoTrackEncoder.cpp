/*
 * Draws a synthetic picture for each frame time, encodes it as MPEG-2 video and hands every coded
 * picture to the caller as a timed PES packet. encodeVideoTrack() runs the loop: drawPicture()
 * fills the frame, the encoder takes it, and drain() wraps the finished packets with videoPes()
 * and emits them. The bar position comes from videoBarX() alone, so drawing and any check of a
 * decoded picture agree on it.
 */
#include "host/receiver/VideoTrackEncoder.h"

#include "host/receiver/TsMultiplexer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kFps = 25;
constexpr int kBarWidth = 32;
constexpr double kBarCrossingSeconds = 4.0;

// A PES packet of video (ISO/IEC 13818-1 2.4.3.6) with a PTS.
std::vector<std::uint8_t> videoPes(TimeStamp pts, const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> pes = pesHeaderWithPts(0xE0, pts, 0x05);
    pes.insert(pes.end(), data, data + size);
    // A video PES packet may leave its length 0 (unbounded) when it is longer.
    const std::size_t length = pes.size() - 6;
    if (length <= 0xFFFF) {
        pes[4] = static_cast<std::uint8_t>(length >> 8);
        pes[5] = static_cast<std::uint8_t>(length & 0xFF);
    }
    return pes;
}

void drawPicture(AVFrame* frame, double t)
{
    const int bar = videoBarX(t);
    for (int y = 0; y < kHeight; ++y) {
        // Rows are linesize bytes apart, which may be more than the width because of alignment
        // padding.
        std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < kWidth; ++x) {
            const bool inBar = x >= bar && x < bar + kBarWidth;
            // The background luma reaches at most 40 + 119 + 20 = 179, so the bar at 235 stands
            // out everywhere.
            row[x] = static_cast<std::uint8_t>(inBar ? 235 : 40 + (y * 120) / kHeight + ((x / 90) % 2) * 20);
        }
    }
    for (int y = 0; y < kHeight / 2; ++y) {
        std::uint8_t* u = frame->data[1] + static_cast<std::ptrdiff_t>(y) * frame->linesize[1];
        std::uint8_t* v = frame->data[2] + static_cast<std::ptrdiff_t>(y) * frame->linesize[2];
        for (int x = 0; x < kWidth / 2; ++x) {
            // Chroma has half the resolution in both directions, so x is doubled to compare it
            // with the bar's luma columns. Chroma 128 is neutral and keeps the bar free of colour.
            const bool inBar = 2 * x >= bar && 2 * x < bar + kBarWidth;
            u[x] = static_cast<std::uint8_t>(inBar ? 128 : 90 + (x * 80) / (kWidth / 2));
            v[x] = static_cast<std::uint8_t>(inBar ? 128 : 170 - (y * 80) / (kHeight / 2));
        }
    }
}

// The libavcodec free functions take the address of a pointer in order to null it; here that is
// only the deleter's own copy.
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

int videoBarX(double t)
{
    // The fraction of the current crossing, for t not negative. At t = 5, 1.25 - 1 = 0.25 and the
    // edge is at 0.25 * 688 = 172. The edge stays below 688, so the whole bar remains in the
    // picture.
    const double phase = t / kBarCrossingSeconds - static_cast<long>(t / kBarCrossingSeconds);
    return static_cast<int>(phase * (kWidth - kBarWidth));
}

bool encodeVideoTrack(double seconds, TimeStamp firstClock, const std::function<void(TimedPes)>& emit,
                      std::string& error)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (encoder == nullptr) {
        error = "libavcodec has no MPEG-2 video encoder";
        return false;
    }
    std::unique_ptr<AVCodecContext, CodecDeleter> codec(avcodec_alloc_context3(encoder));
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!codec || !frame || !packet) {
        error = "out of memory";
        return false;
    }
    codec->width = kWidth;
    codec->height = kHeight;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // Timestamps count frames in this time base; drain() relies on it when it multiplies them by
    // kClockHz / kFps.
    codec->time_base = AVRational{1, kFps};
    codec->framerate = AVRational{kFps, 1};
    codec->gop_size = 12;
    codec->max_b_frames = 0;
    codec->bit_rate = 1500000;
    codec->rc_max_rate = 3000000;
    codec->rc_buffer_size = 1835008;
    codec->sample_aspect_ratio = AVRational{16, 15};
    if (avcodec_open2(codec.get(), encoder, nullptr) < 0) {
        error = "the MPEG-2 video encoder cannot be opened";
        return false;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        error = "out of memory";
        return false;
    }
    const auto drain = [&]() {
        while (avcodec_receive_packet(codec.get(), packet.get()) == 0) {
            const TimeStamp pts = firstClock + static_cast<TimeStamp>(packet->pts) * (kClockHz / kFps);
            emit({pts, videoPes(pts, packet->data, static_cast<std::size_t>(packet->size))});
            av_packet_unref(packet.get());
        }
    };
    // The extra frame covers the end point: 2 seconds give 51 frames, 0 to 50, the last at exactly
    // 2 s.
    const long frames = static_cast<long>(seconds * kFps) + 1;
    for (long k = 0; k < frames; ++k) {
        // The encoder may still hold a reference to the buffer of the previous picture; this gives
        // the frame a fresh buffer in that case, before it is drawn over.
        if (av_frame_make_writable(frame.get()) < 0) {
            error = "out of memory";
            return false;
        }
        drawPicture(frame.get(), static_cast<double>(k) / kFps);
        frame->pts = k;
        if (avcodec_send_frame(codec.get(), frame.get()) < 0) {
            error = "MPEG-2 video encoding failed";
            return false;
        }
        drain();
    }
    // A null frame tells the encoder that no more input comes, so that the last drain() receives
    // the packets it still holds.
    avcodec_send_frame(codec.get(), nullptr);
    drain();
    return true;
}
