// Every input is a stretch of the DVB subtitle PID's byte stream: it goes
// through the reassembly, the presentation-time queue, the segment decoder
// and the presentation onto a framebuffer stand-in, as the reader thread
// would take it.

#include "core/Settings.h"
#include "display/FrameBuffer.h"
#include "dvbsub/DvbReader.h"
#include "dvbsub/PesQueue.h"
#include "dvbsub/SubtitleDecoder.h"
#include "fuzz/FuzzTargetSetup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

TimeStamp fuzzStc = 0;

int readFuzzStc(TimeStamp& stc)
{
    stc = fuzzStc;
    return 1;
}

FrameBuffer* screen = nullptr;
DvbReader* reader = nullptr;

// A root of its own with a 720 x 576 x 8 framebuffer file, and the font the
// screen needs to come up.
void setUpScreen()
{
    fuzz::makeRoot("vrix-fuzz-dvb", {"/dev", "/dev/fb"});
    if (std::FILE* fb = std::fopen(fuzz::at("/dev/fb/0").c_str(), "wb")) {
        if (::ftruncate(::fileno(fb), 720 * 576) != 0)
            std::perror("ftruncate");
        std::fclose(fb);
    }
    const char* font = std::getenv("VRIX_FUZZ_FONT");
    screen = new FrameBuffer(font != nullptr ? font : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    reader = new DvbReader(settings);
    reader->setScreen(screen);
}

}  // namespace

// A small quarantine keeps the process's memory to what the decoder uses
// plus the sanitizer's own shadow (well under make fuzz's RSS limit).
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpScreen();
    reader->setDvbStcSource(readFuzzStc);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > std::size_t(kPesBufferSize) * 2)
        return -1;
    fuzzStc = 100000;
    DvbReader& r = *reader;
    SubtitleDecoder& subtitleDecoder = r.subtitleDecoder;
    r.resetDvbReader();
    // In reads of the reader's size, as the demultiplexer hands them over.
    for (std::size_t at = 0; at < size; at += kDvbReadSize) {
        const std::size_t n = size - at < std::size_t(kDvbReadSize) ? size - at : std::size_t(kDvbReadSize);
        r.reassembleDvbBytes(data + at, static_cast<int>(n));
    }
    // Then the clock runs on until every queued packet was due.
    fuzzStc += 1900000;
    while (!r.pesQueue.empty())
        r.presentDuePes();
    if (r.clearDeadline != 0)
        subtitle_clear_display(subtitleDecoder);
    subtitle_set_enabled(subtitleDecoder, 0);
    subtitle_free_pages(subtitleDecoder);
    r.clearPesQueue();
    return 0;
}
