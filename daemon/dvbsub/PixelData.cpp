// Object pixel data: the 2-, 4- and 8-bit pixel code strings, the map
// tables and the end of an object line (EN 300 743 7.2.5.1, 7.2.5.2).
//
// Each object line is decoded into lineBuffer and copied straight into the
// pixel buffers of every region that places the object.

#include "dvbsub/SubtitleDecoder.h"

#include "common/Log.h"
#include "dvbsub/BitReader.h"

#include <cstring>

std::array<std::uint8_t, kDisplayWidth> lineBuffer{};
std::array<std::uint8_t, kDisplayWidth> lineMapped{};
std::array<int, 4> map2to4 = kDefaultMap2to4;

namespace {

// ---- writing runs

// n pixels from column x on; columns past the line are dropped, the run is
// still consumed. `straight` is the code as the string gives it (0xF0 +
// code), `mapped` the value for a region deeper than the string.
void writeRun(int& x, int n, std::uint8_t straight, std::uint8_t mapped)
{
    if (n <= 0 || x >= kDisplayWidth)
        return;
    const int count = n < kDisplayWidth - x ? n : kDisplayWidth - x;
    std::memset(lineBuffer.data() + x, straight, static_cast<std::size_t>(count));
    std::memset(lineMapped.data() + x, mapped, static_cast<std::size_t>(count));
    x += count;
}

// A 2-bit code: given straight in a 2-bit region, through the 2-to-4-bit map
// table in a deeper one (EN 300 743 10.4: map tables apply only where the
// code string is shallower than the region).
void write2(int& x, int n, unsigned code)
{
    writeRun(x, n, static_cast<std::uint8_t>(0xF0 | code),
             static_cast<std::uint8_t>(0xF0 | (map2to4[code & 3] & 0xF)));
}

void write4(int& x, int n, unsigned code)
{
    const auto v = static_cast<std::uint8_t>(0xF0 | (code & 0xF));
    writeRun(x, n, v, v);
}

// Only the top four bits of an 8-bit code count: the 16 colour slots.
void write8(int& x, int n, unsigned code)
{
    const auto v = static_cast<std::uint8_t>(0xF0 | ((code >> 4) & 0xF));
    writeRun(x, n, v, v);
}

// ---- code strings (EN 300 743 7.2.5.2)

void decode2bit(BitReader& bits, int& x)
{
    for (;;) {
        const unsigned u = bits.unit();
        if (u != 0) {
            write2(x, 1, u);
            continue;
        }
        const unsigned s = bits.unit();
        if (s == 1) {
            write2(x, 1, 0);
        } else if (s >= 2) {
            const int run = 3 + static_cast<int>((s & 1) * 4 + bits.unit());
            write2(x, run, bits.unit());
        } else {
            const unsigned t = bits.unit();
            if (t == 0)
                return;  // end of string
            if (t == 1) {
                write2(x, 2, 0);
            } else if (t == 2) {
                const unsigned high = bits.unit();
                const int run = 12 + static_cast<int>((high << 2) | bits.unit());
                write2(x, run, bits.unit());
            } else {
                unsigned run = 0;
                for (int i = 0; i < 4; ++i)
                    run = (run << 2) | bits.unit();
                write2(x, 29 + static_cast<int>(run), bits.unit());
            }
        }
        if (!bits.ok())
            return;
    }
}

void decode4bit(BitReader& bits, int& x)
{
    for (;;) {
        const unsigned u = bits.unit();
        if (u != 0) {
            write4(x, 1, u);
            continue;
        }
        const unsigned s = bits.unit();
        if (s == 0)
            return;  // end of string
        if (s <= 7) {
            write4(x, static_cast<int>(s) + 2, 0);
        } else if (s <= 11) {
            const int run = static_cast<int>(s & 3) + 4;
            write4(x, run, bits.unit());
        } else if (s == 12) {
            write4(x, 1, 0);
        } else if (s == 13) {
            write4(x, 2, 0);
        } else if (s == 14) {
            const int run = static_cast<int>(bits.unit()) + 9;
            write4(x, run, bits.unit());
        } else {
            const unsigned high = bits.unit();
            const int run = static_cast<int>((high << 4) | bits.unit()) + 25;
            write4(x, run, bits.unit());
        }
        if (!bits.ok())
            return;
    }
}

void decode8bit(BitReader& bits, int& x)
{
    for (;;) {
        const unsigned u = bits.unit();
        if (u != 0) {
            write8(x, 1, u);
            continue;
        }
        const unsigned s = bits.unit();
        if (s == 0)
            return;  // end of string
        if (s & 0x80)
            write8(x, static_cast<int>(s & 0x7F), bits.unit());
        else
            write8(x, static_cast<int>(s), 0);
        if (!bits.ok())
            return;
    }
}

}  // namespace

// ---- sub-blocks (EN 300 743 7.2.5.1)

int subtitle_process_pixel_data(SubtitleDecoder&, SubtitlePage* page, int object_id, int& line, int& x,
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
        if (width == 2)
            decode2bit(bits, x);
        else if (width == 4)
            decode4bit(bits, x);
        else
            decode8bit(bits, x);
        if (!rest.ok())
            return size;
        bits.align();
        return bounded(1 + bits.bytesFinished());
    }
    case 0x20: {
        if (rest.remaining() < 2)
            return size;
        BitReader bits(rest, 4);
        for (int& entry : map2to4)
            entry = static_cast<int>(bits.unit());
        return 3;
    }
    case 0x21:  // 2_to_8-bit_map-table: not used
        return bounded(5);
    case 0x22:  // 4_to_8-bit_map-table: not used
        return bounded(17);
    case 0xF0:  // end of object line
        map2to4 = kDefaultMap2to4;
        subtitle_copy_line(page, object_id, line, x);
        line += 2;
        x = 0;
        return 1;
    default:
        logPrintf("subtitle_process_pixel_data: invalid data_type %02x\n", data_type);
        return -1;
    }
}

// ---- copying a line into the regions

void subtitle_copy_line(SubtitlePage* page, int object_id, int line, int length)
{
    if (page == nullptr)
        return;
    if (length > kDisplayWidth)
        length = kDisplayWidth;
    for (SubtitleRegion* region = page->regions.get(); region != nullptr; region = region->next.get()) {
        // A 2-bit region takes 2-bit codes as they are; deeper ones mapped.
        const std::uint8_t* source = region->region_depth == 1 ? lineBuffer.data() : lineMapped.data();
        for (ObjectPlacement* object = region->objects.get(); object != nullptr; object = object->next.get()) {
            if (object->object_id != object_id)
                continue;
            int n = length;
            const int room = region->region_width - object->object_horizontal_position;
            if (room < n)
                n = room;
            const int row = object->object_vertical_position + line;
            if (n < 0 || row >= region->region_height)
                break;
            if (n == 0)
                continue;
            const std::size_t at = std::size_t(row) * std::size_t(region->region_width) +
                                   std::size_t(object->object_horizontal_position);
            std::memcpy(region->pixels.data() + at, source, static_cast<std::size_t>(n));
        }
    }
}
