#pragma once
// The application in a root of its own, with the framebuffer stand-in, the
// test font and a demultiplexer stand-in whose clock the test sets.

#include "core/Settings.h"
#include "core/SubtitleApp.h"
#include "display/FrameBuffer.h"
#include "platform/DemuxDevice.h"
#include "platform/StandinDemux.h"
#include "support/TempRoot.h"
#include "teletext/LoneReader.h"
#include "support/TsWriter.h"
#include "support/CaptureStderr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <string>

namespace tt {

inline std::atomic<std::int64_t> fakeMicros{0};
inline std::int64_t fakeClock() { return fakeMicros.load(); }

// One transport packet of PID 0x20 whose PCR is base: a stream whose clock
// starts at base and carries nothing else.
inline std::string pcrOnlyStream(TimeStamp base)
{
    ts::Writer stream;
    stream.putPcr(0x20, base);
    return stream.data();
}

// A 920-byte page of spaces with the given rows (index -> 40 characters).
inline std::string page(std::initializer_list<std::pair<int, std::string>> rows)
{
    std::string p(kPageBytes, ' ');
    for (const auto& [index, text] : rows) {
        std::string r = text;
        r.resize(kPageColumns, ' ');
        p.replace(static_cast<std::size_t>(index) * kPageColumns, kPageColumns, r);
    }
    return p;
}

inline const std::uint8_t* bytes(const std::string& s)
{
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The entries of a directory but "." and "..": /proc/self/fd counts the open
// descriptors, /proc/self/task the threads.
inline int entriesIn(const char* dir)
{
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

class TeletextApp : public ::testing::Test {
protected:
    static constexpr TimeStamp kClockBase = 1000000;

    void SetUp() override
    {
        root.setAsProcessRoot();
        root.makeFramebuffer();
        root.write("/streams/pcr.ts", pcrOnlyStream(kClockBase));
        root.write("/dev/dvb/card0/demux0", "stream=" + root.at("/streams/pcr.ts") + "\nstart=0\nloop=0\n");
        standinSetWallClock(fakeClock);
        fakeMicros = 0;
        CaptureStderr quiet;
        setDefaultSettings();
        app = std::make_unique<SubtitleApp>();
        std::snprintf(settings.confFontName, sizeof settings.confFontName, "%s", VRIX_TEST_FONT);
        app->setupScreen();
    }
    void TearDown() override
    {
        {
            CaptureStderr quiet;
            app.reset();
        }
        standinSetWallClock(nullptr);
    }

    // The stand-in's clock then reads stc.
    static void setStc(TimeStamp stc)
    {
        const std::int64_t ticks = static_cast<std::int64_t>(stc - kClockBase);
        fakeMicros = (ticks * 100 + 8) / 9;
    }

    int pixel(int x, int y)
    {
        std::uint8_t p[4] = {};
        app->screen->ReadPixel(x, y, p);
        return p[0];
    }

    // Number of pixels of colour c within the rectangle.
    int count(int colour, int x0 = 0, int y0 = 0, int x1 = 720, int y1 = 576)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += pixel(x, y) == colour;
        return n;
    }

    TempRoot root;
    std::unique_ptr<SubtitleApp> app;
    // The clock the ring is presented by: the stand-in's STC on clockFd
    // (none, and so 0, while it is -1).
    int clockFd = -1;
    StcSource clock = [this](TimeStamp& stc) { return readStc(clockFd, stc); };
};

}  // namespace tt
