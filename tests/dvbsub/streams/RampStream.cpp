// vrix-ramp-stream OUT.ts [DEPTH [WIDTH [RATE]]]: a stream of one service (1, language
// "eng") whose DVB subtitles show, every other second, two regions of colour
// ramps as anti-aliased text gives them, coded by libavcodec's encoder, and
// clear them in the seconds between: 30 of each, 60 s in all. DEPTH 4 (the
// default) gives 4-bit regions of 16 colours, 8 gives 8-bit regions of 64
// colours; "text" gives 4-bit regions of text-like strokes (a solid colour
// with two edge levels, the pixels a subtitle row mostly has) in place of
// the ramps. WIDTH: the regions' width, 640 pixels unless given (a shorter
// row of text). RATE, when given, makes it RATE display sets a second (1 to
// 25) for 60 s instead, each of one region of WIDTH x 40 that replaces the
// last. A PCR every 100 ms, PAT and PMT every 500 ms, each display set
// 300 ms before its PTS. What tools/cpu-profile measures the DVB path on.

#include "dvbsub/FfmpegDvb.h"
#include "host/receiver/ProgramTables.h"
#include "support/TsWriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kPmtPid = 0x30;
constexpr int kPcrPid = 0x21;
constexpr int kDvbPid = 0x101;
constexpr TimeStamp kFirstClock = 900000;
constexpr int kSets = 30;

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 5) {
        std::fputs("usage: vrix-ramp-stream OUT.ts [4|8|text [WIDTH [RATE]]]\n", stderr);
        return 2;
    }
    const std::string kind = argc >= 3 ? argv[2] : "4";
    if (kind != "4" && kind != "8" && kind != "text") {
        std::fputs("vrix-ramp-stream: DEPTH is 4, 8 or text\n", stderr);
        return 2;
    }
    char* end = nullptr;
    const long width = argc >= 4 ? std::strtol(argv[3], &end, 10) : 640;
    if (argc >= 4 && (end == argv[3] || *end != '\0' || width < 16 || width > 640)) {
        std::fputs("vrix-ramp-stream: WIDTH is 16 to 640\n", stderr);
        return 2;
    }
    const long rate = argc == 5 ? std::strtol(argv[4], &end, 10) : 0;
    if (argc == 5 && (end == argv[4] || *end != '\0' || rate < 1 || rate > 25)) {
        std::fputs("vrix-ramp-stream: RATE is 1 to 25\n", stderr);
        return 2;
    }
    const int depth = kind == "8" ? 8 : 4;
    const auto picture = kind == "text" ? dvbfix::textPicture : dvbfix::rampPicture;
    const int colours = depth == 4 ? 16 : 64;

    dvbfix::FfmpegEncoder encoder;
    if (!encoder.ok()) {
        std::fputs("vrix-ramp-stream: libavcodec's DVB subtitle encoder did not open\n", stderr);
        return 1;
    }
    const std::uint32_t ends[][2] = {{0xFF2020u, 0x20FF20u}, {0x2020FFu, 0xFFFF40u}, {0xFFFFFFu, 0x404040u}};
    std::vector<std::pair<TimeStamp, dvbfix::Bytes>> sets;
    for (int i = 0; rate > 0 && i < 60 * rate; ++i) {
        const auto& a = ends[i % 3];
        const TimeStamp show = kFirstClock + 90000 + static_cast<TimeStamp>(i) * 90000 / static_cast<TimeStamp>(rate);
        sets.emplace_back(show, encoder.encode({picture(40, 480, static_cast<int>(width), 40,
                                                        dvbfix::rampColours(colours, a[0], a[1]))},
                                               show));
    }
    for (int i = 0; rate == 0 && i < kSets; ++i) {
        const auto& a = ends[i % 3];
        const auto& b = ends[(i + 1) % 3];
        const std::vector<dvbfix::Picture> regions = {
            picture(40, 430, static_cast<int>(width), 36, dvbfix::rampColours(colours, a[0], a[1])),
            picture(40, 480, static_cast<int>(width), 36, dvbfix::rampColours(colours, b[0], b[1]))};
        const TimeStamp show = kFirstClock + static_cast<TimeStamp>(2 * i + 1) * 90000;
        sets.emplace_back(show, encoder.encode(regions, show));
        sets.emplace_back(show + 90000, encoder.encode({}, show + 90000));
    }

    ts::Bytes pat = {0x00, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE0, kPmtPid};
    finishSection(pat);
    ElementaryStream dvb;
    dvb.elementary_PID = kDvbPid;
    dvb.descriptors = subtitlingDescriptor({{"eng", 0x10, 1, 1}});
    const ts::Bytes pmt = makePmt(1, kPcrPid, {dvb});
    ts::Writer out;
    std::size_t next = 0;
    const TimeStamp lastClock = sets.back().first + 90000;
    for (int slot = 0; kFirstClock + static_cast<TimeStamp>(slot) * 9000 <= lastClock; ++slot) {
        const TimeStamp clock = kFirstClock + static_cast<TimeStamp>(slot) * 9000;
        out.putPcr(kPcrPid, clock);
        if (slot % 5 == 0) {
            out.putSection(0x0000, pat);
            out.putSection(kPmtPid, pmt);
        }
        // Each set 300 ms (27000 ticks) before its PTS.
        for (; next < sets.size() && sets[next].first < clock + 9000 + 27000; ++next)
            out.putPes(kDvbPid, sets[next].second);
    }
    std::ofstream file(argv[1], std::ios::binary);
    file << out.data();
    if (!file) {
        std::fprintf(stderr, "vrix-ramp-stream: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
