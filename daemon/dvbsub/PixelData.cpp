// Object pixel data: the 2-, 4- and 8-bit pixel code strings, the map
// tables and the end of an object line (EN 300 743 7.2.5.1, 7.2.5.2).
//
// Each object line is decoded into lineBuffer, once for each depth of the
// regions that place the object, and copied straight into their pixel
// buffers.

#include "dvbsub/SubtitleDecoder.h"

#include "common/Log.h"
#include "dvbsub/BitReader.h"

#include <algorithm>
#include <cstring>

std::array<std::array<std::uint8_t, kDisplayWidth>, 4> lineBuffer{};
std::array<std::uint8_t, kDisplayWidth> lineKeep{};
std::array<std::uint8_t, 4> map2to4 = kDefaultMap2to4;
std::array<std::uint8_t, 4> map2to8 = kDefaultMap2to8;
std::array<std::uint8_t, 16> map4to8 = kDefaultMap4to8;

namespace {

// The codes written into each depth's line since its end (bit c of word
// c / 64), handed to the regions with the line.
std::array<std::array<std::uint64_t, 4>, 4> lineCodes{};

constexpr int kDepth2 = 1;
constexpr int kDepth4 = 2;
constexpr int kDepth8 = 3;

void markCode(int depth, unsigned code)
{
    lineCodes[static_cast<std::size_t>(depth)][code >> 6] |= std::uint64_t(1) << (code & 63);
}

// n pixels of value v from column x on into the line of one depth.
inline void fill(int depth, int x, int count, unsigned v)
{
    std::memset(lineBuffer[static_cast<std::size_t>(depth)].data() + x, static_cast<int>(v),
                static_cast<std::size_t>(count));
    markCode(depth, v);
}

// ---- writing runs
//
// A run of n pixels of a string's code from column x on, in the line of every
// depth that the object needs; columns past the line are dropped, the run is
// still consumed. A code deeper than the region keeps its top bits (a string
// the region's depth does not allow, EN 300 743 7.2.5.2).

struct Run {
    const ObjectLines& object;
    int& x;

    // Columns of the run that fall on the line; x moves past them.
    int clip(int n) const
    {
        if (n <= 0 || x >= kDisplayWidth)
            return 0;
        return n < kDisplayWidth - x ? n : kDisplayWidth - x;
    }
    void keep(int count, unsigned code) const
    {
        if (object.nonModifying)
            std::memset(lineKeep.data() + x, code == 1 ? 1 : 0, static_cast<std::size_t>(count));
    }

    void write2(int n, unsigned code) const
    {
        const int count = clip(n);
        if (count == 0)
            return;
        keep(count, code);
        const unsigned depths = object.depths;
        if (depths & (1u << kDepth2))
            fill(kDepth2, x, count, code);
        if (depths & (1u << kDepth4))
            fill(kDepth4, x, count, map2to4[code & 3]);
        if (depths & (1u << kDepth8))
            fill(kDepth8, x, count, map2to8[code & 3]);
        x += count;
    }
    void write4(int n, unsigned code) const
    {
        const int count = clip(n);
        if (count == 0)
            return;
        keep(count, code);
        const unsigned depths = object.depths;
        if (depths & (1u << kDepth4))
            fill(kDepth4, x, count, code);
        if (depths & (1u << kDepth8))
            fill(kDepth8, x, count, map4to8[code & 0xF]);
        if (depths & (1u << kDepth2))
            fill(kDepth2, x, count, code >> 2);
        x += count;
    }
    void write8(int n, unsigned code) const
    {
        const int count = clip(n);
        if (count == 0)
            return;
        keep(count, code);
        const unsigned depths = object.depths;
        if (depths & (1u << kDepth8))
            fill(kDepth8, x, count, code);
        if (depths & (1u << kDepth4))
            fill(kDepth4, x, count, code >> 4);
        if (depths & (1u << kDepth2))
            fill(kDepth2, x, count, code >> 6);
        x += count;
    }
};

// ---- code strings (EN 300 743 7.2.5.2)

void decode2bit(BitReader& bits, const Run& out)
{
    for (;;) {
        const unsigned u = bits.unit();
        if (u != 0) {
            out.write2(1, u);
            continue;
        }
        const unsigned s = bits.unit();
        if (s == 1) {
            out.write2(1, 0);
        } else if (s >= 2) {
            const int run = 3 + static_cast<int>((s & 1) * 4 + bits.unit());
            out.write2(run, bits.unit());
        } else {
            const unsigned t = bits.unit();
            if (t == 0)
                return;  // end of string
            if (t == 1) {
                out.write2(2, 0);
            } else if (t == 2) {
                const int run = 12 + static_cast<int>(bits.units(2));
                out.write2(run, bits.unit());
            } else {
                const int run = 29 + static_cast<int>(bits.units(4));
                out.write2(run, bits.unit());
            }
        }
        if (!bits.ok())
            return;
    }
}

void decode4bit(BitReader& bits, const Run& out)
{
    for (;;) {
        const unsigned u = bits.unit();
        if (u != 0) {
            out.write4(1, u);
            continue;
        }
        const unsigned s = bits.unit();
        if (s == 0)
            return;  // end of string
        if (s <= 7) {
            out.write4(static_cast<int>(s) + 2, 0);
        } else if (s <= 11) {
            const int run = static_cast<int>(s & 3) + 4;
            out.write4(run, bits.unit());
        } else if (s == 12) {
            out.write4(1, 0);
        } else if (s == 13) {
            out.write4(2, 0);
        } else if (s == 14) {
            const int run = static_cast<int>(bits.unit()) + 9;
            out.write4(run, bits.unit());
        } else {
            const int run = static_cast<int>(bits.units(2)) + 25;
            out.write4(run, bits.unit());
        }
        if (!bits.ok())
            return;
    }
}

// bytes: what the string may read (after its data_type byte).
void decode8bit(BitReader& bits, const Run& out, ByteReader& bytes)
{
    for (;;) {
        // libavcodec's encoder ends a string that fills its line with a
        // single zero byte before the end of the line (its decoder stops at
        // the line's end): taken as the end of the string here too, while
        // the two zero bytes of EN 300 743 end it as always.
        if (out.object.width > 0 && out.x >= out.object.width && bytes.remaining() >= 2 && bytes.peek() == 0 && bytes.peek(1) != 0) {
            bits.unit();
            return;
        }
        const unsigned u = bits.unit();
        if (u != 0) {
            out.write8(1, u);
            continue;
        }
        const unsigned s = bits.unit();
        if (s == 0)
            return;  // end of string
        if (s & 0x80)
            out.write8(static_cast<int>(s & 0x7F), bits.unit());
        else
            out.write8(static_cast<int>(s), 0);
        if (!bits.ok())
            return;
    }
}

void endOfLine(SubtitlePage* page, const ObjectLines& object, int& line, int& x)
{
    map2to4 = kDefaultMap2to4;
    map2to8 = kDefaultMap2to8;
    map4to8 = kDefaultMap4to8;
    subtitle_copy_line(page, object, line, x);
    if (object.alsoInto != nullptr)
        subtitle_copy_line(object.alsoInto, object, line, x);
    for (auto& codes : lineCodes)
        codes = {};
    line += 2;
    x = 0;
}

}  // namespace

// ---- sub-blocks (EN 300 743 7.2.5.1)

int subtitle_process_pixel_data(SubtitleDecoder&, SubtitlePage* page, const ObjectLines& object, int& line, int& x,
                                const std::uint8_t* data, int size)
{
    if (data == nullptr || size < 1)
        return -1;
    const int data_type = data[0];
    ByteReader rest(data + 1, static_cast<std::size_t>(size - 1));
    // A sub-block that runs past its field is not decoded further: it uses
    // what is left of the field.
    const auto bounded = [size](int used) { return used < size ? used : size; };

    switch (data_type) {
    case 0x10:
    case 0x11:
    case 0x12: {
        const int width = data_type == 0x10 ? 2 : data_type == 0x11 ? 4 : 8;
        BitReader bits(rest, width);
        const Run out{object, x};
        if (width == 2)
            decode2bit(bits, out);
        else if (width == 4)
            decode4bit(bits, out);
        else
            decode8bit(bits, out, rest);
        if (!rest.ok())
            return size;
        bits.align();
        return bounded(1 + bits.bytesFinished());
    }
    case 0x20: {  // 2_to_4-bit_map-table
        if (rest.remaining() < 2)
            return size;
        BitReader bits(rest, 4);
        for (std::uint8_t& entry : map2to4)
            entry = static_cast<std::uint8_t>(bits.unit());
        return 3;
    }
    case 0x21:  // 2_to_8-bit_map-table
        if (rest.remaining() < 4)
            return size;
        for (std::uint8_t& entry : map2to8)
            entry = rest.u8();
        return 5;
    case 0x22:  // 4_to_8-bit_map-table
        if (rest.remaining() < 16)
            return size;
        for (std::uint8_t& entry : map4to8)
            entry = rest.u8();
        return 17;
    case 0xF0:  // end of object line
        endOfLine(page, object, line, x);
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

void copyRow(SubtitleRegion* region, const ObjectLines& object, const std::uint8_t* source, int row, int column,
             int n)
{
    std::uint8_t* to = region->pixels.data() + std::size_t(row) * std::size_t(region->region_width) +
                       std::size_t(column);
    if (!object.nonModifying) {
        std::memcpy(to, source, static_cast<std::size_t>(n));
        return;
    }
    for (int i = 0; i < n; ++i)
        if (lineKeep[static_cast<std::size_t>(i)] == 0)
            to[i] = source[i];
}

}  // namespace

void subtitle_copy_line(SubtitlePage* page, const ObjectLines& object, int line, int length)
{
    if (page == nullptr)
        return;
    if (length > kDisplayWidth)
        length = kDisplayWidth;
    for (SubtitleRegion* region = page->regions.get(); region != nullptr; region = region->next.get()) {
        const int depth = region->region_depth;
        if (depth < kDepth2 || depth > kDepth8)
            continue;  // a region of an invalid depth takes no pixels
        const std::uint8_t* source = lineBuffer[static_cast<std::size_t>(depth)].data();
        bool copied = false;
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
            copyRow(region, object, source, row, placement->object_horizontal_position, n);
            if (object.repeatLines && row + 1 < region->region_height)
                copyRow(region, object, source, row + 1, placement->object_horizontal_position, n);
            copied = true;
        }
        if (copied) {
            const auto& codes = lineCodes[static_cast<std::size_t>(depth)];
            for (std::size_t w = 0; w < codes.size(); ++w)
                region->codesUsed[w] |= codes[w];
        }
    }
}
