#pragma once
// libavcodec's DVB subtitle encoder and decoder as the independent side of
// the DVB tests, and the comparison of a screen with what the decoder shows:
// FFmpeg's rectangles against the screen, alpha on the same side of 127
// everywhere, every colour within 2 of FFmpeg's, and, where more than 16
// colours are shown, the nearest colour the 16 DVB slots hold that is as
// opaque.

#include "common/TimeStamp.h"
#include "dvbsub/DvbFixtures.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace dvbfix {

// Red, green, blue, alpha (255 opaque), as screenshots and FFmpeg give them.
struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

inline Rgba fromArgb(std::uint32_t argb)
{
    return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF), static_cast<int>(argb & 0xFF),
            static_cast<int>(argb >> 24)};
}

// ---- the decoder

struct FfmpegRect {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<std::uint8_t> indices;  // w x h
    std::vector<std::uint32_t> argb;    // the palette
};

class FfmpegDecoder {
public:
    // Every page; or, with the page ids of a stream's subtitling descriptor
    // (as libavformat passes them from the PMT), only those pages.
    FfmpegDecoder(int compositionPageId = -1, int ancillaryPageId = -1)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVB_SUBTITLE);
        context_ = avcodec_alloc_context3(codec);
        context_->width = 720;
        context_->height = 576;
        // Regions without a CLUT in the default colours of EN 300 743, not in
        // colours guessed from the bitmap.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "compute_clut", "0", 0);
        if (compositionPageId >= 0) {
            av_dict_set(&options, "dvb_substream", "0", 0);
            context_->extradata = static_cast<std::uint8_t*>(av_mallocz(4 + AV_INPUT_BUFFER_PADDING_SIZE));
            context_->extradata_size = 4;
            context_->extradata[0] = static_cast<std::uint8_t>(compositionPageId >> 8);
            context_->extradata[1] = static_cast<std::uint8_t>(compositionPageId);
            context_->extradata[2] = static_cast<std::uint8_t>(ancillaryPageId >> 8);
            context_->extradata[3] = static_cast<std::uint8_t>(ancillaryPageId);
        }
        ok_ = codec != nullptr && avcodec_open2(context_, codec, &options) == 0;
        av_dict_free(&options);
    }
    ~FfmpegDecoder() { avcodec_free_context(&context_); }
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    bool ok() const { return ok_; }

    // Decodes the segments of a PES packet (after data_identifier and
    // subtitle_stream_id); true when a display came out, its rectangles in
    // rects.
    bool decode(const Bytes& pes, std::vector<FfmpegRect>& rects)
    {
        rects.clear();
        const std::size_t payload = 9 + pes[8] + 2;
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, static_cast<int>(pes.size() - payload));
        std::copy(pes.begin() + static_cast<std::ptrdiff_t>(payload), pes.end(), packet->data);
        AVSubtitle sub{};
        int got = 0;
        const int n = avcodec_decode_subtitle2(context_, &sub, &got, packet);
        av_packet_free(&packet);
        if (n < 0 || got == 0)
            return false;
        endDisplayMs_ = static_cast<int>(sub.end_display_time);
        for (unsigned r = 0; r < sub.num_rects; ++r) {
            const AVSubtitleRect* rect = sub.rects[r];
            FfmpegRect copy{rect->x, rect->y, rect->w, rect->h, {}, {}};
            for (int y = 0; y < rect->h; ++y)
                copy.indices.insert(copy.indices.end(), rect->data[0] + y * rect->linesize[0],
                                    rect->data[0] + y * rect->linesize[0] + rect->w);
            const auto* colours = reinterpret_cast<const std::uint32_t*>(rect->data[1]);
            copy.argb.assign(colours, colours + rect->nb_colors);
            rects.push_back(std::move(copy));
        }
        avsubtitle_free(&sub);
        return true;
    }

    // How long the last display stays when no other follows (its page's
    // page_time_out), in milliseconds.
    int endDisplayMs() const { return endDisplayMs_; }

private:
    AVCodecContext* context_ = nullptr;
    bool ok_ = false;
    int endDisplayMs_ = 0;
};

// ---- the encoder

// One rectangle to encode: its place, its pixels as palette indices and the
// palette (ARGB). libavcodec picks 2, 4 or 8 bits by the number of colours.
struct Picture {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> argb;
};

class FfmpegEncoder {
public:
    FfmpegEncoder()
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVB_SUBTITLE);
        context_ = avcodec_alloc_context3(codec);
        context_->width = 720;
        context_->height = 576;
        context_->time_base = AVRational{1, 90000};
        ok_ = codec != nullptr && avcodec_open2(context_, codec, nullptr) == 0;
    }
    ~FfmpegEncoder() { avcodec_free_context(&context_); }
    FfmpegEncoder(const FfmpegEncoder&) = delete;
    FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;

    bool ok() const { return ok_; }

    // A display set showing the pictures (none: one that clears), as a PES
    // packet with the PTS.
    Bytes encode(const std::vector<Picture>& pictures, TimeStamp pts)
    {
        std::vector<AVSubtitleRect> rects(pictures.size());
        std::vector<AVSubtitleRect*> pointers;
        std::vector<std::array<std::uint32_t, 256>> palettes(pictures.size());
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const Picture& p = pictures[i];
            AVSubtitleRect& r = rects[i];
            r = AVSubtitleRect{};
            r.type = SUBTITLE_BITMAP;
            r.x = p.x;
            r.y = p.y;
            r.w = p.w;
            r.h = p.h;
            r.nb_colors = static_cast<int>(p.argb.size());
            palettes[i].fill(0);
            std::copy(p.argb.begin(), p.argb.end(), palettes[i].begin());
            r.data[0] = const_cast<std::uint8_t*>(p.indices.data());
            r.linesize[0] = p.w;
            r.data[1] = reinterpret_cast<std::uint8_t*>(palettes[i].data());
            pointers.push_back(&r);
        }
        AVSubtitle sub{};
        sub.num_rects = static_cast<unsigned>(pointers.size());
        sub.rects = pointers.empty() ? nullptr : pointers.data();
        sub.end_display_time = 2000;
        std::vector<std::uint8_t> out(1 << 20);
        const int n = avcodec_encode_subtitle(context_, out.data(), static_cast<int>(out.size()), &sub);
        if (n < 0)
            return {};
        out.resize(static_cast<std::size_t>(n));
        return pes(out, pts);
    }

private:
    AVCodecContext* context_ = nullptr;
    bool ok_ = false;
};

// A picture of 16-colour ramps: rows of transparent gaps and ramps up and
// down through the palette's entries 1 to n - 1, shifted from row to row, as
// anti-aliased text gives them.
inline Picture rampPicture(int x, int y, int w, int h, const std::vector<std::uint32_t>& argb)
{
    Picture p{x, y, w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0),
              argb};
    const int top = static_cast<int>(argb.size()) - 1;
    for (int row = 0; row < h; ++row) {
        int col = (row * 7) % 23;
        while (col < w) {
            const int hold = 3 + (row + col) % 9;
            for (int v = 1; v <= top && col < w; ++v)
                p.indices[static_cast<std::size_t>(row * w + col++)] = static_cast<std::uint8_t>(v);
            for (int i = 0; i < hold && col < w; ++i)
                p.indices[static_cast<std::size_t>(row * w + col++)] = static_cast<std::uint8_t>(top);
            for (int v = top; v >= 1 && col < w; --v)
                p.indices[static_cast<std::size_t>(row * w + col++)] = static_cast<std::uint8_t>(v);
            col += 5 + (row * 3 + col) % 17;  // a transparent gap
        }
    }
    return p;
}

// A picture as a row of anti-aliased text gives it at 16 colours: strokes of
// the last entry 2 to 6 pixels wide with an edge of two grey levels (entries
// 5 and 10) on each side, in gaps of 4 to 13 transparent pixels that shift
// from row to row.
inline Picture textPicture(int x, int y, int w, int h, const std::vector<std::uint32_t>& argb)
{
    Picture p{x, y, w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0),
              argb};
    const auto top = static_cast<std::uint8_t>(argb.size() - 1);
    const std::uint8_t edge[2] = {static_cast<std::uint8_t>(top / 3), static_cast<std::uint8_t>(2 * top / 3)};
    for (int row = 0; row < h; ++row) {
        std::uint8_t* line = p.indices.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
        int col = 4 + (row * 5) % 9;
        while (col + 10 < w) {
            const int stroke = 2 + (row + col) % 5;
            line[col++] = edge[0];
            line[col++] = edge[1];
            for (int i = 0; i < stroke; ++i)
                line[col++] = top;
            line[col++] = edge[1];
            line[col++] = edge[0];
            col += 4 + (row * 3 + col) % 10;  // a transparent gap
        }
    }
    return p;
}

// n colours from transparent through a ramp from one colour to another.
inline std::vector<std::uint32_t> rampColours(int n, std::uint32_t from, std::uint32_t to)
{
    std::vector<std::uint32_t> out{0x00000000u};
    for (int i = 1; i < n; ++i) {
        std::uint32_t c = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = static_cast<int>((from >> shift) & 0xFF);
            const int b = static_cast<int>((to >> shift) & 0xFF);
            c |= static_cast<std::uint32_t>(a + (b - a) * (i - 1) / std::max(1, n - 2)) << shift;
        }
        out.push_back(c);
    }
    return out;
}

// ---- the comparison

// The colour the screen shows at (x, y).
using ScreenColour = std::function<Rgba(int x, int y)>;

inline int distance2(const Rgba& a, const Rgba& b)
{
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b) +
           (a.a - b.a) * (a.a - b.a);
}

// Pixels where the screen does not show what FFmpeg decoded, with the first
// few described in what. slots: the colours the 16 DVB slots hold, when more
// than 16 colours are shown (the nearest of them is then right).
inline int compareRects(const std::vector<FfmpegRect>& rects, const ScreenColour& screen, std::string& what,
                        const std::vector<Rgba>& slots = {})
{
    int wrong = 0;
    std::ostringstream notes;
    for (const FfmpegRect& rect : rects) {
        for (int y = 0; y < rect.h; ++y)
            for (int x = 0; x < rect.w; ++x) {
                const int index = rect.indices[static_cast<std::size_t>(y * rect.w + x)];
                const Rgba theirs = fromArgb(rect.argb.at(static_cast<std::size_t>(index)));
                const Rgba ours = screen(rect.x + x, rect.y + y);
                bool right = (theirs.a > 127) == (ours.a > 127);
                if (right && theirs.a > 127) {
                    const Rgba& want = theirs;
                    right = std::abs(ours.r - want.r) <= 2 && std::abs(ours.g - want.g) <= 2 &&
                            std::abs(ours.b - want.b) <= 2;
                    if (!right && !slots.empty()) {
                        // The nearest of the slots as opaque as it.
                        int nearest = 1 << 30;
                        for (const Rgba& s : slots)
                            if (s.a > 127)
                                nearest = std::min(nearest, distance2(s, want));
                        right = distance2(ours, want) <= nearest + 12;
                    }
                }
                if (!right && ++wrong <= 5)
                    notes << "(" << rect.x + x << "," << rect.y + y << ") index " << index << ": FFmpeg " << theirs.r
                          << "," << theirs.g << "," << theirs.b << "," << theirs.a << " screen " << ours.r << ","
                          << ours.g << "," << ours.b << "," << ours.a << "\n";
            }
    }
    what = notes.str();
    return wrong;
}

}  // namespace dvbfix
