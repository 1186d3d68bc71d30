// The real daemon under vrix-receiver on a teletext stream of 20 cues from
// make-stream, with one transport packet lost and one PES header hit by a
// bit error: every cue that the damage did not touch is shown.

#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kTeletextPid = 0x100;
constexpr int kCues = 20;
constexpr std::size_t kTsPacket = 188;

TEST(DamagedTeletextPlay, EveryUndamagedCueIsShown)
{
    ScratchDir dir;
    std::string srt;
    for (int cue = 1; cue <= kCues; ++cue) {
        char entry[128];
        std::snprintf(entry, sizeof entry, "%d\n00:00:%02d,000 --> 00:00:%02d,600\nCue number %d\n\n", cue, cue + 1,
                      cue + 1, cue);
        srt += entry;
    }
    dir.write("cues.srt", srt);
    ReceiverRun make({"make-stream", dir.file("clean.ts"), "--srt", dir.file("cues.srt"), "--teletext", "888:eng"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();

    // The transport packets that begin a PES packet of the teletext PID:
    // each cue is shown by one and cleared by the next.
    std::string ts = readWholeFile(dir.file("clean.ts"));
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + kTsPacket <= ts.size(); at += kTsPacket) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(ts.data() + at);
        if (((p[1] & 0x1F) << 8 | p[2]) == kTeletextPid && (p[1] & 0x40) != 0)
            starts.push_back(at);
    }
    ASSERT_EQ(starts.size(), std::size_t(2 * kCues));
    // Cue 7's PES header: a bit of PES_header_data_length flipped; cue 3's
    // packet lost (after the flip, which lies later in the file).
    const auto* seventh = reinterpret_cast<const std::uint8_t*>(ts.data() + starts[12]);
    const std::size_t header = starts[12] + 4 + ((seventh[3] & 0x20) != 0 ? 1 + seventh[4] : 0);
    ASSERT_EQ(ts.compare(header, 4, std::string("\x00\x00\x01\xBD", 4)), 0);
    ts[header + 8] = static_cast<char>(ts[header + 8] ^ 0x08);
    ts.erase(starts[4], kTsPacket);
    dir.write("damaged.ts", ts);

    dir.write("conf", "Font /share/fonts/DejaVuSans.ttf\nLanguage eng\n");
    ReceiverRun play({"play", dir.file("damaged.ts"), "--conf", dir.file("conf"), "--log", dir.file("daemon.log")});
    ASSERT_EQ(play.wait(std::chrono::seconds(60)), 0) << play.stderrText();
    const std::string log = readWholeFile(dir.file("daemon.log"));
    for (int cue = 1; cue <= kCues; ++cue) {
        if (cue == 3 || cue == 7)
            continue;
        EXPECT_NE(log.find(":Cue number " + std::to_string(cue) + "\n"), std::string::npos) << cue << "\n" << log;
    }
}

}  // namespace
