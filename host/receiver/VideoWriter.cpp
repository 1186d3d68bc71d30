/*
 * Turns RGBA pictures into an MPEG-4 video file through libavcodec, libavformat and libswscale, or
 * refuses with a message when VRIX_VIDEO is not defined. All library objects live in State, which
 * open() creates and fills step by step; a failed step just returns, and the State destructor
 * frees whatever exists by then. write() converts a picture into the one reused frame and hands it
 * to State::encode(), which passes finished packets to the container. finish() flushes the encoder
 * through the same encode() and adds the trailer. The calls must come in the order open, write for
 * each picture, finish; without a successful finish() the file is deleted.
 */
#include "host/receiver/VideoWriter.h"

#include <cstdio>

bool videoFormatKnown(const std::string& path)
{
    // The size test comes first because path.size() - t.size() would wrap round for a shorter
    // path. It also refuses a bare ".mp4" with no name before it. Case counts: "a.MP4" is not
    // known.
    const auto endsWith = [&path](const char* tail) {
        const std::string t(tail);
        return path.size() > t.size() && path.compare(path.size() - t.size(), t.size(), t) == 0;
    };
    return endsWith(".mp4") || endsWith(".mkv");
}

#ifdef VRIX_VIDEO

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

bool videoSupported()
{
    return true;
}

struct VideoWriter::State {
    std::string path;  // once the file is open: removed unless finished
    std::string name;  // the file's name, for messages
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* convert = nullptr;
    // One picture buffer, allocated in open() and refilled by each write().
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // PTS of the next picture, counted in frames of 1/25 s: picture 50 is shown at 2 s.
    std::int64_t next = 0;
    // Set once the container's header is written. write() and finish() refuse to work before that,
    // and a trailer may only follow a header.
    bool headerWritten = false;
    bool finished = false;

    // Runs on every exit, also after a half-done open(), so each member may still be null. The
    // trailer goes first because it writes through format->pb, and pb is closed before the context
    // that holds it is freed. The file is removed last, after it has been closed.
    ~State()
    {
        if (format != nullptr && headerWritten && !finished)
            av_write_trailer(format);
        if (format != nullptr && format->pb != nullptr)
            avio_closep(&format->pb);
        avformat_free_context(format);
        avcodec_free_context(&codec);
        sws_freeContext(convert);
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (!finished && !path.empty())
            std::remove(path.c_str());
    }

    // Uses name and not path, because path stays empty until the output file has been opened.
    std::string averror(const std::string& what, int code) const
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        return name + ": " + what + ": " + text;
    }

    // Sends frame (nullptr: flush) and writes what the encoder gives back.
    bool encode(AVFrame* in, std::string& error)
    {
        int r = avcodec_send_frame(codec, in);
        if (r < 0) {
            error = averror("encoding", r);
            return false;
        }
        // One picture in does not mean one packet out, so the encoder is drained each time. EAGAIN
        // means it wants another picture, EOF that a flush is complete; both are the normal way
        // out of the loop.
        for (;;) {
            r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                error = averror("encoding", r);
                return false;
            }
            packet->duration = 1;  // a frame: the file lasts to the end of the last one
            // The encoder counts in 1/25 s but the container may have picked its own time base
            // when the header was written. With Matroska's 1/1000, PTS 3 becomes 120 and the
            // duration of 1 becomes 40. The duration is therefore set before this call, so that it
            // is converted too.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so it can be reused
            // without an unref here.
            r = av_interleaved_write_frame(format, packet);
            if (r < 0) {
                error = averror("writing", r);
                return false;
            }
        }
    }
};

VideoWriter::VideoWriter() = default;
// Defined here, where State is a complete type, as unique_ptr needs that to delete it.
VideoWriter::~VideoWriter() = default;

bool VideoWriter::open(const std::string& path, int width, int height, std::string& error)
{
    // Opening again drops the earlier State, and with it an earlier video that was not finished.
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.name = path;
    // Sides must be even because 4:2:0 stores one colour sample for each 2 x 2 block of pixels.
    if (!videoFormatKnown(path) || width < 16 || height < 16 || width > 4096 || height > 4096 || width % 2 != 0
        || height % 2 != 0) {
        error = path + ": a video is an .mp4 or .mkv file of an even size";
        return false;
    }
    int r = avformat_alloc_output_context2(&s.format, nullptr, nullptr, path.c_str());
    if (r < 0 || s.format == nullptr) {
        error = s.averror("no container for it", r);
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (encoder == nullptr) {
        error = path + ": libavcodec has no MPEG-4 video encoder";
        return false;
    }
    s.stream = avformat_new_stream(s.format, nullptr);
    s.codec = avcodec_alloc_context3(encoder);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.stream == nullptr || s.codec == nullptr || s.frame == nullptr || s.packet == nullptr) {
        error = path + ": out of memory";
        return false;
    }
    s.codec->width = width;
    s.codec->height = height;
    s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    s.codec->time_base = AVRational{1, kFramesPerSecond};
    s.codec->framerate = AVRational{kFramesPerSecond, 1};
    // A key frame at least once a second, so that a player can seek to within 25 frames.
    s.codec->gop_size = kFramesPerSecond;
    s.codec->sample_aspect_ratio = AVRational{1, 1};
    // Constant quantiser 3: subtitles and their edges stay sharp.
    s.codec->flags |= AV_CODEC_FLAG_QSCALE;
    // global_quality is measured in lambda units, FF_QP2LAMBDA for each quantiser step, and is
    // only heeded with the QSCALE flag set above.
    s.codec->global_quality = FF_QP2LAMBDA * 3;
    // Such containers keep the codec's headers once in the file header and not in the stream. The
    // flag has to be set before avcodec_open2(), which produces those headers.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(s.codec, encoder, nullptr);
    if (r < 0) {
        error = s.averror("opening the encoder", r);
        return false;
    }
    // Copied after the encoder is opened, so that the headers it made go along to the stream.
    avcodec_parameters_from_context(s.stream->codecpar, s.codec);
    // Only a proposal: avformat_write_header() may replace it, which is why encode() rescales
    // every packet.
    s.stream->time_base = s.codec->time_base;
    s.stream->sample_aspect_ratio = s.codec->sample_aspect_ratio;
    s.frame->format = AV_PIX_FMT_YUV420P;
    s.frame->width = width;
    s.frame->height = height;
    if (av_frame_get_buffer(s.frame, 0) < 0) {
        error = path + ": out of memory";
        return false;
    }
    // Both sizes are the same, so only the pixel format changes and nothing is resized.
    s.convert = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                               nullptr, nullptr, nullptr);
    if (s.convert == nullptr) {
        error = path + ": no conversion from RGBA";
        return false;
    }
    r = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
        error = s.averror("cannot write", r);
        return false;
    }
    // Set only now that the file has been opened for writing. A failure in an earlier step leaves
    // path empty, so the destructor does not delete a file that was already there under this name.
    s.path = path;
    r = avformat_write_header(s.format, nullptr);
    if (r < 0) {
        error = s.averror("writing the header", r);
        return false;
    }
    s.headerWritten = true;
    return true;
}

bool VideoWriter::write(const RgbaImage& picture, std::string& error)
{
    if (!state_ || !state_->headerWritten || state_->finished) {
        error = "no video open";
        return false;
    }
    State& s = *state_;
    // The converter and the frame were set up for one size, and a smaller picture would be read
    // past its end.
    if (picture.width != s.codec->width || picture.height != s.codec->height) {
        error = s.path + ": a frame of another size";
        return false;
    }
    // The encoder may still hold a reference to the previous picture's buffer. This gives the
    // frame a buffer of its own in that case, so that the picture being coded is not overwritten.
    if (av_frame_make_writable(s.frame) < 0) {
        error = s.path + ": out of memory";
        return false;
    }
    const std::uint8_t* source[1] = {picture.pixels.data()};
    const int stride[1] = {picture.width * 4};
    sws_scale(s.convert, source, stride, 0, picture.height, s.frame->data, s.frame->linesize);
    s.frame->pts = s.next++;
    return s.encode(s.frame, error);
}

bool VideoWriter::finish(std::string& error)
{
    if (!state_ || !state_->headerWritten || state_->finished) {
        error = "no video open";
        return false;
    }
    State& s = *state_;
    // A null frame starts the flush, which brings out the packets the encoder has held back. They
    // must be in the file before the trailer closes it. On failure finished stays false and the
    // file is removed with the State.
    if (!s.encode(nullptr, error))
        return false;
    const int r = av_write_trailer(s.format);
    s.finished = true;
    if (r < 0) {
        error = s.averror("completing the file", r);
        s.finished = false;
        return false;
    }
    return true;
}

#else  // no libavformat or libswscale

// Empty, but it must be defined for unique_ptr's destructor to compile. It is never created in
// this build.
struct VideoWriter::State {};

bool videoSupported()
{
    return false;
}

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;

// Always fails and touches no file, so write() and finish() below can only answer that no video is
// open.
bool VideoWriter::open(const std::string& path, int, int, std::string& error)
{
    error = path + ": this build writes no video (it was built without libavformat and libswscale)";
    return false;
}

bool VideoWriter::write(const RgbaImage&, std::string& error)
{
    error = "no video open";
    return false;
}

bool VideoWriter::finish(std::string& error)
{
    error = "no video open";
    return false;
}

#endif
