// Object pixel data: the 2-, 4- and 8-bit pixel code strings, the map
// tables and the end of an object line (EN 300 743 7.2.5.1, 7.2.5.2).
//
// Each object line is decoded into the decoder's line buffers, once for each
// depth of the regions that place the object, and copied straight into their
// pixel buffers.

#include "dvbsub/SubtitleDecoder.h"

#include "common/ByteReader.h"
#include "common/Log.h"
#include "dvbsub/BitReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDepth2 = 1;
constexpr int kDepth4 = 2;
constexpr int kDepth8 = 3;

using CodeCount = std::array<std::uint32_t, 256>;

constexpr std::size_t codesOfDepth(int depth)
{
    return depth == kDepth2 ? 4 : depth == kDepth4 ? 16 : 256;
}

// n (at most kLineSlack) pixels of value v at to: two whole-word stores,
// which may run past the n pixels into what later runs or the slack hold.
inline void shortRun(std::uint8_t* to, unsigned v)
{
    const std::uint64_t word = std::uint64_t(v & 0xFF) * 0x0101010101010101u;
    std::memcpy(to, &word, 8);
    std::memcpy(to + 8, &word, 8);
}

// A code of a string as the code of a region of another depth: through the
// map tables where the string is shallower (EN 300 743 10.4 to 10.6), its top
// bits where it is deeper (a string the region's depth does not allow).
struct Tables {
    std::array<std::uint8_t, 256> same{};
    std::array<std::uint8_t, 256> top4{};  // 8-bit code to 4 bits
    std::array<std::uint8_t, 256> top2{};  // 8-bit code to 2 bits
    std::array<std::uint8_t, 16> top2of4{};
    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            same[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
            top4[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i >> 4);
            top2[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i >> 6);
        }
        for (int i = 0; i < 16; ++i)
            top2of4[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i >> 2);
    }
};
const Tables tables;

// What the next 8 bits of a 2-bit string begin with, when they begin with
// whole short code words (EN 300 743 7.2.5.2, table 14): single pixels, one
// or two pixels of code 0 and runs of 3 to 10, taken in order as long as
// each fits in the 8 bits.
struct Prefix2 {
    std::uint8_t pixels = 0;
    std::uint8_t runs = 0;
    std::array<std::uint8_t, 4> runCode{};
    std::array<std::uint8_t, 4> runLength{};
    std::array<std::uint8_t, 16> pixel{};  // the pixels, in order
    std::uint64_t counts = 0;              // the pixels of code c in bits 16c to 16c + 15

    void add(int length, unsigned code, int size, int& at)
    {
        runCode[runs] = static_cast<std::uint8_t>(code);
        runLength[runs] = static_cast<std::uint8_t>(length);
        ++runs;
        for (int i = 0; i < length; ++i)
            pixel[pixels++] = static_cast<std::uint8_t>(code);
        counts += std::uint64_t(length) << (16 * code);
        at += size;
    }
};

// bits: the bits the entry takes, 0 where the first code word is longer (or
// ends the string). A table of its own, so that the decoder finds how far
// to move on with one byte load, before the rest of the entry is needed.
struct Prefixes2 {
    std::array<std::uint8_t, 256> bits{};
    std::array<Prefix2, 256> table{};
    Prefixes2()
    {
        for (unsigned b = 0; b < 256; ++b) {
            Prefix2& e = table[b];
            int at = 0;  // bits taken
            const auto unit = [b](int bit) { return (b >> (6 - bit)) & 3u; };
            while (at < 8) {
                int length = 0;
                unsigned code = 0;
                int size = 0;
                if (unit(at) != 0) {
                    length = 1, code = unit(at), size = 2;
                } else if (at <= 4 && unit(at + 2) == 1) {
                    length = 1, size = 4;
                } else if (at <= 2 && unit(at + 2) == 0 && unit(at + 4) == 1) {
                    length = 2, size = 6;
                } else if (at == 0 && unit(2) >= 2) {
                    length = 3 + static_cast<int>(((unit(2) & 1) << 2) | unit(4)), code = unit(6), size = 8;
                } else {
                    break;
                }
                e.add(length, code, size, at);
            }
            bits[b] = static_cast<std::uint8_t>(at);
        }
    }
};
const Prefixes2 prefixes2;

const std::uint8_t* codeTable(const PixelLines& lines, int stringDepth, int regionDepth)
{
    if (stringDepth == regionDepth)
        return tables.same.data();
    if (stringDepth == kDepth2)
        return regionDepth == kDepth4 ? lines.map2to4.data() : lines.map2to8.data();
    if (stringDepth == kDepth4)
        return regionDepth == kDepth8 ? lines.map4to8.data() : tables.top2of4.data();
    return regionDepth == kDepth4 ? tables.top4.data() : tables.top2.data();
}

// ---- where a string's pixels go
//
// A run of n pixels of a code from column x on, clipped to the line: pixels
// beyond column 719 are dropped, the run is still consumed.

// The usual case: one region depth, the string's own, and no non-modifying
// colour: the runs go straight into that depth's line.
template <int Width>
struct DirectLine {
    DirectLine(std::uint8_t* line, int x) : line(line), x(x) {}

    void operator()(int n, unsigned c)
    {
        const int room = kDisplayWidth - x;
        const int length = n < room ? n : room;
        if (length <= 0)
            return;
        if (length == 1)
            line[x] = static_cast<std::uint8_t>(c);
        else if (length <= kLineSlack)
            shortRun(line + x, c);
        else
            std::memset(line + x, static_cast<int>(c), static_cast<std::size_t>(length));
        x += length;
        count(c, static_cast<unsigned>(length));
    }
    // Two 4-bit codes of one pixel each.
    void pair(unsigned first, unsigned second)
    {
        if (x + 2 > kDisplayWidth) {
            (*this)(1, first);
            (*this)(1, second);
            return;
        }
        line[x] = static_cast<std::uint8_t>(first);
        line[x + 1] = static_cast<std::uint8_t>(second);
        x += 2;
        count(first, 1);
        count(second, 1);
    }
    // The code words at the start of 8 bits of a 2-bit string.
    void prefix(const Prefix2& e)
    {
        if (x + e.pixels > kDisplayWidth) {
            for (int i = 0; i < e.runs; ++i)
                (*this)(e.runLength[static_cast<std::size_t>(i)], e.runCode[static_cast<std::size_t>(i)]);
            return;
        }
        std::memcpy(line + x, e.pixel.data(), e.pixel.size());  // into the slack past the pixels
        x += e.pixels;
        packed += e.counts;
    }
    void finish(CodeCount& into) const
    {
        if constexpr (Width == 2) {
            for (std::size_t c = 0; c < 4; ++c)
                into[c] += static_cast<std::uint32_t>((packed >> (16 * c)) & 0xFFFF);
        } else {
            for (std::size_t c = 0; c < counts.size(); ++c)
                into[c] += counts[c];
        }
    }

    std::uint8_t* line;
    int x;
    // 2 bits: the pixels of code c in bits 16c to 16c + 15 (a line holds
    // fewer than 65536); otherwise a count a code.
    std::uint64_t packed = 0;
    std::array<std::uint32_t, Width == 2 ? 1 : std::size_t(1) << Width> counts{};

private:
    void count(unsigned c, unsigned n)
    {
        if constexpr (Width == 2)
            packed += std::uint64_t(n) << (16 * c);
        else
            counts[c] += n;
    }
};

// Every other case: the runs are gathered, then put into the line of every
// depth that places the object, through the map tables.
struct GatheredRuns {
    explicit GatheredRuns(int x) : x(x) {}

    void operator()(int n, unsigned c)
    {
        const int room = kDisplayWidth - x;
        const int length = n < room ? n : room;
        if (length <= 0)
            return;
        lengths[static_cast<std::size_t>(count)] = static_cast<std::uint16_t>(length);
        codes[static_cast<std::size_t>(count)] = static_cast<std::uint16_t>(c);
        ++count;
        x += length;
    }

    void pair(unsigned first, unsigned second)
    {
        (*this)(1, first);
        (*this)(1, second);
    }
    void prefix(const Prefix2& e)
    {
        for (int i = 0; i < e.runs; ++i)
            (*this)(e.runLength[static_cast<std::size_t>(i)], e.runCode[static_cast<std::size_t>(i)]);
    }

    // Into the lines, from column from on.
    void paint(PixelLines& lines, int from, const ObjectLines& object, int stringDepth) const
    {
        if (object.nonModifying) {
            std::uint8_t* keep = lines.keep.data() + from;
            for (int i = 0; i < count; ++i) {
                const unsigned n = lengths[static_cast<std::size_t>(i)];
                std::memset(keep, codes[static_cast<std::size_t>(i)] == 1 ? 1 : 0, n);
                keep += n;
            }
        }
        for (int depth = kDepth2; depth <= kDepth8; ++depth) {
            if ((object.depths & (1u << depth)) == 0)
                continue;
            const std::uint8_t* table = codeTable(lines, stringDepth, depth);
            std::uint8_t* to = lines.buffer[static_cast<std::size_t>(depth)].data() + from;
            CodeCount& used = lines.count[static_cast<std::size_t>(depth)];
            for (int i = 0; i < count; ++i) {
                const unsigned v = table[codes[static_cast<std::size_t>(i)]];
                const unsigned n = lengths[static_cast<std::size_t>(i)];
                std::memset(to, static_cast<int>(v), n);
                to += n;
                used[v] += n;
            }
        }
    }

    int x;
    int count = 0;
    // Every run holds a pixel at least: no more runs than columns.
    std::array<std::uint16_t, kDisplayWidth> lengths;
    std::array<std::uint16_t, kDisplayWidth> codes;
};

// ---- code strings (EN 300 743 7.2.5.2)

// Each decoder looks at the longest code word its strings have (16, 20 and
// 24 bits; at 2 bits with the two after it) and takes what it begins with.

template <typename Out>
inline void decode2bit(BitReader& bits, Out& out)
{
    for (;;) {
        const unsigned w = bits.peek(18);
        const unsigned first = w >> 10;
        const int taken = prefixes2.bits[first];
        if (taken != 0) {
            out.prefix(prefixes2.table[first]);
            bits.skip(taken);
            continue;
        }
        const unsigned u = w >> 16;
        if (u != 0) {
            out(1, u);
            bits.skip(2);
            continue;
        }
        const unsigned s = (w >> 14) & 3;
        if (s == 1) {
            out(1, 0);
            bits.skip(4);
        } else if (s >= 2) {
            out(3 + static_cast<int>((w >> 12) & 7), (w >> 10) & 3);
            bits.skip(8);
        } else {
            const unsigned t = (w >> 12) & 3;
            if (t == 0) {
                bits.skip(6);
                return;  // end of string
            }
            if (t == 1) {
                out(2, 0);
                bits.skip(6);
            } else if (t == 2) {
                out(12 + static_cast<int>((w >> 8) & 15), (w >> 6) & 3);
                bits.skip(12);
            } else {
                out(29 + static_cast<int>((w >> 4) & 0xFF), (w >> 2) & 3);
                bits.skip(16);
            }
        }
        if (!bits.ok())
            return;
    }
}

template <typename Out>
inline void decode4bit(BitReader& bits, Out& out)
{
    for (;;) {
        const unsigned w = bits.peek(20);
        const unsigned u = w >> 16;
        if (u != 0) {
            const unsigned next = (w >> 12) & 15;
            if (next != 0) {
                // Four pixels of one code each, or two.
                const unsigned third = (w >> 8) & 15;
                const unsigned fourth = (w >> 4) & 15;
                if (third != 0 && fourth != 0) {
                    out.pair(u, next);
                    out.pair(third, fourth);
                    bits.skip(16);
                    continue;
                }
                out.pair(u, next);
                bits.skip(8);
            } else {
                out(1, u);
                bits.skip(4);
            }
            continue;
        }
        const unsigned s = (w >> 12) & 15;
        if (s == 0) {
            bits.skip(8);
            return;  // end of string
        }
        if (s <= 7) {
            out(static_cast<int>(s) + 2, 0);
            bits.skip(8);
        } else if (s <= 11) {
            out(static_cast<int>(s & 3) + 4, (w >> 8) & 15);
            bits.skip(12);
        } else if (s == 12) {
            out(1, 0);
            bits.skip(8);
        } else if (s == 13) {
            out(2, 0);
            bits.skip(8);
        } else if (s == 14) {
            out(static_cast<int>((w >> 8) & 15) + 9, (w >> 4) & 15);
            bits.skip(16);
        } else {
            out(static_cast<int>((w >> 4) & 0xFF) + 25, w & 15);
            bits.skip(20);
        }
        if (!bits.ok())
            return;
    }
}

// width: the longest line a placement of the object takes.
template <typename Out>
inline void decode8bit(BitReader& bits, Out& out, int width)
{
    for (;;) {
        const unsigned w = bits.peek(24);
        const unsigned u = w >> 16;
        const unsigned s = (w >> 8) & 0xFF;
        // libavcodec's encoder ends a string that fills its line with a
        // single zero byte before the end of the line (its decoder stops at
        // the line's end): taken as the end of the string here too, while
        // the two zero bytes of EN 300 743 end it as always.
        if (u == 0 && s != 0 && width > 0 && out.x >= width && bits.bytesLeft() >= 2) {
            bits.skip(8);
            return;
        }
        if (u != 0) {
            out(1, u);
            bits.skip(8);
            continue;
        }
        if (s == 0) {
            bits.skip(16);
            return;  // end of string
        }
        if (s & 0x80) {
            out(static_cast<int>(s & 0x7F), w & 0xFF);
            bits.skip(24);
        } else {
            out(static_cast<int>(s), 0);
            bits.skip(16);
        }
        if (!bits.ok())
            return;
    }
}

template <int Width, typename Out>
inline void decodeUnits(BitReader& bits, Out& out, int width)
{
    if constexpr (Width == 2)
        decode2bit(bits, out);
    else if constexpr (Width == 4)
        decode4bit(bits, out);
    else
        decode8bit(bits, out, width);
}

// A string of units of Width bits into the lines; the bytes it used, or size
// when it runs past the sub-block.
template <int Width>
int decodeString(PixelLines& lines, const std::uint8_t* data, int size, const ObjectLines& object, int& x)
{
    constexpr int depth = Width == 2 ? kDepth2 : Width == 4 ? kDepth4 : kDepth8;
    BitReader bits(data + 1, static_cast<std::size_t>(size - 1));
    if (object.depths == (1u << depth) && !object.nonModifying) {
        DirectLine<Width> out(lines.buffer[static_cast<std::size_t>(depth)].data(), x);
        decodeUnits<Width>(bits, out, object.width);
        out.finish(lines.count[static_cast<std::size_t>(depth)]);
        x = out.x;
    } else {
        GatheredRuns out(x);
        decodeUnits<Width>(bits, out, object.width);
        out.paint(lines, x, object, depth);
        x = out.x;
    }
    if (!bits.ok())
        return size;
    bits.align();
    const int used = 1 + bits.bytesFinished();
    return used < size ? used : size;
}

// A map table of 8-bit entries; its bytes, its data_type included, or size
// when it runs past the sub-block.
template <std::size_t N>
int readMapTable(ByteReader& rest, std::array<std::uint8_t, N>& table, int size)
{
    if (rest.remaining() < N)
        return size;
    for (std::uint8_t& entry : table)
        entry = rest.u8();
    return 1 + static_cast<int>(N);
}

void endOfLine(SubtitleDecoder& decoder, SubtitlePage* page, const ObjectLines& object, int& line, int& x)
{
    subtitle_copy_line(decoder, page, object, line, x);
    if (object.alsoInto != nullptr)
        subtitle_copy_line(decoder, object.alsoInto, object, line, x);
    decoder.lines.startLine(object.depths);
    line += 2;
    x = 0;
}

}  // namespace

void PixelLines::startLine(unsigned depths)
{
    map2to4 = kDefaultMap2to4;
    map2to8 = kDefaultMap2to8;
    map4to8 = kDefaultMap4to8;
    for (int depth = kDepth2; depth <= kDepth8; ++depth)
        if (depths & (1u << depth))
            std::fill_n(count[static_cast<std::size_t>(depth)].begin(), codesOfDepth(depth), 0u);
}

// ---- sub-blocks (EN 300 743 7.2.5.1)

int subtitle_process_pixel_data(SubtitleDecoder& decoder, SubtitlePage* page, const ObjectLines& object, int& line,
                                int& x, const std::uint8_t* data, int size)
{
    PixelLines& lines = decoder.lines;
    if (data == nullptr || size < 1)
        return -1;
    const int data_type = data[0];
    ByteReader rest(data + 1, static_cast<std::size_t>(size - 1));
    // A sub-block that runs past its field is not decoded further: it uses
    // what is left of the field.

    switch (data_type) {
    case 0x10:
        return decodeString<2>(lines, data, size, object, x);
    case 0x11:
        return decodeString<4>(lines, data, size, object, x);
    case 0x12:
        return decodeString<8>(lines, data, size, object, x);
    case 0x20: {  // 2_to_4-bit_map-table
        if (rest.remaining() < 2)
            return size;
        BitReader bits(data + 1, 2);
        for (std::uint8_t& entry : lines.map2to4)
            entry = static_cast<std::uint8_t>(bits.read(4));
        return 3;
    }
    case 0x21:  // 2_to_8-bit_map-table
        return readMapTable(rest, lines.map2to8, size);
    case 0x22:  // 4_to_8-bit_map-table
        return readMapTable(rest, lines.map4to8, size);
    case 0xF0:  // end of object line
        endOfLine(decoder, page, object, line, x);
        return 1;
    default:
        logPrintf("subtitle_process_pixel_data: invalid data_type %02x\n", data_type);
        return -1;
    }
}

// ---- copying a line into the regions

unsigned subtitle_object_depths(SubtitlePage* page, int object_id, int& width)
{
    unsigned depths = 0;
    for (SubtitleRegion* region = page != nullptr ? page->regions.get() : nullptr; region != nullptr;
         region = region->next.get()) {
        if (region->region_depth < kDepth2 || region->region_depth > kDepth8)
            continue;
        for (ObjectPlacement* object = region->objects.get(); object != nullptr; object = object->next.get())
            if (object->object_id == object_id) {
                depths |= 1u << region->region_depth;
                width = std::max(width, std::min(kDisplayWidth, region->region_width - object->object_horizontal_position));
            }
    }
    return depths;
}

namespace {

void copyRow(SubtitleRegion* region, const ObjectLines& object, const PixelLines& lines, const std::uint8_t* source,
             int row, int column, int n)
{
    std::uint8_t* to = region->pixels.data() + std::size_t(row) * std::size_t(region->region_width) +
                       std::size_t(column);
    if (!object.nonModifying) {
        std::memcpy(to, source, static_cast<std::size_t>(n));
        return;
    }
    for (int i = 0; i < n; ++i)
        if (lines.keep[static_cast<std::size_t>(i)] == 0)
            to[i] = source[i];
}

}  // namespace

void subtitle_copy_line(SubtitleDecoder& decoder, SubtitlePage* page, const ObjectLines& object, int line,
                        int length)
{
    const PixelLines& lines = decoder.lines;
    if (page == nullptr)
        return;
    if (length > kDisplayWidth)
        length = kDisplayWidth;
    for (SubtitleRegion* region = page->regions.get(); region != nullptr; region = region->next.get()) {
        const int depth = region->region_depth;
        if (depth < kDepth2 || depth > kDepth8)
            continue;  // a region of an invalid depth takes no pixels
        const std::uint8_t* source = lines.buffer[static_cast<std::size_t>(depth)].data();
        std::uint32_t copies = 0;
        for (ObjectPlacement* placement = region->objects.get(); placement != nullptr;
             placement = placement->next.get()) {
            if (placement->object_id != object.object_id)
                continue;
            int n = length;
            const int room = region->region_width - placement->object_horizontal_position;
            if (room < n)
                n = room;
            const int row = placement->object_vertical_position + line;
            if (n < 0 || row >= region->region_height)
                break;
            if (n == 0)
                continue;
            copyRow(region, object, lines, source, row, placement->object_horizontal_position, n);
            ++copies;
            if (object.repeatLines && row + 1 < region->region_height) {
                copyRow(region, object, lines, source, row + 1, placement->object_horizontal_position, n);
                ++copies;
            }
        }
        // The codes the line brought, counted as if none was cut off. A
        // region that keeps its pixels from version to version keeps
        // counting: the counts stop at their largest value, never coming
        // back to 0.
        // (A line holds at most 720 pixels, copied at most twice a
        // placement: the product never overflows.)
        if (copies != 0) {
            const CodeCount& count = lines.count[static_cast<std::size_t>(depth)];
            for (std::size_t code = 0; code < codesOfDepth(depth); ++code) {
                std::uint32_t& held = region->codeCount[code];
                held += std::min(count[code] * copies, UINT32_MAX - held);
            }
        }
    }
}
