#pragma once
// The coding tables of teletext (ETS 300 706 8.1 and 8.2) and of its
// carriage in PES data units (EN 300 472 4.4: bits sent in reverse order),
// precomputed as 256-entry tables with one look-up each.

#include <array>
#include <cstdint>

// Byte with its bit order reversed (bit 0 becomes bit 7, ...).
extern const std::array<std::uint8_t, 256> kBitReverse;
// Hamming 8/4 value 0..15 of a byte (least significant bit = b1 of
// ETS 300 706), single-bit errors corrected; -1 when uncorrectable.
extern const std::array<std::int8_t, 256> kHamming84;
// Odd parity: the low 7 bits of a byte with an odd number of set bits,
// 0x20 (space) for one with an even number.
extern const std::array<std::uint8_t, 256> kOddParity;

// The same two decodings of a byte as it travels in a data unit, that is
// before its bit order is reversed: one look-up per byte.
extern const std::array<std::int8_t, 256> kHamming84Reversed;
extern const std::array<std::uint8_t, 256> kOddParityReversed;

// Two Hamming 8/4 bytes that form one number, as they travel: the look-up
// of each byte in its half, or-ed, gives the number or, when either byte is
// uncorrectable, a negative value.
//  - Magazine and packet address (ETS 300 706 7.1.2), bytes 4 and 5 of a
//    data unit: magazine 1 to 8 (sent as 0 to 7, 0 meaning 8) in bits 0 to
//    3, packet number 0 to 31 from bit 4 on.
//  - Page number of a header (ETS 300 706 9.3.1.1), page units then page
//    tens: tens x 16 + units.
using Hamming84Pair = std::array<std::array<std::int32_t, 256>, 2>;
extern const Hamming84Pair kPacketAddressReversed;
extern const Hamming84Pair kPageNumberReversed;

// Hamming 24/18 (ETS 300 706 8.3) of three bytes as they travel in a data
// unit: the 18 data bits D1 (bit 0) to D18, a single-bit error corrected;
// -1 when uncorrectable.
int hamming2418Reversed(const std::uint8_t* bytes);

// The sixteen Hamming 8/4 codewords, for the values 0 to 15 (ETS 300 706 8.2).
extern const std::array<std::uint8_t, 16> kHamming84Codewords;

inline std::uint8_t reverseBits(std::uint8_t b) { return kBitReverse[b]; }
inline int hamming84(std::uint8_t b) { return kHamming84[b]; }
inline std::uint8_t oddParity(std::uint8_t b) { return kOddParity[b]; }
inline int hamming84Reversed(std::uint8_t b) { return kHamming84Reversed[b]; }
inline std::uint8_t oddParityReversed(std::uint8_t b) { return kOddParityReversed[b]; }
inline int packetAddressReversed(std::uint8_t first, std::uint8_t second)
{
    return kPacketAddressReversed[0][first] | kPacketAddressReversed[1][second];
}
inline int pageNumberReversed(std::uint8_t units, std::uint8_t tens)
{
    return kPageNumberReversed[0][units] | kPageNumberReversed[1][tens];
}
