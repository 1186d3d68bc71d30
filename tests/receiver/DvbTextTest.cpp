// The words of DVB subtitles, read off the screen the daemon drew by
// Tesseract in the receiver: --srt and --expect of a made stream, a live
// broadcast, and a language without its data.

#include "host/receiver/SrtFile.h"
#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The build for the receiver's CPU has no Tesseract (tools/install-deps
// installs it for every build of this machine, where these tests always run).
#ifdef VRIX_OCR
#define SKIP_WITHOUT_RECOGNITION()
#else
// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in a
// test's body, ahead of the work it should prevent. With VRIX_OCR defined it expands to nothing.
#define SKIP_WITHOUT_RECOGNITION() GTEST_SKIP() << "built without Tesseract (the cross build): no text recognition"
#endif

namespace {

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One sentence a cue, each on a single line. The first test's loop takes exactly ten, so its bound
// and this list change together.
const char* const kSentences[] = {
    "The train leaves at nine.",       "Bring your coat, it is cold.",
    "We found the keys in the car.",   "Nobody saw the old man leave.",
    "She plays the piano every day.",  "Close the window, please.",
    "The garden needs more water.",    "Our dog sleeps under the table.",
    "They walked home after dinner.",  "Tomorrow will be a sunny day.",
};

// Splits at white space only: case and punctuation stay part of the word, so "nine." and "nine"
// are different words. Order and repeats are kept.
std::vector<std::string> wordsOf(const std::vector<SubtitleCue>& cues)
{
    std::vector<std::string> words;
    for (const SubtitleCue& cue : cues)
        for (const std::string& line : cue.lines) {
            std::istringstream in(line);
            for (std::string w; in >> w;)
                words.push_back(w);
        }
    return words;
}

}  // namespace

TEST(DvbText, MadeStreamGivesBackItsWordsAndPassesItsOwnReference)
{
    SKIP_WITHOUT_RECOGNITION();
    ScratchDir dir;
    std::string srt;
    for (int i = 0; i < 10; ++i) {
        char times[64];
        // Cue i runs from second 1 + 2i to 2.5 + 2i: the first from 1.0 to 2.5, the last from 19.0
        // to 20.5, with half a second free between neighbours. The seconds field has no carry into
        // minutes, so more cues must still end below 60.
        std::snprintf(times, sizeof times, "00:00:%02d,000 --> 00:00:%02d,500", 1 + 2 * i, 2 + 2 * i);
        srt += std::to_string(i + 1) + "\n" + times + "\n" + kSentences[i] + "\n\n";
    }
    dir.write("cues.srt", srt);
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--dvb", "eng"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    // The file the stream was made from is also the reference, while the recognised text goes to a
    // file of its own for the word count below.
    ReceiverRun run({"play", dir.file("made.ts"), "--srt", dir.file("shown.srt"), "--expect", dir.file("cues.srt")});
    EXPECT_EQ(run.wait(std::chrono::seconds(90)), 0) << run.stdoutText() << run.stderrText();
    EXPECT_TRUE(has(run.stdoutText(), "0 missing, 0 with other text")) << run.stdoutText();
    EXPECT_TRUE(has(run.stdoutText(), "  read     DVB PID 0x0101: \"")) << run.stdoutText();

    std::vector<SubtitleCue> made, shown;
    std::string error;
    ASSERT_TRUE(parseSrt(srt, made, error)) << error;
    ASSERT_TRUE(readSrtFile(dir.file("shown.srt"), shown, error)) << error;
    // Fatal on a mismatch, because the timing loop at the end indexes both lists with the same i.
    ASSERT_EQ(shown.size(), made.size()) << readWholeFile(dir.file("shown.srt"));
    const std::vector<std::string> expected = wordsOf(made);
    // A multiset, so that a word occurring several times, such as "the", must also be read that
    // many times.
    std::multiset<std::string> read;
    for (const std::string& w : wordsOf(shown))
        read.insert(w);
    std::size_t found = 0;
    for (const std::string& w : expected)
        if (const auto at = read.find(w); at != read.end()) {
            // Erasing by iterator uses up one copy; erasing by value would drop every equal word
            // at once.
            read.erase(at);
            ++found;
        }
    // Nine tenths in whole numbers. The sentences hold 56 words, so 51 must be found (510 >= 504)
    // and 50 are too few (500).
    EXPECT_GE(found * 10, expected.size() * 9) << found << " of " << expected.size() << "\n"
                                               << readWholeFile(dir.file("shown.srt"));
    for (std::size_t i = 0; i < made.size(); ++i) {
        // Cues are paired by position, and each time may be off by 40 ms either way: a start at
        // 1000 passes from 960 to 1040.
        EXPECT_NEAR(static_cast<double>(shown[i].startMs), static_cast<double>(made[i].startMs), 40) << i;
        EXPECT_NEAR(static_cast<double>(shown[i].endMs), static_cast<double>(made[i].endMs), 40) << i;
    }
}

TEST(DvbText, LiveBroadcastGivesCuesWithTimesAndWords)
{
    SKIP_WITHOUT_RECOGNITION();
    const std::string sample = samplePath("dvb-live-205.ts");
    if (!fs::exists(sample))
        GTEST_SKIP() << "no " << sample << " (the shared samples folder is absent)";
    ScratchDir dir;
    ReceiverRun run({"play", sample, "--language", "eng", "--speed", "4", "--srt", dir.file("shown.srt")});
    EXPECT_EQ(run.wait(std::chrono::seconds(120)), 0) << run.stderrText();
    std::vector<SubtitleCue> shown;
    std::string error;
    ASSERT_TRUE(readSrtFile(dir.file("shown.srt"), shown, error)) << error << run.stdoutText();
    ASSERT_GE(shown.size(), 10u) << readWholeFile(dir.file("shown.srt"));
    // Real English words come back (the broadcast's own text is not known
    // here: the common words of any English speech).
    const std::vector<std::string> words = wordsOf(shown);
    // Matched exactly, so "The" or "it," does not count. Repeats do: ten times "the" would be
    // enough.
    const std::set<std::string> common = {"the", "and", "to", "of", "a", "in", "is", "that", "it", "you", "we", "I"};
    std::size_t commonFound = 0;
    for (const std::string& w : words)
        commonFound += common.count(w);
    EXPECT_GE(commonFound, 10u) << readWholeFile(dir.file("shown.srt"));
    // Equal starts pass; only a cue that begins before its predecessor fails.
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_GE(shown[i].startMs, shown[i - 1].startMs);
}

TEST(DvbText, LanguageWithoutItsDataIsAClearError)
{
    SKIP_WITHOUT_RECOGNITION();
    ScratchDir dir;
    dir.write("cues.srt", "1\n00:00:01,000 --> 00:00:02,000\nHyvää huomenta\n");
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--dvb", "fin"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    // Checked after the stream is made, so that make-stream is tested for this language even where
    // the data is present.
    if (fs::exists("/usr/share/tesseract-ocr/5/tessdata/fin.traineddata"))
        GTEST_SKIP() << "the Finnish data is installed here";
    ReceiverRun run({"play", dir.file("made.ts"), "--language", "fin", "--srt", dir.file("shown.srt")});
    EXPECT_EQ(run.wait(), 1) << run.stderrText();
    EXPECT_TRUE(has(run.stderrText(), "install the package tesseract-ocr-fin")) << run.stderrText();
    // The run must end before it reports a daemon, and must leave no subtitle file behind.
    EXPECT_FALSE(has(run.stderrText(), "daemon pid")) << run.stderrText();
    EXPECT_FALSE(fs::exists(dir.file("shown.srt")));
}
