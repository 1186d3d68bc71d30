// Any bytes as a transport stream: played by the demultiplexer stand-in
// (PCR and PTS handling, loops, PES delivery) in reads of sizes the input
// chooses into the teletext reader's PES reassembly, the page decoder (with
// the character set designations of packets X/28 and M/29), the page ring
// and the subtitle-row extraction.

#include "fuzz/FuzzTargetSetup.h"
#include "platform/DemuxDevice.h"
#include "display/NationalCharsets.h"
#include "platform/StandinDemux.h"
#include "teletext/PageDecoder.h"
#include "teletext/PageRing.h"
#include "teletext/TeletextReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::int64_t now = 0;
Settings rowSettings{};
TeletextPresentation* presentation = nullptr;
TeletextReader* reader = nullptr;
std::int64_t fakeClock() { return now; }

// The rows as the page ring takes them, with what packet X/26 placed on
// each text character (all 920 places are read, so that a placement beyond
// the page would be seen) and the characters of the page's national table.
unsigned placedSum = 0;
void extractRows(const std::uint8_t* page, const std::uint16_t* placed, TimeStamp pts)
{
    const int code = reader->decoder.characterSetCode();
    presentation->addRingPage(page, pts, placed, code);
    const int table = pageNationalTable(code, "pol");
    for (int i = 0; i < kPageBytes; ++i)
        placedSum += nationalMap(table, page[i]);
    char text[kPageColumns + 1];
    for (int r = 0; r < kPageRows; ++r) {
        int from = 0;
        if (extractSubtitleText(page + r * kPageColumns, text, &from) == 1 && placed != nullptr)
            for (std::size_t i = 0; text[i] != '\0'; ++i)
                placedSum += placed[r * kPageColumns + from + static_cast<int>(i)];
    }
    if (placed != nullptr)
        for (int i = 0; i < kPageBytes; ++i)
            placedSum ^= placed[i];
}

}  // namespace

// A root of its own whose demultiplexer stand-in plays stream.ts in it, on
// a wall clock of the target's.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& root = fuzz::makeRoot("vrix-fuzz-txt", {"/dev", "/dev/dvb", "/dev/dvb/card0"});
    const std::string demux = "stream=" + root + "/stream.ts\nstart=0\nloop=1\n";
    fuzz::writeFile("/dev/dvb/card0/demux0", reinterpret_cast<const std::uint8_t*>(demux.data()), demux.size());
    standinSetWallClock(fakeClock);
    presentation = new TeletextPresentation(rowSettings, [] { return false; });
    reader = new TeletextReader(*presentation, {});
    reader->decoder.setPagePublisher(extractRows);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int pid = data[0] | ((data[1] & 0x1F) << 8);
    {
        fuzz::writeFile("/stream.ts", data + 2, size - 2);
    }
    now = -2000000;
    const int fd = demuxOpen(kDemuxPath);
    if (fd < 0)
        return 0;
    demuxSetPesFilter(fd, pid);
    reader->decoder.resetPageDecoder((1 + (data[1] >> 5)) * 256 + 0x50);  // page x50 of a magazine
    reader->resetTeletextReassembly();
    presentation->resetPageRing();
    // Read sizes from 1 to 256 bytes, taken from the input's first bytes.
    std::uint8_t bytes[256];
    for (int step = 0, read = 0; step < 40; ++step) {
        now += 250000;
        TimeStamp stc;
        demuxGetStc(fd, stc);
        for (int reads = 0; reads < 200; ++reads, ++read) {
            const std::size_t n = 1 + data[static_cast<std::size_t>(read) % size];
            const ssize_t got = demuxRead(fd, bytes, n);
            if (got <= 0)
                break;
            reader->reassembleTeletextBytes(bytes, static_cast<int>(got));
        }
        // The versions due by the stream's clock leave the ring.
        const StcSource clock = [fd](TimeStamp& t) { return readStc(fd, t); };
        while (presentation->presentDuePage(clock) == 1) {
        }
    }
    demuxClose(fd);
    return 0;
}
