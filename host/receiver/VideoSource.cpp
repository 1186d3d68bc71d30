/*
 * Plays the video of a transport stream file as RGBA pictures on the stream's own clock, using
 * FFmpeg when VRIX_VIDEO is defined; otherwise open fails with a message and pictureAt gives null.
 * open finds the stream by PID, starts its decoder and may seek ahead. pictureAt then has
 * decodeNext supply pictures until one lies after the time asked for; that one waits in pending.
 * Decoding runs forward only, so times should not decrease between calls.
 */
#include "host/receiver/VideoSource.h"

#include "host/receiver/StreamSurvey.h"

#include <vector>

int pmtVideoPid(const std::vector<std::uint8_t>& section)
{
    // The first video stream in the order of pmtStreams wins.
    for (const auto& [stream_type, pid] : pmtStreams(section)) {
        // MPEG-1, MPEG-2, MPEG-4 Part 2, H.264, H.265 video.
        if (stream_type == 0x01 || stream_type == 0x02 || stream_type == 0x10 || stream_type == 0x1B
            || stream_type == 0x24)
            return pid;
    }
    return -1;
}

#ifdef VRIX_VIDEO

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

struct VideoSource::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* convert = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int index = -1;
    TimeStamp firstClock = 0;
    int width = 0;
    int height = 0;
    bool ended = false;

    RgbaImage shown;        // the picture on screen
    bool haveShown = false;
    RgbaImage pending;      // decoded, not due yet
    double pendingTime = 0;
    bool havePending = false;

    // These calls accept null pointers, so a State that open left half built is released the same
    // way.
    ~State()
    {
        avformat_close_input(&format);
        avcodec_free_context(&codec);
        sws_freeContext(convert);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // Seconds from firstClock to pts. If firstClock lies 90000 ticks before the wrap and pts is
    // 45000, the masked difference is 135000, or 1.5 s at 90 kHz. A difference above half the
    // range means a time before firstClock and becomes negative.
    double streamTime(std::int64_t pts) const
    {
        // 33-bit arithmetic, as the clock wraps.
        std::int64_t d = (pts - static_cast<std::int64_t>(firstClock)) & static_cast<std::int64_t>(kTimeStampMask);
        if (d > (static_cast<std::int64_t>(kTimeStampMask) >> 1))
            d -= static_cast<std::int64_t>(kTimeStampMask) + 1;
        return static_cast<double>(d) / kClockHz;
    }

    // The next decoded picture into pending; false at the end of the stream.
    bool decodeNext()
    {
        // Asks the decoder for a picture first and feeds it just when it wants more input, since
        // one packet may yield no picture or several.
        for (;;) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                const std::int64_t pts = frame->best_effort_timestamp;
                // Without a time the picture cannot be placed, so it is skipped.
                if (pts == AV_NOPTS_VALUE) {
                    av_frame_unref(frame);
                    continue;
                }
                const AVRational tb = format->streams[index]->time_base;
                pendingTime = streamTime(av_rescale_q(pts, tb, AVRational{1, kClockHz}));
                // Reuses the converter while size and format stay the same and replaces it when
                // they change in mid-stream.
                convert = sws_getCachedContext(convert, frame->width, frame->height,
                                               static_cast<AVPixelFormat>(frame->format), width, height,
                                               AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                if (convert == nullptr) {
                    av_frame_unref(frame);
                    return false;
                }
                pending = RgbaImage(width, height);
                std::uint8_t* out[1] = {pending.pixels.data()};
                const int stride[1] = {width * 4};
                sws_scale(convert, frame->data, frame->linesize, 0, frame->height, out, stride);
                av_frame_unref(frame);
                havePending = true;
                return true;
            }
            if (r == AVERROR_EOF || ended)
                return false;
            if (r != AVERROR(EAGAIN))
                return false;
            // Feed the decoder.
            for (;;) {
                const int rr = av_read_frame(format, packet);
                if (rr < 0) {
                    ended = true;
                    // A null packet makes the decoder hand out the pictures it still holds back;
                    // the outer loop collects them until AVERROR_EOF.
                    avcodec_send_packet(codec, nullptr);
                    break;
                }
                const bool ours = packet->stream_index == index;
                if (ours)
                    avcodec_send_packet(codec, packet);
                // Packets of other streams are released too, before the next read reuses the
                // packet.
                av_packet_unref(packet);
                if (ours)
                    break;
            }
        }
    }
};

VideoSource::VideoSource() = default;
VideoSource::~VideoSource() = default;

bool VideoSource::open(const std::string& path, int pid, TimeStamp firstClock, int width, int height, double from,
                       std::string& error)
{
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.firstClock = firstClock;
    s.width = width;
    s.height = height;
    av_log_set_level(AV_LOG_ERROR);
    if (avformat_open_input(&s.format, path.c_str(), nullptr, nullptr) < 0) {
        error = path + ": libavformat cannot open it";
        return false;
    }
    avformat_find_stream_info(s.format, nullptr);
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        // For transport streams libavformat puts the PID in the stream's id.
        if (s.format->streams[i]->id == pid && s.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            s.index = static_cast<int>(i);
    }
    if (s.index < 0) {
        error = path + ": libavformat finds no video on PID " + std::to_string(pid);
        return false;
    }
    const AVCodecParameters* parameters = s.format->streams[s.index]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    s.codec = avcodec_alloc_context3(decoder);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    // The null checks come first, so the parameters are copied just into a context that exists,
    // and before the decoder is opened with them.
    if (decoder == nullptr || s.codec == nullptr || s.packet == nullptr || s.frame == nullptr
        || avcodec_parameters_to_context(s.codec, parameters) < 0 || avcodec_open2(s.codec, decoder, nullptr) < 0) {
        error = path + ": libavcodec cannot decode the video on PID " + std::to_string(pid);
        return false;
    }
    // Enter a long file near the time asked for, a little before it so that
    // a key frame precedes it.
    if (from > 2) {
        const AVRational tb = s.format->streams[s.index]->time_base;
        // The file's timestamps are absolute, so firstClock is added: from = 10 aims at 8 s after
        // it.
        const std::int64_t target = av_rescale_q(static_cast<std::int64_t>(firstClock) + static_cast<std::int64_t>((from - 2) * kClockHz),
                                                 AVRational{1, kClockHz}, tb);
        // After a seek the decoder must forget what it held from the old position. If the seek
        // fails, decoding starts at the beginning and pictureAt passes over the early pictures.
        if (av_seek_frame(s.format, s.index, target, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(s.codec);
    }
    return true;
}

const RgbaImage* VideoSource::pictureAt(double t)
{
    if (!state_ || state_->codec == nullptr)
        return nullptr;
    State& s = *state_;
    for (;;) {
        if (!s.havePending && !s.decodeNext())
            break;
        if (s.pendingTime > t + 1e-6)
            break;
        // The old picture lands in pending, where decodeNext replaces it.
        std::swap(s.shown, s.pending);
        s.haveShown = true;
        s.havePending = false;
    }
    return s.haveShown ? &s.shown : nullptr;
}

#else  // no libavformat or libswscale

struct VideoSource::State {};

VideoSource::VideoSource() = default;
VideoSource::~VideoSource() = default;

bool VideoSource::open(const std::string& path, int, TimeStamp, int, int, double, std::string& error)
{
    error = path + ": this build decodes no video";
    return false;
}

const RgbaImage* VideoSource::pictureAt(double)
{
    return nullptr;
}

#endif
