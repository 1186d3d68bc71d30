#include "teletext/TeletextCodes.h"

namespace {

constexpr int bitCount(unsigned v)
{
    int n = 0;
    for (; v != 0; v &= v - 1)
        ++n;
    return n;
}

constexpr std::array<std::uint8_t, 16> codewords{0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                                  0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};

constexpr std::array<std::uint8_t, 256> makeBitReverse()
{
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1u << i))
                r |= 0x80u >> i;
        t[b] = static_cast<std::uint8_t>(r);
    }
    return t;
}

// The codewords lie at least four bits apart, so a byte within one bit of a
// codeword is within one bit of no other.
constexpr std::array<std::int8_t, 256> makeHamming84()
{
    std::array<std::int8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        t[b] = -1;
        for (unsigned v = 0; v < 16; ++v)
            if (bitCount(b ^ codewords[v]) <= 1)
                t[b] = static_cast<std::int8_t>(v);
    }
    return t;
}

constexpr std::array<std::uint8_t, 256> makeOddParity()
{
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        t[b] = static_cast<std::uint8_t>(bitCount(b) % 2 == 1 ? (b & 0x7F) : 0x20);
    return t;
}

template <typename T>
constexpr std::array<T, 256> ofReversed(const std::array<T, 256>& table)
{
    const auto reverse = makeBitReverse();
    std::array<T, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        t[b] = table[reverse[b]];
    return t;
}

// The two halves of a pair from what the Hamming value v of each byte adds
// to the number; -1 where the byte is uncorrectable.
template <typename First, typename Second>
constexpr Hamming84Pair makePair(First first, Second second)
{
    const auto hamming = ofReversed(makeHamming84());
    Hamming84Pair t{};
    for (unsigned b = 0; b < 256; ++b) {
        const int v = hamming[b];
        t[0][b] = v < 0 ? -1 : first(v);
        t[1][b] = v < 0 ? -1 : second(v);
    }
    return t;
}

// The first address byte holds the magazine's three bits and bit 0 of the
// packet number, the second the packet number's bits 1 to 4.
constexpr int magazineAndPacketBit(int v)
{
    const int magazine = (v & 7) == 0 ? 8 : (v & 7);
    return magazine | ((v >> 3) & 1) << 4;
}
constexpr int packetHighBits(int v)
{
    return v << 5;
}
constexpr int pageUnits(int v)
{
    return v;
}
constexpr int pageTens(int v)
{
    return v << 4;
}

}  // namespace

const std::array<std::uint8_t, 16> kHamming84Codewords = codewords;
const std::array<std::uint8_t, 256> kBitReverse = makeBitReverse();
const std::array<std::int8_t, 256> kHamming84 = makeHamming84();
const std::array<std::uint8_t, 256> kOddParity = makeOddParity();
const std::array<std::int8_t, 256> kHamming84Reversed = ofReversed(makeHamming84());
const std::array<std::uint8_t, 256> kOddParityReversed = ofReversed(makeOddParity());
const Hamming84Pair kPacketAddressReversed = makePair(magazineAndPacketBit, packetHighBits);
const Hamming84Pair kPageNumberReversed = makePair(pageUnits, pageTens);

// ---- Hamming 24/18

int hamming2418Reversed(const std::uint8_t* bytes)
{
    // Bit i of the word is b(i + 1) of ETS 300 706 8.3: P1 P2 D1 P3 D2 D3 D4
    // P4, D5 to D11 P5, D12 to D18 P6.
    std::uint32_t word = static_cast<std::uint32_t>(kBitReverse[bytes[0]]) |
                         static_cast<std::uint32_t>(kBitReverse[bytes[1]]) << 8 |
                         static_cast<std::uint32_t>(kBitReverse[bytes[2]]) << 16;
    // Tests A to E: the bits b(p) whose position p (1 to 23) has bit k set;
    // test F: all 24. Each has odd parity when the word is whole.
    unsigned failed = 0;
    for (int k = 0; k < 5; ++k) {
        unsigned ones = 0;
        for (int p = 1; p <= 23; ++p)
            if ((p & (1 << k)) != 0)
                ones += (word >> (p - 1)) & 1;
        if (ones % 2 == 0)
            failed |= 1u << k;
    }
    const bool whole = bitCount(word) % 2 == 1;
    if (!whole) {
        // One bit is wrong: the failed tests name its position, none P6.
        if (failed > 23)
            return -1;
        if (failed != 0)
            word ^= 1u << (failed - 1);
    } else if (failed != 0) {
        return -1;  // two bits
    }
    return static_cast<int>(((word >> 2) & 0x1) | ((word >> 4) & 0x7) << 1 | ((word >> 8) & 0x7F) << 4 |
                            ((word >> 16) & 0x7F) << 11);
}
