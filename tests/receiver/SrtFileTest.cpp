// Reading SRT files: the forms found in the wild, and what is refused.

#include "host/receiver/SrtFile.h"

#include <gtest/gtest.h>

// Feeds parseSrt strings held in memory and checks either the cues it returns or the text of its
// error. One test packs several accepted forms into a single input and expects the cues in order
// of start time, not of block number. The other gives one broken input per case and expects a
// refusal whose message names the offending line.
TEST(SrtFile, BlocksTimesAndMarkup)
{
    const std::string text =
        "\xEF\xBB\xBF" "1\r\n"
        "00:00:01,500 --> 00:00:03,000\r\n"
        "<i>Erste</i> Zeile\r\n"
        "{\\an8}<font color=\"#ff0000\">zweite</font>  \r\n"
        "\r\n"
        "3\n"
        "01:02:03.004 --> 01:02:04.005 X1:10 X2:20\n"
        "  a < b  \n"
        "\n\n"
        "2\n"
        "00:00:00,100 --> 00:00:00,200\n"
        "früher\n"
        "\n"
        "4\n"
        "00:00:05,000 --> 00:00:06,000\n"
        "<b></b>\n";  // nothing left: no cue
    std::vector<SubtitleCue> cues;
    std::string error;
    ASSERT_TRUE(parseSrt(text, cues, error)) << error;
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0].startMs, 100);  // sorted by start
    EXPECT_EQ(cues[0].lines, std::vector<std::string>{"früher"});
    EXPECT_EQ(cues[1].startMs, 1500);
    EXPECT_EQ(cues[1].endMs, 3000);
    EXPECT_EQ(cues[1].lines, (std::vector<std::string>{"Erste Zeile", "zweite"}));
    // Hours, minutes, seconds and milliseconds: 01:02:03.004 is 3723 s and 4 ms, so 3723004.
    EXPECT_EQ(cues[2].startMs, ((1 * 60 + 2) * 60 + 3) * 1000 + 4);
    EXPECT_EQ(cues[2].endMs, ((1 * 60 + 2) * 60 + 4) * 1000 + 5);
    EXPECT_EQ(cues[2].lines, std::vector<std::string>{"a < b"});
}

TEST(SrtFile, MalformedBlocksNameTheirLine)
{
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"1\n00:00:01 --> 00:00:02\ntext\n", "line 2"},
        {"1\n00:00:01,000 -> 00:00:02,000\ntext\n", "line 2"},
        {"1\n00:00:01,000 --> 00:00:02,000\nok\n\nno number or time\n", "line 5"},
        {"1\n00:00:03,000 --> 00:00:02,000\nbackwards\n", "line 2"},
        {"1\n00:61:00,000 --> 00:62:00,000\nminutes\n", "line 2"},
    };
    for (const Case& c : cases) {
        std::vector<SubtitleCue> cues;
        std::string error;
        EXPECT_FALSE(parseSrt(c.text, cues, error)) << c.text;
        EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
}
