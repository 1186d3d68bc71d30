// The character set of the subtitle page (ETS 300 706 15.2): the national
// option of its header (C12 to C14), the group that packet X/28/0 format 1
// of the page or M/29/0 of its magazine designates, and the national table
// the rows are drawn with. Triplets are coded by libzvbi's own encoder.

#include "display/NationalCharsets.h"
#include "teletext/PageDecoder.h"
#include "teletext/TeletextPackets.h"

#include <libzvbi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int lastCode = -1;

class CharacterSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        lastCode = -1;
        decoder.setPagePublisher([this](const std::uint8_t*, const std::uint16_t*, TimeStamp) {
            lastCode = decoder.characterSetCode();
        });
        decoder.resetPageDecoder(0x150);
    }
    void feed(const ttx::Packet& p)
    {
        const auto unit = ttx::dataUnit(p);
        decoder.handleDataUnit(unit.data(), unit.size(), 0);
    }
    PageDecoder decoder;
};

}  // namespace

TEST_F(CharacterSet, TheHeadersNationalOptionStandsAloneWithoutADesignation)
{
    for (int option = 0; option < 8; ++option) {
        feed(ttx::headerWithOption(1, 0x50, option));
        EXPECT_EQ(lastCode, kUndesignatedGroup | option) << option;
    }
    // An uncorrectable control nibble keeps the page's option.
    ttx::Packet damaged = ttx::headerWithOption(1, 0x50, 3);
    damaged[9] ^= 0x03;
    feed(damaged);
    EXPECT_EQ(lastCode, kUndesignatedGroup | 7);
}

TEST_F(CharacterSet, PacketsX28AndM29DesignateTheGroup)
{
    // M/29/0 of the wanted magazine counts while it sends another page; that
    // of another magazine does not.
    feed(ttx::headerWithOption(1, 0x30, 0));
    feed(ttx::designation(1, 29, 0, 4));
    feed(ttx::designation(2, 29, 0, 3));
    feed(ttx::headerWithOption(1, 0x50, 2));
    EXPECT_EQ(lastCode, 4 << 3 | 2);

    // X/28/0 format 1 of the page takes precedence; the header keeps the
    // national option.
    feed(ttx::designation(1, 28, 0, 1));
    EXPECT_EQ(lastCode, 1 << 3 | 2);
    // A page function other than a basic page (format 2), designation code 4
    // and an uncorrectable triplet designate nothing.
    feed(ttx::designation(1, 28, 0, 2, 1));
    feed(ttx::designation(1, 28, 4, 2));
    ttx::Packet damaged = ttx::designation(1, 28, 0, 2);
    damaged[3] ^= 0x03;
    feed(damaged);
    EXPECT_EQ(lastCode, 1 << 3 | 2);
    // X/28 of a page of another magazine is not this page's.
    feed(ttx::designation(2, 28, 0, 2));
    EXPECT_EQ(lastCode, 1 << 3 | 2);

    // The page's designation goes with its rows: erased by the erase bit;
    // the magazine's stays.
    feed(ttx::headerWithOption(1, 0x50, 0, false));
    EXPECT_EQ(lastCode, 1 << 3);
    feed(ttx::headerWithOption(1, 0x50, 0, true));
    EXPECT_EQ(lastCode, 4 << 3);
    // A new assembly forgets both.
    decoder.resetPageDecoder(0x150);
    feed(ttx::headerWithOption(1, 0x50, 0));
    EXPECT_EQ(lastCode, kUndesignatedGroup);
}

TEST(CharacterSetChoice, ACodeWithoutLatinSubsetKeepsTheLanguagesTable)
{
    // Reserved options and sets of other scripts: the language's own table.
    EXPECT_EQ(pageNationalTable(0 << 3 | 7, "dan"), kDanishNorwegianTable);
    EXPECT_EQ(pageNationalTable(4 << 3 | 4, "lit"), kSubsetLettishLithuanian);  // Russian/Bulgarian
    EXPECT_EQ(pageNationalTable(kUndesignatedGroup | 0, "rum"), kSubsetRumanian);  // group 3 has no option 0
    // Later groups that hold Latin subsets beside other scripts.
    EXPECT_EQ(pageNationalTable(6 << 3 | 6, "eng"), kSubsetTurkish);
    EXPECT_EQ(pageNationalTable(8 << 3 | 4, "eng"), kSubsetFrench);
    // The language's group serves only where the service designates none.
    EXPECT_EQ(pageNationalTable(kUndesignatedGroup | 0, "pol"), kSubsetPolish);
    EXPECT_EQ(pageNationalTable(0 << 3 | 0, "pol"), kSubsetEnglish);
    EXPECT_EQ(pageNationalTable(kUndesignatedGroup | 2, "est"), kSubsetEstonian);
    EXPECT_EQ(pageNationalTable(kUndesignatedGroup | 2, "ger"), kSubsetSwedishFinnishHungarian);
}
