#include "host/receiver/TeletextCoding.h"

namespace {

// ETS 300 706 8.2: the codewords of the values 0 to 15.
constexpr std::array<std::uint8_t, 16> kHamming84 = {
    0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F, 0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA,
};

}  // namespace

// ---- codes

std::uint8_t hamming84(int value)
{
    return kHamming84[static_cast<std::size_t>(value & 0x0F)];
}

std::array<std::uint8_t, 3> hamming2418(unsigned value)
{
    // Bit p - 1 of the word is b(p): the data bits fill every position but
    // 1, 2, 4, 8, 16 (P1 to P5) and 24 (P6).
    std::uint32_t word = 0;
    int next = 0;
    for (int p = 1; p <= 23; ++p) {
        if ((p & (p - 1)) == 0)
            continue;
        word |= ((value >> next++) & 1u) << (p - 1);
    }
    // Tests A to E over the positions with bit k set, F over all 24: each odd.
    for (int k = 0; k < 5; ++k) {
        unsigned ones = 0;
        for (int p = 1; p <= 23; ++p)
            if ((p & (1 << k)) != 0)
                ones += (word >> (p - 1)) & 1;
        if (ones % 2 == 0)
            word |= 1u << ((1 << k) - 1);
    }
    if (__builtin_popcount(word) % 2 == 0)
        word |= 1u << 23;
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word >> 16)};
}

std::uint8_t oddParity(std::uint8_t code)
{
    code &= 0x7F;
    int ones = 0;
    for (int bit = 0; bit < 7; ++bit)
        ones += (code >> bit) & 1;
    return static_cast<std::uint8_t>(ones % 2 == 0 ? code | 0x80 : code);
}

std::uint8_t reverseBits(std::uint8_t byte)
{
    std::uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit)
        out = static_cast<std::uint8_t>(out << 1 | ((byte >> bit) & 1));
    return out;
}

// ---- packets and data units

TeletextPacket makePacket(int magazine, int packetNumber)
{
    TeletextPacket packet{};
    // ETS 300 706 7.1.2: magazine bits in the first nibble with the packet
    // number's lowest bit, the other four bits in the second.
    packet[0] = hamming84((magazine & 7) | (packetNumber & 1) << 3);
    packet[1] = hamming84((packetNumber >> 1) & 0x0F);
    for (std::size_t i = 2; i < packet.size(); ++i)
        packet[i] = oddParity(' ');
    return packet;
}

DataUnit makeDataUnit(const TeletextPacket& packet, std::uint8_t dataUnitId)
{
    DataUnit unit{};
    unit[0] = dataUnitId;
    unit[1] = 0x2C;
    unit[2] = 0xC0 | 0x20;  // reserved '11', field_parity 1, line_offset 0 (not given)
    unit[3] = 0xE4;         // framing_code
    for (std::size_t i = 0; i < packet.size(); ++i)
        unit[4 + i] = reverseBits(packet[i]);
    return unit;
}

DataUnit stuffingDataUnit()
{
    DataUnit unit;
    unit.fill(0xFF);
    unit[0] = kDataUnitStuffing;
    unit[1] = 0x2C;
    return unit;
}
