// Teletext acquisition: the PTS of a PES header, the four-slot cut and the
// filter's failure paths (the reader thread on a stream of libzvbi's
// multiplexer: AcquisitionStreamTest.cpp).

#include "teletext/PageDecoder.h"
#include "teletext/TeletextReader.h"
#include "teletext/TeletextApp.h"
#include "teletext/TeletextPackets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Acquisition : public tt::TeletextApp {};

// One entry per publication. The callback receives no context argument, so the record is shared by
// the tests here, and one that checks it must clear it first.
std::vector<int> published;
void countPage(const std::uint8_t*, const std::uint16_t*, TimeStamp) { published.push_back(1); }

}  // namespace

TEST(Pts, FromThePesHeader)
{
    // The marker bits are dropped when the 33 bits are joined: in the third case 0x03 >> 1 gives 1
    // at bit 15 and 0x05 >> 1 gives 2, together 32770. The last two cases carry no PTS flag, so
    // their bytes must be ignored.
    struct Case {
        std::uint8_t flags;
        std::uint8_t bytes[5];
        int result;
        TimeStamp pts;
    } cases[] = {
        {0x80, {0x21, 0x00, 0x01, 0x00, 0x01}, 0, 0},
        {0x80, {0x2F, 0xFF, 0xFF, 0xFF, 0xFF}, 0, (TimeStamp(1) << 33) - 1},
        {0xC0, {0x31, 0x00, 0x03, 0x00, 0x05}, 0, (TimeStamp(1) << 15) | 2},
        {0x40, {0x21, 0x00, 0x01, 0x00, 0x03}, -1, 0},
        {0x00, {0x2F, 0xFF, 0xFF, 0xFF, 0xFF}, -1, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t header[14] = {0, 0, 1, 0xBD, 0, 0, 0x84, c.flags, 0x24};
        std::copy(c.bytes, c.bytes + 5, header + 9);
        // A value no case expects, so the failing cases also show that parsePts() sets pts to 0.
        TimeStamp pts = 77;
        EXPECT_EQ(parsePts(pts, header, sizeof header), c.result);
        EXPECT_EQ(pts, c.pts);
    }
}

TEST(Chunk, OnlyTeletextDataUnitsOfTheRightLengthReachTheDecoder)
{
    published.clear();
    tt::LoneReader lone;
    TeletextReader& reader = lone.reader;
    reader.decoder.setPagePublisher(countPage);
    reader.decoder.resetPageDecoder(0x150);
    const auto header = ttx::dataUnit(ttx::header(1, 0x50));

    // A chunk is four slots of 46 bytes. Slot 0 holds the PES header here, with a PTS of 3 (0x07
    // >> 1).
    std::uint8_t chunk[184] = {0, 0, 1, 0xBD, 0, 0, 0x84, 0x80, 0x24, 0x21, 0x00, 0x01, 0x00, 0x07};
    TimeStamp pts = 99;
    // Puts the same page header in a slot, then overwrites the unit's id and length, so that only
    // these two bytes decide whether it is accepted.
    auto put = [&](int slot, std::uint8_t id, std::uint8_t length) {
        std::copy(header.begin(), header.end(), chunk + slot * 46);
        chunk[slot * 46] = id;
        chunk[slot * 46 + 1] = length;
    };
    // Slots 1 and 2 have the right length but a wrong id; slot 3 has a teletext id but is one byte
    // short.
    put(1, 0xFF, 0x2C);
    put(2, 0xC0, 0x2C);
    put(3, 0x03, 0x2B);
    reader.handleTeletextChunk(chunk, pts);
    EXPECT_EQ(pts, 3u);  // the PES header's PTS
    EXPECT_TRUE(published.empty());

    // This overwrites the PES header, making the chunk a continuing one whose slot 0 is data.
    // Slots 0 and 3 now pass with ids 0x02 and 0x03, while 1 and 2 are still refused.
    put(0, 0x02, 0x2C);
    put(3, 0x03, 0x2C);
    reader.handleTeletextChunk(chunk, pts);
    EXPECT_EQ(published.size(), 3u);  // one, then the second header ends and restarts the page
}

TEST(Chunk, PtsOnlyFromAChunkThatBeginsAPesPacket)
{
    // Bytes 7 to 13 of each chunk read as PTS_DTS_flags 10 and the PTS 7.
    const std::uint8_t looksLikePts[7] = {0x80, 0x24, 0x21, 0x00, 0x01, 0x00, 0x0F};
    // Only the start 00 00 01 BD together with the PTS flag may change pts. The other cases expect
    // the initial 99 to survive, even where the bytes at the PTS position would decode to 7; the
    // last start differs from the real one only in its third and fourth bytes.
    struct Case {
        const char* what;
        std::uint8_t start[4];
        std::uint8_t flags;
        TimeStamp pts;
    } cases[] = {
        {"first chunk of a packet", {0x00, 0x00, 0x01, 0xBD}, 0x80, 7},
        {"first chunk without PTS", {0x00, 0x00, 0x01, 0xBD}, 0x00, 99},
        {"continuing chunk, data unit first", {0x03, 0x2C, 0xC0, 0xE4}, 0x80, 99},
        {"continuing chunk, stuffing first", {0xFF, 0x2C, 0xFF, 0xFF}, 0x80, 99},
        {"continuing chunk of zero bytes", {0x00, 0x00, 0x00, 0x01}, 0x80, 99},
    };
    tt::LoneReader lone;
    TeletextReader& reader = lone.reader;
    reader.decoder.setPagePublisher(countPage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t chunk[184] = {};
        std::copy(c.start, c.start + 4, chunk);
        std::copy(looksLikePts, looksLikePts + 7, chunk + 7);
        chunk[7] = c.flags;
        TimeStamp pts = 99;
        reader.handleTeletextChunk(chunk, pts);
        EXPECT_EQ(pts, c.pts);
    }
}

TEST_F(Acquisition, FilterThatCannotOpenLogsWithoutLineEnd)
{
    // Without the demux file the open fails.
    root.remove(kDemuxPath);
    CaptureStderr log;
    EXPECT_EQ(app->teletextReader.startTeletextFilter(0x100, 0x150), 0);
    EXPECT_EQ(app->teletextReader.txtFd(), -1);
    EXPECT_FALSE(app->teletextReader.txtThreadRunning());
    // Stopping a filter that never started still returns 1 and logs nothing, as the exact
    // comparison below shows.
    EXPECT_EQ(app->teletextReader.stopTeletextFilter(), 1);
    log.restore();
    EXPECT_EQ(log.textSoFar(), "Vrixd: <open DMX>");
}

TEST_F(Acquisition, FilterThatIsRefusedClosesTheDevice)
{
    CaptureStderr log;
    // Counted after the capture has opened its own descriptors, so an equal count afterwards means
    // the demux device was closed again.
    const int fds = tt::entriesIn("/proc/self/fd");
    // PIDs have 13 bits, so 0x1FFF is the highest and 0x2000 is one too many. The device opens,
    // but setting the filter fails.
    EXPECT_EQ(app->teletextReader.startTeletextFilter(0x2000, 0x150), 0);  // no such PID
    EXPECT_EQ(app->teletextReader.txtFd(), -1);
    EXPECT_FALSE(app->teletextReader.txtThreadRunning());
    EXPECT_EQ(tt::entriesIn("/proc/self/fd"), fds);
    log.restore();
    EXPECT_EQ(log.textSoFar(), "Vrixd: <DMX_SET_PES_FILTER>");
}
