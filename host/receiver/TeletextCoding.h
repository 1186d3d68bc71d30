#pragma once
// The byte codings of teletext packets (ETS 300 706 8.2, 8.3) and of their
// transport in EN 300 472 data units, in the encoding direction.

#include <array>
#include <cstdint>

// Hamming 8/4 codeword of a 4-bit value (ETS 300 706 8.2), in the
// standard's bit order (b1 the least significant bit).
std::uint8_t hamming84(int value);

// Hamming 24/18 codeword of an 18-bit value (ETS 300 706 8.3), three bytes
// in the standard's bit order: D1 to D18 with the parity bits P1 to P6.
std::array<std::uint8_t, 3> hamming2418(unsigned value);

// A 7-bit character code with its odd parity bit b8 set as needed (8.3).
std::uint8_t oddParity(std::uint8_t code);

// The bit order reversed (b1 becomes the most significant bit): EN 300 472
// carries every byte of the packet in transmission order.
std::uint8_t reverseBits(std::uint8_t byte);

// The 42 bytes of one teletext packet: magazine and row address group
// (MRAG, two Hamming bytes) and 40 data bytes, in the standard's bit order.
using TeletextPacket = std::array<std::uint8_t, 42>;

// The packet address: magazine 1 to 8 (8 coded as 0), packet number 0 to 31.
TeletextPacket makePacket(int magazine, int packetNumber);

// An EN 300 472 data unit: data_unit_id, data_unit_length 0x2C, field
// parity and line offset, framing code 0xE4, the 42 packet bytes reversed.
using DataUnit = std::array<std::uint8_t, 46>;
constexpr std::uint8_t kDataUnitSubtitle = 0x03;  // EBU teletext subtitle data
constexpr std::uint8_t kDataUnitStuffing = 0xFF;

DataUnit makeDataUnit(const TeletextPacket& packet, std::uint8_t dataUnitId = kDataUnitSubtitle);
DataUnit stuffingDataUnit();
