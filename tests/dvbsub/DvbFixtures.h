#pragma once
// Small builders for DVB subtitle bytes (EN 300 743): segments, PES packets
// and bit strings, so that each test shows the bytes of its case.

#include "common/TimeStamp.h"
#include "support/TsWriter.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace dvbfix {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

inline void put16(Bytes& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// One subtitling_segment: sync_byte, segment_type, page_id, segment_length.
inline Bytes segment(int type, int page_id, const Bytes& data)
{
    Bytes s{0x0F, static_cast<std::uint8_t>(type)};
    put16(s, static_cast<unsigned>(page_id));
    put16(s, static_cast<unsigned>(data.size()));
    append(s, data);
    return s;
}

// A display definition segment (EN 300 743 7.2.1): the display's size and,
// when given, the window's corners (left, right, top, bottom).
inline Bytes displayDefinition(int page_id, int version, int width, int height, std::vector<int> window = {})
{
    Bytes d{static_cast<std::uint8_t>((version << 4) | (window.empty() ? 0 : 0x08) | 0x07)};
    put16(d, static_cast<unsigned>(width - 1));
    put16(d, static_cast<unsigned>(height - 1));
    for (int v : window)
        put16(d, static_cast<unsigned>(v));
    return segment(0x14, page_id, d);
}

struct Placement {
    int region_id;
    int x;
    int y;
};

// Page composition: page_time_out, version and page_state, placements.
inline Bytes pageComposition(int page_id, int timeOut, int version, int state, std::initializer_list<Placement> regions)
{
    Bytes d{static_cast<std::uint8_t>(timeOut), static_cast<std::uint8_t>((version << 4) | (state << 2) | 3)};
    for (const Placement& p : regions) {
        d.push_back(static_cast<std::uint8_t>(p.region_id));
        d.push_back(0xFF);
        put16(d, static_cast<unsigned>(p.x));
        put16(d, static_cast<unsigned>(p.y));
    }
    return segment(0x10, page_id, d);
}

struct Object {
    int object_id;
    int x;
    int y;
};

// Region composition; depth 1, 2 or 3 (2, 4 or 8 bits); fill with the codes.
inline Bytes regionComposition(int page_id, int region_id, int version, int width, int height, int depth,
                               int clut, std::initializer_list<Object> objects, bool fill = false, int code8 = 0,
                               int code4 = 0, int code2 = 0)
{
    Bytes d{static_cast<std::uint8_t>(region_id), static_cast<std::uint8_t>((version << 4) | (fill ? 8 : 0) | 7)};
    put16(d, static_cast<unsigned>(width));
    put16(d, static_cast<unsigned>(height));
    d.push_back(static_cast<std::uint8_t>((depth << 5) | (depth << 2) | 3));
    d.push_back(static_cast<std::uint8_t>(clut));
    d.push_back(static_cast<std::uint8_t>(code8));
    d.push_back(static_cast<std::uint8_t>((code4 << 4) | (code2 << 2) | 3));
    for (const Object& o : objects) {
        put16(d, static_cast<unsigned>(o.object_id));
        d.push_back(static_cast<std::uint8_t>(0x00 | ((o.x >> 8) & 0xF)));  // type 0, provider 0
        d.push_back(static_cast<std::uint8_t>(o.x));
        d.push_back(static_cast<std::uint8_t>(0xF0 | ((o.y >> 8) & 0xF)));
        d.push_back(static_cast<std::uint8_t>(o.y));
    }
    return segment(0x11, page_id, d);
}

struct FullEntry {
    int id;
    int flags;  // 0x80 2-bit, 0x40 4-bit, 0x20 8-bit entry CLUT flags
    int Y, Cr, Cb, T;
};

inline Bytes clutDefinition(int page_id, int clut_id, int version, std::initializer_list<FullEntry> entries)
{
    Bytes d{static_cast<std::uint8_t>(clut_id), static_cast<std::uint8_t>((version << 4) | 0xF)};
    for (const FullEntry& e : entries) {
        d.push_back(static_cast<std::uint8_t>(e.id));
        d.push_back(static_cast<std::uint8_t>(e.flags | 0x1F | 1));
        d.push_back(static_cast<std::uint8_t>(e.Y));
        d.push_back(static_cast<std::uint8_t>(e.Cr));
        d.push_back(static_cast<std::uint8_t>(e.Cb));
        d.push_back(static_cast<std::uint8_t>(e.T));
    }
    return segment(0x12, page_id, d);
}

// Object data with pixel coding: top and bottom field sub-blocks.
inline Bytes objectData(int page_id, int object_id, int version, const Bytes& top, const Bytes& bottom,
                        bool nonModifying = false)
{
    Bytes d;
    put16(d, static_cast<unsigned>(object_id));
    // coding 0 (pixels), the non_modifying_colour_flag
    d.push_back(static_cast<std::uint8_t>((version << 4) | 0x0 | (nonModifying ? 0x2 : 0x0)));
    put16(d, static_cast<unsigned>(top.size()));
    put16(d, static_cast<unsigned>(bottom.size()));
    append(d, top);
    append(d, bottom);
    return segment(0x13, page_id, d);
}

// Object data with character coding (object_coding_method 1): the text's
// 16-bit character codes.
inline Bytes characterObjectData(int page_id, int object_id, int version, const std::u16string& text)
{
    Bytes d;
    put16(d, static_cast<unsigned>(object_id));
    d.push_back(static_cast<std::uint8_t>((version << 4) | 0x4));
    d.push_back(static_cast<std::uint8_t>(text.size()));
    for (char16_t c : text)
        put16(d, c);
    return segment(0x13, page_id, d);
}

// A region composition that places one character object (object_type 1)
// with its foreground and background pixel codes.
inline Bytes characterRegion(int page_id, int region_id, int version, int width, int height, int depth, int clut,
                             int object_id, int x, int y, int foreground, int background)
{
    Bytes d = regionComposition(page_id, region_id, version, width, height, depth, clut, {});
    d.erase(d.begin(), d.begin() + 6);
    put16(d, static_cast<unsigned>(object_id));
    d.push_back(static_cast<std::uint8_t>(0x40 | ((x >> 8) & 0xF)));  // type 1, provider 0
    d.push_back(static_cast<std::uint8_t>(x));
    d.push_back(static_cast<std::uint8_t>(0xF0 | ((y >> 8) & 0xF)));
    d.push_back(static_cast<std::uint8_t>(y));
    d.push_back(static_cast<std::uint8_t>(foreground));
    d.push_back(static_cast<std::uint8_t>(background));
    return segment(0x11, page_id, d);
}

inline Bytes endOfDisplaySet(int page_id)
{
    return segment(0x80, page_id, {});
}

// A PES packet of private_stream_1 with a PTS, data_identifier 0x20,
// subtitle_stream_id 0, the segments and the end marker 0xFF.
inline Bytes pes(const Bytes& segments, TimeStamp pts = 900000, bool withPts = true)
{
    Bytes p{0x00, 0x00, 0x01, 0xBD, 0, 0, 0x81, static_cast<std::uint8_t>(withPts ? 0x80 : 0x00),
            static_cast<std::uint8_t>(withPts ? 5 : 0)};
    if (withPts) {
        p.push_back(static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
        p.push_back(static_cast<std::uint8_t>(pts >> 22));
        p.push_back(static_cast<std::uint8_t>(0x01 | ((pts >> 14) & 0xFE)));
        p.push_back(static_cast<std::uint8_t>(pts >> 7));
        p.push_back(static_cast<std::uint8_t>(0x01 | ((pts << 1) & 0xFE)));
    }
    p.push_back(0x20);
    p.push_back(0x00);
    append(p, segments);
    p.push_back(0xFF);
    const std::size_t length = p.size() - 6;
    p[4] = static_cast<std::uint8_t>(length >> 8);
    p[5] = static_cast<std::uint8_t>(length);
    return p;
}

// Bytes from a string of '0' and '1' (other characters ignored), padded
// with zero bits to a whole byte.
inline Bytes bits(const std::string& text)
{
    Bytes out;
    int n = 0;
    unsigned current = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        current = (current << 1) | unsigned(c == '1');
        if (++n == 8) {
            out.push_back(static_cast<std::uint8_t>(current));
            n = 0;
            current = 0;
        }
    }
    if (n != 0)
        out.push_back(static_cast<std::uint8_t>(current << (8 - n)));
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& b : parts)
        append(out, b);
    return out;
}

}  // namespace dvbfix

namespace dvbfix {

// A transport stream of the PES packets on pid (ISO/IEC 13818-1 2.4.3.2),
// without PCR: the demultiplexer stand-in then lets each packet arrive
// 100 ms before its PTS.
inline std::string transportStream(int pid, const std::vector<Bytes>& packets)
{
    ts::Writer out;
    for (const Bytes& pes : packets)
        out.putPes(pid, pes);
    return out.data();
}

// A stream with a PCR every 20 ms from firstPcr on, each PES packet placed
// right after the PCR of its arrival time.
inline std::string transportStreamWithPcr(int pid, int pcrPid, TimeStamp firstPcr,
                                          const std::vector<std::pair<TimeStamp, Bytes>>& arrivals)
{
    ts::Writer out;
    std::size_t next = 0;
    const TimeStamp last = arrivals.empty() ? firstPcr : arrivals.back().first;
    for (TimeStamp pcr = firstPcr; pcr <= last + 1800; pcr += 1800) {
        out.putPcr(pcrPid, pcr);
        while (next < arrivals.size() && arrivals[next].first < pcr + 1800)
            out.putPes(pid, arrivals[next++].second);
    }
    return out.data();
}

// A region 20 x 4 of one 4-bit colour at its page's placement: the region
// composition and the object data that paints it.
inline Bytes solidRegion(int page_id, int region_id, int version, int colour, int clut = 0)
{
    Bytes line{0x11};
    append(line, bits("0000 1111 0000 0011"));           // 25 + 3 = 28 pixels ...
    line.push_back(static_cast<std::uint8_t>(colour << 4));  // ... of the colour, end
    line.push_back(0x00);
    line.push_back(0xF0);
    Bytes field;
    for (int i = 0; i < 2; ++i)
        append(field, line);
    const int object = 0x100 + region_id;
    return concat({regionComposition(page_id, region_id, version, 20, 4, 2, clut, {{object, 0, 0}}),
                   objectData(page_id, object, version, field, field)});
}

}  // namespace dvbfix
