// The teletext reader thread on a stream from libzvbi's transport stream
// multiplexer: it shows the stream's subtitles, and it is started and
// stopped a thousand times while data flows.

#include "teletext/TeletextReader.h"
#include "teletext/TeletextApp.h"
#include "teletext/TeletextPackets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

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

class AcquisitionStream : public tt::TeletextApp {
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

}  // namespace

TEST_F(AcquisitionStream, ReaderShowsTheSubtitlesOfTheStream)
{
    playSubtitles(0.3, 20);
    CaptureStderr log;
    app->teletextReader.startTeletext(0x100, 0x150, app->fileMode == 2, settings.confRecDelay);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (log.textSoFar().find("Subtitle@21:Subtitle number 1\n") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    app->teletextReader.stopTeletext();
    log.restore();
    const std::string text = log.textSoFar();
    // The main loop's "PES filter started" may come between the reader's lines.
    EXPECT_NE(text.find("Vrixd: running Vrixd PES thread...(100) page 150\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Vrixd: Wanted magazine: 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Subtitle@21:Subtitle number 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Subtitle@21:Subtitle number 1\n"), std::string::npos) << text;
    EXPECT_GT(count(settings.confTextColor, 0, 400, 720, 576), 0);
}

TEST_F(AcquisitionStream, StartAndStopAThousandTimesWhileDataFlows)
{
    playSubtitles(-0.5, 2);
    CaptureStderr log;
    // A sanitizer may start a thread of its own with the process's first
    // thread (ThreadSanitizer does): one start and stop before the counts are
    // taken lets it come first.
    app->teletextReader.startTeletext(0x100, 0x150, app->fileMode == 2, settings.confRecDelay);
    app->teletextReader.stopTeletext();
    const int fds = tt::entriesIn("/proc/self/fd");
    const int threads = tt::entriesIn("/proc/self/task");
    for (int i = 0; i < 1000; ++i) {
        app->teletextReader.startTeletext(0x100, 0x150, app->fileMode == 2, settings.confRecDelay);
        if (i % 100 == 0)
            std::this_thread::sleep_for(300ms);  // long enough to decode, wait for the PTS and draw
        else if (i % 7 == 0)
            std::this_thread::sleep_for(2ms);
        app->teletextReader.stopTeletext();
        ASSERT_EQ(app->teletextReader.txtFd(), -1);
        ASSERT_FALSE(app->teletextReader.teletextRunning());
    }
    EXPECT_EQ(tt::entriesIn("/proc/self/fd"), fds);
    EXPECT_EQ(tt::entriesIn("/proc/self/task"), threads);
    log.restore();
    const std::string text = log.textSoFar();
    int stops = 0;
    for (std::size_t at = text.find("Vrixd: stopped PES filter 100\n"); at != std::string::npos;
         at = text.find("Vrixd: stopped PES filter 100\n", at + 1))
        ++stops;
    EXPECT_EQ(stops, 1001);
    EXPECT_NE(text.find("Subtitle@21:Subtitle number "), std::string::npos);
}
