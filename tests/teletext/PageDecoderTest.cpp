// The page decoder on packets built in the test: addressing, headers, the
// erase bit, page FF, parallel magazines and bit errors.

#include "teletext/PageDecoder.h"
#include "support/CaptureStderr.h"
#include "teletext/TeletextPackets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds copies rather than the pointers the decoder hands over, so a test can still compare an
// earlier publication after later packets have changed the page.
struct Publication {
    std::string page;  // 920 bytes
    TimeStamp pts;
    std::vector<std::uint16_t> placed;  // 920 entries, or none
};

// At file scope because recordPage, a free function, has to reach it. It outlives each test, so
// SetUp empties it.
std::vector<Publication> published;

void recordPage(const std::uint8_t* page, const std::uint16_t* placed, TimeStamp pts)
{
    // The page is copied by its fixed length, not up to a terminator. A null placed becomes an
    // empty vector.
    published.push_back({std::string(reinterpret_cast<const char*>(page), kPageBytes), pts,
                         placed != nullptr ? std::vector<std::uint16_t>(placed, placed + kPageBytes)
                                           : std::vector<std::uint16_t>{}});
}

// The index counts from 0 while packets number their rows from 1, so the text of packet row 20 is
// found at index 19.
std::string rowOf(const std::string& page, int index)
{
    return page.substr(static_cast<std::size_t>(index) * kPageColumns, kPageColumns);
}

std::string padded(std::string s)
{
    s.resize(kPageColumns, ' ');
    return s;
}

// Every test starts with page 0x150 wanted and nothing published. A test that wants another page
// calls want() again before feeding.
class PageAssembly : public ::testing::Test {
protected:
    void SetUp() override
    {
        published.clear();
        decoder.setPagePublisher(recordPage);
        want(0x150);
    }

    // The top hex digit is the magazine and the low two are the page within it: 0x150 is what
    // header(1, 0x50) announces.
    void want(int page) { decoder.resetPageDecoder(page); }
    void feed(const ttx::Packet& p, TimeStamp pts = 1000)
    {
        const auto unit = ttx::dataUnit(p);
        decoder.handleDataUnit(unit.data(), unit.size(), pts);
    }
    void feedRaw(std::array<std::uint8_t, 46> unit) { decoder.handleDataUnit(unit.data(), unit.size(), 1); }

    PageDecoder decoder;
    // A reference, so tests see the decoder's current state. It is indexed by magazine number, and
    // an entry of -1 means that magazine's current page is unknown.
    const int (&magazinePages)[9] = decoder.magazinePages;
};

}  // namespace

TEST_F(PageAssembly, AssemblesTheWantedPageUntilItsMagazineSendsTheNextHeader)
{
    feed(ttx::header(1, 0x50));
    feed(ttx::row(1, 20, "first"));
    feed(ttx::row(2, 21, "other magazine"), 1001);
    feed(ttx::row(1, 22, "second"), 1002);
    feed(ttx::header(2, 0x10));  // another magazine does not end it
    feed(ttx::header(1, 0x51), 1003);
    feed(ttx::row(1, 21, "not ours"));

    // One publication after each of the header and the two rows of
    // magazine 1, and one when its next header ends the page.
    ASSERT_EQ(published.size(), 4u);
    const std::string& last = published.back().page;
    EXPECT_EQ(rowOf(last, 19), padded("first"));
    // Row 21 came twice, from magazine 2 and from magazine 1 after page 0x151 had begun. Neither
    // belongs to page 0x150, so the row stays blank.
    EXPECT_EQ(rowOf(last, 20), padded(""));
    EXPECT_EQ(rowOf(last, 21), padded("second"));
    // The stamp is that of the header that ended the page, not the 1002 of its last stored row.
    EXPECT_EQ(published.back().pts, 1003u);
    EXPECT_EQ(magazinePages[1], 0x151);
    EXPECT_EQ(magazinePages[2], 0x210);
}

// The packet address has three bits for the magazine, so 8 travels as 0 and has to come back as 8
// in both the index and the page number.
TEST_F(PageAssembly, MagazineEightIsSentAsZero)
{
    want(0x888);
    feed(ttx::header(8, 0x88));
    feed(ttx::row(8, 1, "eight"));
    EXPECT_EQ(magazinePages[8], 0x888);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(rowOf(published.back().page, 0), padded("eight"));
}

TEST_F(PageAssembly, EraseBitPublishesThePreviousPageThenABlankOne)
{
    feed(ttx::header(1, 0x50));
    feed(ttx::row(1, 5, "old"));
    feed(ttx::header(1, 0x50, {/*erase*/ true}));
    // The first header and row 5 give two publications. The erasing header adds two more: index 2
    // still holds the old text, index 3 is blank.
    ASSERT_EQ(published.size(), 4u);
    EXPECT_EQ(rowOf(published[2].page, 4), padded("old"));
    EXPECT_EQ(published[3].page, std::string(kPageBytes, ' '));

    // Without the erase bit rows that are not sent again stay.
    feed(ttx::row(1, 6, "new"));
    feed(ttx::header(1, 0x50));
    feed(ttx::row(1, 7, "newer"));
    EXPECT_EQ(rowOf(published.back().page, 5), padded("new"));
    EXPECT_EQ(rowOf(published.back().page, 6), padded("newer"));
}

TEST_F(PageAssembly, PageFFEndsTheWantedPageAndItsRowsAreNotStored)
{
    feed(ttx::header(1, 0x50));
    feed(ttx::row(1, 3, "kept"));
    feed(ttx::header(1, 0xFF));
    feed(ttx::row(1, 3, "filler"));
    // The header, row 3 and the ending header each publish. The filler row adds none, since its
    // magazine is now on 0x1FF.
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(rowOf(published.back().page, 2), padded("kept"));
    EXPECT_EQ(magazinePages[1], 0x1FF);
}

TEST_F(PageAssembly, PacketsAbove23PublishButAreNotStored)
{
    feed(ttx::header(1, 0x50));
    feed(ttx::row(1, 24, "fastext links"));
    feed(ttx::row(1, 23, "last row"));
    ASSERT_EQ(published.size(), 3u);
    // A page holds 23 rows of 40 bytes, so packet 24 would begin at byte 920, just past the end.
    // It publishes the page unchanged.
    EXPECT_EQ(published[1].page, published[0].page);
    EXPECT_EQ(rowOf(published[2].page, 22), padded("last row"));
}

TEST_F(PageAssembly, ParityErrorsBecomeSpaces)
{
    feed(ttx::header(1, 0x50));
    ttx::Packet p = ttx::row(1, 1, "abcdef");
    // Two address bytes come before the text, so the character at index 2 is byte 4. Flipping any
    // single bit breaks its odd parity.
    p[2 + 2] ^= 0x01;  // 'c' with even parity
    feed(p);
    EXPECT_EQ(rowOf(published.back().page, 0), padded("ab def"));
}

TEST_F(PageAssembly, SingleBitErrorsInAddressAndPageAreCorrected)
{
    for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(bit);
        // Starting afresh on each pass keeps a header decoded earlier from standing in for one
        // that failed now.
        want(0x150);
        published.clear();
        ttx::Packet h = ttx::header(1, 0x50);
        h[0] ^= static_cast<std::uint8_t>(1 << bit);
        // The mirrored position gives the two page digits different errors in the same header: on
        // the first pass bit 7 here and bit 0 in the tens.
        h[2] ^= static_cast<std::uint8_t>(1 << (7 - bit));
        h[3] ^= static_cast<std::uint8_t>(1 << bit);
        feed(h);
        ttx::Packet r = ttx::row(1, 20, "row twenty");
        r[1] ^= static_cast<std::uint8_t>(1 << bit);
        feed(r);
        ASSERT_EQ(published.size(), 2u);
        EXPECT_EQ(rowOf(published.back().page, 19), padded("row twenty"));
    }
}

TEST_F(PageAssembly, UncorrectableAddressOrPageIsLoggedAndDropped)
{
    CaptureStderr log;
    feed(ttx::header(1, 0x50));
    ttx::Packet r = ttx::row(1, 2, "lost");
    r[1] ^= 0x03;  // two bits
    feed(r);
    ttx::Packet h = ttx::header(1, 0x50);
    h[3] ^= 0x30;  // page tens, two bits
    feed(h);
    feed(ttx::row(1, 3, "dropped until the next good header"));
    log.restore();
    EXPECT_EQ(log.textSoFar(), "Vrixd: <Biterror in Packet>\nVrixd: <Biterror in Page>\n");
    EXPECT_EQ(magazinePages[1], -1);
    // The header published the page once more before its magazine became unknown.
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[1].page, std::string(kPageBytes, ' '));
}

TEST_F(PageAssembly, UncorrectableEraseNibbleErases)
{
    feed(ttx::header(1, 0x50));
    feed(ttx::row(1, 4, "text"));
    ttx::Packet h = ttx::header(1, 0x50);
    // Two flipped bits in the byte that carries the erase bit can be detected but not corrected.
    // The header was built without erase, yet the page comes out blank.
    h[5] ^= 0x81;
    feed(h);
    EXPECT_EQ(published.back().page, std::string(kPageBytes, ' '));
}

TEST_F(PageAssembly, ShortUnitsAreIgnored)
{
    feed(ttx::header(1, 0x50));
    const auto unit = ttx::dataUnit(ttx::row(1, 1, "short"));
    // One byte short of the 46 a unit needs; the next call has the full length but no data. Only
    // the header's publication remains.
    decoder.handleDataUnit(unit.data(), 45, 1);
    decoder.handleDataUnit(nullptr, 46, 1);
    EXPECT_EQ(published.size(), 1u);
}

TEST_F(PageAssembly, WithNoPageWantedUnknownMagazinesPublishNothing)
{
    // The wanted page and an unknown magazine are now both -1, and that equality must not count as
    // a match. It arises twice here: before the first header and after the damaged one.
    want(-1);
    // Magazine 1 is unknown (-1), like the page asked for.
    feed(ttx::row(1, 5, "before any header"));
    feed(ttx::header(1, 0x50));
    feed(ttx::row(1, 5, "after a header"));
    ttx::Packet h = ttx::header(1, 0x51);
    h[2] ^= 0x30;  // page units, two bits: the magazine is unknown again
    CaptureStderr log;
    feed(h);
    log.restore();
    feed(ttx::header(2, 0x10));
    feed(ttx::row(1, 6, "after a bad header"));
    EXPECT_EQ(log.textSoFar(), "Vrixd: <Biterror in Page>\n");
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(magazinePages[1], -1);
    EXPECT_EQ(magazinePages[2], 0x210);
}
