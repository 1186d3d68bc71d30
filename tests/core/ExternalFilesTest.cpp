// The override files: the language comparison, the shared line format and
// the look-up in Vrix.channels.

#include "core/ExternalFiles.h"

#include "common/LogSink.h"
#include "platform/RootPath.h"

#include "CoreFixtures.h"

#include <cstdio>

using namespace fixtures;

namespace {

// ---- languages

TEST(LanguageMatches, CodesMatchWholeAndOneSided)
{
    struct Case {
        const char* candidate;
        const char* configured;
        bool matches;
    };
    // The match has a direction: a configured code may accept other codes without the reverse
    // holding. With esl configured, esp and spa match too; with spa configured, esl and esp do
    // not. Length and case must agree as well, so en, engl and ENG all miss eng.
    const Case cases[] = {
        {"eng", "eng", true},  {"en", "eng", false},  {"engl", "eng", false}, {"ENG", "eng", false},
        {"esl", "esl", true},  {"esp", "esl", true},  {"spa", "esl", true},   {"esl", "spa", false},
        {"esp", "spa", false}, {"ger", "ger", true},  {"deu", "ger", true},   {"ger", "deu", false},
        {"fre", "fre", true},  {"fra", "fre", true},  {"fre", "fra", false},  {"deu", "fre", false},
        {"eng", "", false},    {"swe", "nor", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(languageMatches(c.candidate, c.configured), c.matches) << c.candidate << " for " << c.configured;
}

// ---- the line format

TEST(OverrideLine, Words)
{
    struct Case {
        const char* line;
        bool taken;
        int serviceId, first, second;
        const char* language;
    };
    // The three numbers are read as hexadecimal, with or without 0x in either case, and the fourth
    // word is the language, cut to three characters: english gives eng. Later words are ignored,
    // so the line of twelve numbers is taken with 4 as its language.
    const Case cases[] = {
        {"1 100 395 dan\n", true, 1, 0x100, 0x395, "dan"},
        {"0x6d66 0X1FF 0x0 eng\n", true, 0x6d66, 0x1ff, 0, "eng"},
        {"6D66  1ff   1 english and more words\n", true, 0x6d66, 0x1ff, 1, "eng"},
        {" 1 100 395 dan", true, 1, 0x100, 0x395, "dan"},
        {"1 100 395 da\n", true, 1, 0x100, 0x395, "da"},
        {"1 2 3 4 5 6 7 8 9 10 11 12\n", true, 1, 2, 3, "4"},
        {"# 1 100 395 dan\n", false, 0, 0, 0, ""},
        {"1 100 395\n", false, 0, 0, 0, ""},
        {"1\t100\t395\tdan\n", false, 0, 0, 0, ""},  // a tab does not separate
        {"\n", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
        {"1 10g 395 dan\n", false, 0, 0, 0, ""},     // not hexadecimal
        {"1 -10 395 dan\n", false, 0, 0, 0, ""},
        {"0x 100 395 dan\n", false, 0, 0, 0, ""},
        {"1 100 80000000 dan\n", false, 0, 0, 0, ""}, // beyond an int
        {"1 100 7fffffff dan\n", true, 1, 0x100, 0x7fffffff, "dan"},
    };
    for (const Case& c : cases) {
        OverrideLine line;
        EXPECT_EQ(parseOverrideLine(c.line, line), c.taken) << c.line;
        // A refused line makes no promise about the fields, so they are compared for taken lines
        // only.
        if (!c.taken)
            continue;
        EXPECT_EQ(line.serviceId, c.serviceId) << c.line;
        EXPECT_EQ(line.first, c.first) << c.line;
        EXPECT_EQ(line.second, c.second) << c.line;
        EXPECT_STREQ(line.language, c.language) << c.line;
    }
}

// A line of more than 99 characters arrives in pieces, each a line of its
// own: the piece after a long comment is not a comment.
TEST(OverrideLine, LongLinesArriveInPieces)
{
    // A long line whose pieces have too few words, then a long comment.
    std::string text = "1 " + std::string(120, '0') + "1 2 eng\n";
    // The first text has 130 characters: its piece of 99 holds two words and the remaining 31 hold
    // three, one short of a line. Here # and 98 x fill a piece exactly, so 1 200 300 eng starts
    // the next one and is matched.
    text += "#" + std::string(98, 'x') + "1 200 300 eng\n";
    // The stream reads the buffer of text itself, so text must stay alive and unchanged until
    // fclose.
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(file, nullptr);
    // Mode 0 needs both language and service ID to agree, which is reported as 2. Mode 1 is
    // content with the service ID, reported as 1.
    settings.confExternalSearchMode = 0;
    OverrideLine match;
    EXPECT_EQ(scanOverrideFile(file, 1, "eng", match), 2);
    EXPECT_EQ(match.first, 0x200);
    std::fclose(file);
}

// ---- Vrix.channels

// The look-up on the file of the root, as the daemon reads it.
class ChannelsFileTest : public AppTest {
protected:
    int find(int serviceId, const char* language, std::string* log = nullptr)
    {
        int result = 0;
        const std::string text = logOf([&] {
            StderrLog sink;
            const std::optional<std::string> channels = readChannelsFile(rootPath(kChannelsPath), sink);
            match = ChannelsMatch{};
            result = findExternalChannel(channels, settings.confExternalSearchMode, serviceId, language, match, sink);
        });
        if (log != nullptr)
            *log = text;
        return result;
    }
    ChannelsMatch match;
};

TEST_F(ChannelsFileTest, LanguageAndSid)
{
    root.write(kChannelsPath, "# SID PID PAGE LANG\n1 100 395 dan\n6d66 200 888 eng\n6d66 201 889 ger\n");
    settings.confExternalSearchMode = 0;
    std::string log;
    EXPECT_EQ(find(0x6d66, "ger", &log), 2);
    EXPECT_EQ(match.line.first, 0x201);
    EXPECT_EQ(match.line.second, 0x889);
    EXPECT_STREQ(match.line.language, "ger");
    EXPECT_EQ(match.text, "6d66 201 889 ger");
    EXPECT_EQ(log,
              "Vrixd::Scan through Vrix.channels Language: ger\n"
              "Vrixd: LANG+SID MATCH: SID: 6d66, PID: 201, PAGE:889, LANG:ger\n");

    // deu is asked for: the line's ger is not its equivalent (one-sided).
    EXPECT_EQ(find(0x6d66, "deu", &log), 0);
    EXPECT_EQ(match.text, "");
    EXPECT_EQ(log,
              "Vrixd::Scan through Vrix.channels Language: deu\n"
              "Vrixd::Nothing found in Vrix.channels\n");
}

TEST_F(ChannelsFileTest, SidOnly)
{
    root.write(kChannelsPath, "6d66 200 888 eng\n6d66 201 889 ger\n");
    settings.confExternalSearchMode = 1;
    std::string log;
    EXPECT_EQ(find(0x6d66, "ger", &log), 1);
    EXPECT_EQ(match.line.first, 0x200);
    EXPECT_STREQ(match.line.language, "eng");
    EXPECT_NE(log.find("Vrixd: SID Only MATCH: SID: 6d66, PID: 200, PAGE:888\n"), std::string::npos);
    // The second language gives the same line.
    EXPECT_EQ(find(0x6d66, ""), 1);
    EXPECT_EQ(match.line.first, 0x200);
}

// The content is read in pieces as the file would be, line ends of CR LF
// included.
TEST_F(ChannelsFileTest, LongLinesArriveInPieces)
{
    std::string text = "1 " + std::string(120, '0') + "1 2 eng\n";
    text += "#" + std::string(98, 'x') + "1 200 300 eng\r\n";
    root.write(kChannelsPath, text);
    settings.confExternalSearchMode = 0;
    EXPECT_EQ(find(1, "eng"), 2);
    EXPECT_EQ(match.line.first, 0x200);
    EXPECT_EQ(match.text, "1 200 300 eng");
}

TEST_F(ChannelsFileTest, MissingFile)
{
    std::string log;
    EXPECT_EQ(find(1, "dan", &log), 0);
    EXPECT_EQ(log, "Vrixd: WARNING...no external channels file.\n");
}

TEST_F(ChannelsFileTest, OnlyTheFirstMegabyteIsRead)
{
    std::string text(kChannelsMaxBytes - 1, '#');
    text += "\n1 100 395 dan\n";
    root.write(kChannelsPath, text);
    std::string log;
    EXPECT_EQ(find(1, "dan", &log), 0);
    EXPECT_EQ(log.rfind("Vrixd: WARNING...Vrix.channels longer than 1048576 bytes, the rest is ignored!\n", 0), 0u)
        << log.substr(0, 200);
}

}  // namespace
