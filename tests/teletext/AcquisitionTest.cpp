// Teletext acquisition: the PTS of a PES header, the reassembly of the PES
// stream by its structure from reads of any size, and the filter's failure
// paths (the reader thread on a stream of libzvbi's
// multiplexer: AcquisitionStreamTest.cpp).

#include "teletext/PageDecoder.h"
#include "teletext/TeletextReader.h"
#include "teletext/TeletextApp.h"
#include "teletext/TeletextPackets.h"

#include "teletext/PageRing.h"
#include "teletext/LoneReader.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

class Acquisition : public tt::TeletextApp {};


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

namespace {

using Bytes = std::vector<std::uint8_t>;
using Unit = std::array<std::uint8_t, 46>;

// What the decoder published: each subtitle text of packet 22 (row 21)
// with the PTS of its first publication (the next header publishes it
// again with its own).
std::vector<std::string> shown;
std::string lastText;
void noteShown(const std::uint8_t* page, const std::uint16_t*, TimeStamp pts)
{
    char text[kPageColumns + 1];
    if (extractSubtitleText(page + 21 * kPageColumns, text) != 1 || text == lastText)
        return;
    lastText = text;
    shown.push_back(lastText + "@" + std::to_string(pts));
}

struct PesShape {
    std::uint8_t headerLength = 0x24;  // PES_header_data_length
    bool withPts = true;
    std::uint8_t dataIdentifier = 0x10;
    bool wholeChunks = true;  // stuffed to a whole number of 184-byte payloads
};

// A PES packet of private_stream_1 with the units, PES_packet_length set.
Bytes pesOf(TimeStamp pts, const std::vector<Bytes>& units, PesShape shape = {})
{
    Bytes pes = {0x00, 0x00, 0x01, 0xBD, 0, 0, 0x84, static_cast<std::uint8_t>(shape.withPts ? 0x80 : 0x00),
                 shape.headerLength};
    const std::uint8_t ptsBytes[5] = {static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                                      static_cast<std::uint8_t>(pts >> 22),
                                      static_cast<std::uint8_t>(0x01 | ((pts >> 14) & 0xFE)),
                                      static_cast<std::uint8_t>(pts >> 7),
                                      static_cast<std::uint8_t>(0x01 | ((pts << 1) & 0xFE))};
    for (int i = 0; i < shape.headerLength; ++i)
        pes.push_back(i < 5 && shape.withPts ? ptsBytes[i] : 0xFF);
    pes.push_back(shape.dataIdentifier);
    for (const Bytes& u : units)
        pes.insert(pes.end(), u.begin(), u.end());
    while (shape.wholeChunks && pes.size() % 184 != 0) {
        Bytes stuffing(46, 0xFF);
        stuffing[1] = 0x2C;
        pes.insert(pes.end(), stuffing.begin(), stuffing.begin() + std::min<std::size_t>(46, 184 - pes.size() % 184));
    }
    pes[4] = static_cast<std::uint8_t>((pes.size() - 6) >> 8);
    pes[5] = static_cast<std::uint8_t>(pes.size() - 6);
    return pes;
}

Bytes unit(const ttx::Packet& p, std::uint8_t id = 0x03)
{
    const Unit u = ttx::dataUnit(p, id);
    return Bytes(u.begin(), u.end());
}

// Subtitle n of page 150 as one packet: the header that erases, row 22.
std::vector<Bytes> subtitleUnits(int n)
{
    ttx::HeaderBits erase;
    erase.erase = true;
    return {unit(ttx::header(1, 0x50, erase)), unit(ttx::row(1, 22, ttx::boxed("Subtitle " + std::to_string(n))))};
}

// Packets of several shapes back to back, each subtitle with its own PTS:
// the layout of EN 300 472, other header lengths, no whole payloads, a
// packet without PTS (it keeps the last one), data units of other ids and
// lengths between the teletext ones (passed over by their lengths).
Bytes variedStream()
{
    Bytes out;
    auto add = [&out](const Bytes& pes) { out.insert(out.end(), pes.begin(), pes.end()); };
    add(pesOf(1000, subtitleUnits(1)));
    add(pesOf(2000, subtitleUnits(2), {5, true, 0x10, false}));
    add(pesOf(3000, subtitleUnits(3), {0x40, true, 0x1F, false}));
    add(pesOf(9999, subtitleUnits(4), {0x24, false, 0x10, true}));
    std::vector<Bytes> mixed = subtitleUnits(5);
    mixed.insert(mixed.begin() + 1, Bytes{0x80, 0x03, 1, 2, 3});                 // user defined, 3 bytes
    mixed.insert(mixed.begin() + 1, Bytes{0xC0, 0x2C});                           // inverted teletext
    mixed.back().resize(46);
    mixed.insert(mixed.begin() + 1, Bytes(46, 0xFF));                             // stuffing
    mixed[1][1] = 0x2C;
    mixed[2].resize(46, 0x20);
    add(pesOf(5000, mixed, {0x24, true, 0x99, false}));
    add(pesOf(6000, subtitleUnits(6)));
    return out;
}

const std::vector<std::string> kVariedShown = {"Subtitle 1@1000", "Subtitle 2@2000", "Subtitle 3@3000",
                                               "Subtitle 4@3000", "Subtitle 5@5000", "Subtitle 6@6000"};

// The bytes fed in reads of the sizes that next() gives, cycled.
std::vector<std::string> shownFrom(const Bytes& stream, const std::function<int()>& next)
{
    shown.clear();
    lastText.clear();
    tt::LoneReader lone;
    lone.reader.decoder.setPagePublisher(noteShown);
    lone.reader.decoder.resetPageDecoder(0x150);
    for (std::size_t at = 0; at < stream.size();) {
        const int n = std::min<int>(next(), static_cast<int>(stream.size() - at));
        lone.reader.reassembleTeletextBytes(stream.data() + at, n);
        at += static_cast<std::size_t>(n);
    }
    // The last page ends with the next header of its magazine.
    const Bytes end = pesOf(7000, {unit(ttx::header(1, 0xFF))});
    lone.reader.reassembleTeletextBytes(end.data(), static_cast<int>(end.size()));
    return shown;
}

}  // namespace

TEST(Reassembly, ReadsThatEndAnywhereGiveEverySubtitleWithItsPts)
{
    const Bytes stream = variedStream();
    EXPECT_EQ(shownFrom(stream, [] { return 1 << 20; }), kVariedShown);
    for (int size = 1; size <= 400; ++size) {
        SCOPED_TRACE(size);
        ASSERT_EQ(shownFrom(stream, [size] { return size; }), kVariedShown);
    }
    std::mt19937 random(37);
    for (int run = 0; run < 50; ++run) {
        ASSERT_EQ(shownFrom(stream, [&random] { return static_cast<int>(random() % 300) + 1; }), kVariedShown);
    }
}

TEST(Reassembly, OnlyTeletextDataUnitsOfTheRightLengthInEbuDataReachTheDecoder)
{
    std::vector<Bytes> units = subtitleUnits(1);
    for (Bytes& u : units)
        u[0] = 0xFF;
    std::vector<Bytes> otherIds = subtitleUnits(2);
    otherIds[0][0] = 0xC0;
    std::vector<Bytes> shortUnits = subtitleUnits(3);
    shortUnits[1].resize(45);
    shortUnits[1][1] = 0x2B;
    Bytes stream;
    for (const Bytes& pes : {pesOf(1000, units), pesOf(2000, otherIds), pesOf(3000, shortUnits),
                             pesOf(4000, subtitleUnits(4), {0x24, true, 0x20, true}),
                             pesOf(5000, subtitleUnits(5))})
        stream.insert(stream.end(), pes.begin(), pes.end());
    EXPECT_EQ(shownFrom(stream, [] { return 184; }), std::vector<std::string>{"Subtitle 5@5000"});
}

// Damage costs the packet it hits: the bytes after its start code are
// looked through for the next PES start.
TEST(Reassembly, DamagedPacketCostsItselfAlone)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;  // on the packet of subtitle 3
    } cases[] = {
        {"length too short for its data units", [](Bytes& p) { p[5] = static_cast<std::uint8_t>(p[5] - 20); }},
        {"length too long", [](Bytes& p) { p[4] = static_cast<std::uint8_t>(p[4] + 1); }},
        {"header longer than the packet", [](Bytes& p) { p[8] = 0xF0; p[4] = 0; p[5] = 0x30; }},
        {"bytes lost in the middle", [](Bytes& p) { p.erase(p.begin() + 100, p.begin() + 160); }},
        {"another stream_id", [](Bytes& p) { p[3] = 0xE0; }},
        {"zero length", [](Bytes& p) { p[4] = 0; p[5] = 0; }},
        {"the start code hit", [](Bytes& p) { p[2] = 0x03; }},
        {"cut off after its start code", [](Bytes& p) { p.resize(4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream;
        for (int n = 1; n <= 6; ++n) {
            Bytes pes = pesOf(static_cast<TimeStamp>(n) * 1000, subtitleUnits(n));
            if (n == 3)
                c.damage(pes);
            stream.insert(stream.end(), pes.begin(), pes.end());
            if (n == 1)
                stream.insert(stream.end(), {0x00, 0x00, 0x01, 0x47, 0x11, 0x00});  // garbage between packets
        }
        CaptureStderr quiet;
        const std::vector<std::string> got = shownFrom(stream, [] { return 97; });
        quiet.restore();
        std::vector<std::string> expected;
        for (int n : {1, 2, 4, 5, 6})
            expected.push_back("Subtitle " + std::to_string(n) + "@" + std::to_string(n * 1000));
        EXPECT_EQ(got, expected);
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
