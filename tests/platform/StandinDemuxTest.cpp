// The demultiplexer stand-in: streams with and without PCR played against a
// clock the test sets, filters, the stream clock, loops and independent
// readers; and the device branch on a character device.

#include "platform/DemuxDevice.h"
#include "platform/StandinDemux.h"
#include "support/TempRoot.h"
#include "support/TsWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

namespace {

std::int64_t fakeNow = 0;
std::int64_t fakeClock() { return fakeNow; }

constexpr std::int64_t kStart = 1'000'000'000'000;  // microseconds
constexpr std::uint64_t kFirstPts = 1072443004;
constexpr std::uint64_t kFrame = 3600;                // 40 ms
constexpr int kPid = 0x100;

// Ten PES packets of 1288 bytes (7 chunks) one frame apart; byte 46 of
// each holds its number. With pcrPid >= 0 a PCR packet precedes each one,
// 100 ms before its PTS.
ts::Writer tenPackets(int pcrPid = -1, int otherPid = -1)
{
    ts::Writer w;
    for (int i = 0; i < 10; ++i) {
        const std::uint64_t pts = kFirstPts + static_cast<std::uint64_t>(i) * kFrame;
        if (pcrPid >= 0)
            w.putPcr(pcrPid, pts - 9000);
        ts::Bytes p = ts::pes(pts, 1288);
        p[46] = static_cast<std::uint8_t>(i);
        w.putPes(kPid, p);
        if (otherPid >= 0) {
            ts::Bytes q = ts::pes(pts, 300);
            q[46] = static_cast<std::uint8_t>(100 + i);
            w.putPes(otherPid, q);
        }
    }
    return w;
}

class StandinDemux : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.setAsProcessRoot();
        standinSetWallClock(fakeClock);
        fakeNow = kStart - 1'000'000;
    }
    void TearDown() override { standinSetWallClock(nullptr); }

    void play(const std::string& stream, int loop = 0, const std::string& more = "")
    {
        root.write("/streams/s.ts", stream);
        writeSettings(loop, more);
    }
    // The settings file alone, written anew (as the host does, through a
    // new file renamed over the old one).
    void writeSettings(int loop, const std::string& more)
    {
        root.write("/dev/dvb/card0/demux0.part", "stream=" + root.at("/streams/s.ts") + "\nstart=" +
                                                      std::to_string(kStart) + "\nloop=" + std::to_string(loop) +
                                                      "\n" + more);
        ASSERT_EQ(std::rename(root.at("/dev/dvb/card0/demux0.part").c_str(), root.at(kDemuxPath).c_str()), 0);
    }
    // The stream time t seconds after start.
    static void at(double t) { fakeNow = kStart + static_cast<std::int64_t>(t * 1e6); }

    static std::string readAll(int fd)
    {
        std::string out;
        char buf[1000];
        for (;;) {
            const ssize_t n = demuxRead(fd, buf, sizeof buf);
            if (n <= 0) {
                EXPECT_EQ(errno, EAGAIN);
                return out;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

    TempRoot root;
};

}  // namespace

TEST_F(StandinDemux, WithoutPcrPacketsArrive100msBeforeTheirPts)
{
    play(tenPackets().data());
    const int fd = demuxOpen();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(demuxSetBufferSize(fd, 0x10000), 0);
    ASSERT_EQ(demuxSetPesFilter(fd, kPid), 0);

    // The clock runs before start too; nothing is due then.
    TimeStamp stc = 0;
    ASSERT_EQ(demuxGetStc(fd, stc), 0);
    EXPECT_EQ(stc, kFirstPts - 9000 - 90000);
    EXPECT_EQ(readAll(fd), "");

    at(0);  // the first packet's arrival: PTS - 100 ms
    std::string got = readAll(fd);
    ASSERT_EQ(got.size(), 1288u);
    EXPECT_EQ(got.substr(0, 4), std::string("\0\0\1\xBD", 4));
    EXPECT_EQ(ts::getPts(reinterpret_cast<const std::uint8_t*>(got.data()) + 9), kFirstPts);
    at(0.039);
    EXPECT_EQ(readAll(fd), "");
    at(0.1);  // packets 1 and 2, back to back
    got = readAll(fd);
    ASSERT_EQ(got.size(), 2 * 1288u);
    EXPECT_EQ(got[46], 1);
    EXPECT_EQ(got[1288 + 46], 2);
    ASSERT_EQ(demuxGetStc(fd, stc), 0);
    EXPECT_EQ(stc, kFirstPts - 9000 + 9000);
    at(10);
    EXPECT_EQ(readAll(fd).size(), 7 * 1288u);
    EXPECT_EQ(readAll(fd), "");  // the end, without loop
    EXPECT_EQ(demuxStop(fd), 0);
    EXPECT_EQ(demuxClose(fd), 0);
}

TEST_F(StandinDemux, WithPcrPacketsArriveByTheClockReference)
{
    // A PCR every ten packets, one frame apart: the packets between two
    // PCRs arrive 360 ticks apart, the first 360 ticks after the PCR.
    play(tenPackets(0x1FF, 0x200).data());
    const int fd = demuxOpen();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(demuxSetPesFilter(fd, kPid), 0);
    at(0.028);  // 2520 ticks: the seventh packet of our PID
    std::string got = readAll(fd);
    ASSERT_EQ(got.size(), 1288u);  // only our PID
    EXPECT_EQ(got[46], 0);
    at(0.048);  // 4320 ticks: two packets of the next PES
    got = readAll(fd);
    ASSERT_EQ(got.size(), 2 * 184u);
    EXPECT_EQ(got[46], 1);
    TimeStamp stc = 0;
    at(1);
    demuxGetStc(fd, stc);
    EXPECT_EQ(stc, kFirstPts - 9000 + 90000);
    demuxClose(fd);
}

TEST_F(StandinDemux, FilterDeliversOnlyWhatArrivesAfterItWasSetFromAPesStart)
{
    play(tenPackets(0x1FF).data());
    at(0.1);  // packets 0 to 2 have arrived
    const int fd = demuxOpen();
    ASSERT_EQ(demuxSetPesFilter(fd, kPid), 0);
    EXPECT_EQ(readAll(fd), "");
    at(0.13);  // the rest of packet 2 is dropped, packet 3 begins
    const std::string got = readAll(fd);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.substr(0, 3), std::string("\0\0\1", 3));
    EXPECT_EQ(got[46], 3);
    demuxClose(fd);
}

TEST_F(StandinDemux, EveryOpenIsAnIndependentReaderAndFiltersRunSideBySide)
{
    play(tenPackets(-1, 0x200).data());
    const int a = demuxOpen();
    const int b = demuxOpen();
    const int c = demuxOpen();
    ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0);
    demuxSetPesFilter(a, kPid);
    demuxSetPesFilter(b, kPid);
    demuxSetPesFilter(c, 0x200);
    at(0);
    EXPECT_EQ(readAll(a).size(), 1288u);
    at(0.04);
    EXPECT_EQ(readAll(a).size(), 1288u);
    EXPECT_EQ(readAll(b).size(), 2 * 1288u);
    const std::string other = readAll(c);
    ASSERT_EQ(other.size(), 2 * 300u);
    EXPECT_EQ(other[46], 100);
    demuxClose(a);
    demuxClose(b);
    demuxClose(c);
}

TEST_F(StandinDemux, LoopShiftsEveryTimeStampByTheDuration)
{
    play(tenPackets().data(), 1);
    const int fd = demuxOpen();
    demuxSetPesFilter(fd, kPid);
    at(0.4);  // the stream lasts 10 frames: the second pass begins
    std::string got = readAll(fd);
    ASSERT_EQ(got.size(), 11 * 1288u);
    const auto* last = reinterpret_cast<const std::uint8_t*>(got.data()) + 10 * 1288;
    EXPECT_EQ(last[46], 0);
    EXPECT_EQ(ts::getPts(last + 9), kFirstPts + 10 * kFrame);
    EXPECT_EQ(last[9] >> 4, 2);  // prefix and markers kept
    EXPECT_EQ(last[13] & 1, 1);

    // Long after start: the loop that runs now, its time stamps shifted.
    at(4.0 * 100 + 0.02);
    const int late = demuxOpen();
    demuxSetPesFilter(late, kPid);
    at(4.0 * 100 + 0.045);
    got = readAll(late);
    ASSERT_EQ(got.size(), 1288u);
    EXPECT_EQ(got[46], 1);
    EXPECT_EQ(ts::getPts(reinterpret_cast<const std::uint8_t*>(got.data()) + 9),
              (kFirstPts + 1000 * 10 * kFrame + kFrame) & ((1ull << 33) - 1));
    demuxClose(fd);
    demuxClose(late);
}

TEST_F(StandinDemux, WaitSleepsAtMostItsTimeAndReportsDueData)
{
    play(tenPackets().data());
    const int fd = demuxOpen();
    demuxSetPesFilter(fd, kPid);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(demuxWait(fd, 20), 0);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(19));
    EXPECT_LT(waited, std::chrono::milliseconds(500));
    at(0);
    EXPECT_EQ(demuxWait(fd, 1000), 1);
    demuxClose(fd);
}

TEST_F(StandinDemux, BadStreamsAndFilesFailCleanly)
{
    // No demultiplexer at all, a stand-in naming no stream, a missing stream.
    errno = 0;
    EXPECT_EQ(demuxOpen(), -1);
    root.write(kDemuxPath, "start=0\n");
    EXPECT_EQ(demuxOpen(), -1);
    root.write(kDemuxPath, "stream=/nowhere/at/all.ts\n");
    EXPECT_EQ(demuxOpen(), -1);

    // Garbage and cut packets: nothing is delivered, nothing breaks.
    std::mt19937 random(7);
    std::string junk(188 * 50 + 77, '\0');
    for (char& c : junk)
        c = static_cast<char>(random());
    for (std::size_t i = 0; i < junk.size(); i += 188)
        junk[i] = 0x47;
    play(junk + tenPackets().data().substr(0, 188 * 3 + 5), 1);
    const int fd = demuxOpen();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(demuxSetPesFilter(fd, kPid), 0);
    EXPECT_EQ(demuxSetPesFilter(fd, 9000), -1);
    demuxSetPesFilter(fd, kPid);
    for (double t = 0; t < 20; t += 1.7) {
        at(t);
        readAll(fd);
    }
    demuxClose(fd);
}

TEST_F(StandinDemux, CharacterDeviceGetsTheDriverRequests)
{
    // /dev/null is a character device that knows none of the requests.
    ::unsetenv("VRIX_ROOT");
    const int fd = demuxOpen("/dev/null");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_RDWR | O_NONBLOCK);
    EXPECT_EQ(demuxSetPesFilter(fd, kPid), -1);
    EXPECT_EQ(demuxSetBufferSize(fd, 0x10000), -1);
    TimeStamp stc = 123;
    EXPECT_LT(demuxGetStc(fd, stc), 0);
    EXPECT_EQ(stc, 0u);
    char b[10];
    EXPECT_EQ(demuxRead(fd, b, sizeof b), 0);  // end of file
    EXPECT_EQ(demuxClose(fd), 0);
    root.setAsProcessRoot();
}

TEST_F(StandinDemux, ClockReferencesAcrossThe33BitWrapInterpolateExactly)
{
    // Two PCRs 3600 ticks apart on either side of the wrap, nine packets of
    // a PES between them: packet k of the ten steps arrives k * 360 ticks
    // after the first PCR.
    constexpr std::uint64_t kBeforeWrap = (std::uint64_t(1) << 33) - 1800;
    ts::Writer w;
    w.putPcr(0x1FF, kBeforeWrap);
    w.putPes(kPid, ts::pes(1800 + 9000, 9 * 184));
    w.putPcr(0x1FF, 1800);
    play(w.data());
    const int fd = demuxOpen();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(demuxSetPesFilter(fd, kPid), 0);
    at(1791 / 90000.0);  // just before packet 5
    EXPECT_EQ(readAll(fd).size(), 4 * 184u);
    at(1800 / 90000.0);
    EXPECT_EQ(readAll(fd).size(), 184u);
    at(0.04);  // the second PCR: the clock has wrapped
    EXPECT_EQ(readAll(fd).size(), 4 * 184u);
    TimeStamp stc = 0;
    ASSERT_EQ(demuxGetStc(fd, stc), 0);
    EXPECT_EQ(stc, 1800u);
    demuxClose(fd);
}

// ---- the clock of a multiplex

// Ten frames of our PES (7 packets each) with two clocks: PID 0x1FF from
// the first frame on, PID 0x1FE five hours ahead from the fourth frame on
// (each service's PCR starts somewhere in a capture).
constexpr std::uint64_t kFiveHours = 5ull * 3600 * 90000;

ts::Writer twoClocks()
{
    ts::Writer w;
    for (int i = 0; i < 10; ++i) {
        const std::uint64_t pts = kFirstPts + static_cast<std::uint64_t>(i) * kFrame;
        w.putPcr(0x1FF, pts - 9000);
        if (i >= 3)
            w.putPcr(0x1FE, pts - 9000 + kFiveHours);
        ts::Bytes p = ts::pes(pts, 1288);
        p[46] = static_cast<std::uint8_t>(i);
        w.putPes(kPid, p);
    }
    return w;
}

struct ClockCase {
    const char* settings;
    std::uint64_t stcAtStart;
    std::size_t bytesBeforeStart;  // readable at stream time -0.1 s
};

TEST_F(StandinDemux, PcrPidChoosesTheClockAndTheArrivals)
{
    // Frames 0 to 2 hold 8 packets, the later ones 9: on PID 0x1FE's clock
    // (first PCR at packet 25, 400 ticks a packet) the first two packets of
    // our PES arrive before stream time -0.1 s; on 0x1FF's (450 ticks a
    // packet from packet 0) none does.
    const ClockCase cases[] = {
        {"", kFirstPts - 9000, 0},
        {"pcr_pid=510\n", kFirstPts + 3 * kFrame - 9000 + kFiveHours, 2 * 184},
        {"pcr_pid=0x1fe\n", kFirstPts + 3 * kFrame - 9000 + kFiveHours, 2 * 184},
        {"pcr_pid=511\n", kFirstPts - 9000, 0},
        {"pcr_pid=300\n", kFirstPts - 9000, 0},  // no PCR there: the first clock
        {"pcr_pid=junk\n", kFirstPts - 9000, 0},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.settings);
        fakeNow = kStart - 1'000'000;
        play(twoClocks().data(), 0, c.settings);
        const int fd = demuxOpen();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(demuxSetPesFilter(fd, kPid), 0);
        at(-0.1);
        EXPECT_EQ(readAll(fd).size(), c.bytesBeforeStart);
        at(0);
        TimeStamp stc = 0;
        ASSERT_EQ(demuxGetStc(fd, stc), 0);
        EXPECT_EQ(stc, c.stcAtStart);
        at(1);
        EXPECT_EQ(readAll(fd).size(), 10 * 1288u - c.bytesBeforeStart);
        demuxClose(fd);
    }
}

TEST_F(StandinDemux, PcrPidWrittenWhilePlayingSwitchesTheClock)
{
    play(twoClocks().data(), 0, "pcr_pid=511\n");
    const int fd = demuxOpen();
    ASSERT_EQ(demuxSetPesFilter(fd, kPid), 0);
    at(0.2);
    TimeStamp stc = 0;
    ASSERT_EQ(demuxGetStc(fd, stc), 0);
    EXPECT_EQ(stc, kFirstPts - 9000 + 18000);
    std::string got = readAll(fd);

    // The host zaps to the service of the other clock.
    writeSettings(0, "pcr_pid=0x1FE\n");
    at(0.3);
    ASSERT_EQ(demuxGetStc(fd, stc), 0);
    EXPECT_EQ(stc, kFirstPts + 3 * kFrame - 9000 + kFiveHours + 27000);
    // Nothing is lost or doubled across the switch.
    at(1);
    got += readAll(fd);
    ASSERT_EQ(got.size(), 10 * 1288u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(got[static_cast<std::size_t>(i) * 1288 + 46], i);
    demuxClose(fd);
}

// A PCR that jumps (a splice) by more than a second, or back: the stream
// runs on at its rate across the jump, the clock reads the new values, and
// a loop lasts what the packets take.
TEST_F(StandinDemux, DiscontinuityDoesNotStretchTheStream)
{
    for (const std::int64_t jump : {std::int64_t(3) * 3600 * 90000, std::int64_t(-3) * 3600 * 90000,
                                    std::int64_t(2) * 90000}) {
        SCOPED_TRACE(jump);
        fakeNow = kStart - 1'000'000;
        ts::Writer w;
        for (int i = 0; i < 10; ++i) {
            const std::uint64_t pts =
                (kFirstPts + static_cast<std::uint64_t>(i) * kFrame + static_cast<std::uint64_t>(i >= 5 ? jump : 0)) &
                ((1ull << 33) - 1);
            w.putPcr(0x1FF, pts - 9000);
            ts::Bytes p = ts::pes(pts, 1288);
            p[46] = static_cast<std::uint8_t>(i);
            w.putPes(kPid, p);
        }
        play(w.data(), 1);
        const int fd = demuxOpen();
        ASSERT_EQ(demuxSetPesFilter(fd, kPid), 0);
        // 8 packets a frame, 450 ticks a packet, before and across the jump.
        at((5 * 3600 + 450) / 90000.0);
        std::string got = readAll(fd);
        ASSERT_EQ(got.size(), 5 * 1288u + 184);
        EXPECT_EQ(got[5 * 1288 + 46], 5);
        TimeStamp stc = 0;
        at((5 * 3600 + 900) / 90000.0);
        ASSERT_EQ(demuxGetStc(fd, stc), 0);
        EXPECT_EQ(stc, (kFirstPts + 5 * kFrame + static_cast<std::uint64_t>(jump) - 9000 + 900) & ((1ull << 33) - 1));
        // The second pass begins after ten frames, its time stamps shifted by
        // that much, and the clock reads on from the first pass's start.
        at((10 * 3600 + 450) / 90000.0);
        got = readAll(fd);
        ASSERT_EQ(got.size(), 5 * 1288u - 184 + 184);
        EXPECT_EQ(got[got.size() - 184 + 46], 0);
        EXPECT_EQ(ts::getPts(reinterpret_cast<const std::uint8_t*>(got.data()) + got.size() - 184 + 9),
                  kFirstPts + 10 * kFrame);
        ASSERT_EQ(demuxGetStc(fd, stc), 0);
        EXPECT_EQ(stc, kFirstPts - 9000 + 10 * kFrame + 450);
        demuxClose(fd);
    }
}

// ---- duplicate packets (ISO/IEC 13818-1 2.4.3.3)

TEST_F(StandinDemux, PacketSentTwiceIsDeliveredOnce)
{
    // Ten PES packets of 1000 bytes: five whole packets and one of 80 bytes
    // after an adaptation field.
    ts::Writer w;
    for (int i = 0; i < 10; ++i) {
        w.putPcr(0x1FF, kFirstPts + static_cast<std::uint64_t>(i) * kFrame - 9000);
        w.putPes(kPid, ts::pes(kFirstPts + static_cast<std::uint64_t>(i) * kFrame, 1000));
    }
    const std::string plain = w.data();
    // Every fourth packet of our PID sent twice. The copy of packet 11, the
    // last of a PES and so one with an adaptation field, is then also sent
    // with the discontinuity_indicator set, which makes it a packet of its own.
    std::string doubled;
    int ours = 0;
    std::size_t lastCopy = 0;
    for (std::size_t at = 0; at + 188 <= plain.size(); at += 188) {
        const std::string packet = plain.substr(at, 188);
        doubled += packet;
        const int pid = (packet[1] & 0x1F) << 8 | static_cast<std::uint8_t>(packet[2]);
        if (pid == kPid && ours++ % 4 == 3) {
            if (ours - 1 == 11)
                lastCopy = doubled.size();
            doubled += packet;
        }
    }
    ASSERT_EQ(ours, 60);
    std::string marked = doubled;
    ASSERT_EQ(static_cast<std::uint8_t>(marked[lastCopy + 3]) >> 4, 3);
    marked[lastCopy + 5] = static_cast<char>(0x80);

    // Everything of our PID that a filter set before the start delivers.
    const auto delivered = [this](const std::string& stream) {
        fakeNow = kStart - 1'000'000;
        play(stream);
        const int fd = demuxOpen();
        EXPECT_EQ(demuxSetPesFilter(fd, kPid), 0);
        at(10);
        const std::string got = readAll(fd);
        demuxClose(fd);
        return got;
    };
    const std::string expected = delivered(plain);
    ASSERT_EQ(expected.size(), 10 * 1000u);
    EXPECT_EQ(delivered(doubled), expected);
    // PES 1 with its last 80 bytes twice, the rest as sent once.
    EXPECT_EQ(delivered(marked), expected.substr(0, 2000) + expected.substr(1920, 80) + expected.substr(2000));
}
