// The national tables against what libzvbi, an independent decoder, shows
// for the same packets: every Latin character set code, designated by
// packet X/28/0, by M/29/0 or by the language's default group.

#include "display/NationalCharsets.h"
#include "teletext/PageDecoder.h"
#include "teletext/TeletextPackets.h"
#include "teletext/ZvbiPage.h"

#include <libzvbi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A row of the thirteen national positions, in table order.
const std::string kNationalCodes = "#$@[\\]^_`{|}~";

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
}  // namespace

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
                    packets.push_back(ttx::designation(1, 29, 0, group));
                packets.push_back(ttx::headerWithOption(1, 0x50, option));
                if (way.packet == 28)
                    packets.push_back(ttx::designation(1, 28, 0, group));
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

