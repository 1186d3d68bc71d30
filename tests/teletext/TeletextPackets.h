#pragma once
// Teletext packets built in the test: ETS 300 706 coding by libzvbi's own
// encoders (vbi_ham8, vbi_par8), carried in EN 300 472 data units (bits in
// reverse order) or handed to libzvbi as sliced lines.

#include <libzvbi.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ttx {

// The 42 bytes of one packet in transmission order (LSB first), as a
// sliced Teletext B line carries them.
using Packet = std::array<std::uint8_t, 42>;

inline std::uint8_t ham(unsigned v) { return static_cast<std::uint8_t>(vbi_ham8(v)); }
inline std::uint8_t par(unsigned c) { return static_cast<std::uint8_t>(vbi_par8(c)); }

// Magazine 1..8 (8 sent as 0) and packet 0..31 (ETS 300 706 7.1.2).
inline void setAddress(Packet& p, int magazine, int packet)
{
    p[0] = ham(static_cast<unsigned>((magazine & 7) | ((packet & 1) << 3)));
    p[1] = ham(static_cast<unsigned>(packet >> 1));
}

struct HeaderBits {
    bool erase = false;     // C4
    bool subtitle = true;   // C6
    bool serial = false;    // C11
};

// Page header X/0 for page (magazine, BCD page number 0x00..0xFF).
inline Packet header(int magazine, int page, HeaderBits bits = {}, const char* text = "Vrix header")
{
    Packet p{};
    setAddress(p, magazine, 0);
    p[2] = ham(page & 0xF);
    p[3] = ham((page >> 4) & 0xF);
    p[4] = ham(0);                          // S1
    p[5] = ham(bits.erase ? 8 : 0);         // S2, C4
    p[6] = ham(0);                          // S3
    p[7] = ham(bits.subtitle ? 8 : 0);      // S4, C5, C6
    p[8] = ham(0);                          // C7..C10
    p[9] = ham(bits.serial ? 1 : 0);        // C11..C14
    std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < 32; ++i)
        p[10 + i] = par(i < n ? static_cast<unsigned char>(text[i]) : ' ');
    return p;
}

// Row packet X/row with 40 characters (shorter text padded with spaces).
inline Packet row(int magazine, int rowNumber, const std::string& chars)
{
    Packet p{};
    setAddress(p, magazine, rowNumber);
    for (std::size_t i = 0; i < 40; ++i)
        p[2 + i] = par(i < chars.size() ? static_cast<unsigned char>(chars[i]) : ' ');
    return p;
}

// A subtitle row as broadcasters send it: double height, start box twice,
// the text, end box twice.
inline std::string boxed(const std::string& text, int column = 2)
{
    std::string r(static_cast<std::size_t>(column), ' ');
    r += "\x0D\x0B\x0B";
    r += text;
    r += "\x0A\x0A";
    r.resize(40, ' ');
    return r;
}

// The EN 300 472 data unit of a packet (data_unit_id 0x03, length 0x2C).
inline std::array<std::uint8_t, 46> dataUnit(const Packet& p, std::uint8_t id = 0x03)
{
    std::array<std::uint8_t, 46> u{};
    u[0] = id;
    u[1] = 0x2C;
    u[2] = 0xC0 | 21;  // field parity and line offset
    u[3] = 0xE4;       // framing code
    for (std::size_t i = 0; i < 42; ++i)
        u[4 + i] = static_cast<std::uint8_t>(vbi_rev8(p[i]));
    return u;
}

// The header nibble of C11 to C14 for a national option (C12 the most
// significant of its three bits).
inline unsigned optionNibble(int option)
{
    return static_cast<unsigned>((option & 4) >> 1 | (option & 2) << 1 | (option & 1) << 3);
}

inline Packet headerWithOption(int magazine, int page, int option, bool erase = true)
{
    Packet p = header(magazine, page, {erase, true, false});
    p[9] = ham(optionNibble(option));
    return p;
}

// Packet X/28 or M/29 with designation code d: triplet 1 with the page
// function and the group of the default G0 and G2 designation, the other
// triplets 0.
inline Packet designation(int magazine, int packet, int d, int group, int pageFunction = 0)
{
    Packet p{};
    setAddress(p, magazine, packet);
    p[2] = ham(static_cast<unsigned>(d));
    for (std::size_t i = 0; i < 13; ++i)
        vbi_ham24p(&p[3 + 3 * i], i == 0 ? static_cast<unsigned>(pageFunction | group << 10) : 0u);
    return p;
}

}  // namespace ttx
