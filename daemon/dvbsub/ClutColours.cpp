// CLUT colours: the conversion of a CLUT entry to a screen colour and the
// default CLUTs of EN 300 743 clause 10.

#include "dvbsub/SubtitleDecoder.h"

namespace {

constexpr ClutColour pack(int red, int green, int blue, int transparency)
{
    return (ClutColour(red & 0xFF) << 24) | (ClutColour(green & 0xFF) << 16) | (ClutColour(blue & 0xFF) << 8) |
           ClutColour(transparency & 0xFF);
}

// A level in units of 1/1024 as 0 to 255.
int level(int v)
{
    return v < 0 ? 0 : v >= (256 << 10) ? 255 : v >> 10;
}

// EN 300 743 10.1: transparent, white, black, grey.
ClutColour default2(int i)
{
    static constexpr ClutColour table[4] = {kTransparentColour, pack(255, 255, 255, 0), pack(0, 0, 0, 0),
                                            pack(127, 127, 127, 0)};
    return table[i & 3];
}

// EN 300 743 10.2: entry 0 transparent; bit 0 of the others switches red on,
// bit 1 green and bit 2 blue, at full level for 1 to 7 and at half level for
// 9 to 15; entry 8 black.
ClutColour default4(int i)
{
    if (i == 0)
        return kTransparentColour;
    const int level = i < 8 ? 255 : 127;
    return pack((i & 1) ? level : 0, (i & 2) ? level : 0, (i & 4) ? level : 0, 0);
}

// EN 300 743 10.3: bits 0 to 2 add the smaller share of red, green and blue,
// bits 4 to 6 the larger; bits 3 and 7 choose the kind of entry.
ClutColour default8(int i)
{
    if (i == 0)
        return kTransparentColour;
    if (i < 8)  // full colours, 75 % transparent
        return pack((i & 1) ? 255 : 0, (i & 2) ? 255 : 0, (i & 4) ? 255 : 0, 192);
    const auto level = [i](int low, int lowBit, int high, int highBit) {
        return ((i & lowBit) ? low : 0) + ((i & highBit) ? high : 0);
    };
    switch (i & 0x88) {
    case 0x00:  // opaque
        return pack(level(85, 0x01, 170, 0x10), level(85, 0x02, 170, 0x20), level(85, 0x04, 170, 0x40), 0);
    case 0x08:  // half transparent
        return pack(level(85, 0x01, 170, 0x10), level(85, 0x02, 170, 0x20), level(85, 0x04, 170, 0x40), 128);
    case 0x80:  // light, opaque
        return pack(127 + level(43, 0x01, 85, 0x10), 127 + level(43, 0x02, 85, 0x20), 127 + level(43, 0x04, 85, 0x40),
                    0);
    default:  // dark, opaque
        return pack(level(43, 0x01, 85, 0x10), level(43, 0x02, 85, 0x20), level(43, 0x04, 85, 0x40), 0);
    }
}

struct DefaultTables {
    std::array<ClutColour, 4> colours2{};
    std::array<ClutColour, 16> colours4{};
    std::array<ClutColour, 256> colours8{};
};

const DefaultTables& defaults()
{
    static const DefaultTables tables = [] {
        DefaultTables t;
        for (int i = 0; i < 4; ++i)
            t.colours2[static_cast<std::size_t>(i)] = default2(i);
        for (int i = 0; i < 16; ++i)
            t.colours4[static_cast<std::size_t>(i)] = default4(i);
        for (int i = 0; i < 256; ++i)
            t.colours8[static_cast<std::size_t>(i)] = default8(i);
        return t;
    }();
    return tables;
}

}  // namespace

ClutColour subtitle_clut_colour(int Y, int Cr, int Cb, int T)
{
    if (Y == 0)
        return kTransparentColour;
    // ITU-R BT.601, studio range (Y 16 to 235, Cr and Cb 16 to 240 about
    // 128), in units of 1/1024, rounded:
    //   red   = 1.164 (Y - 16) + 1.596 (Cr - 128)
    //   green = 1.164 (Y - 16) - 0.392 (Cb - 128) - 0.813 (Cr - 128)
    //   blue  = 1.164 (Y - 16) + 2.017 (Cb - 128)
    const int y = (Y - 16) * 1192 + 512;
    const int cr = Cr - 128;
    const int cb = Cb - 128;
    return pack(level(y + cr * 1634), level(y - cb * 401 - cr * 832), level(y + cb * 2066), T);
}

const SubtitleClut& subtitle_default_clut()
{
    static const SubtitleClut clut;
    return clut;
}

SubtitleClut::SubtitleClut()
    : colours2(defaults().colours2), colours4(defaults().colours4), colours8(defaults().colours8)
{
}

const ClutColour* SubtitleClut::colours(int depth) const
{
    switch (depth) {
    case 1: return colours2.data();
    case 2: return colours4.data();
    default: return colours8.data();
    }
}
