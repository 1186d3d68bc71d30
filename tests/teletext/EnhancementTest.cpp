// Packets X/26 of the subtitle page at Level 1.5 (ETS 300 706 12.3): their
// Hamming 24/18 triplets, where the characters they place land, how long
// they stay with the page, and what libzvbi, an independent decoder, makes of
// the same packets. Triplets are coded by libzvbi's own encoder.

#include "teletext/PageDecoder.h"
#include "support/CaptureStderr.h"
#include "teletext/TeletextReader.h"
#include "teletext/TeletextCodes.h"
#include "teletext/TeletextPackets.h"
#include "teletext/ZvbiPage.h"

#include <libzvbi.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Triplet {
    int address, mode, data;
};
constexpr Triplet kTermination{63, 0x1F, 0};

unsigned tripletValue(const Triplet& t)
{
    return static_cast<unsigned>(t.address | t.mode << 6 | t.data << 11);
}

// Packet X/26 of magazine 1 with designation code d: the triplets given,
// termination markers after them.
ttx::Packet enhancement(int d, const std::vector<Triplet>& triplets)
{
    ttx::Packet p{};
    ttx::setAddress(p, 1, 26);
    p[2] = ttx::ham(static_cast<unsigned>(d));
    for (std::size_t i = 0; i < 13; ++i)
        vbi_ham24p(&p[3 + 3 * i], tripletValue(i < triplets.size() ? triplets[i] : kTermination));
    return p;
}

// Row triplets: the row made active; column triplets: a character placed.
Triplet onRow(int row) { return {40 + row, 0x04, 0}; }
Triplet g2(int column, int code) { return {column, 0x0F, code}; }
Triplet withMark(int column, int mark, char letter) { return {column, 0x10 + mark, letter}; }

// The decoder's publications of page 150, the last one kept.
struct Last {
    std::string page;
    std::vector<std::uint16_t> placed;  // empty: nothing placed
};
Last last;

void keepLast(const std::uint8_t* page, const std::uint16_t* placed, TimeStamp)
{
    last.page.assign(reinterpret_cast<const char*>(page), kPageBytes);
    last.placed = placed != nullptr ? std::vector<std::uint16_t>(placed, placed + kPageBytes) : std::vector<std::uint16_t>{};
}

class Enhancement : public ::testing::Test {
protected:
    void SetUp() override
    {
        last = {};
        decoder.setPagePublisher(keepLast);
        decoder.resetPageDecoder(0x150);
    }

    void feed(const ttx::Packet& p)
    {
        const auto unit = ttx::dataUnit(p);
        decoder.handleDataUnit(unit.data(), unit.size(), 0);
    }
    void begin(bool erase) { feed(ttx::header(1, 0x50, {erase, true, false})); }
    // What was placed at row index r (packet r + 1), column c; 0 for nothing.
    PageDecoder decoder;

    static unsigned at(int r, int c)
    {
        return last.placed.empty() ? 0 : last.placed[static_cast<std::size_t>(r * kPageColumns + c)];
    }
};

}  // namespace

TEST(Hamming2418, AgreesWithLibzvbiAndCorrectsOneBit)
{
    std::mt19937 random(2418);
    for (int n = 0; n < 20000; ++n) {
        const unsigned value = random() & 0x3FFFF;
        std::uint8_t coded[3];
        vbi_ham24p(coded, value);
        // As the bytes travel in a data unit: bit order reversed.
        auto travelling = [](const std::uint8_t* b) {
            return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(vbi_rev8(b[0])),
                                               static_cast<std::uint8_t>(vbi_rev8(b[1])),
                                               static_cast<std::uint8_t>(vbi_rev8(b[2]))};
        };
        ASSERT_EQ(hamming2418Reversed(travelling(coded).data()), static_cast<int>(value));
        const int one = static_cast<int>(random() % 24);
        std::uint8_t flipped[3] = {coded[0], coded[1], coded[2]};
        flipped[one / 8] ^= static_cast<std::uint8_t>(1 << (one % 8));
        ASSERT_EQ(hamming2418Reversed(travelling(flipped).data()), static_cast<int>(value)) << "bit " << one;
        ASSERT_EQ(vbi_unham24p(flipped), static_cast<int>(value));
        int two = static_cast<int>(random() % 23);
        if (two >= one)
            ++two;
        flipped[two / 8] ^= static_cast<std::uint8_t>(1 << (two % 8));
        EXPECT_LT(hamming2418Reversed(travelling(flipped).data()), 0) << "bits " << one << ", " << two;
        EXPECT_LT(vbi_unham24p(flipped), 0);
    }
}

TEST_F(Enhancement, CharactersLandOnTheActiveRowAtTheirColumns)
{
    begin(true);
    feed(enhancement(0, {
        g2(3, 0x3B),                 // before any row: the header's row, not kept
        onRow(22), withMark(5, 2, 'E'), g2(6, 0x2B), g2(7, 0x56), withMark(8, 11, 'C'),
        withMark(9, 1, 'q'),         // no such letter: blank
        g2(10, 0x1F),                // data below 0x20: nothing
        {40, 0x04, 0}, g2(11, 0x3B), // row 24, not kept
        {61, 0x01, 0}, withMark(0, 15, 'c'),  // full row colour makes row 21 active too
        g2(12, 0x05),                // the thirteenth: no termination marker yet
    }));
    feed(enhancement(1, {onRow(1), withMark(39, 8, 'U'), kTermination, onRow(2), g2(0, 0x3B)}));
    feed(ttx::row(1, 22, ttx::boxed("Ecole")));
    ASSERT_FALSE(last.placed.empty());
    EXPECT_EQ(at(21, 5), 0x00C9u);   // É
    EXPECT_EQ(at(21, 6), 0x00ABu);   // «
    EXPECT_EQ(at(21, 7), 0x20ACu);   // €
    EXPECT_EQ(at(21, 8), 0x00C7u);   // Ç
    EXPECT_EQ(at(21, 9), 0x0020u);
    EXPECT_EQ(at(21, 10), 0u);
    EXPECT_EQ(at(21, 11), 0u);
    EXPECT_EQ(at(20, 0), 0x010Du);   // č
    EXPECT_EQ(at(0, 39), 0x00DCu);   // Ü, then the termination marker
    EXPECT_EQ(at(1, 0), 0u);
    int placed = 0;
    for (std::uint16_t c : last.placed)
        placed += c != 0;
    EXPECT_EQ(placed, 7);
    EXPECT_EQ(last.page.substr(21 * kPageColumns, kPageColumns), ttx::boxed("Ecole"));
}

TEST_F(Enhancement, StayWithTheRowsUntilThePageIsErased)
{
    begin(true);
    feed(enhancement(0, {onRow(22), withMark(5, 2, 'E')}));
    feed(ttx::row(1, 22, ttx::boxed("Ete")));
    EXPECT_EQ(at(21, 5), 0x00C9u);
    begin(false);  // the rows stay, and what is placed on them
    EXPECT_EQ(at(21, 5), 0x00C9u);
    // A packet of the same designation code replaces the earlier one.
    feed(enhancement(0, {onRow(22), withMark(5, 1, 'E')}));
    EXPECT_EQ(at(21, 5), 0x00C8u);
    begin(true);
    EXPECT_TRUE(last.placed.empty());
    // Other pages' packets X/26 place nothing on this one.
    feed(ttx::header(1, 0x51));
    feed(enhancement(0, {onRow(22), withMark(5, 2, 'E')}));
    feed(ttx::header(1, 0x50));
    EXPECT_TRUE(last.placed.empty());
}

TEST_F(Enhancement, UncorrectableTripletsAndDesignationsAreLeftOut)
{
    begin(true);
    ttx::Packet p = enhancement(0, {onRow(22), withMark(5, 2, 'E'), withMark(6, 2, 'E'), withMark(7, 2, 'E')});
    p[3 + 3 * 2] ^= 0x03;  // two bits of the third triplet
    feed(p);
    EXPECT_EQ(at(21, 5), 0x00C9u);
    EXPECT_EQ(at(21, 6), 0u);
    EXPECT_EQ(at(21, 7), 0x00C9u);
    ttx::Packet q = enhancement(1, {onRow(20), g2(0, 0x2B)});
    // A designation code two bits from every codeword.
    while (vbi_unham8(q[2]) >= 0)
        ++q[2];
    feed(q);
    EXPECT_EQ(at(19, 0), 0u);
}

// ---- against libzvbi

TEST_F(Enhancement, RandomPacketsPlaceWhatLibzvbiShows)
{
    std::mt19937 random(26);
    const int modes[] = {0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x18, 0x1A, 0x1B, 0x1D, 0x1E, 0x1F};
    for (int pass = 0; pass < 60; ++pass) {
        SCOPED_TRACE(pass);
        // Rows of letters, so that every character stands for itself.
        std::vector<ttx::Packet> packets = {ttx::header(1, 0x50, {true, true, false})};
        std::vector<Triplet> triplets;
        const int rows = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < rows; ++k) {
            triplets.push_back({40 + 1 + static_cast<int>(random() % 23), random() % 4 == 0 ? 0x01 : 0x04, 0});
            for (int column = static_cast<int>(random() % 5); column < 40; column += 1 + static_cast<int>(random() % 6))
                triplets.push_back({column, modes[random() % std::size(modes)], 0x20 + static_cast<int>(random() % 0x60)});
        }
        if (random() % 3 == 0)
            triplets.insert(triplets.begin() + static_cast<long>(random() % triplets.size()), kTermination);
        triplets.resize(std::min<std::size_t>(triplets.size(), 16 * 13));
        for (std::size_t first = 0; first < triplets.size(); first += 13)
            packets.push_back(enhancement(static_cast<int>(first / 13),
                                          std::vector<Triplet>(triplets.begin() + static_cast<long>(first),
                                                               triplets.begin() + static_cast<long>(std::min(first + 13, triplets.size())))));
        for (int r = 1; r <= kPageRows; ++r) {
            std::string letters;
            for (int c = 0; c < kPageColumns; ++c)
                letters += static_cast<char>('a' + (r + c) % 26);
            packets.push_back(ttx::row(1, r, letters));
        }
        const std::vector<unsigned> theirs = ttx::zvbiCharacters(packets);
        ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kPageBytes));

        decoder.resetPageDecoder(0x150);
        last = {};
        for (const ttx::Packet& p : packets)
            feed(p);
        for (int r = 0; r < kPageRows; ++r)
            for (int c = 0; c < kPageColumns; ++c) {
                const unsigned placed = at(r, c);
                const unsigned ours = placed != 0 ? placed : static_cast<unsigned char>(last.page[static_cast<std::size_t>(r * kPageColumns + c)]);
                EXPECT_EQ(ours, theirs[static_cast<std::size_t>(r * kPageColumns + c)]) << "row " << r + 1 << " column " << c;
            }
    }
}
