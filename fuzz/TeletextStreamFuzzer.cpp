// Any bytes as a transport stream: played by the demultiplexer stand-in
// (PCR and PTS handling, loops, PES delivery) into the teletext reader's
// chunk handling, the page decoder and the subtitle-row extraction.
// Its log lines (bit errors) are many: run it with -close_fd_mask=2.

#include "platform/DemuxDevice.h"
#include "platform/StandinDemux.h"
#include "teletext/PageDecoder.h"
#include "teletext/PageRing.h"
#include "teletext/TeletextAcquisition.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::int64_t now = 0;
std::int64_t fakeClock() { return now; }

void extractRows(const std::uint8_t* page, TimeStamp)
{
    char text[kPageColumns + 1];
    for (int r = 0; r < kPageRows; ++r)
        extractSubtitleText(page + r * kPageColumns, text);
}

struct Setup {
    std::string dir;
    Setup()
    {
        char pattern[] = "/tmp/vrix-fuzz-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::setenv("VRIX_ROOT", dir.c_str(), 1);
        std::string p = dir + "/dev";
        ::mkdir(p.c_str(), 0700);
        p += "/dvb";
        ::mkdir(p.c_str(), 0700);
        p += "/card0";
        ::mkdir(p.c_str(), 0700);
        std::FILE* f = std::fopen((p + "/demux0").c_str(), "w");
        std::fprintf(f, "stream=%s/stream.ts\nstart=0\nloop=1\n", dir.c_str());
        std::fclose(f);
        standinSetWallClock(fakeClock);
        setPagePublisher(extractRows);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup setup;
    if (size < 2)
        return 0;
    const int pid = data[0] | ((data[1] & 0x1F) << 8);
    {
        std::FILE* f = std::fopen((setup.dir + "/stream.ts").c_str(), "w");
        std::fwrite(data + 2, 1, size - 2, f);
        std::fclose(f);
    }
    now = -2000000;
    const int fd = demuxOpen(kDemuxPath);
    if (fd < 0)
        return 0;
    demuxSetPesFilter(fd, pid);
    txtWantedPage = (1 + (data[1] >> 5)) * 256 + 0x50;  // page x50 of a magazine
    resetPageDecoder();
    TimeStamp pts = 0;
    std::uint8_t chunk[kTeletextChunk];
    for (int step = 0; step < 40; ++step) {
        now += 250000;
        TimeStamp stc;
        demuxGetStc(fd, stc);
        for (int reads = 0; reads < 200 && demuxRead(fd, chunk, sizeof chunk) == kTeletextChunk; ++reads)
            handleTeletextChunk(chunk, pts);
    }
    demuxClose(fd);
    return 0;
}
