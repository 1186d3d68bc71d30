// "vrix-receiver play" as a tool among others: the daemon's log goes to
// standard error as the host's would, to --log FILE, or with --quiet nowhere,
// so that standard error then holds only the receiver's own lines; a reader of its
// standard output that goes away ends the run without leaving anything
// behind, and a copy of the programs elsewhere runs fast or says why not.

#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

long lines(const std::string& text)
{
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

std::string madeStream(const ScratchDir& dir)
{
    dir.write("cues.srt", "1\n00:00:01,000 --> 00:00:01,500\nErste\n\n2\n00:00:02,000 --> 00:00:02,500\nZweite\n");
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--teletext", "150:ger"});
    EXPECT_EQ(make.wait(), 0) << make.stderrText();
    return dir.file("made.ts");
}

}  // namespace

TEST(QuietPlay, TheDaemonsLogGoesToStandardErrorToTheLogFileOrWithQuietNowhere)
{
    const std::string sample = samplePath("dk-teletext-395.ts");
    if (!fs::exists(sample))
        GTEST_SKIP() << "no " << sample << " (the shared samples folder is absent)";
    ScratchDir dir;
    ReceiverRun quiet({"play", sample, "--language", "dan", "--page", "395", "--quiet"});
    ASSERT_EQ(quiet.wait(), 0) << quiet.stderrText();
    EXPECT_LE(lines(quiet.stderrText()), 10) << quiet.stderrText();
    EXPECT_FALSE(has(quiet.stderrText(), "Vrixd")) << quiet.stderrText();
    EXPECT_TRUE(has(quiet.stdoutText(), "\"og det er Ida, og det er Ane.\"")) << quiet.stdoutText();

    ReceiverRun plain({"play", sample, "--language", "dan", "--page", "395"});
    ASSERT_EQ(plain.wait(), 0) << plain.stderrText();
    EXPECT_TRUE(has(plain.stderrText(), "Subtitle@21:og det er Ida, og det er Ane.\n")) << plain.stderrText();

    ReceiverRun logged({"play", sample, "--language", "dan", "--page", "395", "--log", dir.file("daemon.log")});
    ASSERT_EQ(logged.wait(), 0) << logged.stderrText();
    EXPECT_FALSE(has(logged.stderrText(), "Vrixd")) << logged.stderrText();
    EXPECT_TRUE(has(readWholeFile(dir.file("daemon.log")), "Drawn@21:og det er Ida, og det er Ane.\n"));
}

// play ... | head -n 1: the first line read, the pipe closed, the run ends
// at the next line without a word and with nothing left in the temporary
// folder (the daemon's root among it). In real time: in virtual time the
// whole run may be written into the pipe before head has read a line.
TEST(QuietPlay, ClosedStandardOutputEndsTheRunAndRemovesItsRoot)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir);
    fs::create_directories(dir.file("tmp"));
    const std::string command = "TMPDIR='" + dir.file("tmp") + "' '" + std::string(VRIX_BIN_DIR) + "/vrix-receiver' play '"
                                + stream + "' --language ger --speed 1 | head -n 1 > '" + dir.file("first") + "'; echo ${PIPESTATUS[0]} > '"
                                + dir.file("status") + "'";
    ReceiverRun run({"-c", command}, "/bin/bash");
    ASSERT_EQ(run.wait(30s), 0) << run.stderrText();
    EXPECT_TRUE(has(readWholeFile(dir.file("first")), "shown    teletext page 150, row 22: \"Erste\""))
        << readWholeFile(dir.file("first"));
    EXPECT_EQ(readWholeFile(dir.file("status")), "141\n");
    EXPECT_FALSE(has(run.stderrText(), "vrix-receiver: interrupted")) << run.stderrText();
    EXPECT_TRUE(fs::is_empty(dir.file("tmp"))) << fs::directory_iterator(dir.file("tmp"))->path();
}

// The receiver and the daemon copied to a folder of their own: under
// --speed the daemon needs the clock shim, found beside them, or the run is
// refused before it starts.
TEST(QuietPlay, CopiedProgramsFindTheClockShimBesideThemOrRefuseToRunFast)
{
    ScratchDir dir;
    const std::string stream = madeStream(dir);
    fs::create_directories(dir.file("copy"));
    for (const char* program : {"vrix-receiver", "Vrix"})
        fs::copy_file(std::string(VRIX_BIN_DIR) + "/" + program, dir.file(std::string("copy/") + program));
    const std::string receiver = dir.file("copy/vrix-receiver");

    ReceiverRun refused({"play", stream, "--language", "ger", "--speed", "8"}, receiver);
    EXPECT_EQ(refused.wait(), 1) << refused.stderrText();
    EXPECT_TRUE(has(refused.stderrText(), "--speed 8x needs the clock shim beside the daemon " + dir.file("copy/Vrix")))
        << refused.stderrText();
    EXPECT_TRUE(has(refused.stderrText(), dir.file("copy/libvrix-clock-shim.so"))) << refused.stderrText();
    EXPECT_FALSE(has(refused.stderrText(), "daemon pid")) << refused.stderrText();

    fs::copy_file(std::string(VRIX_BIN_DIR) + "/../lib/libvrix-clock-shim.so", dir.file("copy/libvrix-clock-shim.so"));
    ReceiverRun fast({"play", stream, "--language", "ger", "--speed", "8", "--srt", dir.file("shown.srt")}, receiver);
    EXPECT_EQ(fast.wait(), 0) << fast.stderrText();
    EXPECT_TRUE(has(readWholeFile(dir.file("shown.srt")), "Zweite")) << fast.stdoutText();
}
