// The daemon played on the broadcast recording with every position and
// spacing setting at one end of int: it draws and clears its rows without
// overflowing (the sanitizer build ends the daemon at the first overflow)
// and ends as asked.

#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct LimitCase {
    const char* value;
    const char* aspect;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.value << " at " << c.aspect;
}

class LayoutLimits : public ::testing::TestWithParam<LimitCase> {};

}  // namespace

TEST_P(LayoutLimits, RecordingPlaysWithPositionsAndSpacingsAtTheEndsOfInt)
{
    if (!std::filesystem::exists(samplePath("dk-teletext-395.ts")))
        GTEST_SKIP() << "no " << samplePath("dk-teletext-395.ts") << " (the shared samples folder is absent)";
    const LimitCase& c = GetParam();
    ScratchDir dir;
    dir.write("channels", "1 100 395 dan\n");
    std::string conf = "Language dan\n";
    for (const char* key : {"StartYPos", "StartXPos", "RowSpace", "WideStartYPos", "WideRowSpace"})
        conf += std::string(key) + " " + c.value + "\n";
    dir.write("conf", conf);
    ReceiverRun run({"play", samplePath("dk-teletext-395.ts"), "--channels", dir.file("channels"), "--conf",
                     dir.file("conf"), "--aspect", c.aspect, "--seconds", "3.5", "--log", dir.file("daemon.log")});
    ASSERT_EQ(run.wait(), 0) << run.stderrText() << readWholeFile(dir.file("daemon.log"));
    const std::string played = readWholeFile(dir.file("daemon.log"));
    EXPECT_NE(played.find(std::string("confStartY=") + c.value + "\n"), std::string::npos) << played;
    EXPECT_NE(played.find("Subtitle@21:og det er Ida, og det er Ane.\n"), std::string::npos) << played;
    EXPECT_NE(played.find("Vrixd: Bye bye...come back any time!"), std::string::npos) << played;
}

INSTANTIATE_TEST_SUITE_P(Ends, LayoutLimits,
    ::testing::Values(LimitCase{"2147483647", "4:3"}, LimitCase{"2147483647", "16:9"},
                      LimitCase{"-2147483648", "4:3"}, LimitCase{"-2147483648", "16:9"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) {
        return std::string(info.param.value[0] == '-' ? "Lowest" : "Highest") +
               (info.param.aspect[0] == '4' ? "Narrow" : "Wide");
    });
