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
