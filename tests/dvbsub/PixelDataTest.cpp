// Pixel code strings of the three depths, the map tables, the end of an
// object line and the copy into regions (EN 300 743 7.2.5).

#include "dvbsub/DvbFixtures.h"
#include "dvbsub/SubtitleDecoder.h"
#include "support/CaptureStderr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace dvbfix;

namespace {

// A page with one region of the given depth and width placing object 1 at
// (x, 0): the decoded line shows in its row 0.
struct OneRegion {
    // The page segment goes in before the region segment, and both lookups come after them,
    // because the region is found through page 1. Depths 1, 2 and 3 stand for 2-, 4- and 8-bit
    // pixels. No object data segment is sent: the object's fields are set by hand so that a test
    // can feed the pixel decoder single sub-blocks.
    explicit OneRegion(int depth, int width = 720, int height = 4, int objectX = 0)
    {
        subtitle_free_pages(subtitleDecoder);
        subtitle_process_segment(subtitleDecoder, page.data(), static_cast<int>(page.size()));
        const Bytes region = regionComposition(1, 0, 0, width, height, depth, 0, {{1, objectX, 0}});
        subtitle_process_segment(subtitleDecoder, region.data(), static_cast<int>(region.size()));
        this->page0 = subtitle_find_page(subtitleDecoder, 1);
        this->region0 = subtitle_find_region(page0, 0);
        object.object_id = 1;
        object.width = 0;
        // Object 1 is known to the page only through the region's placement list, so this lookup
        // has to follow both segments.
        object.depths = subtitle_object_depths(page0, 1, object.width);
    }
    ~OneRegion() { subtitle_free_pages(subtitleDecoder); }

    // Decodes one sub-block then the end of the line; the bytes used.
    int decodeLine(const Bytes& subBlock)
    {
        int line = 0;
        int x = 0;
        const int used = subtitle_process_pixel_data(subtitleDecoder, page0, object, line, x, subBlock.data(),
                                                     static_cast<int>(subBlock.size()));
        // The decoder handles one sub-block per call, so the end of the line needs a call of its
        // own. The row of the region is checked only after it, since decoded pixels wait in the
        // decoder's line buffer until then. Its one byte is not part of the returned count.
        const std::uint8_t end = 0xF0;
        subtitle_process_pixel_data(subtitleDecoder, page0, object, line, x, &end, 1);
        return used;
    }
    std::vector<int> row(int y, int count) const
    {
        std::vector<int> out;
        // The region stores its rows back to back, one element per pixel. Nothing is
        // bounds-checked here: a count above region_width would read on into the next row.
        for (int i = 0; i < count; ++i)
            out.push_back(region0->pixels[static_cast<std::size_t>(y * region0->region_width + i)]);
        return out;
    }

    SubtitleDecoder subtitleDecoder;
    Bytes page = pageComposition(1, 10, 0, 2, {{0, 0, 0}});
    // Both pointers refer to pages held by the decoder, so they are of no use once
    // subtitle_free_pages has run.
    SubtitlePage* page0 = nullptr;
    SubtitleRegion* region0 = nullptr;
    ObjectLines object;
};

std::vector<int> run(int value, int count)
{
    // Parentheses choose the count-and-value constructor; braces would ask for a list of two
    // elements.
    return std::vector<int>(static_cast<std::size_t>(count), value);
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct StringCase {
    const char* name;
    int data_type;
    int regionDepth;
    const char* code;  // the string's bits, end code included
    std::vector<int> pixels;
    // The string is padded to a whole byte: 12 bits of code take 2 bytes, and data_type makes 3.
    int used;  // bytes of the sub-block, data_type included
};

}  // namespace

// ---- code strings

TEST(PixelCodeStrings, DecodeAsTheStandardDefines)
{
    // Run lengths are stored less their smallest value. In 2-bit strings 010 gives 2 + 3 = 5
    // pixels, 1111 gives 15 + 12 = 27, and 0000 0001 gives 1 + 29 = 30. In 4-bit strings 011 gives
    // 3 + 2 = 5 zeros, 01 gives 1 + 4 = 5, 0011 gives 3 + 9 = 12, and 0000 0001 gives 1 + 25 = 26.
    // The 8-bit lengths are stored as they are: 0000101 is 5.
    const StringCase cases[] = {
        // 2-bit strings in a 2-bit region give their codes straight.
        {"2-bit single codes", 0x10, 1, "01 10 11  00 00 00", {1, 2, 3}, 3},
        {"2-bit one pixel of 0", 0x10, 1, "11 00 01 11  00 00 00", {3, 0, 3}, 3},
        {"2-bit two pixels of 0", 0x10, 1, "00 00 01 01  00 00 00", {0, 0, 1}, 3},
        {"2-bit run 3-10", 0x10, 1, "00 10 10 11  01  00 00 00", join({run(3, 5), {1}}), 3},
        {"2-bit run of 10", 0x10, 1, "00 11 11 01  00 00 00", run(1, 10), 3},
        {"2-bit run 12-27", 0x10, 1, "00 00 10 1111 10  01  00 00 00", join({run(2, 27), {1}}), 4},
        {"2-bit run 29-284", 0x10, 1, "00 00 11 0000 0001 11  10  00 00 00", join({run(3, 30), {2}}), 4},
        {"2-bit run of 284", 0x10, 1, "00 00 11 1111 1111 01  11  00 00 00", join({run(1, 284), {3}}), 4},
        {"2-bit codes across bytes", 0x10, 1, "11 01 00 01 00 00 01 10 00 11 00 11 10  00 00 00",
         join({{3, 1, 0, 0, 0, 2}, run(3, 7), {2}}), 5},
        // In deeper regions the default map tables apply: 2-to-4-bit
        // {0, 7, 8, 15}, 2-to-8-bit {00, 77, 88, FF}.
        {"2-bit mapped in 4-bit region", 0x10, 2, "01 10 11 00 01  00 00 00", {7, 8, 15, 0}, 3},
        {"2-bit mapped in 8-bit region", 0x10, 3, "01 10 11  00 00 00", {0x77, 0x88, 0xFF}, 3},
        // 4-bit strings.
        {"4-bit single codes", 0x11, 2, "0001 1111 0111  0000 0000", {1, 15, 7}, 4},
        {"4-bit 3-9 pixels of 0", 0x11, 2, "0000 0011 0101  0000 0000", join({run(0, 5), {5}}), 4},
        {"4-bit run 4-7", 0x11, 2, "0000 1001 0111  0000 0000", run(7, 5), 4},
        {"4-bit one pixel of 0", 0x11, 2, "0000 1100 0010  0000 0000", {0, 2}, 4},
        {"4-bit two pixels of 0", 0x11, 2, "0000 1101 0010  0000 0000", {0, 0, 2}, 4},
        {"4-bit run 9-24", 0x11, 2, "0000 1110 0011 0101  0110  0000 0000", join({run(5, 12), {6}}), 5},
        {"4-bit run 25-280", 0x11, 2, "0000 1111 0000 0001 0010  0011  0000 0000", join({run(2, 26), {3}}), 5},
        {"4-bit codes across bytes", 0x11, 2, "0001 0010 0011 0000 1101 0100 0101 0110 0111  0000 0000",
         {1, 2, 3, 0, 0, 4, 5, 6, 7}, 7},
        {"4-bit mapped in 8-bit region", 0x11, 3, "0001 1010  0000 0000", {0x11, 0xAA}, 3},
        // 8-bit strings: every code names its own entry.
        {"8-bit single code", 0x12, 3, "01011010  00000000 00000000", {0x5A}, 4},
        {"8-bit run of a code", 0x12, 3, "00000000 10000101 00110011  00000111  00000000 00000000",
         join({run(0x33, 5), {7}}), 7},
        {"8-bit run of 0", 0x12, 3, "00000000 00000111 11110000  00000000 00000000", join({run(0, 7), {0xF0}}), 6},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case keeps the pixels and code counts of one case out of the next.
        OneRegion fixture(c.regionDepth);
        Bytes block{static_cast<std::uint8_t>(c.data_type)};
        append(block, bits(c.code));
        block.push_back(0xAA);  // what follows the sub-block is not read
        EXPECT_EQ(fixture.decodeLine(block), c.used);
        const int n = static_cast<int>(c.pixels.size());
        EXPECT_EQ(fixture.row(0, n), c.pixels);
        // The longest case has 285 pixels, so column n still lies in the 720-wide row and must
        // hold the fill's 0.
        EXPECT_EQ(fixture.row(0, n + 1).back(), 0) << "nothing after the string";
        // The region counts the pixels of each code (the fill's and the line's).
        for (int code : c.pixels) {
            // Overwriting a fill pixel does not lower the count of code 0. For {3, 0, 3} code 3
            // counts 2 and code 0 counts 2880 + 1.
            const auto pixelsOf = static_cast<std::uint32_t>(std::count(c.pixels.begin(), c.pixels.end(), code));
            EXPECT_EQ(fixture.region0->codeCount[static_cast<std::size_t>(code)], pixelsOf + (code == 0 ? 720 * 4 : 0))
                << code;
        }
    }
}

TEST(PixelCodeStrings, RunsPastColumn719AreCutAndTheStringGoesOn)
{
    OneRegion fixture(1);
    int line = 0;
    // Only 120 columns remain, so the run would end at 884 without the cut.
    int x = 600;
    // 284 pixels of code 3 from column 600, then one pixel of code 1.
    Bytes block{0x10};
    append(block, bits("00 00 11 1111 1111 11  01  00 00 00"));
    block.push_back(0x10);  // a second string on the same line
    append(block, bits("10  00 00 00"));
    const int used = subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, block.data(),
                                                 static_cast<int>(block.size()));
    // The code after the cut run and the end code are still parsed: 24 bits are 3 bytes, plus
    // data_type. Stopping at the cut would leave the next sub-block to start in the middle of this
    // string.
    EXPECT_EQ(used, 4);
    EXPECT_EQ(x, 720);
    // No end of line has been sent, so the pixel is looked up in the line buffer and not in the
    // region.
    EXPECT_EQ(fixture.subtitleDecoder.lines.buffer[1][719], 3);
    const int second = subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, block.data() + used,
                                                   static_cast<int>(block.size()) - used);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(x, 720);
}

TEST(PixelCodeStrings, StringThatRunsPastItsFieldStopsThere)
{
    OneRegion fixture(2);
    int line = 0;
    int x = 0;
    // A run whose length and code lie beyond the two bytes given.
    const Bytes block{0x11, 0x0F};
    // 0000 1111 announces a run of 25 or more, whose 8-bit length and 4-bit code should follow.
    // The result must be the field's 2 bytes, never more, or the caller would step past its data.
    EXPECT_EQ(subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, block.data(), 2), 2);
    // How many pixels such a run draws is left open; only the line's width is a limit.
    EXPECT_LE(x, 720);
}

// ---- map tables

TEST(PixelMapTables, TwoToFourTableHoldsUntilTheEndOfTheLine)
{
    OneRegion fixture(2);
    int line = 0;
    int x = 0;
    const Bytes table{0x20, 0x01, 0x23};  // {0, 1, 2, 3}
    EXPECT_EQ(subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, table.data(), 3), 3);
    Bytes codes{0x10};
    append(codes, bits("01 10 11  00 00 00"));
    codes.push_back(0xF0);
    // The length 4 includes the 0xF0, yet the string ends at its own end code and returns 3. The
    // next call starts at that 0xF0.
    const int used = subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, codes.data(), 4);
    subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, codes.data() + used, 1);
    EXPECT_EQ(fixture.row(0, 3), (std::vector<int>{1, 2, 3}));
    // An object line advances by 2, as the lines of one field are every second row. The second
    // pass therefore lands in row 2.
    EXPECT_EQ(line, 2);

    // The next line is back to the default table.
    subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, codes.data(), 4);
    subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, codes.data() + used, 1);
    // Row 2 starting at column 0 also shows that the end of the line has set x back.
    EXPECT_EQ(fixture.row(2, 3), (std::vector<int>{7, 8, 15}));
}

TEST(PixelMapTables, EightBitTablesMapShallowStringsInAnEightBitRegion)
{
    OneRegion fixture(3);
    int line = 0;
    int x = 0;
    // Four entries follow data_type, one byte each. The sixth byte is beyond the table and must
    // not be counted.
    const Bytes twoToEight{0x21, 0x10, 0x20, 0x30, 0x40, 0xAA};
    EXPECT_EQ(subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, twoToEight.data(), 6),
              5);
    // Entry i is 0xF0 - i, so codes 1 and 5 become 0xEF and 0xEB.
    Bytes fourToEight{0x22};
    for (int i = 0; i < 16; ++i)
        fourToEight.push_back(static_cast<std::uint8_t>(0xF0 - i));
    EXPECT_EQ(subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, fourToEight.data(),
                                          17),
              17);
    // A table draws nothing, so the column stays where it was.
    EXPECT_EQ(x, 0);
    Bytes strings{0x10};
    append(strings, bits("01 10 11  00 00 00"));
    strings.push_back(0x11);
    append(strings, bits("0001 0101  0000 0000"));
    strings.push_back(0xF0);
    // The three calls use 3, 3 and 1 bytes. The 4-bit string goes on at column 3, where the 2-bit
    // one stopped, and the last call copies the line.
    int at = 0;
    while (at < static_cast<int>(strings.size()))
        at += subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, strings.data() + at,
                                          static_cast<int>(strings.size()) - at);
    EXPECT_EQ(fixture.row(0, 6), (std::vector<int>{0x20, 0x30, 0x40, 0xEF, 0xEB, 0}));
    // A table cut off by the end of its field uses what is left.
    const Bytes cut{0x22, 1, 2};
    EXPECT_EQ(subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, cut.data(), 3), 3);
}

TEST(PixelMapTables, InvalidDataTypeStopsThePacket)
{
    OneRegion fixture(2);
    int line = 0;
    int x = 0;
    const Bytes block{0x13, 0x00};
    // Capturing starts after the fixture is built, so the exact comparison below covers this one
    // call.
    CaptureStderr log;
    EXPECT_EQ(subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, block.data(), 2), -1);
    EXPECT_EQ(log.text(), "subtitle_process_pixel_data: invalid data_type 13\n");
}

// ---- copying lines into regions

TEST(PixelCopyLine, EachPlacementLimitsItsOwnCopy)
{
    // Region 30 wide; object 1 placed at x 25 gets 5 of the line's 8 pixels.
    OneRegion fixture(2, 30, 4, 25);
    // The line has 5 + 4 = 9 pixels and would reach column 33, while the region ends at column 29.
    Bytes block{0x11};
    append(block, bits("0000 1001 0011  0000 1000 0101  0000 0000"));  // 5 x 3, 4 x 5
    fixture.decodeLine(block);
    EXPECT_EQ(fixture.row(0, 30), join({run(0, 25), run(3, 5)}));
    // Rows are contiguous, so a copy without the limit would spill into the first columns of row
    // 1.
    EXPECT_EQ(fixture.row(1, 30), run(0, 30));
}

TEST(PixelCopyLine, LinesBelowTheRegionAreNotCopied)
{
    OneRegion fixture(2, 10, 2);
    // Both pixels share the second byte, 0x00 is the end code, and the string uses 3 bytes before
    // the 0xF0.
    const Bytes line0{0x11, 0x11, 0x00, 0xF0};  // two pixels of 1
    int line = 0;
    int x = 0;
    for (int i = 0; i < 4; ++i) {
        int used = subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, line0.data(), 4);
        subtitle_process_pixel_data(fixture.subtitleDecoder, fixture.page0, fixture.object, line, x, line0.data() + used, 1);
    }
    EXPECT_EQ(line, 8);
    EXPECT_EQ(fixture.region0->pixels.size(), 20u);
    EXPECT_EQ(fixture.row(0, 3), (std::vector<int>{1, 1, 0}));
    // Row 1 belongs to the other field, which is never sent, so it keeps the fill.
    EXPECT_EQ(fixture.row(1, 3), (std::vector<int>{0, 0, 0}));
}
