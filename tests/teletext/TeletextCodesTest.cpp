// The coding tables against libzvbi's, for every byte, and the standard's
// corner cases.

#include "teletext/TeletextCodes.h"

#include <libzvbi.h>

#include <gtest/gtest.h>

TEST(TeletextCodes, AgreeWithLibzvbiOnEveryByte)
{
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(reverseBits(static_cast<std::uint8_t>(b)), vbi_rev8(b));
        EXPECT_EQ(hamming84(static_cast<std::uint8_t>(b)), vbi_unham8(b));
        const int p = vbi_unpar8(b);
        EXPECT_EQ(oddParity(static_cast<std::uint8_t>(b)), p < 0 ? 0x20 : p);
        // As the bytes travel in a data unit, bit-reversed (EN 300 472).
        EXPECT_EQ(hamming84Reversed(static_cast<std::uint8_t>(b)), vbi_unham8(vbi_rev8(b)));
        const int q = vbi_unpar8(vbi_rev8(b));
        EXPECT_EQ(oddParityReversed(static_cast<std::uint8_t>(b)), q < 0 ? 0x20 : q);
    }
}

TEST(TeletextCodes, HammingCorrectsOneBitAndRejectsTwo)
{
    for (unsigned v = 0; v < 16; ++v) {
        const unsigned codeword = vbi_ham8(v);
        EXPECT_EQ(hamming84(static_cast<std::uint8_t>(codeword)), static_cast<int>(v));
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(hamming84(static_cast<std::uint8_t>(codeword ^ (1u << i))), static_cast<int>(v));
            for (int j = i + 1; j < 8; ++j)
                EXPECT_EQ(hamming84(static_cast<std::uint8_t>(codeword ^ (1u << i) ^ (1u << j))), -1);
        }
    }
    // 0x00 is one bit from 0x02 (value 1); 0x01 is two bits from every codeword.
    EXPECT_EQ(hamming84(0x00), 1);
    EXPECT_EQ(hamming84(0x01), -1);
}

// The two address bytes and the two page-number bytes as they travel, for
// every pair, against libzvbi's decoding of each byte (first | second << 4).
TEST(TeletextCodes, AddressAndPageNumberPairsAgreeWithLibzvbi)
{
    for (unsigned first = 0; first < 256; ++first)
        for (unsigned second = 0; second < 256; ++second) {
            const int low = vbi_unham8(vbi_rev8(first));
            const int high = vbi_unham8(vbi_rev8(second));
            const int v = (low < 0 || high < 0) ? -1 : low | high << 4;
            const int address = packetAddressReversed(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second));
            const int number = pageNumberReversed(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second));
            if (v < 0) {
                ASSERT_LT(address, 0) << first << ' ' << second;
                ASSERT_LT(number, 0) << first << ' ' << second;
                continue;
            }
            const int magazine = (v & 7) == 0 ? 8 : (v & 7);
            ASSERT_EQ(address, magazine | (v >> 3) << 4) << first << ' ' << second;
            ASSERT_EQ(number, v) << first << ' ' << second;
        }
}
