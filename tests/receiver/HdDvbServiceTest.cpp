// A DVB subtitle service authored for an HD display (1920 x 1080): the
// daemon, whose screen is 720 x 576, shows none of it, and the receiver says
// so where the user looks, in probe's choice and in play's own output,
// instead of a silent "chosen" and an unexplained run that shows nothing.

#include "host/receiver/DvbSubtitleEncoder.h"
#include "host/receiver/ProbeCommand.h"
#include "host/receiver/ProgramTables.h"
#include "receiver/ReceiverRun.h"
#include "support/TsWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kPcrPid = 0x21;
constexpr int kDvbPid = 0x101;
constexpr TimeStamp kClockAtZero = 900000;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Service 1: English DVB subtitles for a display of width x height, one cue
// from 1 s to 2 s, a PCR every 100 ms for 3 s.
std::string hdStream(int width, int height)
{
    ts::Bytes pat = {0x00, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE0, 0x30};
    finishSection(pat);
    ElementaryStream dvb;
    dvb.elementary_PID = kDvbPid;
    dvb.descriptors = subtitlingDescriptor({{"eng", 0x10, 1, 1}});
    const ts::Bytes pmt = makePmt(1, kPcrPid, {dvb});

    SubtitleCue cue;
    cue.startMs = 1000;
    cue.endMs = 2000;
    cue.lines = {"Seen on a large screen"};
    DvbSubtitleTrack track;
    track.language = "eng";
    track.pid = kDvbPid;
    track.fontPath = VRIX_TEST_FONT;
    track.displayWidth = width;
    track.displayHeight = height;
    std::vector<TimedPes> packets;
    std::string error;
    EXPECT_TRUE(encodeDvbSubtitles({cue}, track, kClockAtZero, [&packets](TimedPes p) { packets.push_back(std::move(p)); },
                                   error))
        << error;
    ts::Writer out;
    std::size_t next = 0;
    for (int slot = 0; slot <= 30; ++slot) {
        out.putPcr(kPcrPid, kClockAtZero + 9000 * static_cast<TimeStamp>(slot));
        if (slot % 5 == 0) {
            out.putSection(0x0000, pat);
            out.putSection(0x30, pmt);
        }
        // Each display set 300 ms before its time.
        for (; next < packets.size() && static_cast<double>(packets[next].pts - kClockAtZero) / 90000 - 0.3 < (slot + 1) * 0.1;
             ++next)
            out.putPes(kDvbPid, packets[next].bytes);
    }
    return out.data();
}

}  // namespace

TEST(HdDvbService, ProbeAndPlaySayThatItsDisplayIsLargerThanTheScreen)
{
    ScratchDir dir;
    dir.write("hd.ts", hdStream(1920, 1080));
    ReceiverRun probe({"probe", dir.file("hd.ts"), "--language", "eng"});
    EXPECT_EQ(probe.wait(), 0) << probe.stderrText();
    EXPECT_TRUE(has(probe.stdoutText(), "  chosen: DVB subtitles on PID 0x0101, language eng\n")) << probe.stdoutText();
    EXPECT_TRUE(has(probe.stdoutText(), "    but its display definition is 1920x1080 pixels, larger than the 720x576 "
                                        "screen: the daemon shows none of these subtitles\n"))
        << probe.stdoutText();

    ReceiverRun play({"play", dir.file("hd.ts"), "--language", "eng"});
    EXPECT_EQ(play.wait(), kNothingShownStatus) << play.stderrText();
    EXPECT_TRUE(has(play.stderrText(), "warning: the DVB subtitles on PID 0x0101 are for a display of 1920x1080 pixels"))
        << play.stderrText();
    EXPECT_TRUE(has(play.stderrText(), "the DVB subtitles are for a display of 1920x1080 pixels, larger than the "
                                       "receiver's screen: the daemon does not show them"))
        << play.stderrText();

    // The same subtitles for the screen's own size: nothing to say.
    dir.write("sd.ts", hdStream(720, 576));
    ReceiverRun sd({"probe", dir.file("sd.ts"), "--language", "eng"});
    EXPECT_EQ(sd.wait(), 0) << sd.stderrText();
    EXPECT_FALSE(has(sd.stdoutText(), "    but ")) << sd.stdoutText();
}
