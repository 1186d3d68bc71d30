// Teletext acquisition: the PTS of a PES header, the four-slot cut, the
// filter's failure paths, and the reader thread on a stream from libzvbi's
// transport stream multiplexer, started and stopped while data flows.

#include "teletext/PageDecoder.h"
#include "teletext/TeletextAcquisition.h"
#include "teletext/TeletextApp.h"
#include "teletext/TeletextPackets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

int entriesIn(const char* dir)
{
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

vbi_bool collectTs(vbi_dvb_mux*, void* out, const uint8_t* packet, unsigned size)
{
    static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(packet), size);
    return TRUE;
}

// Two seconds of a subtitle service on PID 0x100, page 0x150: a new
// subtitle every `every` frames, from libzvbi's transport stream multiplexer.
std::string subtitleStream(int every)
{
    std::string out;
    vbi_dvb_mux* mux = vbi_dvb_ts_mux_new(0x100, collectTs, &out);
    std::int64_t pts = 0x10000000;
    for (int frame = 0; frame < 50; ++frame) {
        std::vector<ttx::Packet> packets;
        if (frame % every == 0) {
            ttx::HeaderBits erase;
            erase.erase = true;
            packets.push_back(ttx::header(1, 0x50, erase));
            packets.push_back(ttx::row(1, 22, ttx::boxed("Subtitle number " + std::to_string(frame / every))));
        }
        packets.push_back(ttx::header(1, 0xFF));
        std::vector<vbi_sliced> lines;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            vbi_sliced s{};
            s.id = VBI_SLICED_TELETEXT_B;
            s.line = static_cast<uint32_t>(7 + i);
            std::copy(packets[i].begin(), packets[i].end(), s.data);
            lines.push_back(s);
        }
        vbi_dvb_mux_feed(mux, lines.data(), static_cast<unsigned>(lines.size()), VBI_SLICED_TELETEXT_B, nullptr,
                         nullptr, pts);
        pts += 3600;
    }
    vbi_dvb_mux_delete(mux);
    return out;
}

class Acquisition : public tt::TeletextApp {
protected:
    // The stream, looped, on the real clock: it begins in `in` seconds.
    void playSubtitles(double in, int every)
    {
        standinSetWallClock(nullptr);
        root.write("/streams/sub.ts", subtitleStream(every));
        root.write(kDemuxPath, "stream=" + root.at("/streams/sub.ts") + "\nstart=" +
                                   std::to_string(standinWallClockNow() + static_cast<std::int64_t>(in * 1e6)) +
                                   "\nloop=1\n");
    }
};

std::vector<int> published;
void countPage(const std::uint8_t*, TimeStamp) { published.push_back(1); }

}  // namespace

TEST(Pts, FromThePesHeader)
{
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
        TimeStamp pts = 77;
        EXPECT_EQ(parsePts(pts, header, sizeof header), c.result);
        EXPECT_EQ(pts, c.pts);
    }
}

TEST(Chunk, OnlyTeletextDataUnitsOfTheRightLengthReachTheDecoder)
{
    published.clear();
    setPagePublisher(countPage);
    txtWantedPage = 0x150;
    resetPageDecoder();
    const auto header = ttx::dataUnit(ttx::header(1, 0x50));

    std::uint8_t chunk[184] = {0, 0, 1, 0xBD, 0, 0, 0x84, 0x80, 0x24, 0x21, 0x00, 0x01, 0x00, 0x07};
    TimeStamp pts = 99;
    auto put = [&](int slot, std::uint8_t id, std::uint8_t length) {
        std::copy(header.begin(), header.end(), chunk + slot * 46);
        chunk[slot * 46] = id;
        chunk[slot * 46 + 1] = length;
    };
    put(1, 0xFF, 0x2C);
    put(2, 0xC0, 0x2C);
    put(3, 0x03, 0x2B);
    handleTeletextChunk(chunk, pts);
    EXPECT_EQ(pts, 3u);  // the PES header's PTS
    EXPECT_TRUE(published.empty());

    put(0, 0x02, 0x2C);
    put(3, 0x03, 0x2C);
    handleTeletextChunk(chunk, pts);
    EXPECT_EQ(published.size(), 3u);  // one, then the second header ends and restarts the page
    setPagePublisher(nullptr);
}

TEST(Chunk, PtsOnlyFromAChunkThatBeginsAPesPacket)
{
    // Bytes 7 to 13 of each chunk read as PTS_DTS_flags 10 and the PTS 7.
    const std::uint8_t looksLikePts[7] = {0x80, 0x24, 0x21, 0x00, 0x01, 0x00, 0x0F};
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
    setPagePublisher(countPage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t chunk[184] = {};
        std::copy(c.start, c.start + 4, chunk);
        std::copy(looksLikePts, looksLikePts + 7, chunk + 7);
        chunk[7] = c.flags;
        TimeStamp pts = 99;
        handleTeletextChunk(chunk, pts);
        EXPECT_EQ(pts, c.pts);
    }
    setPagePublisher(nullptr);
}

TEST_F(Acquisition, FilterThatCannotOpenLogsWithoutLineEnd)
{
    root.remove(kDemuxPath);
    StderrCapture log;
    EXPECT_EQ(startTeletextFilter(0x100, 0x150), 0);
    EXPECT_EQ(txtFd, -1);
    EXPECT_FALSE(txtThreadRunning);
    EXPECT_EQ(stopTeletextFilter(), 1);
    log.restore();
    EXPECT_EQ(log.text(), "Vrixd: <open DMX>");
}

TEST_F(Acquisition, FilterThatIsRefusedClosesTheDevice)
{
    StderrCapture log;
    const int fds = entriesIn("/proc/self/fd");
    EXPECT_EQ(startTeletextFilter(0x2000, 0x150), 0);  // no such PID
    EXPECT_EQ(txtFd, -1);
    EXPECT_FALSE(txtThreadRunning);
    EXPECT_EQ(entriesIn("/proc/self/fd"), fds);
    log.restore();
    EXPECT_EQ(log.text(), "Vrixd: <DMX_SET_PES_FILTER>");
}

TEST_F(Acquisition, ReaderShowsTheSubtitlesOfTheStream)
{
    playSubtitles(0.3, 20);
    StderrCapture log;
    app->startTeletext(0x100, 0x150);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (log.text().find("Subtitle@21:Subtitle number 1\n") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    app->stopTeletext();
    log.restore();
    const std::string text = log.text();
    // The main loop's "PES filter started" may come between the reader's lines.
    EXPECT_NE(text.find("Vrixd: running Vrixd PES thread...(100) page 150\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Vrixd: Wanted magazine: 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Subtitle@21:Subtitle number 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Subtitle@21:Subtitle number 1\n"), std::string::npos) << text;
    EXPECT_GT(count(settings.confTextColor, 0, 400, 720, 576), 0);
}

TEST_F(Acquisition, StartAndStopAThousandTimesWhileDataFlows)
{
    playSubtitles(-0.5, 2);
    StderrCapture log;
    // A sanitizer may start a thread of its own with the process's first
    // thread (ThreadSanitizer does): one start and stop before the counts are
    // taken lets it come first.
    app->startTeletext(0x100, 0x150);
    app->stopTeletext();
    const int fds = entriesIn("/proc/self/fd");
    const int threads = entriesIn("/proc/self/task");
    for (int i = 0; i < 1000; ++i) {
        app->startTeletext(0x100, 0x150);
        if (i % 100 == 0)
            std::this_thread::sleep_for(300ms);  // long enough to decode, wait for the PTS and draw
        else if (i % 7 == 0)
            std::this_thread::sleep_for(2ms);
        app->stopTeletext();
        ASSERT_EQ(txtFd, -1);
        ASSERT_FALSE(app->teletextRunning);
    }
    EXPECT_EQ(entriesIn("/proc/self/fd"), fds);
    EXPECT_EQ(entriesIn("/proc/self/task"), threads);
    log.restore();
    const std::string text = log.text();
    int stops = 0;
    for (std::size_t at = text.find("Vrixd: stopped PES filter 100\n"); at != std::string::npos;
         at = text.find("Vrixd: stopped PES filter 100\n", at + 1))
        ++stops;
    EXPECT_EQ(stops, 1001);
    EXPECT_NE(text.find("Subtitle@21:Subtitle number "), std::string::npos);
}
