// The bounded reader under every parser of outside bytes: what a read past
// the end gives, and what the two kinds of sub-reader cover.

#include "common/ByteReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

const std::vector<std::uint8_t> kBytes = {0x12, 0x34, 0x56, 0x78, 0x9A};

// ---- reads

TEST(ByteReader, ReadsBigEndianWithinTheBytes)
{
    ByteReader in(kBytes.data(), kBytes.size());
    EXPECT_EQ(in.peek(1), 0x34);
    EXPECT_EQ(in.u8(), 0x12);
    EXPECT_EQ(in.u16(), 0x3456);
    EXPECT_EQ(in.position(), 3u);
    EXPECT_EQ(in.remaining(), 2u);
    EXPECT_EQ(in.current(), kBytes.data() + 3);
    in.skip(2);
    EXPECT_TRUE(in.atEnd());
    EXPECT_TRUE(in.ok());
    ByteReader word(kBytes.data(), 4);
    EXPECT_EQ(word.u32(), 0x12345678u);
    EXPECT_TRUE(word.ok());
}

TEST(ByteReader, ReadPastTheEndYieldsZeroAndEveryLaterReadFails)
{
    // After four bytes read, one remains: each read here wants more.
    struct Case {
        const char* name;
        unsigned (*read)(ByteReader&);
    };
    const Case cases[] = {
        {"u16", [](ByteReader& r) { return unsigned(r.u16()); }},
        {"u32", [](ByteReader& r) { return unsigned(r.u32()); }},
        {"skip", [](ByteReader& r) { r.skip(2); return 0u; }},
    };
    for (const Case& c : cases) {
        ByteReader in(kBytes.data(), kBytes.size());
        in.skip(4);
        EXPECT_EQ(c.read(in), 0u) << c.name;
        EXPECT_FALSE(in.ok()) << c.name;
        EXPECT_TRUE(in.atEnd()) << c.name;
        EXPECT_EQ(in.u8(), 0) << c.name;  // the byte that was there is not read after the error
        EXPECT_FALSE(in.ok()) << c.name;
    }
}

TEST(ByteReader, PeekBeyondTheEndIsNoError)
{
    ByteReader in(kBytes.data(), kBytes.size());
    EXPECT_EQ(in.peek(5), 0);
    EXPECT_TRUE(in.ok());
    ByteReader none(nullptr, 10);  // no bytes, whatever the size says
    EXPECT_EQ(none.remaining(), 0u);
    EXPECT_EQ(none.u8(), 0);
    EXPECT_FALSE(none.ok());
}

// ---- sub-readers

TEST(ByteReader, SubCoversTheNextBytesOrNothing)
{
    ByteReader in(kBytes.data(), kBytes.size());
    in.skip(1);
    ByteReader part = in.sub(2);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.position(), 3u);
    EXPECT_EQ(part.remaining(), 2u);
    EXPECT_EQ(part.u16(), 0x3456);
    EXPECT_EQ(part.u8(), 0);  // bounded by its own end, not by the bytes after it
    EXPECT_FALSE(part.ok());

    ByteReader tooLong = in.sub(3);
    EXPECT_FALSE(in.ok());
    EXPECT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.remaining(), 0u);
    // Once failed, not even an empty sub-reader comes out.
    EXPECT_FALSE(in.sub(0).ok());
}

TEST(ByteReader, SubUpToCoversWhatIsThere)
{
    ByteReader in(kBytes.data(), kBytes.size());
    in.skip(3);
    ByteReader part = in.subUpTo(10);
    EXPECT_FALSE(in.ok());
    EXPECT_TRUE(in.atEnd());
    EXPECT_TRUE(part.ok());
    EXPECT_EQ(part.remaining(), 2u);
    EXPECT_EQ(part.u16(), 0x789A);
    ByteReader after = in.subUpTo(4);
    EXPECT_EQ(after.remaining(), 0u);
}

}  // namespace
