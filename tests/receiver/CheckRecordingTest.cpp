// "vrix-receiver play" as people who check recordings use it: the account
// of the subtitles shown on standard output, --srt and --expect against the
// SRT a stream was made from, the status of a run that showed nothing and
// what it says, the help of every command and the errors that name the
// user's files.

#include "host/receiver/ProbeCommand.h"
#include "host/receiver/SrtFile.h"
#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Plain case-sensitive substring search, so the tests check fragments of the output and leave the
// wording around them free. An empty part is found in any text and would check nothing.
bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Several tests depend on these exact words and times: they substitute "hier unten" and
// "00:00:05,000", take a screenshot in the gap between 2.5 s and 3.0 s, and end runs before the
// second cue. The second cue has two lines so that row order and line joining are covered too.
const char kCues[] =
    "1\n00:00:01,000 --> 00:00:02,500\nHallo Welt\n\n"
    "2\n00:00:03,000 --> 00:00:04,200\nZwei Zeilen\nhier unten\n\n"
    "3\n00:00:05,000 --> 00:00:06,000\nEnde\n";

// A stream of make-stream: kCues on the German page 150 and as DVB subtitles.
std::string madeStream(const ScratchDir& dir)
{
    // The SRT stays in the directory next to the stream, and callers rely on that: they pass
    // cues.srt again as the reference for --expect, or as a file that is not a font.
    dir.write("cues.srt", kCues);
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--teletext", "150:ger",
                      "--dvb", "ger"});
    // This cannot be ASSERT_EQ, because GoogleTest's fatal assertions return from the function
    // without a value and this one returns a string. After a failed make-stream the path still
    // goes back to the caller, so the failure here comes first and later ones in the same test
    // follow from it.
    EXPECT_EQ(make.wait(), 0) << make.stderrText();
    return dir.file("made.ts");
}

// The stream time of the account line that holds text.
double timeOfLine(const std::string& out, const std::string& text)
{
    // The first match counts. Where the same text occurs in several account lines, the time
    // returned is that of the earliest one.
    const std::size_t at = out.find(text);
    // No account line starts at a negative time, so -1 falls outside the ranges the callers check
    // and a missing line fails there.
    if (at == std::string::npos)
        return -1;
    // Searching backwards for the newline finds the start of the line. npos means the text is in
    // the very first line, which starts at offset 0.
    const std::size_t start = out.rfind('\n', at);
    // atof skips the leading blanks and stops at the first character that cannot belong to a
    // number: a line "  2.18  shown ..." gives 2.18. A line that starts with no number would give
    // 0, not -1.
    return std::atof(out.c_str() + (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

TEST(CheckRecording, BroadcastRecordingWithItsLanguageAndPagePrintsItsRows)
{
    const std::string sample = samplePath("dk-teletext-395.ts");
    // The sample is not generated by the test, so a machine without it reports a skip rather than
    // a failure.
    if (!fs::exists(sample))
        GTEST_SKIP() << "no " << sample << " (the shared samples folder is absent)";
    ScratchDir dir;
    ReceiverRun run({"play", sample, "--language", "dan", "--page", "395", "--log", dir.file("daemon.log")});
    // Fatal, since without a successful run the checks on the output below would only repeat the
    // same failure.
    ASSERT_EQ(run.wait(), 0) << run.stderrText();
    const std::string out = run.stdoutText();
    EXPECT_TRUE(has(out, "  shown    teletext page 395, rows 20, 22: \"Det er Frida,\" \"og det er Ida, og det er Ane.\""))
        << out;
    // 2.08 s after the first PTS, which arrives 0.1 s after stream time 0.
    const double shown = timeOfLine(out, "Det er Frida,");
    // The expected time is 2.08 + 0.1 = 2.18 s. The lower bound catches a subtitle shown too
    // early, the upper one leaves about 0.3 s for a late one. A missing line gives -1 and fails
    // here.
    EXPECT_GT(shown, 2.0) << out;
    EXPECT_LT(shown, 2.5) << out;
    EXPECT_TRUE(has(out, "cleared  teletext page 395")) << out;
    // The daemon's log stays out of standard output.
    EXPECT_FALSE(has(out, "Vrixd:")) << out;
    // The override line went into the root.
    EXPECT_TRUE(has(readWholeFile(dir.file("daemon.log")), "Vrixd: LANG+SID MATCH: SID: 1, PID: 100, PAGE:395, LANG:dan"));
}

// Plays the same sample as the test before, but without --page and --language. The stream
// announces its page 100 as an initial page, so the daemon has nothing to choose, and the receiver
// must explain that and name the option that helps.
TEST(CheckRecording, BroadcastRecordingWithoutItsPageSaysWhyNothingShows)
{
    const std::string sample = samplePath("dk-teletext-395.ts");
    if (!fs::exists(sample))
        GTEST_SKIP() << "no " << sample << " (the shared samples folder is absent)";
    ScratchDir dir;
    ReceiverRun run({"play", sample, "--shot", "3=" + dir.file("a.png"), "--log", dir.file("daemon.log")});
    // This status differs from the one for a run where a filter started but nothing appeared. Here
    // no stream was chosen at all, and that takes precedence over the screenshot asked for at 3 s.
    EXPECT_EQ(run.wait(), kNoSubtitleStatus) << run.stderrText();
    const std::string err = run.stderrText();
    EXPECT_TRUE(has(err, "vrix-receiver: no subtitles: the daemon chose no subtitle stream for the service watched"))
        << err;
    EXPECT_TRUE(has(err, "teletext entry \"dan\" page 100 on PID 0x0100: initial page (teletext_type 1), not a subtitle page"))
        << err;
    EXPECT_TRUE(has(err, "give it with --page PAGE")) << err;
    EXPECT_TRUE(run.stdoutText().empty()) << run.stdoutText();
}

// --srt gives back the texts of the SRT the stream was made from, at the
// stream's display times (a cue at t seconds has its PTS at stream time t),
// within one frame; --expect of that SRT holds, of one with a cue changed
// it fails naming the cue.
TEST(CheckRecording, SrtOfAMadeStreamGivesBackItsCuesAndExpectComparesThem)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir);
    // One run serves both checks: --srt writes what was shown, and --expect compares it with the
    // source. A mismatch would turn the status into 1, as the changed references below show, so
    // status 0 already includes the comparison.
    ReceiverRun run({"play", stream, "--language", "ger", "--srt", dir.file("shown.srt"), "--expect",
                     dir.file("cues.srt"), "--log", dir.file("daemon.log")});
    EXPECT_EQ(run.wait(), 0) << run.stdoutText() << run.stderrText();
    std::vector<SubtitleCue> made, shown;
    std::string error;
    ASSERT_TRUE(parseSrt(kCues, made, error)) << error;
    ASSERT_TRUE(readSrtFile(dir.file("shown.srt"), shown, error)) << error << run.stdoutText();
    // Must be fatal: the loop below indexes both vectors with the same i and would read past the
    // end of a shorter one.
    ASSERT_EQ(shown.size(), made.size()) << readWholeFile(dir.file("shown.srt"));
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(shown[i].lines, made[i].lines) << i;
        // 40 ms is one frame at 25 frames per second. The values are cast to double because
        // EXPECT_NEAR compares doubles.
        EXPECT_NEAR(static_cast<double>(shown[i].startMs), static_cast<double>(made[i].startMs), 40) << i;
        EXPECT_NEAR(static_cast<double>(shown[i].endMs), static_cast<double>(made[i].endMs), 40) << i;
    }
    EXPECT_TRUE(has(run.stdoutText(), "0 missing, 0 with other text, 0 off by more than 0.500 s, 0 extra"))
        << run.stdoutText();

    // The verdict is a fragment that must appear on standard output when the same stream is
    // compared with the altered reference.
    struct Case {
        const char* name;
        std::string reference;
        std::string verdict;
    };
    // In each case one cue differs from what the stream shows. For "start" the reference says 4.3
    // s and the subtitle comes at 5.0 s, so it is about 0.7 s late, beyond the 0.500 s tolerance.
    // Only "start +0." is compared, as a frame either way changes the later digits. The "missing"
    // cue at 6.5 s still lies within the stream, which lasts 7.10 s, so it is absent and not
    // merely cut off by the end of the run.
    const Case cases[] = {
        {"text",
         std::regex_replace(std::string(kCues), std::regex("hier unten"), "dort oben"),
         "2    00:00:03,000 --> 00:00:04,200"},
        {"start", std::regex_replace(std::string(kCues), std::regex("00:00:05,000"), "00:00:04,300"), "start +0."},
        {"missing", std::string(kCues) + "\n4\n00:00:06,500 --> 00:00:06,900\nNoch eins\n", "missing"},
    };
    for (const Case& c : cases) {
        // The same file is overwritten in each round. That works because the previous run has been
        // waited for before the next round begins.
        dir.write("changed.srt", c.reference);
        ReceiverRun again({"play", stream, "--language", "ger", "--expect", dir.file("changed.srt"), "--log",
                           dir.file("daemon.log")});
        EXPECT_EQ(again.wait(), 1) << c.name << again.stdoutText() << again.stderrText();
        EXPECT_TRUE(has(again.stdoutText(), c.verdict)) << c.name << "\n" << again.stdoutText();
        // Only this case has an exact listing to compare: both texts are printed in full with " |
        // " between their lines, so the unchanged first line appears as well.
        if (std::string(c.name) == "text") {
            EXPECT_TRUE(has(again.stdoutText(), "text differs\n     expected \"Zwei Zeilen\" | \"dort oben\"\n"
                                                "     shown    \"Zwei Zeilen\" | \"hier unten\""))
                << again.stdoutText();
        }
    }
}

// A service that sends hundreds of pages beside the subtitle page, a PES
// packet every frame with a PCR every frame, as broadcasts do: the reader
// sleeps for the rest of each packet rather than waking for every transport
// packet, and the cues still come on and go within one frame of their times.
TEST(CheckRecording, CuesOfAWholeTeletextServiceKeepTheirTimes)
{
    ScratchDir dir;
    dir.write("cues.srt", kCues);
    // Uses the same cues as the plain stream but no DVB subtitles, so the 300 extra teletext pages
    // are the load under test. Cue times that hold in the small stream and drift here point to the
    // reader's pacing.
    ReceiverRun make({"make-stream", dir.file("service.ts"), "--srt", dir.file("cues.srt"), "--teletext", "150:ger",
                      "--service-pages", "300"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    ReceiverRun run({"play", dir.file("service.ts"), "--language", "ger", "--srt", dir.file("shown.srt"), "--log",
                     dir.file("daemon.log")});
    EXPECT_EQ(run.wait(), 0) << run.stdoutText() << run.stderrText();
    std::vector<SubtitleCue> made, shown;
    std::string error;
    ASSERT_TRUE(parseSrt(kCues, made, error)) << error;
    ASSERT_TRUE(readSrtFile(dir.file("shown.srt"), shown, error)) << error << run.stdoutText();
    // The count also shows that none of the other pages was taken for a subtitle: one extra or
    // split cue would make it fail before the comparison by index.
    ASSERT_EQ(shown.size(), made.size()) << readWholeFile(dir.file("shown.srt"));
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(shown[i].lines, made[i].lines) << i;
        EXPECT_NEAR(static_cast<double>(shown[i].startMs), static_cast<double>(made[i].startMs), 40) << i;
        EXPECT_NEAR(static_cast<double>(shown[i].endMs), static_cast<double>(made[i].endMs), 40) << i;
    }
}

// The account carries the characters drawn, whether the national subset
// or packet X/26 gives them: --srt gives back the cues of the SRT a stream
// was made from, and --expect of that SRT holds.
TEST(CheckRecording, AccountCarriesTheCharactersDrawnInEveryLanguage)
{
    struct Case {
        const char* language;
        const char* cues;
    };
    // Each entry holds exactly one cue, which the checks on element 0 below rely on. The Polish
    // cue has capitals and small letters on two lines. The French one mixes accented capitals,
    // guillemets and the euro sign.
    const Case cases[] = {
        {"pol", "1\n00:00:01,000 --> 00:00:02,500\nĄĆĘŁŃÓŚŹŻ\nąćęłńóśźż\n"},
        {"fre", "1\n00:00:01,000 --> 00:00:02,500\nÉTÉ À L'ÎLE, « Ça coûte 5 € »\n"},
        {"dan", "1\n00:00:01,000 --> 00:00:02,500\nÆble på øen, Åge\n"},
    };
    for (const Case& c : cases) {
        // Adds the language to any failure inside the loop, since the assertions themselves do not
        // name it.
        SCOPED_TRACE(c.language);
        ScratchDir dir;
        dir.write("cues.srt", c.cues);
        // The same language code goes into the stream and into --language below, so the daemon
        // finds page 150 by its language without --page.
        ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--teletext",
                          std::string("150:") + c.language});
        ASSERT_EQ(make.wait(), 0) << make.stderrText();
        ReceiverRun run({"play", dir.file("made.ts"), "--language", c.language, "--srt", dir.file("shown.srt"),
                         "--expect", dir.file("cues.srt"), "--log", dir.file("daemon.log")});
        EXPECT_EQ(run.wait(), 0) << run.stdoutText() << run.stderrText();
        std::vector<SubtitleCue> made, shown;
        std::string error;
        ASSERT_TRUE(parseSrt(c.cues, made, error)) << error;
        ASSERT_TRUE(readSrtFile(dir.file("shown.srt"), shown, error)) << error << run.stdoutText();
        ASSERT_EQ(shown.size(), 1u) << readWholeFile(dir.file("shown.srt"));
        EXPECT_EQ(shown[0].lines, made[0].lines);
        // Rebuilds the way the account prints rows: each line in quotes with a blank before it.
        // Two lines "A" and "B" become ' "A" "B"', which must appear in one piece and in this
        // order.
        std::string quoted;
        for (const std::string& line : made[0].lines)
            quoted += " \"" + line + "\"";
        EXPECT_TRUE(has(run.stdoutText(), quoted)) << run.stdoutText();
    }
}

// At 32 bits per pixel memory nothing has drawn on is no subtitle: the
// subtitle ends when its rows are cleared.
TEST(CheckRecording, SubtitlesEndOnTheirTimeAtThirtyTwoBitsPerPixel)
{
    // Prepares the framebuffer by hand inside a root of its own and passes that with --root, so
    // the run uses 32 bits per pixel.
    ScratchDir dir;
    const std::string stream = madeStream(dir);
    fs::create_directories(dir.file("root/dev/fb"));
    dir.write("root/dev/fb/0.mode", "720 576 32\n");
    {
        // Creates an empty file, because resize_file only changes the size of a file that already
        // exists.
        std::FILE* fb = std::fopen(dir.file("root/dev/fb/0").c_str(), "wb");
        ASSERT_NE(fb, nullptr);
        std::fclose(fb);
    }
    // 720 * 576 pixels of 4 bytes make 1,658,880 bytes, matching the mode file. The added bytes
    // read as zero, which is the untouched memory that must not count as a subtitle.
    fs::resize_file(dir.file("root/dev/fb/0"), 720 * 576 * 4);
    // 2.8 s lies after the end of the first cue at 2.5 s and before the second at 3.0 s. Exactly
    // one cue is therefore expected, and its end must come from the clearing and not from the end
    // of the run.
    ReceiverRun run({"play", stream, "--root", dir.file("root"), "--language", "ger", "--seconds", "2.8", "--srt",
                     dir.file("shown.srt"), "--log", dir.file("daemon.log")});
    EXPECT_EQ(run.wait(), 0) << run.stderrText();
    std::vector<SubtitleCue> shown;
    std::string error;
    ASSERT_TRUE(readSrtFile(dir.file("shown.srt"), shown, error)) << error;
    ASSERT_EQ(shown.size(), 1u) << run.stdoutText();
    EXPECT_NEAR(static_cast<double>(shown[0].startMs), 1000, 40) << run.stdoutText();
    EXPECT_NEAR(static_cast<double>(shown[0].endMs), 2500, 40) << run.stdoutText();
}

TEST(CheckRecording, DvbDisplaysAreDescribedAsTheyComeAndGo)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir);
    // The stream carries the cues as teletext and as DVB subtitles, so this setting is what makes
    // the run exercise the DVB path.
    dir.write("conf", "UseDVBFirst 1\n");
    ReceiverRun run({"play", stream, "--language", "ger", "--conf", dir.file("conf"), "--seconds", "3", "--log",
                     dir.file("daemon.log")});
    EXPECT_EQ(run.wait(), 0) << run.stderrText();
    // A named copy is needed: the smatch below keeps iterators into the searched string, which
    // must outlive it.
    const std::string out = run.stdoutText();
    std::smatch line;
    ASSERT_TRUE(std::regex_search(out, line,
                                  std::regex(R"(( +[0-9.]+)  shown    DVB PID 0x0101: (\d+)x(\d+) at (\d+),(\d+); colours( #[0-9a-f]{8})+)")))
        << out;
    // Group 1 is the time, 2 and 3 the size, 4 and 5 the position. The first cue starts at 1.0 s.
    EXPECT_NEAR(std::atof(line[1].str().c_str()), 1.0, 0.1) << out;
    // Group 5 is the vertical position, and 288 is half of the 576 lines.
    EXPECT_GT(std::stoi(line[5].str()), 288) << out;  // in the lower half
    const double cleared = timeOfLine(out, "cleared  DVB PID 0x0101");
    EXPECT_NEAR(cleared, 2.5, 0.1) << out;
}

TEST(CheckRecording, ChoicesOnTheCommandLineGoOnTopOfTheGivenFiles)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir);
    const std::string font = std::string(VRIX_TEST_FONT);
    // These values disagree with the options below on purpose: another language, a second language
    // where the command line says "none", and page 151 in the channels file against --page 150.
    // FontSize has no option here and must survive unchanged.
    dir.write("conf", "Language eng\nSecondLanguage swe\nFontSize 40\n");
    dir.write("channels", "1 100 151 ger\n");
    ReceiverRun run({"play", stream, "--root", dir.file("root"), "--seconds", "1.6", "--conf", dir.file("conf"),
                     "--channels", dir.file("channels"), "--language", "ger", "--second-language", "none", "--page",
                     "150", "--font", font, "--log", dir.file("daemon.log")});
    EXPECT_EQ(run.wait(), 0) << run.stderrText();
    // The settings file: the given lines, then those of the command line.
    EXPECT_EQ(readWholeFile(dir.file("root/var/tuxbox/config/Vrix/Vrix.conf")),
              "Language eng\nSecondLanguage swe\nFontSize 40\n# Chosen on the vrix-receiver command line\n"
              "Language ger\nSecondLanguage \nUseExternalChannels 2\nFont /share/fonts/command-line.ttf\n");
    // The override line first: the daemon takes the first that matches.
    EXPECT_EQ(readWholeFile(dir.file("root/var/tuxbox/config/Vrix/Vrix.channels")), "1 100 150 ger\n1 100 151 ger\n");
    // The font is copied byte for byte to a fixed name inside the root, because the daemon sees
    // paths relative to that root. The log line checked below shows it using that path.
    EXPECT_EQ(readWholeFile(dir.file("root/share/fonts/command-line.ttf")), readWholeFile(font));
    const std::string log = readWholeFile(dir.file("daemon.log"));
    EXPECT_TRUE(has(log, "confFontName=/share/fonts/command-line.ttf")) << log;
    EXPECT_TRUE(has(log, "Vrixd: Start TXT filters (PID:100, Page:150)")) << log;
    // Proves that page 150 won over page 151 of the channels file. The cue starts at 1.0 s, so a
    // run of 1.6 s is long enough to see it.
    EXPECT_TRUE(has(run.stdoutText(), "shown    teletext page 150, row 22: \"Hallo Welt\"")) << run.stdoutText();
}

TEST(CheckRecording, EmptyScreenshotsAndRunsThatShowNothingAreNoSuccess)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir);
    {
        // At 2.7 s the first cue has been gone for 0.2 s and the second is 0.3 s away. Subtitles
        // were shown during this run, yet the empty picture alone must deny it success.
        ReceiverRun run({"play", stream, "--language", "ger", "--seconds", "3", "--shot", "2.7=" + dir.file("a.png"),
                         "--log", dir.file("daemon.log")});
        EXPECT_EQ(run.wait(), kNothingShownStatus) << run.stderrText();
        EXPECT_TRUE(has(run.stderrText(), "the screenshot came out empty: no subtitle was on screen at its time"))
            << run.stderrText();
        // The empty picture is still written, so the user can look at it despite the status.
        EXPECT_TRUE(fs::exists(dir.file("a.png")));
    }
    {
        // The first cue well after the run: a daemon slow to end (under an
        // emulator) must not show it.
        dir.write("late.srt", "1\n00:00:05,000 --> 00:00:06,000\nZu spaet\n");
        ReceiverRun make({"make-stream", dir.file("late.ts"), "--srt", dir.file("late.srt"), "--teletext", "150:ger"});
        ASSERT_EQ(make.wait(), 0) << make.stderrText();
        ReceiverRun run({"play", dir.file("late.ts"), "--language", "ger", "--seconds", "0.8", "--log",
                         dir.file("daemon.log")});
        // The filter did start, so this is the status for nothing shown and not the one for no
        // subtitle stream.
        EXPECT_EQ(run.wait(), kNothingShownStatus) << run.stderrText();
        EXPECT_TRUE(has(run.stderrText(), "the daemon started its filter but showed no subtitle in 0.80 s"))
            << run.stderrText();
    }
}

// --until plays the stream once and runs on: a shot after the stream's end
// shows what it left, and the stream is not played again.
// A recording whose clock references stop before its subtitles do (as a
// damaged capture's may): a plain run lasts until the last subtitle's
// presentation time, and shows it.
TEST(CheckRecording, RunLastsToTheLastSubtitleBeyondTheClockReferences)
{
    ScratchDir dir;
    dir.write("cues.srt", "1\n00:00:01,000 --> 00:00:02,000\nFrüh\n\n2\n00:00:05,000 --> 00:00:05,600\nSpät\n");
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--teletext", "150:ger"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    // The PCR packets (PID 0x21) of the first 1.5 s alone stay.
    const std::string made = readWholeFile(dir.file("made.ts"));
    std::string cut;
    int pcrPackets = 0;
    // A transport stream consists of packets of 188 bytes. The condition leaves out an incomplete
    // packet at the end.
    for (std::size_t at = 0; at + 188 <= made.size(); at += 188) {
        // The PID has 13 bits: the low five of the second byte, then the whole third byte. Bytes
        // 0x40 0x21 give 0x0021, as the mask drops the flag bits. Without the casts a signed char
        // of 0x80 or more would become negative and set all the upper bits.
        const int pid = (static_cast<unsigned char>(made[at + 1]) & 0x1F) << 8 | static_cast<unsigned char>(made[at + 2]);
        // The counter only moves for PID 0x21, because || stops at the first true operand. Packets
        // 1 to 15 are kept and later ones dropped; at 15 in 1.5 s they come every 100 ms. Packets
        // of other PIDs pass through untouched, so the late subtitle is still in the file.
        if (pid != 0x21 || ++pcrPackets <= 15)
            cut += made.substr(at, 188);
    }
    dir.write("cut.ts", cut);
    ReceiverRun run({"play", dir.file("cut.ts"), "--language", "ger", "--srt", dir.file("shown.srt")});
    EXPECT_EQ(run.wait(), 0) << run.stderrText();
    std::vector<SubtitleCue> shown;
    std::string error;
    ASSERT_TRUE(readSrtFile(dir.file("shown.srt"), shown, error)) << error << run.stdoutText();
    // The clock references end near 1.5 s, so a run that stopped with them would have shown only
    // the first cue.
    ASSERT_EQ(shown.size(), 2u) << run.stdoutText() << run.stderrText();
    EXPECT_EQ(shown[1].lines, std::vector<std::string>{"Spät"});
    EXPECT_NEAR(static_cast<double>(shown[1].startMs), 5000, 40);
}

TEST(CheckRecording, UntilRunsOnAfterTheStreamWithoutPlayingItAgain)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir);
    // The stream lasts 7.10 s, so both the shot at 9.2 s and the end at 9.5 s come after it. The
    // last cue is gone by 6.0 s, which leaves the screen empty for the shot.
    ReceiverRun run({"play", stream, "--root", dir.file("root"), "--language", "ger", "--until", "9.5", "--shot",
                     "9.2=" + dir.file("a.png"),
                     "--log", dir.file("daemon.log"), "--srt", dir.file("shown.srt")});
    EXPECT_EQ(run.wait(), kNothingShownStatus) << run.stderrText();  // the shot is empty
    EXPECT_TRUE(has(run.stderrText(), "(service 1, 9.50 s, speed max)")) << run.stderrText();
    std::vector<SubtitleCue> shown;
    std::string error;
    ASSERT_TRUE(readSrtFile(dir.file("shown.srt"), shown, error)) << error;
    // A replay from 7.1 s would bring the first cue back at about 8.1 s, well before 9.5 s, and
    // the count would exceed three.
    EXPECT_EQ(shown.size(), 3u) << readWholeFile(dir.file("shown.srt"));
    EXPECT_EQ(readWholeFile(dir.file("root/dev/dvb/card0/demux0")).find("loop=1"), std::string::npos);
}

TEST(CheckRecording, EveryCommandHasHelp)
{
    struct Case {
        std::vector<std::string> args;
        std::string program;
        std::vector<std::string> said;
    };
    // The options are listed one by one so that a help text that loses one fails by name. In "play
    // x.ts -h" this test creates no x.ts, so help must be answered before the stream is opened.
    const Case cases[] = {
        {{"--help"}, "vrix-receiver", {"probe STREAM.ts", "play STREAM.ts", "make-stream", "mux", "Example:"}},
        {{"-h"}, "vrix-receiver", {"probe STREAM.ts"}},
        {{"play", "--help"},
         "vrix-receiver",
         {"--root DIR", "--service SID", "--seconds N", "--shot T=FILE.png", "--conf FILE", "--channels FILE",
          "--audio FILE", "--language L", "--second-language L", "--page PAGE", "--font PATH", "--aspect",
          "--playback", "--recording", "--zap T=SID", "--log FILE", "--lead S", "--srt OUT.srt", "--expect REF.srt",
          "--tolerance S", "--until T", "Exit status:", "3 no subtitle stream", "Example:"}},
        {{"play", "-h"}, "vrix-receiver", {"--srt OUT.srt"}},
        {{"play", "x.ts", "-h"}, "vrix-receiver", {"--srt OUT.srt"}},
        {{"probe", "--help"},
         "vrix-receiver",
         {"--service SID", "--conf FILE", "--channels FILE", "--language L", "--page PAGE", "--json", "Example:"}},
        {{"make-stream", "-h"}, "vrix-receiver", {"--srt FILE.srt", "--teletext PAGE:LANG", "--dvb LANG", "--sid N"}},
        {{"mux", "--help"}, "vrix-receiver", {"OUT.ts IN.ts IN.ts", "Example:"}},
        {{"--version"}, "vrix-receiver", {"vrix-receiver (Vrix 1.06)"}},
        {{"--help"}, "vrix-menu", {"--root DIR", "--plugin PATH", "--keys", "--text WORD", "Example:"}},
        {{"-h"}, "vrix-menu", {"--keys"}},
        {{"--help"}, "Vrix", {"VRIX_ROOT", "SIGUSR1"}},
        {{"--version"}, "Vrix", {"1.06"}},
    };
    for (const Case& c : cases) {
        // The second argument selects which program to start. The other tests leave it out and get
        // the receiver.
        ReceiverRun run(c.args, c.program);
        EXPECT_EQ(run.wait(10s), 0) << c.program << " " << c.args.front() << "\n" << run.stderrText();
        for (const std::string& said : c.said)
            EXPECT_TRUE(has(run.stdoutText(), said)) << c.program << " " << c.args.front() << ": " << said << "\n"
                                                      << run.stdoutText();
    }
}

// What a user gets wrong, and what the receiver says: the user's path and
// why, never a file of its own.
TEST(CheckRecording, ErrorsNameTheUsersFilesAndSayWhy)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir);
    // An existing directory stands in for a file, both as input ("it is a directory") and as
    // output ("it is a folder").
    fs::create_directories(dir.file("folder"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    // Status 1 is expected where a file, the stream or the length of the run does not allow what
    // was asked. Status 2 is for command lines that are malformed or contradict themselves. Pages
    // 95 and 999 lie outside the teletext range of 100 to 899.
    const Case cases[] = {
        {{"play", dir.file("folder")}, 1, "cannot read " + dir.file("folder") + ": it is a directory"},
        {{"probe", dir.file("folder")}, 1, "cannot read " + dir.file("folder") + ": it is a directory"},
        {{"play", dir.file("missing.ts")}, 1, "cannot read " + dir.file("missing.ts") + ": No such file or directory"},
        {{"probe", dir.file("missing.ts")}, 1, "cannot read " + dir.file("missing.ts") + ": No such file or directory"},
        {{"play", stream, "--conf", dir.file("folder")}, 1, "cannot read " + dir.file("folder") + ": it is a directory"},
        {{"play", stream, "--channels", dir.file("none")}, 1,
         "cannot read " + dir.file("none") + ": No such file or directory"},
        {{"probe", stream, "--font", dir.file("none.ttf")}, 1,
         "cannot read " + dir.file("none.ttf") + ": No such file or directory"},
        {{"play", stream, "--expect", dir.file("none.srt")}, 1,
         "cannot read " + dir.file("none.srt") + ": No such file or directory"},
        {{"make-stream", dir.file("o.ts"), "--srt", dir.file("folder")}, 1,
         "cannot read " + dir.file("folder") + ": it is a directory"},
        {{"mux", dir.file("o.ts"), stream, dir.file("folder")}, 1,
         "cannot read " + dir.file("folder") + ": it is a directory"},
        {{"play", stream, "--shot", "9=" + dir.file("late.png")}, 1,
         "--shot 9.00=" + dir.file("late.png") + " is after the end of the run at 7.10 s (the stream's duration); "
         "give --seconds to play that long (the stream is played again) or --until to run on after it"},
        {{"play", stream, "--until", "8", "--shot", "8.5=" + dir.file("late.png")}, 1,
         "is after the end of the run at 8.00 s (--until)"},
        {{"play", stream, "--until", "8", "--seconds", "8"}, 2, "--seconds and --until both say how long to run"},
        {{"play", stream, "--seconds", "2", "--zap", "2.5=1"}, 1, "--zap 2.50=1 is after the end of the run at 2.00 s (--seconds)"},
        {{"play", stream, "--service", "999"}, 1, "no PMT for service 999 (services with a PMT: 1)"},
        {{"play", stream, "--language", "german"}, 2, "bad value for --language: \"german\""},
        {{"play", stream, "--page", "95"}, 2, "bad value for --page: \"95\""},
        {{"probe", stream, "--page", "999"}, 2, "bad value for --page: \"999\""},
        {{"probe", stream, "--bogus"}, 2, "unknown option --bogus"},
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{"play", stream, "--start", "5", "--until", "3"}, 2, "--start 5 is not before --until 3: nothing would be played"},
        // What a run would write, and what it would compare with, before the
        // daemon starts (no "daemon pid"): every file named, none created.
        {{"play", stream, "--srt", dir.file("no/such/shown.srt")}, 1,
         "--srt " + dir.file("no/such/shown.srt") + ": cannot write it: no folder " + dir.file("no/such")},
        {{"play", stream, "--srt", dir.file("folder")}, 1, "--srt " + dir.file("folder") + ": cannot write it: it is a folder"},
        {{"play", stream, "--shot", "1.2=" + dir.file("no/such/a.png")}, 1,
         "--shot " + dir.file("no/such/a.png") + ": cannot write it: no folder"},
        {{"play", stream, "--every", "1", "--sheet", dir.file("no/such/sheet.png")}, 1,
         "--sheet " + dir.file("no/such/sheet.png") + ": cannot write it: no folder"},
        {{"play", stream, "--video", "/nonexistent/v.mp4"}, 1, "--video /nonexistent/v.mp4: cannot write it: no folder /nonexistent"},
        {{"play", stream, "--log", dir.file("no/such/daemon.log")}, 1,
         "--log " + dir.file("no/such/daemon.log") + ": cannot write it: no folder"},
        {{"play", stream, "--expect", dir.file("malformed.srt")}, 1, dir.file("malformed.srt") + ": "},
        {{"play", stream, "--font", dir.file("cues.srt")}, 1,
         "--font " + dir.file("cues.srt") + ": not a font FreeType can load (unknown file format)"},
    };
    // The table above only holds the path, so it is enough to write the file before the loop. "->"
    // in place of "-->" makes the timing line invalid.
    dir.write("malformed.srt", "1\n00:00:01,000 -> nonsense\nHallo\n");
    for (const Case& c : cases) {
        ReceiverRun run(c.args);
        EXPECT_EQ(run.wait(), c.status) << c.args.front() << " " << c.args.back() << "\n" << run.stderrText();
        EXPECT_TRUE(has(run.stderrText(), c.said)) << c.said << "\n" << run.stderrText();
        // The message "daemon pid" would show that the daemon had been started, so its absence
        // proves that the mistake was found beforehand.
        EXPECT_FALSE(has(run.stderrText(), "daemon pid")) << c.said;
    }
    // Several cases name outputs below "no/such". Even the outer folder must be absent, so the
    // receiver reports a missing folder and does not create it.
    EXPECT_FALSE(fs::exists(dir.file("no")));
}
