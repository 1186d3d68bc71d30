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

// The sixteen Hamming 8/4 codewords, for the values 0 to 15 (ETS 300 706 8.2).
extern const std::array<std::uint8_t, 16> kHamming84Codewords;

inline std::uint8_t reverseBits(std::uint8_t b) { return kBitReverse[b]; }
inline int hamming84(std::uint8_t b) { return kHamming84[b]; }
inline std::uint8_t oddParity(std::uint8_t b) { return kOddParity[b]; }
inline int hamming84Reversed(std::uint8_t b) { return kHamming84Reversed[b]; }
inline std::uint8_t oddParityReversed(std::uint8_t b) { return kOddParityReversed[b]; }
