// The presentation-time queue, the show-time deadline and the reassembly of
// PES packets, against a clock the test controls.

#include "core/Settings.h"
#include "dvbsub/DvbReader.h"
#include "dvbsub/DvbFixtures.h"
#include "dvbsub/PesQueue.h"
#include "dvbsub/SubtitleDecoder.h"
#include "support/CaptureStderr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace dvbfix;

namespace {

TimeStamp fakeStc = 0;
bool fakeStcFails = false;
std::int64_t fakeMonotonicMs = 0;

std::int64_t readFakeMonotonic()
{
    return fakeMonotonicMs;
}

int readFakeStc(TimeStamp& stc)
{
    if (fakeStcFails) {
        stc = 0;
        return -1;
    }
    stc = fakeStc;
    return 1;
}

// A packet the decoder answers with one recognisable log line:
// "data identifier is 0x<id>, but not 0x20".
Bytes marker(int id, TimeStamp pts, bool withPts = true)
{
    Bytes p = pes({}, pts, withPts);
    p[withPts ? 14 : 9] = static_cast<std::uint8_t>(id);
    return p;
}

std::string said(int id)
{
    char text[64];
    std::snprintf(text, sizeof text, "data identifier is 0x%02x, but not 0x20\n", id);
    return text;
}

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeStc = 1000000;
        fakeStcFails = false;
        setDefaultSettings();
        settings.confDVBMaxShowTime = 0;
        reader.setDvbStcSource(readFakeStc);
        fakeMonotonicMs = 7000000;
        reader.setDvbMonotonicSource(readFakeMonotonic);
    }

    std::string arrive(const Bytes& packet)
    {
        CaptureStderr log;
        reader.handleDvbPes(packet.data(), static_cast<int>(packet.size()));
        return log.text();
    }
    std::string present()
    {
        CaptureStderr log;
        reader.presentDuePes();
        return log.text();
    }

    DvbReader reader{settings};
    SubtitleDecoder& subtitleDecoder = reader.subtitleDecoder;
    std::deque<QueuedPes>& pesQueue = reader.pesQueue;
    std::int64_t& clearDeadline = reader.clearDeadline;
    TimeStamp& nextDuePts = reader.nextDuePts;
    int& pesHave = reader.pesHave;
};

}  // namespace

// ---- decode now or later

// The clock values the timing cases run at: mid-range, and so close to the
// wrap of the 33-bit clock that the times of a case lie on both sides of it.
constexpr TimeStamp kWrap = TimeStamp(1) << 33;
const TimeStamp kClocks[] = {1000000, kWrap - 1000, kWrap - 2500000};

TimeStamp onClock(TimeStamp stc, std::int64_t ticks)
{
    return (stc + static_cast<TimeStamp>(ticks)) & kTimeStampMask;
}

TEST_F(QueueTest, TimeWindowDecidesBetweenNowAndLater)
{
    struct Case {
        std::int64_t ahead;
        bool queued;
    };
    const Case cases[] = {{2000, false}, {2001, true}, {1800000, true}, {1800001, false}, {-90000, false}, {0, false}};
    for (TimeStamp stc : kClocks)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "STC " << stc << ", PTS " << c.ahead << " ahead");
            fakeStc = stc;
            reader.clearPesQueue();
            const std::string log = arrive(marker(0x11, onClock(stc, c.ahead)));
            EXPECT_EQ(log, c.queued ? "" : said(0x11));
            EXPECT_EQ(pesQueue.size(), c.queued ? 1u : 0u);
            if (c.queued) {
                EXPECT_EQ(nextDuePts, onClock(stc, c.ahead));
            }
        }
}

TEST_F(QueueTest, QueuedPacketIsDecodedWhenItsTimeComes)
{
    for (TimeStamp stc : kClocks) {
        SCOPED_TRACE(stc);
        fakeStc = stc;
        arrive(marker(0x11, onClock(stc, 9000)));
        fakeStc = onClock(stc, 8999);
        EXPECT_EQ(present(), "");
        fakeStc = onClock(stc, 9000);
        EXPECT_EQ(present(), said(0x11));
        EXPECT_TRUE(pesQueue.empty());
    }
}

TEST_F(QueueTest, PacketStampedJustBeforeTheWrapFallsDueAfterIt)
{
    fakeStc = kWrap - 5000;
    arrive(marker(0x11, kWrap - 20));
    arrive(marker(0x12, 200));
    ASSERT_EQ(pesQueue.size(), 2u);
    fakeStc = kWrap - 21;
    EXPECT_EQ(present(), "");
    // The clock has wrapped past the head's time: due, and the next one after it.
    fakeStc = 100;
    EXPECT_EQ(present(), said(0x11));
    EXPECT_EQ(present(), "");
    fakeStc = 200;
    EXPECT_EQ(present(), said(0x12));
    EXPECT_TRUE(pesQueue.empty());
}

TEST_F(QueueTest, PacketsBehindTheQueueKeepTheirOrder)
{
    arrive(marker(0x11, 1000000 + 9000));
    // Without a PTS, in the past and implausibly far ahead: all immediate,
    // yet queued behind the first and due right after it.
    EXPECT_EQ(arrive(marker(0x12, 0, false)), "");
    EXPECT_EQ(arrive(marker(0x13, 1000000 - 5000)), "");
    EXPECT_EQ(arrive(marker(0x14, 1000000 + 5000000)), "");
    EXPECT_EQ(arrive(marker(0x15, 1000000 + 20000)), "");
    ASSERT_EQ(pesQueue.size(), 5u);
    EXPECT_EQ(pesQueue[1].pts, 1000000u);  // the STC on arrival
    EXPECT_EQ(pesQueue[3].pts, 1000000u);

    EXPECT_EQ(present(), "");
    fakeStc += 9000;
    // One packet per call, oldest first.
    EXPECT_EQ(present(), said(0x11));
    EXPECT_EQ(present(), said(0x12));
    EXPECT_EQ(present(), said(0x13));
    EXPECT_EQ(present(), said(0x14));
    EXPECT_EQ(present(), "");
    EXPECT_EQ(pesQueue.size(), 1u);
    fakeStc += 11000;
    EXPECT_EQ(present(), said(0x15));
    EXPECT_TRUE(pesQueue.empty());
}

// A PTS far behind the STC (from another clock, almost 2^32 ticks back) is
// taken at once; queued behind another packet it must not wait until that
// time comes round again, 13 hours later, when the clock has moved on.
TEST_F(QueueTest, PacketFarInThePastBehindTheQueueIsDueRightAfterIt)
{
    for (TimeStamp stc : kClocks) {
        reader.clearPesQueue();
        fakeStc = stc;
        arrive(marker(0x11, onClock(stc, 9000)));
        arrive(marker(0x12, onClock(stc, -((std::int64_t(1) << 32) - 100))));
        ASSERT_EQ(pesQueue.size(), 2u);
        fakeStc = onClock(stc, 9000);
        EXPECT_EQ(present(), said(0x11)) << stc;
        EXPECT_EQ(present(), said(0x12)) << stc;
        EXPECT_TRUE(pesQueue.empty()) << stc;
    }
}

TEST_F(QueueTest, FailingClockMakesPacketsImmediateAndQueuedOnesWait)
{
    arrive(marker(0x11, 1000000 + 9000));
    fakeStcFails = true;
    EXPECT_EQ(present(), "");
    reader.clearPesQueue();
    // A PTS more than 20 s after 0: taken for a wrong time, decoded at once.
    EXPECT_EQ(arrive(marker(0x12, 5000000)), said(0x12));
}

// ---- show-time deadline

TEST_F(QueueTest, DeadlineFromSettingOrPageTimeOut)
{
    settings.confDVBMaxShowTime = 5;
    reader.setClearDeadline(1000);
    EXPECT_EQ(clearDeadline, 1000 + 5000);

    settings.confDVBMaxShowTime = 0;
    subtitleDecoder.pageTimeOut = 7;
    reader.setClearDeadline(2000);
    EXPECT_EQ(clearDeadline, 2000 + 7000);

    // Neither: an armed deadline stays as it was.
    subtitleDecoder.pageTimeOut = 0;
    reader.setClearDeadline(3000);
    EXPECT_EQ(clearDeadline, 2000 + 7000);

    // The longest show time the setting holds is formed in 64 bits; a
    // deadline is never 0 (no deadline), whatever the clock reads.
    settings.confDVBMaxShowTime = 2147483647;
    reader.setClearDeadline(4000);
    EXPECT_EQ(clearDeadline, 4000 + std::int64_t(2147483647) * 1000);
    settings.confDVBMaxShowTime = 1;
    reader.setClearDeadline(-1000);
    EXPECT_EQ(clearDeadline, 1);
}

TEST_F(QueueTest, QueuedDecodingStartsFromNoPageTimeOut)
{
    subtitleDecoder.pageTimeOut = 9;
    clearDeadline = 77;
    arrive(marker(0x11, 1000000 + 9000));
    fakeStc += 9000;
    present();
    EXPECT_EQ(subtitleDecoder.pageTimeOut, 0);
    EXPECT_EQ(clearDeadline, 77);

    // An immediate packet keeps the time-out of the page drawn last.
    subtitleDecoder.pageTimeOut = 9;
    arrive(marker(0x12, fakeStc));
    EXPECT_EQ(clearDeadline, fakeMonotonicMs + 9000);
}

// The show time is a duration from the moment the page was shown: it counts
// on the monotonic clock whatever the stream's clock does meanwhile (a
// splice, a loop of a recording, a PCR discontinuity), while the queue
// presents by PTS on the STC.
TEST_F(QueueTest, ShowTimeCountsOnAClockThatDoesNotJump)
{
    struct Jump {
        const char* what;
        std::int64_t ticks;  // the STC's jump, half a second after the page was shown
    };
    const Jump jumps[] = {{"steady clock", 0}, {"back 20 s", -20 * 90000}, {"forward 20 s", 20 * 90000},
                          {"back 13 hours", -(std::int64_t(1) << 32) + 90000}};
    struct Source {
        const char* what;
        int maxShowTime;  // confDVBMaxShowTime, or 0 for the page_time_out of 4 s
        std::int64_t ms;  // the show time
    };
    const Source sources[] = {{"page_time_out 4", 0, 4000}, {"confDVBMaxShowTime 5", 5, 5000}};
    for (TimeStamp stc : kClocks)
        for (const Source& source : sources)
            for (const Jump& jump : jumps) {
                SCOPED_TRACE(testing::Message() << jump.what << ", " << source.what << ", STC " << stc);
                settings.confDVBMaxShowTime = source.maxShowTime;
                fakeStc = stc;
                {
                    CaptureStderr quiet;
                    reader.resetDvbReader();
                }
                // Shown at once (its PTS is the STC), with a time-out of 4 s.
                const std::int64_t shownAt = fakeMonotonicMs;
                arrive(pes(concat({pageComposition(1, 4, 0, 2, {{0, 100, 500}}), solidRegion(1, 0, 0, 3),
                                   endOfDisplaySet(1)}),
                           stc));
                ASSERT_EQ(subtitleDecoder.top, 500);
                const auto passAt = [&](std::int64_t ms) {
                    fakeMonotonicMs = shownAt + ms;
                    fakeStc = onClock(stc, ms * 90 + (ms >= 500 ? jump.ticks : 0));
                    reader.dvbReaderPass();
                    return subtitleDecoder.top == 500;
                };
                EXPECT_TRUE(passAt(400));
                EXPECT_TRUE(passAt(600));
                EXPECT_TRUE(passAt(source.ms - 200));
                EXPECT_TRUE(passAt(source.ms));
                EXPECT_FALSE(passAt(source.ms + 1));
                EXPECT_EQ(clearDeadline, 0);
                EXPECT_EQ(subtitleDecoder.left, kDisplayWidth);
            }
}

// A queued page counts its time-out from its presentation, not its arrival.
TEST_F(QueueTest, ShowTimeOfAQueuedPageCountsFromItsPresentation)
{
    {
        CaptureStderr quiet;
        reader.resetDvbReader();
    }
    arrive(pes(concat({pageComposition(1, 4, 0, 2, {{0, 100, 500}}), solidRegion(1, 0, 0, 3), endOfDisplaySet(1)}),
               fakeStc + 90000));
    ASSERT_EQ(pesQueue.size(), 1u);
    fakeMonotonicMs += 1000;
    fakeStc += 90000;
    reader.dvbReaderPass();
    ASSERT_EQ(subtitleDecoder.top, 500);
    EXPECT_EQ(clearDeadline, fakeMonotonicMs + 4000);
}

// ---- reassembly

namespace {

// A whole PES packet of DVB subtitles, told apart by its page_id, with a
// segment of `fill` bytes; its PTS lies ahead, so that the queue keeps it.
Bytes tagged(int page_id, std::size_t fill)
{
    return pes(segment(0x80, page_id, Bytes(fill, static_cast<std::uint8_t>(page_id))), 1000000 + 9000);
}

// Feeds the stream in reads of the reader's size, as the demultiplexer
// hands it over.
void feed(DvbReader& reader, const Bytes& stream, std::size_t readSize = kDvbReadSize)
{
    for (std::size_t at = 0; at < stream.size(); at += readSize)
        reader.reassembleDvbBytes(stream.data() + at, static_cast<int>(std::min(readSize, stream.size() - at)));
}

std::vector<Bytes> queued(const DvbReader& reader)
{
    std::vector<Bytes> out;
    for (const auto& entry : reader.pesQueue)
        out.push_back(entry.data);
    return out;
}

}  // namespace

TEST_F(QueueTest, ReassemblyFindsPacketsInTheByteStream)
{
    const Bytes a = tagged(1, 262 - 23);  // PES_packet_length 0x0100: 262 bytes
    ASSERT_EQ(a.size(), 262u);
    ASSERT_EQ(a[4], 0x01);
    ASSERT_EQ(a[5], 0x00);
    const Bytes b = tagged(2, 0);
    const Bytes stream = concat({{0x00, 0x00, 0x01, 0xBE, 0x47, 0x00}, a, {0x00, 0x00, 0x00}, b});
    reader.reassembleDvbBytes(stream.data(), 6);
    reader.reassembleDvbBytes(stream.data() + 6, 100);
    reader.reassembleDvbBytes(stream.data() + 106, static_cast<int>(stream.size()) - 106);
    EXPECT_EQ(queued(reader), (std::vector<Bytes>{a, b}));
    EXPECT_EQ(pesHave, 0);
}

TEST_F(QueueTest, StartCodeSplitBetweenReadsIsFound)
{
    const Bytes a = tagged(1, 10);
    const Bytes b = tagged(2, 10);
    const Bytes stream = concat({a, b});
    for (std::size_t cut = a.size() + 1; cut < a.size() + 4; ++cut) {
        SCOPED_TRACE(cut);
        reader.clearPesQueue();
        reader.reassembleDvbBytes(stream.data(), static_cast<int>(cut));
        reader.reassembleDvbBytes(stream.data() + cut, static_cast<int>(stream.size() - cut));
        EXPECT_EQ(queued(reader), (std::vector<Bytes>{a, b}));
        EXPECT_EQ(pesHave, 0);
    }
}

TEST_F(QueueTest, DamageCostsTheDamagedPacketAlone)
{
    // Five packets of several sizes (one longer than a read); each case
    // damages one of them as a bit error or a lost transport packet would.
    const std::vector<Bytes> packets = {tagged(1, 400), tagged(2, 1500), tagged(3, 300), tagged(4, 700),
                                        tagged(5, 250)};
    const auto setLength = [](Bytes& p, unsigned length) {
        p[4] = static_cast<std::uint8_t>(length >> 8);
        p[5] = static_cast<std::uint8_t>(length);
    };
    const auto length = [](const Bytes& p) { return unsigned(p[4]) * 256 + p[5]; };
    const auto cut = [](Bytes& p, std::size_t from) { p.erase(p.begin() + long(from), p.begin() + long(from) + 184); };
    struct Case {
        const char* what;
        std::size_t damaged;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        {"PES_packet_length 0xFFFF", 0, [&](Bytes& p) { setLength(p, 0xFFFF); }},
        {"PES_packet_length 0", 1, [&](Bytes& p) { setLength(p, 0); }},
        {"PES_packet_length 7 too long", 1, [&](Bytes& p) { setLength(p, length(p) + 7); }},
        {"PES_packet_length 7 too short", 1, [&](Bytes& p) { setLength(p, length(p) - 7); }},
        {"PES_packet_length 0x1000 too long", 3, [&](Bytes& p) { setLength(p, length(p) + 0x1000); }},
        {"a transport packet lost in the middle", 1, [&](Bytes& p) { cut(p, 368); }},
        {"the last transport packet lost", 2, [&](Bytes& p) { cut(p, p.size() - 184); }},
        {"a transport packet lost from the last packet", 4, [&](Bytes& p) { cut(p, 50); }},
        {"stream_id 0xBC", 2, [](Bytes& p) { p[3] = 0xBC; }},
        {"PES_header_data_length one bit off", 2, [](Bytes& p) { p[8] ^= 0x04; }},
        {"data_identifier one bit off", 3, [](Bytes& p) { p[14] ^= 0x01; }},
        {"subtitle_stream_id one bit off", 3, [](Bytes& p) { p[15] ^= 0x80; }},
        {"sync_byte one bit off", 4, [](Bytes& p) { p[16] ^= 0x10; }},
        {"segment_length one bit off", 1, [](Bytes& p) { p[21] ^= 0x02; }},
        {"end marker one bit off", 0, [](Bytes& p) { p.back() ^= 0x01; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> sent = packets;
        c.damage(sent[c.damaged]);
        std::vector<Bytes> expected;
        for (std::size_t i = 0; i < packets.size(); ++i)
            if (i != c.damaged)
                expected.push_back(packets[i]);
        // The stream goes on, as a live one does: a packet that lost bytes
        // is found damaged once the bytes after it fill what it lacks.
        for (const Bytes& more : {tagged(6, 20), tagged(7, 300)}) {
            sent.push_back(more);
            expected.push_back(more);
        }
        for (const std::size_t readSize : {std::size_t(kDvbReadSize), std::size_t(184), std::size_t(7)}) {
            SCOPED_TRACE(readSize);
            reader.clearPesQueue();
            reader.resetDvbReassembly();
            Bytes stream;
            for (const Bytes& p : sent)
                append(stream, p);
            feed(reader, stream, readSize);
            EXPECT_EQ(queued(reader), expected);
        }
    }
}

TEST_F(QueueTest, PacketLongerThanTheBufferIsDroppedWhole)
{
    // PES_packet_length 65535: 65541 bytes, more than the buffer holds.
    Bytes big = tagged(1, 65541 - 23);
    ASSERT_EQ(big.size(), 65541u);
    const Bytes next = tagged(2, 0);
    feed(reader, concat({big, next}));
    EXPECT_EQ(queued(reader), (std::vector<Bytes>{next}));
}

TEST_F(QueueTest, StopFreesTheQueue)
{
    for (int i = 0; i < 3; ++i)
        arrive(marker(0x11 + i, 1000000 + 9000));
    ASSERT_EQ(pesQueue.size(), 3u);
    CaptureStderr log;
    EXPECT_EQ(reader.stopDvbFilter(), 1);
    EXPECT_EQ(log.text(), "Vrixd: Clean up DVB queue.\n");
    EXPECT_TRUE(pesQueue.empty());
}
