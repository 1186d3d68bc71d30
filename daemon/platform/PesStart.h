// The start of a PES packet of private_stream_1, which both subtitle streams
// use (ISO/IEC 13818-1 2.4.3.6), and the search for the next one in bytes
// collected from the demultiplexer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

constexpr std::uint8_t kPesStart[4] = {0x00, 0x00, 0x01, 0xBD};

// Where, after the first byte, the next PES start begins among the have
// bytes at bytes: a start cut short by the end counts, so that the rest of
// it may come with the next read. have when there is none.
inline int nextPesStart(const std::uint8_t* bytes, int have)
{
    int at = 1;
    for (; at < have; ++at) {
        const int n = std::min(4, have - at);
        if (std::memcmp(bytes + at, kPesStart, static_cast<std::size_t>(n)) == 0)
            break;
    }
    return at;
}
