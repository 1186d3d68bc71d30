// The demultiplexer stand-in: streams with and without PCR played against a
// clock the test sets, filters, the stream clock, loops and independent
// readers; and the device branch on a character device.

#include "platform/DemuxDevice.h"
#include "platform/StandinDemux.h"
#include "support/TempRoot.h"
#include "support/TsWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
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

    void play(const std::string& stream, int loop = 0)
    {
        root.write("/streams/s.ts", stream);
        root.write(kDemuxPath, "stream=" + root.at("/streams/s.ts") + "\nstart=" + std::to_string(kStart) +
                                   "\nloop=" + std::to_string(loop) + "\n");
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
