// The character set of the subtitle page (ETS 300 706 15.2): the national
// option of its header (C12 to C14), the group that packet X/28/0 format 1
// of the page or M/29/0 of its magazine designates, and the national table
// the rows are drawn with, against what libzvbi, an independent decoder,
// shows for the same packets. Triplets are coded by libzvbi's own encoder.

#include "display/NationalCharsets.h"
#include "teletext/PageDecoder.h"
#include "teletext/TeletextPackets.h"
#include "teletext/ZvbiPage.h"

#include <libzvbi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The header nibble of C11 to C14 for a national option (C12 the most
// significant of its three bits).
unsigned optionNibble(int option)
{
    return static_cast<unsigned>((option & 4) >> 1 | (option & 2) << 1 | (option & 1) << 3);
}

ttx::Packet headerWithOption(int magazine, int page, int option, bool erase = true)
{
    ttx::Packet p = ttx::header(magazine, page, {erase, true, false});
    p[9] = ttx::ham(optionNibble(option));
    return p;
}

// Packet X/28 or M/29 with designation code d: triplet 1 with the page
// function and the group of the default G0 and G2 designation, the other
// triplets 0.
ttx::Packet designation(int magazine, int packet, int d, int group, int pageFunction = 0)
{
    ttx::Packet p{};
    ttx::setAddress(p, magazine, packet);
    p[2] = ttx::ham(static_cast<unsigned>(d));
    for (std::size_t i = 0; i < 13; ++i)
        vbi_ham24p(&p[3 + 3 * i], i == 0 ? static_cast<unsigned>(pageFunction | group << 10) : 0u);
    return p;
}

// A row of the thirteen national positions, in table order.
const std::string kNationalCodes = "#$@[\\]^_`{|}~";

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
        feed(headerWithOption(1, 0x50, option));
        EXPECT_EQ(lastCode, kUndesignatedGroup | option) << option;
    }
    // An uncorrectable control nibble keeps the page's option.
    ttx::Packet damaged = headerWithOption(1, 0x50, 3);
    damaged[9] ^= 0x03;
    feed(damaged);
    EXPECT_EQ(lastCode, kUndesignatedGroup | 7);
}

TEST_F(CharacterSet, PacketsX28AndM29DesignateTheGroup)
{
    // M/29/0 of the wanted magazine counts while it sends another page; that
    // of another magazine does not.
    feed(headerWithOption(1, 0x30, 0));
    feed(designation(1, 29, 0, 4));
    feed(designation(2, 29, 0, 3));
    feed(headerWithOption(1, 0x50, 2));
    EXPECT_EQ(lastCode, 4 << 3 | 2);

    // X/28/0 format 1 of the page takes precedence; the header keeps the
    // national option.
    feed(designation(1, 28, 0, 1));
    EXPECT_EQ(lastCode, 1 << 3 | 2);
    // A page function other than a basic page (format 2), designation code 4
    // and an uncorrectable triplet designate nothing.
    feed(designation(1, 28, 0, 2, 1));
    feed(designation(1, 28, 4, 2));
    ttx::Packet damaged = designation(1, 28, 0, 2);
    damaged[3] ^= 0x03;
    feed(damaged);
    EXPECT_EQ(lastCode, 1 << 3 | 2);
    // X/28 of a page of another magazine is not this page's.
    feed(designation(2, 28, 0, 2));
    EXPECT_EQ(lastCode, 1 << 3 | 2);

    // The page's designation goes with its rows: erased by the erase bit;
    // the magazine's stays.
    feed(headerWithOption(1, 0x50, 0, false));
    EXPECT_EQ(lastCode, 1 << 3);
    feed(headerWithOption(1, 0x50, 0, true));
    EXPECT_EQ(lastCode, 4 << 3);
    // A new assembly forgets both.
    decoder.resetPageDecoder(0x150);
    feed(headerWithOption(1, 0x50, 0));
    EXPECT_EQ(lastCode, kUndesignatedGroup);
}

// Where libzvbi's tables differ from ETS 300 706 table 36, the standard's
// character (or, for the Lithuanian e, the letter the language writes).
struct ZvbiDeviation {
    int table;
    unsigned theirs, ours;
};
constexpr ZvbiDeviation kZvbiDeviations[] = {
    {kSubsetTurkish, 0xE800, 0x20BA},                 // lira sign, private use
    {kSubsetRumanian, 0x01CD, 0x0102},                // A caron for A breve
    {kSubsetRumanian, 0x01CE, 0x0103},
    {kSubsetRumanian, 0x00CD, 0x00CE},                // I acute for I circumflex
    {kSubsetSerbianCroatianSlovenian, 0x00D0, 0x0110},  // eth for D with stroke
    {kSubsetSerbianCroatianSlovenian, 0x00F0, 0x0111},
    {kSubsetLettishLithuanian, 0x0229, 0x0119},       // e with cedilla for e with ogonek
};

unsigned asOurs(int table, unsigned theirs)
{
    for (const ZvbiDeviation& d : kZvbiDeviations)
        if (d.table == table && d.theirs == theirs)
            return d.ours;
    return theirs;
}

// Every character set code of the Latin groups, designated by X/28/0 (at
// Level 1.5), by M/29/0 (which libzvbi takes at Level 2.5) and by the
// language's default group (libzvbi's default region), with every national
// option of the header: the national positions show what libzvbi shows.
TEST(CharacterSetAgainstZvbi, EveryLatinSubsetShowsWhatLibzvbiShows)
{
    struct Way {
        const char* name;
        int packet;  // 28, 29, or 0 for the language's group
    };
    const Way ways[] = {{"X/28/0", 28}, {"M/29/0", 29}, {"language", 0}};
    // A language of each group, for the default.
    const char* groupLanguage[] = {"cze", "pol", "tur", "hrv", "est"};
    int compared = 0;
    for (const Way& way : ways)
        for (int group = 0; group < 5; ++group)
            for (int option = 0; option < 8; ++option) {
                const int code = group << 3 | option;
                if (latinSubsetOfCode(code) < 0)
                    continue;
                SCOPED_TRACE(std::string(way.name) + " code " + std::to_string(code));
                std::vector<ttx::Packet> packets;
                if (way.packet == 29)
                    packets.push_back(designation(1, 29, 0, group));
                packets.push_back(headerWithOption(1, 0x50, option));
                if (way.packet == 28)
                    packets.push_back(designation(1, 28, 0, group));
                packets.push_back(ttx::row(1, 1, kNationalCodes));
                const auto theirs = ttx::zvbiCharacters(packets, way.packet == 0 ? group << 3 : 0,
                                                        way.packet == 29 ? VBI_WST_LEVEL_2p5 : VBI_WST_LEVEL_1p5);
                ASSERT_FALSE(theirs.empty());

                PageDecoder decoder;
                int published = -1;
                decoder.setPagePublisher([&](const std::uint8_t*, const std::uint16_t*, TimeStamp) {
                    published = decoder.characterSetCode();
                });
                decoder.resetPageDecoder(0x150);
                for (const ttx::Packet& p : packets) {
                    const auto unit = ttx::dataUnit(p);
                    decoder.handleDataUnit(unit.data(), unit.size(), 0);
                }
                const int table = pageNationalTable(published, way.packet == 0 ? groupLanguage[group] : "eng");
                EXPECT_EQ(table, latinSubsetOfCode(code));
                for (std::size_t k = 0; k < kNationalCodes.size(); ++k)
                    EXPECT_EQ(nationalMap(table, static_cast<unsigned char>(kNationalCodes[k])), asOurs(table, theirs[k]))
                        << "position " << k;
                ++compared;
            }
    EXPECT_EQ(compared, 3 * 26);  // every Latin code of table 32's first five groups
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
