/*
 * Computes the CRC a byte at a time, highest bit first, using a table with one entry for each
 * value of the top byte.
 */
#include "host/receiver/Crc32.h"

#include <array>

namespace {

std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The byte starts in the top eight bits because the register shifts left. For i = 1 the
        // set bit reaches the top after seven shifts, and the eighth leaves 0x04C11DB7.
        std::uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

const std::array<std::uint32_t, 256> kTable = makeTable();

}  // namespace

std::uint32_t crc32Mpeg(const std::uint8_t* data, std::size_t size)
{
    // This value is also the result for empty input.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ kTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}
