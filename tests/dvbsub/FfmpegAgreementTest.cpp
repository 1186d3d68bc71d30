// The decoder and presentation against libavcodec's DVB subtitle decoder on
// the same packets: streams from libavcodec's encoder (text cues, 16-colour
// ramps in several regions, more than 16 colours) and streams written by
// hand from EN 300 743. After every display set the screen must show what
// FFmpeg's rectangles show (see compareRects), and nothing elsewhere.

#include "core/SubtitleApp.h"
#include "display/FrameBuffer.h"
#include "dvbsub/DvbScreen.h"
#include "dvbsub/FfmpegDvb.h"
#include "dvbsub/SubtitleDecoder.h"
#include "host/receiver/DvbSubtitleEncoder.h"
#include "support/CaptureStderr.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

using namespace dvbfix;

namespace {

// A fixture that keeps one decoder and one framebuffer for the length of a test. Packets go
// through the decoder onto the screen, and the checks read back palette indices from the screen
// instead of looking into the decoder, so decoding, slot choice and drawing are tested together.
class Agreement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the framebuffer must exist under the root, and the root must be the
        // process's, before quietScreen() builds a FrameBuffer on it.
        root.makeFramebuffer();
        root.setAsProcessRoot();
        screen = quietScreen();
        // A fatal failure here skips the test body, but TearDown still runs, so TearDown has to
        // cope with a decoder that was never given a screen.
        ASSERT_TRUE(screen->available());
        decodeOnto(subtitleDecoder, screen.get());
    }
    void TearDown() override
    {
        // The decoder holds a plain pointer to the screen, so it lets go of its pages and of that
        // pointer while the screen still exists.
        releaseDecoder(subtitleDecoder);
        screen.reset();
    }

    // Turns a screen pixel back into the colour a viewer would see. The decoder's 16 slots are the
    // indices 240 to 255, so index 243 is looked up as Palette[3]; lower indices count as fully
    // see-through. Because v starts at 0, a read that stores nothing also counts as see-through.
    Rgba colourAt(int x, int y)
    {
        std::uint8_t v = 0;
        screen->ReadPixel(x, y, &v);
        if (v < 240)
            return {0, 0, 0, 0};  // nothing of the decoder's: the picture shows
        // The palette holds transparency while Rgba holds alpha, hence the inversion: a transp of
        // 64 becomes an alpha of 191.
        const PaletteEntry& e = Palette[v - 240];
        return {e.red, e.green, e.blue, 255 - e.transp};
    }
    // A snapshot of the 16 slots as they are now, converted as in colourAt(). A display set may
    // change the palette, so take it after the packet has been decoded, not once for a whole
    // stream.
    std::vector<Rgba> slots() const
    {
        std::vector<Rgba> out;
        for (int i = 0; i < 16; ++i)
            out.push_back({Palette[i].red, Palette[i].green, Palette[i].blue, 255 - Palette[i].transp});
        return out;
    }

    // Both decoders take every packet; after each display FFmpeg gives, the
    // screen must agree with it. The number of displays with rectangles.
    int playBoth(const std::vector<Bytes>& packets, int compositionPageId = -1, int ancillaryPageId = -1)
    {
        // A new FFmpeg decoder for each call, kept for the whole list, so that later packets can
        // build on the regions and CLUTs of earlier ones. The fixture's own decoder is not emptied
        // here: a caller that plays unrelated lists must leave it clean in between.
        FfmpegDecoder ffmpeg(compositionPageId, ancillaryPageId);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void.
        EXPECT_TRUE(ffmpeg.ok());
        // Both sides get the same page ids, so that a PID carrying two pages is cut down in the
        // same way for each.
        subtitleDecoder.compositionPageId = compositionPageId;
        subtitleDecoder.ancillaryPageId = ancillaryPageId;
        int shown = 0;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "display set " << i);
            {
                // The capture lasts for this block alone and swallows the decoder's log lines.
                CaptureStderr quiet;
                subtitle_process_pes(subtitleDecoder, packets[i].data(), static_cast<int>(packets[i].size()));
            }
            std::vector<FfmpegRect> rects;
            // The packet has already gone through the decoder under test. If FFmpeg gives no
            // display for it, nothing is compared and it is not counted, but the state it left in
            // the decoder stays.
            if (!ffmpeg.decode(packets[i], rects))
                continue;
            // An empty list is not counted, yet the checks below still run. With no rectangle to
            // be inside of, each pixel of the screen must then be see-through, which is how
            // clearing sets are verified.
            if (!rects.empty())
                ++shown;
            std::string what;
            // The screen is handed over as a callback, so compareRects decides which pixels to
            // read. slots() is evaluated here, after decoding, and so belongs to the same display.
            const int wrong = compareRects(rects, [this](int x, int y) { return colourAt(x, y); }, what, slots());
            EXPECT_EQ(wrong, 0) << what;
            // Nothing outside the rectangles.
            int outside = 0;
            // Collects the positions of the first three stray pixels, while the count goes on over
            // the whole 720 x 576 picture.
            std::string where;
            for (int y = 0; y < 576; ++y)
                for (int x = 0; x < 720; ++x) {
                    // Rectangles are half open: x = 40 with w = 640 covers columns 40 to 679.
                    // Being in one of them is enough.
                    bool inside = false;
                    for (const FfmpegRect& r : rects)
                        inside = inside || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
                    // The increment stands last in the condition, so it runs just for pixels that
                    // are outside and visible, and the limit of three affects the message but not
                    // the count.
                    if (!inside && colourAt(x, y).a != 0 && ++outside <= 3)
                        where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
                }
            EXPECT_EQ(outside, 0) << "drawn outside FFmpeg's rectangles at" << where;
        }
        return shown;
    }

    // Members are destroyed in reverse order, so the root outlives the screen and the decoder.
    TempRoot root;
    std::unique_ptr<FrameBuffer> screen;
    SubtitleDecoder subtitleDecoder;
};

// Times are in milliseconds. There is a gap after the first and the second cue, so no cue replaces
// another and each should give one packet that shows it and one that clears it. The second has
// letters outside ASCII.
std::vector<SubtitleCue> sampleCues()
{
    return {{1000, 3000, {"Hello, world!", "A second, longer line of text"}, {}, false},
            {4000, 5500, {"Zürich — ÅØ"}, {}, false},
            {6000, 8000, {"One"}, {}, false}};
}

// Rows whose runs take every length from 1 to 300 in turn, cycling through
// the palette: every run code of each depth is used.
Picture runsPicture(int x, int y, int w, int h, const std::vector<std::uint32_t>& argb)
{
    // The indices are bytes and the palette's size is used as a divisor below, so argb needs at
    // least 1 and at most 256 entries.
    Picture p{x, y, w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0),
              argb};
    // Length and colour carry over from row to row. At a width of 700 the runs 1 to 36 fill 666
    // pixels, the run of 37 is cut to the 34 that are left, and the next row starts with a run of
    // 38.
    int length = 1;
    int colour = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w;) {
            // This inner loop is what moves col on, as the outer loop has no step of its own. The
            // length is never below 1, so each pass makes progress.
            for (int i = 0; i < length && col < w; ++i)
                p.indices[static_cast<std::size_t>(row * w + col++)] = static_cast<std::uint8_t>(colour);
            colour = (colour + 1) % static_cast<int>(argb.size());
            // Goes from 299 to 300 and from 300 back to 1, never to 0.
            length = length % 300 + 1;
        }
    return p;
}

}  // namespace

// ---- streams from libavcodec's encoder

TEST_F(Agreement, TextCuesOfTheReceiversEncoder)
{
    // Uses the same encoder as the receiver, from text to PES packets, with the test font.
    DvbSubtitleTrack track;
    track.fontPath = VRIX_TEST_FONT;
    std::vector<Bytes> packets;
    std::string error;
    ASSERT_TRUE(encodeDvbSubtitles(sampleCues(), track, 900000, [&](TimedPes p) { packets.push_back(p.bytes); }, error))
        << error;
    // Three cues, each with a packet to show it and one to clear it. The clearing packets have no
    // rectangles, so three displays are counted below.
    ASSERT_EQ(packets.size(), 6u);
    EXPECT_EQ(playBoth(packets), 3);
}

// The palettes here have 4 colours or come from 16-step ramps; 8-bit regions are left to the tests
// that follow. One encoder serves all the cases, while playBoth() makes a new FFmpeg decoder for
// each.
TEST_F(Agreement, RegionsOfEveryDepthInTheirOwnColours)
{
    FfmpegEncoder encoder;
    ASSERT_TRUE(encoder.ok());
    const auto ramp16a = rampColours(16, 0xFF2000u, 0x20FF40u);    // red to green
    const auto ramp16b = rampColours(16, 0x2040FFu, 0xFFFF80u);    // blue to yellow
    const auto ramp16c = rampColours(16, 0xFFFFFFu, 0x404040u);    // greys
    // Entry 0 is fully transparent, so part of each such picture must leave the screen untouched.
    // The last entry of fourOther has alpha 0x80, which brings a half see-through colour into the
    // comparison.
    const auto four = std::vector<std::uint32_t>{0x00000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    const auto fourOther = std::vector<std::uint32_t>{0x00000000u, 0xFFFFFF00u, 0xFF00FFFFu, 0x80FF00FFu};
    struct Case {
        const char* name;
        std::vector<std::vector<Picture>> sets;  // each followed by a clearing set
    };
    const Case cases[] = {
        {"2-bit, two regions, then other colours elsewhere",
         {{rampPicture(60, 400, 300, 30, four), rampPicture(380, 440, 280, 24, fourOther)},
          {rampPicture(100, 100, 200, 20, fourOther), rampPicture(300, 200, 100, 20, four)}}},
        {"4-bit ramps, two regions, second and third subtitles in other colours",
         {{rampPicture(40, 420, 640, 40, ramp16a), rampPicture(40, 470, 640, 40, ramp16b)},
          {rampPicture(120, 60, 480, 36, ramp16b), rampPicture(200, 300, 300, 20, ramp16c)},
          {rampPicture(10, 500, 700, 30, ramp16c)}}},
        {"runs of every length at 2 and 4 bits",
         {{runsPicture(10, 300, 700, 40, four), runsPicture(10, 350, 700, 40, ramp16a)}}},
        {"three regions sharing the slots", {{rampPicture(0, 0, 100, 10, four), rampPicture(0, 20, 100, 10, four),
                                               rampPicture(0, 40, 100, 10, fourOther)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> packets;
        TimeStamp pts = 900000;
        for (const auto& set : c.sets) {
            // PTS counts at 90 kHz, so the sets are one second apart: the first of a case is at
            // 990000 and its clearing set at 1080000.
            packets.push_back(encoder.encode(set, pts += 90000));
            packets.push_back(encoder.encode({}, pts += 90000));
        }
        // One display with rectangles is expected for each set of pictures. The clearing sets
        // between them must leave an empty screen, which playBoth() checks without counting them.
        EXPECT_EQ(playBoth(packets), static_cast<int>(c.sets.size()));
    }
}

TEST_F(Agreement, MoreThanSixteenColoursGetTheNearestOfTheSlots)
{
    FfmpegEncoder encoder;
    ASSERT_TRUE(encoder.ok());
    // An 8-bit region of a 64-colour ramp, and 4-bit regions whose colours
    // together are more than 16.
    const std::vector<Bytes> packets = {
        encoder.encode({rampPicture(40, 400, 640, 40, rampColours(64, 0xFF0000u, 0x0000FFu))}, 990000),
        encoder.encode({}, 1080000),
        encoder.encode({rampPicture(40, 100, 300, 30, rampColours(16, 0xFF0000u, 0x00FF00u)),
                        rampPicture(40, 200, 300, 30, rampColours(16, 0x0000FFu, 0xFFFFFFu))},
                       1170000),
    };
    // Two of the three packets carry pictures. The one in the middle clears the 8-bit region
    // before the two 4-bit regions arrive.
    EXPECT_EQ(playBoth(packets), 2);
}

// ---- displays of more colours than slots

namespace {

// A line of text as a broadcaster's renderer gives it at 8 bits: yellow
// glyphs anti-aliased onto a black outline that fades into the picture,
// each blend in steps of 1/47. About 95 colours, most pixels in a few.
Picture antiAliasedText(int x, int y, int w, int h, const char* text)
{
    // Coverage of the glyphs, 0 to 255 for each pixel. It is drawn first for the whole line
    // because the outline needs the neighbours of a pixel, including those of the next glyph.
    std::vector<int> fill(static_cast<std::size_t>(w * h), 0);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, VRIX_TEST_FONT, 0, &face), 0);
    // For a height of 48 the glyphs are 32 pixels in size and the baseline is at row 36, which
    // leaves 12 rows for descenders. A width of 0 means the same as the height.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(h * 2 / 3));
    int pen = 6;
    const int baseline = h * 3 / 4;
    for (const char* c = text; *c != '\0'; ++c) {
        // The text is taken byte by byte, so it should be plain ASCII. The cast keeps a byte above
        // 127 from becoming a negative character code. A character that fails to load is left out
        // without moving the pen.
        if (FT_Load_Char(face, static_cast<unsigned char>(*c), FT_LOAD_RENDER) != 0)
            continue;
        const FT_Bitmap& b = face->glyph->bitmap;
        for (int row = 0; row < static_cast<int>(b.rows); ++row)
            for (int col = 0; col < static_cast<int>(b.width); ++col) {
                // bitmap_left counts to the right from the pen, but bitmap_top counts upwards from
                // the baseline, so it is subtracted to get a row.
                const int px = pen + face->glyph->bitmap_left + col;
                const int py = baseline - face->glyph->bitmap_top + row;
                // Text that runs past the picture is cut off here, which keeps the index into fill
                // in range.
                if (px >= 0 && px < w && py >= 0 && py < h)
                    fill[static_cast<std::size_t>(py * w + px)] = b.buffer[row * b.pitch + col];
            }
        // The advance is in 1/64 pixel: 1216 >> 6 moves the pen by 19 pixels.
        pen += static_cast<int>(face->glyph->advance.x >> 6);
    }
    // The face goes first, since closing the library also frees the faces that belong to it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Palette entry 0 is transparent and all indices start at 0, so a pixel that the loop below
    // skips stays see-through.
    Picture p{x, y, w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), 0), {0x00000000u}};
    // Finds the palette index of a colour already used. It starts with the same entry 0 as the
    // palette, and the two must grow together.
    std::map<std::uint32_t, std::uint8_t> index{{0x00000000u, 0}};
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            // The outline: the glyphs' coverage spread by two pixels.
            int outline = 0;
            // The limit of 5 keeps offsets such as (2, 1) and drops the corners (2, 2), giving a
            // rounded brush of 21 pixels. The centre is one of them, so the outline is never
            // weaker than the glyph itself.
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (dx * dx + dy * dy <= 5 && px + dx >= 0 && px + dx < w && py + dy >= 0 && py + dy < h)
                        outline = std::max(outline, fill[static_cast<std::size_t>((py + dy) * w + px + dx)]);
            // Rounds coverage down to 48 levels, 0 to 47, which keeps the number of colours small:
            // 128 becomes 23.
            const int t = fill[static_cast<std::size_t>(py * w + px)] * 47 / 255;
            const int o = std::max(t, outline * 47 / 255);
            // Neither glyph nor outline reaches this pixel. Leaving here also keeps o from being 0
            // in the division below.
            if (o == 0)
                continue;
            // The share of yellow in the visible part. With t = 23 and o = 47 the level is 124 and
            // the alpha 255, giving 0xFF7C7C00. Outside the glyph, t = 0 and o = 20 give black
            // with an alpha of 108.
            const auto level = static_cast<std::uint32_t>(255 * t / o);
            const std::uint32_t argb = (static_cast<std::uint32_t>(255 * o / 47) << 24) | (level << 16) | (level << 8);
            // The proposed index is the palette's size before the colour is added. If the colour
            // is known already, emplace changes nothing and returns the existing entry, whose
            // index is used. Indices are bytes, so this works for up to 256 colours.
            const auto at = index.emplace(argb, static_cast<std::uint8_t>(p.argb.size()));
            if (at.second)
                p.argb.push_back(argb);
            p.indices[static_cast<std::size_t>(py * w + px)] = at.first->second;
        }
    return p;
}

// n colours round the hue circle, at full saturation, each in columns of
// the same width: all of equal use.
Picture hueCircle(int x, int y, int w, int h, int n)
{
    // The indices are bytes, so n may be 256 at most.
    Picture p{x, y, w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), 0), {}};
    for (int i = 0; i < n; ++i) {
        // Splits the circle into six parts, each with one channel at 255, one at 0 and one rising
        // or falling. For n = 64 and i = 11 the sector is 1, rise is 262 % 255 = 7 and fall is
        // 248, which gives the colour (248, 255, 0).
        const int sector = i * 6 / n;
        const int rise = (i * 6 * 255 / n) % 255;
        const int fall = 255 - rise;
        const int rgb[6][3] = {{255, rise, 0}, {fall, 255, 0}, {0, 255, rise},
                               {0, fall, 255}, {rise, 0, 255}, {255, 0, fall}};
        p.argb.push_back(0xFF000000u | (std::uint32_t(rgb[sector][0]) << 16) | (std::uint32_t(rgb[sector][1]) << 8) |
                         std::uint32_t(rgb[sector][2]));
    }
    // The columns come out equally wide when n divides w: 64 colours on 640 pixels get 10 columns
    // each, 16 colours get 40.
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
            p.indices[static_cast<std::size_t>(py * w + px)] = static_cast<std::uint8_t>(px * n / w);
    return p;
}

// The worst single channel, alpha included, on a scale of 0 to 255. Used for the error limits,
// where a sum would hide which channel is off.
int largestDifference(const Rgba& a, const Rgba& b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// Squared distance over all four bytes, the transparency byte weighing as much as a colour. Both
// values must use the same byte order. The largest result is 4 * 255 * 255 = 260100.
int distanceOf(ClutColour a, ClutColour b)
{
    int sum = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

}  // namespace

// More colours than the 16 slots: the slots take colours chosen for all
// of them, and each pixel is drawn in the slot nearest to its colour of its
// kind (mostly opaque or mostly see-through). The error is the largest
// difference of red, green, blue or alpha from what FFmpeg decodes.
TEST_F(Agreement, DisplaysOfMoreColoursThanSlotsStayNearTheirColours)
{
    FfmpegEncoder encoder;
    ASSERT_TRUE(encoder.ok());
    struct Case {
        const char* name;
        Picture picture;
        // Limits on the size of the picture's palette. They make sure that the case really has
        // many more colours than slots, so that it can't pass for lack of colours.
        std::size_t fewestColours, mostColours;
        double meanError;
        int largestError;
    };
    // The number of colours in the text depends on how the font is rendered, hence a range. The
    // hue circle has exactly 64 of equal use, four for each slot, with neighbours about 24 apart
    // in one channel, so its error limits are wider.
    const Case cases[] = {
        {"anti-aliased text", antiAliasedText(40, 440, 640, 48, "Bonjour, quick brown fox - Zurich 1984?"), 80, 110,
         10, 40},
        {"64 colours of equal use", hueCircle(40, 100, 640, 40, 64), 64, 64, 40, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.picture.argb.size(), c.fewestColours);
        ASSERT_LE(c.picture.argb.size(), c.mostColours);
        const Bytes packet = encoder.encode({c.picture}, 990000);
        FfmpegDecoder ffmpeg;
        std::vector<FfmpegRect> rects;
        {
            CaptureStderr quiet;
            subtitle_process_pes(subtitleDecoder, packet.data(), static_cast<int>(packet.size()));
        }
        ASSERT_TRUE(ffmpeg.decode(packet, rects));
        // One picture was encoded, so one rectangle comes back, and the loops below need to look
        // at no other.
        ASSERT_EQ(rects.size(), 1u);
        const FfmpegRect& rect = rects[0];
        long long sum = 0;
        int largest = 0;
        int pixels = 0;
        for (int y = 0; y < rect.h; ++y)
            for (int x = 0; x < rect.w; ++x) {
                const Rgba theirs = fromArgb(rect.argb.at(rect.indices[static_cast<std::size_t>(y * rect.w + x)]));
                // Transparent pixels are left out, as a large empty background would pull the mean
                // down and hide errors in the text.
                if (theirs.a == 0)
                    continue;
                const int e = largestDifference(theirs, colourAt(rect.x + x, rect.y + y));
                sum += e;
                largest = std::max(largest, e);
                ++pixels;
            }
        // Guards the division that follows, and fails the test if the picture decoded to nothing
        // visible.
        ASSERT_GT(pixels, 0);
        const double mean = static_cast<double>(sum) / pixels;
        // The measured values go into the test report even when they are within the limits, so a
        // slow drift can be seen.
        RecordProperty(std::string(c.name) + " mean", std::to_string(mean));
        RecordProperty(std::string(c.name) + " largest", largest);
        EXPECT_LE(mean, c.meanError);
        EXPECT_LE(largest, c.largestError);

        // Every pixel in the slot nearest to its own colour (the CLUT's),
        // among the slots of its kind.
        std::array<ClutColour, 16> slotColour{};
        // Packs each slot in the CLUT's layout, with red in the top byte and transparency, not
        // alpha, in the lowest, so that distanceOf() can compare it with a CLUT entry.
        for (int i = 0; i < 16; ++i)
            slotColour[static_cast<std::size_t>(i)] = (ClutColour(Palette[i].red) << 24) |
                                                      (ClutColour(Palette[i].green) << 16) |
                                                      (ClutColour(Palette[i].blue) << 8) | Palette[i].transp;
        // The page, placement, region and CLUT are borrowed from the decoder. They may be used
        // until subtitle_free_pages() at the end of the case.
        const SubtitlePage* page = subtitleDecoder.pages.get();
        ASSERT_NE(page, nullptr);
        const RegionPlacement* placement = page->placements.get();
        ASSERT_NE(placement, nullptr);
        SubtitleRegion* region = subtitle_find_region(const_cast<SubtitlePage*>(page), placement->region_id);
        ASSERT_NE(region, nullptr);
        // Depth 3 means 8 bits per pixel. This must hold for colours8 to be the right table for
        // the region's pixel codes.
        ASSERT_EQ(region->region_depth, 3);
        const SubtitleClut* clut = subtitle_find_clut(const_cast<SubtitlePage*>(page), region->CLUT_id);
        ASSERT_NE(clut, nullptr);
        int notNearest = 0;
        for (int y = 0; y < region->region_height; ++y)
            for (int x = 0; x < region->region_width; ++x) {
                // The region stores codes, not slots, so the colour the stream asked for can still
                // be looked up after drawing.
                const ClutColour own = clut->colours8[region->pixels[static_cast<std::size_t>(
                    y * region->region_width + x)]];
                if ((own & 0xFF) == 0xFF)
                    continue;  // fully transparent: not drawn
                std::uint8_t v = 0;
                screen->ReadPixel(placement->region_horizontal_address + x, placement->region_vertical_address + y,
                                  &v);
                // Stops before a pixel that is not in a slot is used as an index: v - 240u would
                // wrap round to a huge number for a smaller v.
                ASSERT_GE(v, 240);
                // Larger than any distance, which is at most 260100. If no slot is of the pixel's
                // kind, it stays and the pixel is counted as wrong.
                int best = 1 << 30;
                for (ClutColour slot : slotColour)
                    if (((slot & 0xFF) >= 128) == ((own & 0xFF) >= 128))
                        best = std::min(best, distanceOf(own, slot));
                // Compares distances and not slot numbers, so either of two equally near slots is
                // accepted.
                notNearest += distanceOf(own, slotColour[v - 240u]) != best;
            }
        EXPECT_EQ(notNearest, 0);
        // The cases share the decoder and the screen. Both are emptied, so that the next case
        // finds its own page at the head of the list and no old pixels.
        subtitle_free_pages(subtitleDecoder);
        subtitle_clear_display(subtitleDecoder);
    }
}

// A display of 16 colours or fewer shows each exactly, in slots taken in
// the order the colours first appear.
TEST_F(Agreement, DisplayOfSixteenColoursKeepsEachInASlotOfItsOwn)
{
    FfmpegEncoder encoder;
    ASSERT_TRUE(encoder.ok());
    // 16 colours on 640 pixels make bars 40 wide, from left to right in palette order, so colour i
    // is the i-th to appear when a row is scanned.
    const Picture sixteen = hueCircle(40, 100, 640, 40, 16);
    const Bytes packet = encoder.encode({sixteen}, 990000);
    ASSERT_EQ(playBoth({packet}), 1);
    for (int i = 0; i < 16; ++i) {
        std::uint8_t v = 0;
        // Samples the middle of each bar: for i = 3 that is column 180, and row 120 is halfway
        // down the picture.
        screen->ReadPixel(40 + i * 40 + 20, 120, &v);
        EXPECT_EQ(v, 240 + i) << i;
        // A CLUT carries colours as Y, Cr and Cb, so the way there and back may round a channel
        // slightly. A difference of 2 is allowed for that.
        EXPECT_EQ(largestDifference(colourAt(40 + i * 40 + 20, 120), fromArgb(sixteen.argb[static_cast<std::size_t>(i)])) <= 2,
                  true) << i;
    }
}

// ---- streams written by hand (EN 300 743)

namespace {

// A 4-bit line of codes, one pixel each, ended.
Bytes line4(std::initializer_list<int> codes)
{
    // 0x11 announces a string of 4-bit pixel codes and 0xF0 ends the object's line, after which
    // the next line of the same field begins.
    Bytes b{0x11};
    std::string text;
    // Writes each code with its highest bit first, so 5 becomes 0101. A 0 belongs only at the end
    // of the list: four zero bits are no pixel in this coding but the start of a run or of the end
    // signal.
    for (int c : codes)
        for (int bit = 3; bit >= 0; --bit)
            text += ((c >> bit) & 1) ? '1' : '0';
    // Eight zero bits end the string. bits() drops the space and pads to a whole byte, so three
    // codes take 12 + 8 bits and fill three bytes.
    text += "0000 0000";
    append(b, bits(text));
    b.push_back(0xF0);
    return b;
}

// n lines of the same codes.
Bytes lines4(int n, std::initializer_list<int> codes)
{
    // These are the lines of one field. A region 6 high takes 3 from the top field for rows 0, 2
    // and 4, and 3 from the bottom field for rows 1, 3 and 5.
    Bytes out;
    for (int i = 0; i < n; ++i)
        append(out, line4(codes));
    return out;
}

}  // namespace

TEST_F(Agreement, HandWrittenStreamsOfEachMend)
{
    // 17 pixels on a region 18 wide: the closing 0 draws nothing, so the last column keeps the
    // region's background.
    const Bytes field = lines4(3, {1, 2, 3, 4, 5, 1, 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0});
    // An 18 x 6 region of 4 bits with one object in its corner. The fill code goes into the 4-bit
    // field of the region composition; those for 8 and 2 bits stay 0.
    const auto region4 = [&](int page, int id, int version, int clut, int object, bool fill = false, int code = 0) {
        return regionComposition(page, id, version, 18, 6, 2, clut, {{object, 0, 0}}, fill, 0, code, 0);
    };
    // Defines entries 1 to 6 only, though field also uses codes 7 to 15. Entry 5 is partly
    // transparent, with a T of 64.
    const Bytes cluts16 = clutDefinition(1, 0, 0, {{1, 0x40, 81, 240, 90, 0}, {2, 0x40, 145, 54, 34, 0},
                                                   {3, 0x40, 41, 110, 240, 0}, {4, 0x40, 235, 128, 128, 0},
                                                   {5, 0x40, 100, 128, 128, 64}, {6, 0x40, 180, 30, 200, 0}});
    // Has the same CLUT id and version as cluts16 but other colours. A decoder that kept the old
    // epoch's CLUT and skipped a version it already knew would show the wrong ones.
    const Bytes otherCluts = clutDefinition(1, 0, 0, {{1, 0x40, 160, 200, 60, 0}, {2, 0x40, 60, 60, 200, 0},
                                                      {3, 0x40, 210, 146, 16, 0}, {4, 0x40, 16, 128, 128, 0}});
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        // How many of the packets must give a display with at least one rectangle, as counted by
        // playBoth().
        int shown;
        int compositionPageId = -1;
        int ancillaryPageId = -1;
    };
    // In pageComposition() the fourth argument is the page state: 2 starts a new epoch, 0 is a
    // normal update that builds on what came before. In case 4 the bytes 0x00 0x84 0x90 are a run
    // of four pixels of code 0x90. In case 10 the window starts at (100, 50), so the region placed
    // at (20, 300) appears at (120, 350); the second packet has no window, and the region appears
    // at (20, 300) itself.
    const std::vector<Case> cases = {
        {"1: a mode change starts a new epoch (CLUT version 0 and region version 0 again)",
         {pes(concat({pageComposition(1, 10, 0, 2, {{0, 100, 400}}), region4(1, 0, 0, 0, 7), cluts16,
                      objectData(1, 7, 0, field, field), endOfDisplaySet(1)})),
          pes(concat({pageComposition(1, 10, 1, 2, {{0, 300, 100}}), region4(1, 0, 0, 0, 7), otherCluts,
                      objectData(1, 7, 0, lines4(3, {4, 3, 2, 1}), lines4(3, {1, 2, 3, 4})), endOfDisplaySet(1)})),
          // The region of the new epoch has no pixels yet: FFmpeg shows no
          // rectangle, the screen nothing.
          pes(concat({pageComposition(1, 10, 2, 2, {{0, 50, 50}}), region4(1, 0, 0, 0, 7), endOfDisplaySet(1)}))},
         2},
        {"2: a normal-case update is drawn",
         {pes(concat({pageComposition(1, 10, 0, 2, {{0, 100, 400}}), region4(1, 0, 0, 0, 7), cluts16,
                      objectData(1, 7, 0, field, field), endOfDisplaySet(1)})),
          pes(concat({pageComposition(1, 10, 1, 0, {{0, 100, 400}, {1, 300, 420}}), region4(1, 1, 0, 0, 8),
                      objectData(1, 8, 0, lines4(3, {6, 6, 5}), lines4(3, {5, 6})), endOfDisplaySet(1)})),
          pes(concat({pageComposition(1, 10, 2, 0, {{1, 300, 420}}), region4(1, 1, 1, 0, 8),
                      objectData(1, 8, 1, lines4(3, {2, 2, 2}), lines4(3, {3, 3})), endOfDisplaySet(1)}))},
         3},
        {"3: two regions in separate and shared CLUTs",
         {pes(concat({pageComposition(1, 10, 0, 2, {{0, 100, 400}, {1, 300, 400}, {2, 500, 400}}),
                      region4(1, 0, 0, 0, 7), region4(1, 1, 0, 1, 7), region4(1, 2, 0, 0, 7), cluts16,
                      clutDefinition(1, 1, 0, {{1, 0x40, 160, 200, 60, 0}, {2, 0x40, 60, 60, 200, 0}}),
                      objectData(1, 7, 0, field, field), endOfDisplaySet(1)}))},
         1},
        {"4: an 8-bit region names its 8-bit entries",
         {pes(concat({pageComposition(1, 10, 0, 2, {{0, 100, 400}}),
                      regionComposition(1, 0, 0, 8, 2, 3, 0, {{7, 0, 0}}),
                      clutDefinition(1, 0, 0, {{0x21, 0x20, 81, 240, 90, 0}, {0x90, 0x20, 235, 128, 128, 0},
                                               {0xFE, 0x20, 41, 110, 240, 0}}),
                      objectData(1, 7, 0, {0x12, 0x21, 0x90, 0xFE, 0x00, 0x84, 0x90, 0x00, 0x00, 0xF0},
                                 {0x12, 0xFE, 0xFE, 0x21, 0x00, 0x00, 0xF0}),
                      endOfDisplaySet(1)}))},
         1},
        {"5: entries by id; a 2-bit region without CLUT in the default colours",
         {pes(concat({pageComposition(1, 10, 0, 2, {{0, 100, 400}, {1, 300, 400}}), region4(1, 0, 0, 0, 7),
                      regionComposition(1, 1, 0, 8, 2, 1, 9, {{9, 0, 0}}),
                      clutDefinition(1, 0, 0, {{3, 0x40, 41, 110, 240, 0}, {1, 0x40, 81, 240, 90, 0},
                                               {2, 0x40, 145, 54, 34, 0}}),
                      objectData(1, 7, 0, lines4(3, {1, 2, 3, 3, 2, 1}), lines4(3, {3, 3, 3})),
                      objectData(1, 9, 0, {0x10, 0b01101100, 0b01000000, 0xF0}, {0x10, 0b11100100, 0x00, 0xF0}),
                      endOfDisplaySet(1)}))},
         1},
        {"5: 4-bit and 8-bit regions without CLUT in the default colours of their depth",
         {pes(concat({pageComposition(1, 10, 0, 2, {{0, 100, 400}, {1, 300, 400}}), region4(1, 0, 0, 3, 7),
                      regionComposition(1, 1, 0, 16, 6, 3, 3, {{8, 0, 0}}),
                      objectData(1, 7, 0, lines4(3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), {}),
                      objectData(1, 8, 0,
                                 {0x12, 0x01, 0x05, 0x07, 0x08, 0x0F, 0x11, 0x2A, 0x55, 0x77, 0x80, 0x88, 0x99, 0xC3,
                                  0xF0, 0xFF, 0x00, 0x00, 0xF0},
                                 {}),
                      endOfDisplaySet(1)}))},
         1},
        {"6: the fill is a colour of the region's CLUT",
         {pes(concat({pageComposition(1, 10, 0, 2, {{0, 100, 400}}), region4(1, 0, 0, 0, 7, true, 6), cluts16,
                      objectData(1, 7, 0, lines4(2, {1, 2}), lines4(2, {3})), endOfDisplaySet(1)}))},
         1},
        {"7: a bottom field of length 0 repeats the top field",
         {pes(concat({pageComposition(1, 10, 0, 2, {{0, 100, 400}}), region4(1, 0, 0, 0, 7), cluts16,
                      objectData(1, 7, 0, field, {}), endOfDisplaySet(1)}))},
         1},
        // libavcodec's decoder does not move on over a pixel it leaves as it
        // is (what follows on the line lands one pixel early), so here the
        // pixels of code 1 end their lines.
        {"8: the non-modifying colour leaves the region's pixel",
         {pes(concat({pageComposition(1, 10, 0, 2, {{0, 100, 400}}), region4(1, 0, 0, 0, 7, true, 4), cluts16,
                      objectData(1, 7, 0, lines4(3, {2, 3, 5, 6, 1, 1}), lines4(3, {6, 1, 1, 1}), true),
                      endOfDisplaySet(1)}))},
         1},
        {"9: only the chosen pages of a PID that carries two",
         {pes(concat({pageComposition(1, 10, 0, 2, {{0, 100, 400}}), region4(1, 0, 0, 0, 7), cluts16,
                      objectData(1, 7, 0, field, field), endOfDisplaySet(1),
                      pageComposition(2, 10, 0, 2, {{0, 100, 420}}), region4(2, 0, 0, 0, 7),
                      clutDefinition(2, 0, 0, {{1, 0x40, 160, 200, 60, 0}}),
                      objectData(2, 7, 0, lines4(3, {1, 1, 1, 1}), lines4(3, {1})), endOfDisplaySet(2)}))},
         1, 2, 2},
        {"10: a display definition's window places the regions",
         {pes(concat({displayDefinition(1, 0, 720, 576, {100, 619, 50, 525}),
                      pageComposition(1, 10, 0, 2, {{0, 20, 300}, {1, 400, 460}}), region4(1, 0, 0, 0, 7),
                      region4(1, 1, 0, 0, 7), cluts16, objectData(1, 7, 0, field, field), endOfDisplaySet(1)})),
          pes(concat({displayDefinition(1, 1, 720, 576), pageComposition(1, 10, 1, 2, {{0, 20, 300}}),
                      region4(1, 0, 0, 0, 7), cluts16, objectData(1, 7, 0, field, field), endOfDisplaySet(1)}))},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same page, region and version numbers, so what is left of the
        // previous case could be taken for the current one. playBoth() makes a new FFmpeg decoder,
        // and this puts the other side in the same empty state.
        subtitle_free_pages(subtitleDecoder);
        subtitle_clear_display(subtitleDecoder);
        EXPECT_EQ(playBoth(c.packets, c.compositionPageId, c.ancillaryPageId), c.shown);
    }
}

// ---- the receiver's encoder

TEST(ReceiverEncoder, RefusesAMissingFont)
{
    // Needs no screen or decoder, so it is a plain TEST without the fixture.
    DvbSubtitleTrack track;
    track.fontPath = "/nonexistent/font.ttf";
    std::string error;
    int packets = 0;
    // The failure has to come before the first packet is handed out, so that a caller never gets
    // part of a track.
    EXPECT_FALSE(encodeDvbSubtitles(sampleCues(), track, 900000, [&](TimedPes) { ++packets; }, error));
    EXPECT_EQ(packets, 0);
    // Looks for one word only, leaving the rest of the message free to change.
    EXPECT_NE(error.find("font"), std::string::npos);
}

TEST(ReceiverEncoder, LetsAnOverlappingCueReplaceThePreviousOne)
{
    DvbSubtitleTrack track;
    track.fontPath = VRIX_TEST_FONT;
    std::vector<TimedPes> packets;
    std::string error;
    // The second cue starts at 2500 ms, while the first would last until 3000 ms.
    const std::vector<SubtitleCue> cues = {{1000, 3000, {"First"}, {}, false}, {2500, 4000, {"Second"}, {}, false}};
    ASSERT_TRUE(encodeDvbSubtitles(cues, track, 900000, [&](TimedPes p) { packets.push_back(std::move(p)); }, error))
        << error;
    // Shown, replaced, cleared: no clear of the first in the middle of the second.
    ASSERT_EQ(packets.size(), 3u);
    // The cue times in ms times 90, added to the start of 900000: 1000 gives 90000, 2500 gives
    // 225000 and 4000 gives 360000. The first cue's end, at 270000, must not appear.
    EXPECT_EQ(packets[0].pts, 900000u + 90000u);
    EXPECT_EQ(packets[1].pts, 900000u + 225000u);
    EXPECT_EQ(packets[2].pts, 900000u + 360000u);
    // One decoder for all three packets, as a receiver would have, so the second display has to
    // replace the first.
    FfmpegDecoder ffmpeg;
    ASSERT_TRUE(ffmpeg.ok());
    // Rectangles expected after each packet: first cue, second cue, cleared. The check for three
    // packets above keeps the index within this array.
    const unsigned rects[] = {1, 1, 0};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        std::vector<FfmpegRect> shown;
        ASSERT_TRUE(ffmpeg.decode(packets[i].bytes, shown));
        EXPECT_EQ(shown.size(), rects[i]) << i;
    }
}
