// DVB subtitles for test streams: each cue's lines are drawn with FreeType
// into a bitmap of four colours (transparent, text, outline, the text's soft
// edge), coded into segments by libavcodec's DVB subtitle encoder and put
// into a PES packet with the cue's PTS.

#include "host/receiver/DvbSubtitleEncoder.h"

#include "host/receiver/TsMultiplexer.h"
#include "host/receiver/Utf8.h"

#include <algorithm>
#include <array>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// ---- look

constexpr int kFontPixels = 30;
constexpr int kLineGap = 6;
constexpr int kOutline = 2;      // pixels of outline around the text
constexpr int kBottomMargin = 48;
constexpr int kSideMargin = 40;

// The values are indices into kColours and go into the bitmap as they are, so both must keep the
// same order.
enum Colour : std::uint8_t { kClear = 0, kText = 1, kEdge = 2, kSoft = 3 };
// ARGB, as libavcodec's subtitle rectangles carry their palette.
constexpr std::array<std::uint32_t, 4> kColours = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};

// Rows follow each other without padding: pixel (x, y) is at y * width + x, and width serves as
// the line size for libavcodec.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // one colour index a pixel
};

// ---- FreeType

struct FontDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, FontDeleter>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// Advances come in 1/64 pixel, so 1100 >> 6 counts as 17. Characters that fail to load add
// nothing, just as drawCoverage() skips them, which keeps the centring right.
int lineWidth(FT_Face face, const std::u32string& text)
{
    int width = 0;
    for (char32_t c : text)
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0)
            width += static_cast<int>(face->glyph->advance.x >> 6);
    return width;
}

// Coverage of every line, centred, into an 8-bit grey image.
std::vector<std::uint8_t> drawCoverage(FT_Face face, const std::vector<std::u32string>& lines, int width,
                                       int height, int lineHeight, int ascender)
{
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        // The start is negative when the line is wider than the image; the line then loses pixels
        // at both ends.
        int pen = (width - lineWidth(face, lines[l])) / 2;
        // The top kOutline rows stay free for the outline. With a line height of 42 and an
        // ascender of 28, the second line's baseline is 2 + 42 + 28 = 72.
        const int baseline = kOutline + static_cast<int>(l) * lineHeight + ascender;
        for (char32_t c : lines[l]) {
            if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot g = face->glyph;
            for (unsigned r = 0; r < g->bitmap.rows; ++r) {
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    const int x = pen + g->bitmap_left + static_cast<int>(col);
                    const int y = baseline - g->bitmap_top + static_cast<int>(r);
                    // Glyphs may reach beyond their advance or above the ascender, and lines may
                    // be wider than the image, so each pixel is clipped.
                    if (x < 0 || y < 0 || x >= width || y >= height)
                        continue;
                    // pitch is the distance in bytes between rows and may differ from the glyph's
                    // width.
                    const std::uint8_t v = g->bitmap.buffer[static_cast<std::ptrdiff_t>(r) * g->bitmap.pitch + col];
                    std::uint8_t& out = grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                             static_cast<std::size_t>(x)];
                    // Neighbouring glyph boxes can overlap; keeping the larger value stops one
                    // glyph from erasing the edge of the other.
                    out = std::max(out, v);
                }
            }
            pen += static_cast<int>(g->advance.x >> 6);
        }
    }
    return grey;
}

// Text where the glyphs cover at least half a pixel, the soft edge where
// they cover a quarter, the outline around both.
Bitmap quantise(const std::vector<std::uint8_t>& grey, int width, int height)
{
    Bitmap b;
    b.width = width;
    b.height = height;
    b.pixels.assign(grey.size(), kClear);
    const auto at = [width](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t v = grey[at(x, y)];
            // A coverage of 200 becomes text, 100 the soft edge, and 30 stays clear until the
            // outline is laid.
            if (v >= 128)
                b.pixels[at(x, y)] = kText;
            else if (v >= 64)
                b.pixels[at(x, y)] = kSoft;
        }
    // The outline is gathered in a mask of its own. Written straight into the pixels, it would
    // count as drawn in the next steps of the scan and keep growing.
    std::vector<std::uint8_t> edge(b.pixels.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (b.pixels[at(x, y)] == kClear)
                continue;
            // Each drawn pixel marks the 5 x 5 square around it, as far as that lies in the image.
            for (int dy = -kOutline; dy <= kOutline; ++dy)
                for (int dx = -kOutline; dx <= kOutline; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height)
                        edge[at(nx, ny)] = 1;
                }
        }
    // Only clear pixels take the outline, so text and soft edge stay as they were.
    for (std::size_t i = 0; i < edge.size(); ++i)
        if (edge[i] && b.pixels[i] == kClear)
            b.pixels[i] = kEdge;
    return b;
}

// Sizes the image to the cue's widest line plus the outline, then draws and quantises it. Lines
// are not wrapped: one wider than maxWidth is cut.
Bitmap renderCue(FT_Face face, const std::vector<std::string>& text, int maxWidth)
{
    std::vector<std::u32string> lines;
    for (const std::string& line : text)
        lines.push_back(decodeUtf8(line));
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    // FreeType gives the descender as a negative number below the baseline; -448 / 64 becomes 7
    // pixels here.
    const int descender = static_cast<int>(-(face->size->metrics.descender >> 6));
    const int lineHeight = ascender + descender + kLineGap;
    int width = 0;
    for (const std::u32string& line : lines)
        width = std::max(width, lineWidth(face, line));
    width = std::min(width + 2 * kOutline, maxWidth);
    // The gap lies only between lines, so the last one is taken off again. Two lines of height 42
    // give 84 - 6 + 4 = 82.
    const int height = static_cast<int>(lines.size()) * lineHeight - kLineGap + 2 * kOutline;
    return quantise(drawCoverage(face, lines, width, height, lineHeight, ascender), width, height);
}

// ---- libavcodec

struct CodecDeleter {
    // avcodec_free_context takes the address of a pointer and sets it to null; here that is the
    // local copy c.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;

// ---- PES (ISO/IEC 13818-1 2.4.3.6, EN 300 743 7.1)

std::vector<std::uint8_t> pesPacket(TimeStamp pts, const std::uint8_t* segments, std::size_t size)
{
    std::vector<std::uint8_t> p = pesHeaderWithPts(0xBD, pts, 0x05);
    p.push_back(0x20);  // data_identifier
    p.push_back(0x00);  // subtitle_stream_id
    p.insert(p.end(), segments, segments + size);
    p.push_back(0xFF);  // end_of_PES_data_field_marker
    // The length field counts the bytes after itself, so the first six (start code, stream id,
    // length) are left out. It is filled in last, high byte first: a packet of 300 bytes gives
    // 294, stored as 0x01 0x26.
    const std::size_t length = p.size() - 6;
    p[4] = static_cast<std::uint8_t>(length >> 8);
    p[5] = static_cast<std::uint8_t>(length);
    return p;
}

}  // namespace

// Renders, codes and wraps each cue in turn, but holds the packets back until all have been coded.
// A failure on a later cue therefore leaves the sink without a single packet.
bool encodeDvbSubtitles(const std::vector<SubtitleCue>& cues, const DvbSubtitleTrack& track, TimeStamp ptsAtZero,
                        const PesSink& sink, std::string& error)
{
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0) {
        error = "FreeType could not be set up";
        return false;
    }
    Library library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(library.get(), track.fontPath.c_str(), 0, &rawFace) != 0) {
        error = "cannot open the font " + track.fontPath;
        return false;
    }
    // Declared after library, so it is destroyed first; FT_Done_FreeType also releases the
    // library's faces and must not come before FT_Done_Face.
    Face face(rawFace);
    // A width of 0 means the same as the height.
    FT_Set_Pixel_Sizes(face.get(), 0, kFontPixels);

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVB_SUBTITLE);
    if (codec == nullptr) {
        error = "libavcodec has no DVB subtitle encoder";
        return false;
    }
    Codec context(avcodec_alloc_context3(codec));
    if (!context) {
        error = "libavcodec context not allocated";
        return false;
    }
    context->width = track.displayWidth;
    context->height = track.displayHeight;
    context->time_base = AVRational{1, 90000};
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        error = "libavcodec's DVB subtitle encoder did not open";
        return false;
    }

    // A packet never exceeds what PES_packet_length can carry.
    std::vector<std::uint8_t> out(65000);
    std::vector<TimedPes> packets;
    // out is reused by every call; pesPacket() copies the bytes before the next display set
    // overwrites them.
    const auto encode = [&](AVSubtitle& sub, TimeStamp pts) {
        const int n = avcodec_encode_subtitle(context.get(), out.data(), static_cast<int>(out.size()), &sub);
        if (n < 0) {
            error = "libavcodec could not code a display set";
            return false;
        }
        packets.push_back({pts, pesPacket(pts, out.data(), static_cast<std::size_t>(n))});
        return true;
    };

    for (std::size_t c = 0; c < cues.size(); ++c) {
        const SubtitleCue& cue = cues[c];
        // The side margins limit the bitmap to 640 pixels on a display of 720.
        Bitmap bitmap = renderCue(face.get(), cue.lines, track.displayWidth - 2 * kSideMargin);
        std::array<std::uint32_t, 256> palette{};
        std::copy(kColours.begin(), kColours.end(), palette.begin());

        AVSubtitleRect rect{};
        rect.type = SUBTITLE_BITMAP;
        // A bitmap of 300 x 82 on 720 x 576 is placed at x = 210 and y = 576 - 48 - 82 = 446. One
        // too tall for the space above the bottom margin starts at row 0.
        rect.x = (track.displayWidth - bitmap.width) / 2;
        rect.y = std::max(0, track.displayHeight - kBottomMargin - bitmap.height);
        rect.w = bitmap.width;
        rect.h = bitmap.height;
        rect.nb_colors = static_cast<int>(kColours.size());
        // The rectangle only borrows the pixels and the palette, which live until the end of this
        // pass. avsubtitle_free must not be called on it, as it would free memory that libavcodec
        // did not allocate.
        rect.data[0] = bitmap.pixels.data();
        rect.linesize[0] = bitmap.width;
        rect.data[1] = reinterpret_cast<std::uint8_t*>(palette.data());
        AVSubtitleRect* rects[1] = {&rect};

        AVSubtitle show{};
        show.num_rects = 1;
        show.rects = rects;
        // A cue that ends before it starts counts as 0 ms; cast to unsigned, the negative value
        // would become a huge duration.
        show.end_display_time = static_cast<std::uint32_t>(std::max<std::int64_t>(0, cue.endMs - cue.startMs));
        // A millisecond is 90 ticks of the PTS clock, so a start of 1500 ms adds 135000.
        if (!encode(show, ptsAtZero + static_cast<TimeStamp>(cue.startMs) * 90))
            return false;

        // The end of the cue: a display set whose page lists no region,
        // unless the next cue replaces this one by then.
        if (c + 1 < cues.size() && cues[c + 1].startMs <= cue.endMs)
            continue;
        // After a cue ending at 4000 ms this is sent if the next starts at 4100, but not if it
        // starts at 4000 or earlier.
        AVSubtitle clear{};
        if (!encode(clear, ptsAtZero + static_cast<TimeStamp>(cue.endMs) * 90))
            return false;
    }

    // Keeps the promised PTS order even when the cues do not come sorted by start. Packets with
    // the same PTS stay in the order in which they were coded.
    std::stable_sort(packets.begin(), packets.end(), [](const TimedPes& a, const TimedPes& b) { return a.pts < b.pts; });
    for (TimedPes& p : packets)
        sink(std::move(p));
    return true;
}
