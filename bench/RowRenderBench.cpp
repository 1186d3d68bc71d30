// One subtitle row as the row layout draws it: background box, eight outline
// copies and the text, 40 characters at size 46, composed in a back buffer
// and flushed onto the framebuffer stand-in. The peer composes the same row
// with FreeType alone, rendering every glyph of every copy afresh: what the
// glyph cache saves. Beside them, the daemon's own drawRow with a row that
// fits the screen and rows that do not (drawn again, and for the first time).

#include "core/Settings.h"
#include "core/SubtitleApp.h"
#include "display/FrameBuffer.h"

#include "support/CaptureStderr.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kRowText = "Ich habe ihn gestern am Bahnhof gesehen.";  // 40 characters
constexpr int kSize = 46;
constexpr int kOutline = 2;
constexpr int kTextColour = 31, kOutlineColour = 24, kBackgroundColour = 26;

// A root with a 720 x 576 x 8 framebuffer stand-in and the test font,
// removed at the end.
class BenchRoot {
public:
    BenchRoot()
    {
        root_.makeFramebuffer();
        root_.setAsProcessRoot();
    }

private:
    TempRoot root_;
};

struct RowLayout {
    int x, height, descent;
};

// ---- the daemon's screen

void BM_RowThroughGlyphCache(benchmark::State& state)
{
    BenchRoot root;
    FrameBuffer screen(VRIX_TEST_FONT);
    if (!screen.available()) {
        state.SkipWithError("screen not available");
        return;
    }
    int w = 0, h = 0, d = 0;
    screen.measureString(kSize, "[]|{}\\yYjJ", w, h, d);
    const RowLayout row {0, h, d + 3};
    const auto before = screen.glyphCacheStats();
    for (auto _ : state) {
        int width = 0, ignored = 0;
        screen.measureString(kSize, kRowText, width, ignored, ignored);
        const int x = (720 - width) / 2 + 1;
        screen.allocBackBuffer(row.height + row.descent, 0);
        screen.selectBackBuffer(1);
        screen.fillRect(x - row.descent / 2, 0, width + row.descent, row.height + row.descent, kBackgroundColour);
        const int s = kOutline;
        const int offsets[8][2] = {{-s, -s}, {-s, s}, {s, -s}, {s, s}, {s, 0}, {-s, 0}, {0, s}, {0, -s}};
        for (const auto& o : offsets)
            screen.renderString(kRowText, x + o[0], row.height + o[1], 720, 0, kSize, kOutlineColour);
        screen.renderString(kRowText, x, row.height, 720, 0, kSize, kTextColour);
        screen.flushBackBuffer(530 - row.height);
        screen.selectBackBuffer(0);
        screen.freeBackBuffer();
    }
    const auto after = screen.glyphCacheStats();
    const double lookups = static_cast<double>(after.lookups - before.lookups);
    const double renders = static_cast<double>(after.renders - before.renders);
    state.counters["glyph_lookups_per_row"] = benchmark::Counter(lookups, benchmark::Counter::kAvgIterations);
    state.counters["glyph_cache_hit_rate"] = lookups > 0 ? 1.0 - renders / lookups : 0.0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RowThroughGlyphCache)->Unit(benchmark::kMicrosecond);

// ---- the daemon's own row drawing: a row that fits, and rows that do not

// The application on the bench root with the test font and default settings.
std::unique_ptr<SubtitleApp> benchApp()
{
    CaptureStderr quiet;
    setDefaultSettings();
    auto app = std::make_unique<SubtitleApp>();
    std::snprintf(settings.confFontName, sizeof settings.confFontName, "%s", VRIX_TEST_FONT);
    app->setupScreen();
    return app;
}

// Draws one of the texts with SubtitleApp::drawRow each iteration, in turn.
void drawRows(benchmark::State& state, const std::vector<std::string>& texts)
{
    BenchRoot root;
    const auto app = benchApp();
    if (app->screen == nullptr || !app->screen->available()) {
        state.SkipWithError("screen not available");
        return;
    }
    const auto before = app->screen->glyphCacheStats();
    std::size_t next = 0;
    for (auto _ : state) {
        app->teletext.drawRow(texts[next].c_str(), 21);
        next = (next + 1) % texts.size();
    }
    const auto after = app->screen->glyphCacheStats();
    state.counters["glyph_lookups_per_row"] =
        benchmark::Counter(static_cast<double>(after.lookups - before.lookups), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}

// 29 characters, 560 pixels at the default size 46: within the 600 of the
// centred row.
void BM_DrawRowThatFits(benchmark::State& state)
{
    drawRows(state, {"Ich habe ihn gestern gesehen."});
}
BENCHMARK(BM_DrawRowThatFits)->Unit(benchmark::kMicrosecond);

// 40 characters, about 790 pixels at size 46: condensed to fit, at the
// same height. The same row again and again, as every new page version
// redraws it.
void BM_DrawRowThatDoesNotFit(benchmark::State& state)
{
    drawRows(state, {kRowText});
}
BENCHMARK(BM_DrawRowThatDoesNotFit)->Unit(benchmark::kMicrosecond);

// Rows that do not fit, each drawn for the first time: more texts than the
// screen remembers glyph widths for, so that every drawing searches its own.
void BM_DrawRowThatDoesNotFitFirstTime(benchmark::State& state)
{
    std::vector<std::string> texts;
    for (char c = 'a'; c <= 'k'; ++c)
        texts.push_back(std::string(kRowText).substr(0, 38) + c + "!");
    drawRows(state, texts);
}
BENCHMARK(BM_DrawRowThatDoesNotFitFirstTime)->Unit(benchmark::kMicrosecond);

// The usual row too wide: 35 characters (a full teletext row), condensed at
// the configured height, each drawn for the first time.
void BM_DrawRowCondensedFirstTime(benchmark::State& state)
{
    std::vector<std::string> texts;
    for (char c = 'a'; c <= 'z'; ++c)
        texts.push_back(std::string("Il ne reste plus beaucoup de temps") + c);
    drawRows(state, texts);
}
BENCHMARK(BM_DrawRowCondensedFirstTime)->Unit(benchmark::kMicrosecond);

// ---- peer: FreeType without a cache

// Draws text glyph by glyph from freshly rendered 1-bit bitmaps into an
// 8-bit strip, cut at the limit like the daemon's renderer.
int drawUncached(FT_Face face, const char* text, int x, int y, int limit, std::uint8_t colour,
                 std::vector<std::uint8_t>& strip, int lines, bool draw)
{
    int pen = x;
    FT_UInt previous = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<unsigned char>(*p));
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) != 0)
            continue;
        FT_Vector kern {};
        FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
        previous = glyph;
        const int kx = static_cast<int>(kern.x >> 6);
        const FT_GlyphSlot slot = face->glyph;
        const int advance = static_cast<int>(slot->advance.x >> 6);
        if (!draw) {
            pen += advance + kx;
            continue;
        }
        if (pen + advance >= limit)
            break;
        const FT_Bitmap& bm = slot->bitmap;
        for (unsigned r = 0; r < bm.rows; ++r) {
            const int yy = y - slot->bitmap_top + static_cast<int>(r);
            if (yy < 0 || yy >= lines)
                continue;
            for (unsigned c = 0; c < bm.width; ++c) {
                const int xx = pen + slot->bitmap_left + kx + static_cast<int>(c);
                if (xx < 0 || xx >= 720)
                    continue;
                if (bm.buffer[r * bm.pitch + c / 8] & (0x80 >> (c % 8)))
                    strip[static_cast<std::size_t>(yy) * 720 + xx] = colour;
            }
        }
        pen += advance + kx;
    }
    return pen - x;
}

void BM_RowUncachedFreeType(benchmark::State& state)
{
    BenchRoot root;
    FrameBuffer screen(VRIX_TEST_FONT);  // only to measure the line
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, VRIX_TEST_FONT, 0, &face) != 0) {
        state.SkipWithError("font not available");
        return;
    }
    FT_Set_Pixel_Sizes(face, kSize, kSize);
    int w = 0, h = 0, d = 0;
    screen.measureString(kSize, "[]|{}\\yYjJ", w, h, d);
    const int lines = h + d + 3;
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(lines) * 720);
    std::vector<std::uint8_t> video(720 * 576);
    for (auto _ : state) {
        std::fill(strip.begin(), strip.end(), 0);
        std::vector<std::uint8_t> unused;
        const int width = drawUncached(face, kRowText, 0, 0, 720, 0, unused, 0, false);
        const int x = (720 - width) / 2 + 1;
        for (int yy = 0; yy < lines; ++yy)
            for (int xx = std::max(0, x - (d + 3) / 2); xx <= std::min(719, x - (d + 3) / 2 + width + d + 3); ++xx)
                strip[static_cast<std::size_t>(yy) * 720 + xx] = kBackgroundColour;
        const int s = kOutline;
        const int offsets[8][2] = {{-s, -s}, {-s, s}, {s, -s}, {s, s}, {s, 0}, {-s, 0}, {0, s}, {0, -s}};
        for (const auto& o : offsets)
            drawUncached(face, kRowText, x + o[0], h + o[1], 720, kOutlineColour, strip, lines, true);
        drawUncached(face, kRowText, x, h, 720, kTextColour, strip, lines, true);
        // The same block copy onto the screen as the daemon's flush.
        std::copy(strip.begin(), strip.end(), video.begin() + static_cast<std::ptrdiff_t>(530 - h) * 720);
        benchmark::DoNotOptimize(video.data());
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RowUncachedFreeType)->Unit(benchmark::kMicrosecond);

}  // namespace
