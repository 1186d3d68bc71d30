// Rectangles, reading pixels, the back buffer and the bitmap blit, at the
// edges of their targets.

#include "ScreenFixture.h"

#include <algorithm>
#include <cstring>

namespace {

class PixelTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        makeScreen();
        ASSERT_TRUE(fb->available());
    }

    int count(std::uint8_t colour) const
    {
        const std::string mem = memory();
        return static_cast<int>(std::count(mem.begin(), mem.end(), static_cast<char>(colour)));
    }
};

// ---- rectangles

TEST_F(PixelTest, RectangleCoversExactlyItsWidthAndHeight)
{
    struct Case {
        int x, y, w, h;
        int pixels;
    };
    const Case cases[] = {
        {10, 10, 0, 5, 0},  {10, 10, 1, 5, 5}, {10, 10, 5, 1, 5},  {10, 10, 5, 0, 0},
        {10, 10, -3, 4, 0}, {10, 10, 3, -4, 0},
    };
    for (const Case& c : cases) {
        clear();
        fb->fillRect(c.x, c.y, c.w, c.h, 4);
        EXPECT_EQ(count(4), c.pixels) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    clear();
    fb->fillRect(10, 10, 2, 2, 4);
    EXPECT_EQ(pixel8(10, 10), 4);
    EXPECT_EQ(pixel8(11, 11), 4);
    EXPECT_EQ(pixel8(12, 10), 0);
    EXPECT_EQ(pixel8(10, 12), 0);
}

// What lies around a rectangle is never touched: the pixels just outside
// each of its edges, and at a line's end the next line's first pixel.
TEST_F(PixelTest, EveryPixelJustOutsideARectangleStays)
{
    struct Case {
        int x, y, w, h;
    };
    const Case cases[] = {{0, 20, 720, 50}, {100, 300, 200, 40}, {600, 0, 120, 1}, {0, 575, 720, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        fb->fillRect(0, 0, 720, 576, 9);  // the host's pixels everywhere
        fb->fillRect(c.x, c.y, c.w, c.h, 6);
        EXPECT_EQ(count(6), c.w * c.h);
        for (int y = c.y - 1; y <= c.y + c.h; ++y)
            for (int x = c.x - 1; x <= c.x + c.w; ++x) {
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                if (x >= 0 && x < 720 && y >= 0 && y < 576) {
                    EXPECT_EQ(pixel8(x, y), inside ? 6 : 9) << x << "," << y;
                }
            }
        if (c.x + c.w == 720 && c.y + c.h < 576) {
            EXPECT_EQ(pixel8(0, c.y + c.h), 9);
        }
    }
    // The whole screen: nothing past its memory.
    fb->fillRect(0, 0, 720, 576, 6);
    EXPECT_EQ(memory().size(), 720u * 576);
    EXPECT_EQ(count(6), 720 * 576);
}

TEST_F(PixelTest, RectanglesAcrossTheEdgesAreClippedToTheScreen)
{
    struct Case {
        int x, y, w, h;
        int pixels;
    };
    const Case cases[] = {
        {-5, 0, 9, 1, 4},              // left: columns 0..3
        {0, -3, 1, 5, 2},              // top: rows 0..1
        {715, 575, 10, 10, 5},         // right and bottom: 715..719 of the last line
        {700, 10, 100, 1, 20},         // right: cut at the line's end, nothing wraps
        {-100000, -100000, 200000, 200000, 720 * 576},
        {2147483000, 0, 2147483000, 1, 0},
        {0, 2147483000, 5, 2147483000, 0},
    };
    for (const Case& c : cases) {
        clear();
        fb->fillRect(c.x, c.y, c.w, c.h, 5);
        EXPECT_EQ(count(5), c.pixels) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    clear();
    fb->fillRect(700, 10, 100, 1, 5);
    EXPECT_EQ(pixel8(0, 11), 0);
}

TEST_F(PixelTest, ReadPixelReadsTheTargetAndNeedsSomewhereToWrite)
{
    fb->fillRect(30, 40, 1, 1, 9);
    std::uint8_t v = 0;
    fb->ReadPixel(30, 40, &v);
    EXPECT_EQ(v, 9);
    v = 3;
    fb->ReadPixel(-1, 40, &v);
    EXPECT_EQ(v, 0);
    fb->ReadPixel(720, 575, &v);
    EXPECT_EQ(v, 0);
    testing::internal::CaptureStderr();
    fb->ReadPixel(1, 1, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "2FB: NULL pointer in ReadPixel\n");
}

// ---- back buffer

TEST_F(PixelTest, OneLineBackBufferIsFilledWholeAndNoFurther)
{
    ASSERT_EQ(fb->allocBackBuffer(1, 8), 1);
    fb->selectBackBuffer(1);
    std::uint8_t v = 0;
    for (int x : {0, 1, 719}) {
        fb->ReadPixel(x, 0, &v);
        EXPECT_EQ(v, 8) << x;
    }
    fb->ReadPixel(0, 1, &v);  // no second line
    EXPECT_EQ(v, 0);
    fb->selectBackBuffer(0);
    EXPECT_EQ(fb->flushBackBuffer(575), 1);
    EXPECT_EQ(count(8), 720);
    EXPECT_EQ(fb->freeBackBuffer(), 1);
}

// A strip on a screen wider than its fill: each line holds the colour over
// 721 pixels and 0 after them, whatever the memory held before (a strip made
// again in the same memory shows nothing of the last one); loading some of
// its lines from the screen takes those lines alone.
TEST_F(ScreenTest, StripOnAWideScreenIsFilledThenZeroAndLoadsTheLinesAsked)
{
    for (int bpp : {8, 32}) {
        SCOPED_TRACE(std::to_string(bpp) + " bpp");
        makeScreen(800, 576, bpp);
        ASSERT_TRUE(fb->available());
        const auto pixelIs = [&](int x, int y, int colour) {
            std::uint8_t p[4] = {}, q[4] = {};
            fb->ReadPixel(x, y, p);
            const auto want = fb->pixelBytes(colour);
            std::memcpy(q, want.data(), 4);
            return std::memcmp(p, q, static_cast<std::size_t>(bpp / 8)) == 0;
        };
        ASSERT_EQ(fb->allocBackBuffer(3, 9), 1);
        fb->selectBackBuffer(1);
        fb->fillRect(0, 0, 800, 3, 4);  // every pixel of the strip
        fb->selectBackBuffer(0);
        fb->freeBackBuffer();
        ASSERT_EQ(fb->allocBackBuffer(3, 6), 1);  // most likely in the same memory
        fb->selectBackBuffer(1);
        for (int y = 0; y < 3; ++y) {
            EXPECT_TRUE(pixelIs(0, y, 6) && pixelIs(720, y, 6)) << y;
            std::uint8_t p[4] = {}, q[4] = {};
            fb->ReadPixel(721, y, p);
            fb->ReadPixel(799, y, q);
            EXPECT_TRUE(fb->pixelIsClear(p) && fb->pixelIsClear(q)) << y;
        }
        fb->selectBackBuffer(0);
        fb->fillRect(0, 100, 800, 3, 2);  // screen lines 100 to 102
        EXPECT_EQ(fb->loadBackBufferLines(100, 1, 1), 1);
        EXPECT_EQ(fb->loadBackBufferLines(100, 2, 2), 0);  // past the strip
        EXPECT_EQ(fb->loadBackBufferLines(100, -1, 1), 0);
        fb->selectBackBuffer(1);
        EXPECT_TRUE(pixelIs(10, 0, 6) && pixelIs(10, 1, 2) && pixelIs(799, 1, 2) && pixelIs(10, 2, 6));
        fb->selectBackBuffer(0);
        fb->freeBackBuffer();
        fb.reset();
    }
}

TEST_F(PixelTest, RowIsComposedOffScreenAndFlushedAsOneBlock)
{
    clear();
    fb->fillRect(0, 99, 720, 52, 1);  // screen lines 99..150 in colour 1
    ASSERT_EQ(fb->allocBackBuffer(50, 2), 1);
    EXPECT_EQ(fb->selectBackBuffer(1), 1);
    fb->fillRect(100, 10, 10, 5, 3);
    std::uint8_t v = 0;
    fb->ReadPixel(105, 12, &v);
    EXPECT_EQ(v, 3);        // the back buffer is read while selected
    EXPECT_EQ(pixel8(105, 12), 0);  // the screen is untouched
    EXPECT_EQ(pixel8(105, 112), 1);
    // The flush writes the strip whatever the drawing target is.
    EXPECT_EQ(fb->flushBackBuffer(100), 1);
    EXPECT_EQ(pixel8(105, 112), 3);
    EXPECT_EQ(pixel8(0, 100), 2);
    EXPECT_EQ(pixel8(719, 149), 2);
    EXPECT_EQ(pixel8(0, 99), 1);
    EXPECT_EQ(pixel8(0, 150), 1);
    EXPECT_EQ(fb->selectBackBuffer(0), 1);
    EXPECT_EQ(fb->freeBackBuffer(), 1);
    fb->fillRect(0, 0, 1, 1, 4);
    EXPECT_EQ(pixel8(0, 0), 4);  // drawing reaches the screen again
}

TEST_F(PixelTest, BackBufferMisuseIsReportedAndHarmless)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(fb->selectBackBuffer(1), 1);  // none: the screen stays the target
    fb->fillRect(5, 5, 1, 1, 7);
    EXPECT_EQ(fb->flushBackBuffer(0), 0);
    EXPECT_EQ(fb->freeBackBuffer(), 0);
    ASSERT_EQ(fb->allocBackBuffer(4, 0), 1);
    EXPECT_EQ(fb->freeBackBuffer(), 1);
    EXPECT_EQ(fb->freeBackBuffer(), 0);
    EXPECT_EQ(fb->allocBackBuffer(-1, 0), 0);
    EXPECT_EQ(fb->allocBackBuffer(100000000, 0), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pixel8(5, 5), 7);
    EXPECT_EQ(log,
              "2FB: Error...no Back buffer.\n"
              "2FB: Could not free empty Back buffer...\n"
              "2FB: Could not free empty Back buffer...\n"
              "2FB: Could not allocate Back buffer...\n"
              "2FB: Could not allocate Back buffer...\n");
}

TEST_F(PixelTest, FlushAcrossTheScreenEdgesCopiesOnlyTheLinesOnScreen)
{
    clear();
    ASSERT_EQ(fb->allocBackBuffer(10, 3), 1);
    EXPECT_EQ(fb->flushBackBuffer(570), 1);
    EXPECT_EQ(count(3), 720 * 6);
    clear();
    EXPECT_EQ(fb->flushBackBuffer(-4), 1);
    EXPECT_EQ(count(3), 720 * 6);
    EXPECT_EQ(fb->flushBackBuffer(100000), 1);
    EXPECT_EQ(fb->flushBackBuffer(-2147483647 - 1), 1);
    fb->freeBackBuffer();
}

TEST_F(PixelTest, DrawingInABackBufferStaysInsideIt)
{
    // Every operation at and past the strip's edges (AddressSanitizer
    // watches the strip's heap block).
    ASSERT_EQ(fb->allocBackBuffer(3, 0), 1);
    fb->selectBackBuffer(1);
    fb->fillRect(0, 0, 720, 3, 1);
    fb->fillRect(700, 2, 100, 10, 2);
    fb->fillRect(-10, -10, 20, 20, 2);
    std::vector<std::uint8_t> bitmap(50 * 50, 5);
    fb->BlitBitmap(bitmap.data(), 50, 50, 690, -20);
    fb->BlitBitmap(bitmap.data(), 50, 50, -25, 1);
    std::uint8_t v = 0;
    fb->ReadPixel(719, 2, &v);
    EXPECT_EQ(v, 5);
    fb->ReadPixel(0, 2, &v);
    EXPECT_EQ(v, 5);
    fb->ReadPixel(30, 2, &v);
    EXPECT_NE(v, 5);
    fb->selectBackBuffer(0);
    fb->freeBackBuffer();
}

// ---- bitmaps

TEST_F(PixelTest, BitmapDrawsItsNonZeroPixelsAndLogsEveryCall)
{
    clear();
    const std::uint8_t pixels[2 * 3] = {0, 0xF1, 0, 0xF2, 0, 0x10};
    testing::internal::CaptureStderr();
    fb->BlitBitmap(pixels, 3, 2, 200, 300);
    const std::uint8_t empty[4] = {};
    fb->BlitBitmap(empty, 2, 2, 10, 10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "2FB: BlitBitmap: w=3, h=2, xpos=200, ypos=300\n2FB: BlitBitmap: w=2, h=2, xpos=10, ypos=10\n");
    EXPECT_EQ(pixel8(201, 300), 0xF1);
    EXPECT_EQ(pixel8(200, 301), 0xF2);
    EXPECT_EQ(pixel8(202, 301), 0x10);
    EXPECT_EQ(count(0), 720 * 576 - 3);
}

TEST_F(PixelTest, BitmapReachingPastTheScreenIsClipped)
{
    clear();
    std::vector<std::uint8_t> bitmap(100 * 100, 0x22);
    testing::internal::CaptureStderr();
    fb->BlitBitmap(bitmap.data(), 100, 100, 680, 540);
    fb->BlitBitmap(bitmap.data(), 100, 100, -90, -95);
    fb->BlitBitmap(bitmap.data(), 100, 100, -2147483647 - 1, 2147483600);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(0x22), 40 * 36 + 10 * 5);
    EXPECT_EQ(pixel8(719, 575), 0x22);
    EXPECT_EQ(pixel8(9, 4), 0x22);
    EXPECT_EQ(pixel8(10, 0), 0);
}

// Rows of transparent and opaque runs of every length around a word of 8
// pixels, drawn inside the screen and across each of its edges, at both
// depths, by value and through a table of codes (one code drawn as 0): the
// screen must be what the pixel rule gives, a value that is not 0 replacing
// the pixel and 0 leaving it.
TEST_F(ScreenTest, BitmapRowsFollowThePixelRule)
{
    constexpr int w = 61, h = 6;
    std::vector<std::uint8_t> bitmap;
    unsigned seed = 12345;
    const auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    // Opaque runs of one code (the blit takes such blocks of 8 whole) or of
    // a code a pixel, between transparent ones.
    for (bool opaque = false; bitmap.size() < static_cast<std::size_t>(w * h); opaque = !opaque) {
        const unsigned run = 1 + next(19);
        const bool oneCode = next(2) == 0;
        const std::uint8_t code = static_cast<std::uint8_t>(1 + next(255));
        for (unsigned k = 0; k < run && bitmap.size() < static_cast<std::size_t>(w * h); ++k)
            bitmap.push_back(!opaque ? 0 : oneCode ? code : static_cast<std::uint8_t>(1 + next(255)));
    }
    // A run of 16 of a code that the table draws as 0.
    constexpr std::uint8_t kTableClear = 200;
    std::fill(bitmap.begin() + 2 * w + 5, bitmap.begin() + 2 * w + 21, kTableClear);
    std::array<std::uint8_t, 256> table{};
    for (int code = 1; code < 256; ++code)
        table[static_cast<std::size_t>(code)] =
            static_cast<std::uint8_t>(code == bitmap[3] || code == kTableClear ? 0 : 255 - code);
    const int places[][2] = {{100, 100}, {-13, 3}, {690, 574}, {0, -2}, {-70, -10}, {719, 0}};

    for (int bpp : {8, 32}) {
        makeScreen(720, 576, bpp);
        ASSERT_TRUE(fb->available());
        const std::size_t bytes = static_cast<std::size_t>(bpp / 8);
        for (bool throughTable : {false, true}) {
            for (const auto& place : places) {
                SCOPED_TRACE(std::to_string(bpp) + " bpp, table " + std::to_string(throughTable) + " at " +
                             std::to_string(place[0]) + "," + std::to_string(place[1]));
                fb->fillRect(0, 0, 719, 576, 7);
                std::string expected = memory();
                for (int i = 0; i < h; ++i) {
                    for (int j = 0; j < w; ++j) {
                        const std::uint8_t code = bitmap[static_cast<std::size_t>(i * w + j)];
                        const std::uint8_t v = throughTable ? table[code] : code;
                        const int x = place[0] + j, y = place[1] + i;
                        if (v == 0 || x < 0 || y < 0 || x >= 720 || y >= 576)
                            continue;
                        const auto pixel = fb->pixelBytes(v);
                        std::memcpy(&expected[static_cast<std::size_t>(y) * fb->stride() + x * bytes], pixel.data(), bytes);
                    }
                }
                testing::internal::CaptureStderr();
                if (throughTable)
                    fb->BlitBitmap(bitmap.data(), w, h, place[0], place[1], table.data());
                else
                    fb->BlitBitmap(bitmap.data(), w, h, place[0], place[1]);
                testing::internal::GetCapturedStderr();
                EXPECT_TRUE(memory() == expected);
            }
        }
        fb.reset();
    }
}

// columnIsClear looks at every step-th pixel of one column from line from
// on, up to the line before to, at both depths: what it passes over or what
// lies outside the screen does not count, a pixel of colour 0 is clear.
TEST_F(ScreenTest, ColumnIsClearLooksAtTheLinesItIsAskedFor)
{
    struct Case {
        const char* what;
        int x, y;  // the one pixel drawn in colour 5, none when x is -1
        int column, from, to, step;
        bool clear;
    };
    const Case cases[] = {
        {"a clear screen", -1, 0, 360, 0, 576, 2, true},
        {"a pixel on a line looked at", 360, 100, 360, 0, 576, 2, false},
        {"a pixel on a line passed over", 360, 101, 360, 0, 576, 2, true},
        {"a pixel of another column", 361, 100, 360, 0, 576, 2, true},
        {"a pixel on the line the range ends before", 360, 100, 360, 0, 100, 1, true},
        {"a pixel on the range's first line", 360, 100, 360, 100, 101, 1, false},
        {"lines beyond the screen", 360, 575, 360, 575, 9000, 1, false},
        {"a range before the screen's first line", 360, 0, 360, -10, 0, 1, true},
        {"a column beyond the screen", 360, 0, 800, 0, 576, 1, true},
    };
    for (int bpp : {8, 32}) {
        makeScreen(720, 576, bpp);
        ASSERT_TRUE(fb->available());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bpp) + " bpp: " + c.what);
            fb->fillRect(0, 0, 720, 576, 0);
            if (c.x >= 0)
                fb->fillRect(c.x, c.y, 1, 1, 5);
            EXPECT_EQ(fb->columnIsClear(c.column, c.from, c.to, c.step), c.clear);
        }
        fb.reset();
    }
}

}  // namespace
