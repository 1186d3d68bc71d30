// The DVB filter and reader thread on the demultiplexer stand-in: a stream
// played against the real clock, drawn and cleared on the framebuffer
// stand-in; starting and stopping while data flows.

#include "core/Settings.h"
#include "display/FrameBuffer.h"
#include "dvbsub/DvbReader.h"
#include "dvbsub/DvbFixtures.h"
#include "dvbsub/DvbScreen.h"
#include "dvbsub/PesQueue.h"
#include "dvbsub/SubtitleDecoder.h"
#include "platform/DemuxDevice.h"
#include "platform/StandinDemux.h"
#include "support/CaptureStderr.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <thread>

using namespace dvbfix;

namespace {

constexpr int kPid = 0x65;
constexpr TimeStamp kFirstPts = 900000;

// A display set showing region 0 (20 x 4, colour 3 of the default table) at
// (100, 500), or one whose page lists no region.
Bytes showSet(int version, TimeStamp pts)
{
    return pes(concat({pageComposition(1, 10, version & 15, 2, {{0, 100, 500}}),
                       solidRegion(1, 0, version & 15, 3, 5), endOfDisplaySet(1)}),
               pts);
}

Bytes clearSet(int version, TimeStamp pts)
{
    return pes(concat({pageComposition(1, 10, version & 15, 2, {}), endOfDisplaySet(1)}), pts);
}

class Reader : public ::testing::Test {
protected:
    void SetUp() override
    {
        standinSetWallClock(nullptr);
        setDefaultSettings();
        root.makeFramebuffer();
        root.setAsProcessRoot();
        screen = quietScreen();
        ASSERT_TRUE(screen->available());
        reader = std::make_unique<DvbReader>(settings);
        reader->setScreen(screen.get());
    }
    void TearDown() override
    {
        {
            CaptureStderr quiet;
            reader->stopDvbFilter();
            reader.reset();
        }
        screen.reset();
    }

    // The packets, looped or not, on the real clock: stream time 0 (the
    // first clock reference, 100 ms before the first PTS) in `in` seconds.
    void play(const std::vector<Bytes>& packets, double in, bool loop)
    {
        root.write("/streams/dvb.ts", transportStream(kPid, packets));
        root.write(kDemuxPath, "stream=" + root.at("/streams/dvb.ts") +
                                   "\nstart=" + std::to_string(standinWallClockNow() + std::int64_t(in * 1e6)) +
                                   "\nloop=" + (loop ? "1" : "0") + "\n");
    }

    // Read through the file, as another process watching the screen would:
    // the reader thread draws meanwhile.
    std::uint8_t pixel(int x, int y)
    {
        std::uint8_t v = 0;
        const int fd = ::open(root.at("/dev/fb/0").c_str(), O_RDONLY);
        if (fd >= 0) {
            if (::pread(fd, &v, 1, static_cast<off_t>(y) * 720 + x) != 1)
                v = 0xEE;
            ::close(fd);
        }
        return v;
    }

    template <typename Condition>
    bool waitFor(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    TempRoot root;
    std::unique_ptr<FrameBuffer> screen;
    std::unique_ptr<DvbReader> reader;
};

}  // namespace

TEST_F(Reader, DrawsAtThePtsAndClearsWithTheEmptyPage)
{
    // Shown 0.5 s after the first PTS, cleared 0.8 s later; a last packet
    // keeps the stream going past the clear.
    play({showSet(0, kFirstPts + 45000), clearSet(1, kFirstPts + 117000), clearSet(2, kFirstPts + 270000)}, 0.2,
         false);
    CaptureStderr log;
    ASSERT_EQ(reader->startDvbFilter(kPid), 1);
    EXPECT_TRUE(waitFor([&] { return pixel(100, 500) == 0xF0; })) << "never drawn";  // the one colour, in the first DVB slot
    EXPECT_EQ(pixel(119, 503), 0xF0);
    EXPECT_TRUE(waitFor([&] { return pixel(100, 500) == 0; })) << "never cleared";
    ASSERT_EQ(reader->stopDvbFilter(), 1);
    const std::string text = log.text();
    EXPECT_NE(text.find("Vrixd: DVB Thread...\n"), std::string::npos);
    EXPECT_NE(text.find("Vrixd: DVB PES filter started 65\n"), std::string::npos);
    EXPECT_NE(text.find("2FB: BlitBitmap: w=20, h=4, xpos=100, ypos=500\n"), std::string::npos);
    EXPECT_NE(text.find("Vrixd: stopped DVB PES filter\nVrixd: Clean up DVB queue.\n"), std::string::npos);
    EXPECT_EQ(reader->dvbFd(), -1);
    EXPECT_FALSE(reader->dvbThreadRunning());
    EXPECT_TRUE(reader->pesQueue.empty());
}

TEST_F(Reader, ShowTimeLimitClearsTheDisplay)
{
    settings.confDVBMaxShowTime = 1;
    play({showSet(0, kFirstPts + 9000), clearSet(1, kFirstPts + 9000 + 5 * 90000)}, 0.1, false);
    CaptureStderr log;
    ASSERT_EQ(reader->startDvbFilter(kPid), 1);
    ASSERT_TRUE(waitFor([&] { return pixel(100, 500) == 0xF0; }));
    const auto drawnAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return pixel(100, 500) == 0; }));
    // Cleared by the deadline (1 s), long before the empty page (5 s).
    EXPECT_LT(std::chrono::steady_clock::now() - drawnAt, std::chrono::seconds(3));
    reader->stopDvbFilter();
}

TEST_F(Reader, StartFailsWithoutDemultiplexer)
{
    CaptureStderr log;
    EXPECT_EQ(reader->startDvbFilter(kPid), 0);
    EXPECT_EQ(log.text(), "Vrixd: <DVB open DMX>");
    EXPECT_EQ(reader->dvbFd(), -1);
    EXPECT_FALSE(reader->dvbThreadRunning());
}

TEST_F(Reader, StartAndStopAThousandTimesWhileDataFlows)
{
    // A display set every 20 ms, due as it arrives, looped.
    std::vector<std::pair<TimeStamp, Bytes>> arrivals;
    for (int i = 0; i < 100; ++i) {
        const TimeStamp at = kFirstPts + TimeStamp(i) * 1800;
        arrivals.emplace_back(at, i % 2 == 0 ? showSet(i, at) : clearSet(i, at));
    }
    root.write("/streams/dvb.ts", transportStreamWithPcr(kPid, 0x21, kFirstPts, arrivals));
    root.write(kDemuxPath, "stream=" + root.at("/streams/dvb.ts") +
                               "\nstart=" + std::to_string(standinWallClockNow() - 1000000) + "\nloop=1\n");
    CaptureStderr log;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(reader->startDvbFilter(kPid), 1) << i;
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 7)));
        ASSERT_EQ(reader->stopDvbFilter(), 1) << i;
        ASSERT_TRUE(reader->pesQueue.empty()) << i;
        ASSERT_EQ(reader->dvbFd(), -1);
    }
    const std::string text = log.text();
    int starts = 0;
    for (std::size_t at = text.find("Vrixd: DVB Thread...\n"); at != std::string::npos;
         at = text.find("Vrixd: DVB Thread...\n", at + 1))
        ++starts;
    // A reader cancelled before it ran logs nothing; most do run.
    EXPECT_GT(starts, 500);
    EXPECT_NE(text.find("2FB: BlitBitmap"), std::string::npos) << "no data decoded";
}
