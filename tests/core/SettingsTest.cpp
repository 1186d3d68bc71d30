// The settings reader: scan rules, clamping, cutting, the log it writes.

#include "core/Settings.h"
#include "support/CaptureStderr.h"
#include "support/SpecialFiles.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setDefaultSettings();
        root.setAsProcessRoot();
    }
    void TearDown() override { setDefaultSettings(); }

    // Writes the settings file and reads it; returns the reader's log.
    std::string load(const std::string& content, int* result = nullptr)
    {
        root.write(kSettingsPath, content);
        CaptureStderr capture;
        const int r = LoadConfigs();
        if (result)
            *result = r;
        return capture.text();
    }

    TempRoot root;
};

// ---- one line, one value

struct IntCase {
    const char* line;
    int Settings::*field;
    int expected;
};

void PrintTo(const IntCase& c, std::ostream* os)
{
    *os << '"' << c.line << '"';
}

class SettingsIntLine : public SettingsTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(SettingsIntLine, StoresTheScannedValue)
{
    const IntCase& c = GetParam();
    load(std::string(c.line) + "\n");
    EXPECT_EQ(settings.*(c.field), c.expected) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    ScanRules, SettingsIntLine,
    ::testing::Values(
        IntCase{"SubtileType 5", &Settings::confSubtitleType, 5},
        IntCase{"SubtitleType 5", &Settings::confSubtitleType, 2},      // misspelt key: ignored
        IntCase{" SubtileType 5", &Settings::confSubtitleType, 2},      // indented: not a key
        IntCase{"FontSize 046", &Settings::confFontSize, 38},           // octal
        IntCase{"StartYPos 0x10", &Settings::confStartY, 16},           // hexadecimal
        IntCase{"StartYPos -20", &Settings::confStartY, -20},
        IntCase{"TextColor 010", &Settings::confTextColor, 10},         // colours are decimal only
        IntCase{"OutlineColor 0x18", &Settings::confOutlineColor, 0},   // "0" converts, the rest is ignored
        IntCase{"BackgroundColor 027", &Settings::confBackgroundColor, 27},
        IntCase{"WebPort\t8080 trailing words", &Settings::confWebPort, 8080},
        IntCase{"RecDelayx 5", &Settings::confRecDelay, 2},             // no white space, no number
        IntCase{"WideFontSize 30", &Settings::confFontSize2, 30},
        IntCase{"FontSize abc", &Settings::confFontSize, 46},           // does not convert: stays
        IntCase{"OutlineSize 0", &Settings::confOutlineSize, 0},
        IntCase{"OutlineSize -4", &Settings::confOutlineSize, 0},
        IntCase{"OutlineSize 7", &Settings::confOutlineSize, 3},
        IntCase{"OutlineSize 3", &Settings::confOutlineSize, 3},
        IntCase{"UseDVBFirst 1", &Settings::confDVBFirst, 1},
        IntCase{"DVBMaxShowTime 9", &Settings::confDVBMaxShowTime, 9},
        IntCase{"TeletextColours 1", &Settings::confTeletextColours, 1},
        IntCase{"TeletextColour 1", &Settings::confTeletextColours, 0}));  // a key of its own, spelled whole

struct TextCase {
    const char* line;
    char* field;
    std::string expected;
};

TEST_F(SettingsTest, TextValuesAreOneWordCutToTheField)
{
    const TextCase cases[] = {
        {"Language english", settings.confLanguage, "eng"},
        {"SecondLanguage ger", settings.confLanguage2, "ger"},
        {"Font /share/fonts/a.ttf b.ttf", settings.confFontName, "/share/fonts/a.ttf"},
        {"WebLogin abcdefghijklmnopqrstuvwxyz0123456789", settings.confWebLogin, "abcdefghijklmnopqrstuvwxyz01234"},
    };
    for (const TextCase& c : cases) {
        setDefaultSettings();
        load(std::string(c.line) + "\n");
        EXPECT_EQ(std::string(c.field), c.expected) << c.line;
    }
}

// A line's key is the longest key it begins with: a FontSize line whose
// value does not convert is ignored as such lines are, and never sets Font.
TEST_F(SettingsTest, ALineHasTheLongestKeyItBeginsWith)
{
    struct Case {
        const char* line;
        const char* font;
        int fontSize;
    };
    const Case cases[] = {
        {"FontSize abc", "/share/fonts/pakenham.ttf", 46},
        {"FontSize", "/share/fonts/pakenham.ttf", 46},
        {"FontSizeBig 30", "/share/fonts/pakenham.ttf", 46},
        {"FontSize30", "/share/fonts/pakenham.ttf", 30},
        {"Font/share/fonts/a.ttf", "/share/fonts/a.ttf", 46},
        {"FontSiz.ttf", "Siz.ttf", 46},
    };
    for (const Case& c : cases) {
        setDefaultSettings();
        const std::string log = load(std::string(c.line) + "\n");
        EXPECT_STREQ(settings.confFontName, c.font) << c.line;
        EXPECT_EQ(settings.confFontSize, c.fontSize) << c.line;
        if (c.fontSize == 46 && std::strcmp(c.font, "/share/fonts/pakenham.ttf") == 0) {
            EXPECT_EQ(log, "LoadConfigs()\n") << c.line;  // no value line
        }
    }
    // A font read before is kept by a FontSize line that does not convert.
    setDefaultSettings();
    load("Font /share/fonts/mine.ttf\nFontSize abc\n");
    EXPECT_STREQ(settings.confFontName, "/share/fonts/mine.ttf");
}

// ---- whole files

TEST_F(SettingsTest, EmptyOrCommentOnlyFileChangesNothing)
{
    int result = -9;
    const std::string log = load("# comment\n\n#SubtileType 5\n", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log, "LoadConfigs()\n");
    EXPECT_EQ(settings.confSubtitleType, 2);
    EXPECT_STREQ(settings.confLanguage, "eng");
}

TEST_F(SettingsTest, MissingFileWarnsAndKeepsValues)
{
    settings.confFontSize = 20;
    CaptureStderr capture;
    EXPECT_EQ(LoadConfigs(), -1);
    EXPECT_EQ(capture.text(), "LoadConfigs()\nVrixd: WARNING...no config file. Use defaults!\n");
    EXPECT_EQ(settings.confFontSize, 20);
}

// Another process may put anything at the settings path: the reader opens
// it without waiting and takes only a regular file, so a FIFO cannot block
// it and a device cannot feed it without end.
TEST_F(SettingsTest, AnythingButARegularFileCountsAsNoFile)
{
    for (special::Kind kind : special::kAll) {
        TempRoot own;
        own.setAsProcessRoot();
        own.write(kSettingsPath, "");
        own.remove(kSettingsPath);
        ASSERT_TRUE(special::make(kind, own.at(kSettingsPath))) << special::name(kind);
        settings.confFontSize = 20;
        CaptureStderr capture;
        EXPECT_EQ(LoadConfigs(), -1) << special::name(kind);
        EXPECT_EQ(capture.text(), "LoadConfigs()\nVrixd: WARNING...config file is not a regular file. Use defaults!\n")
            << special::name(kind);
        EXPECT_EQ(settings.confFontSize, 20) << special::name(kind);
    }
    root.setAsProcessRoot();
}

// The file is read up to a bound far above what the configurator writes;
// the rest is ignored with one line, and so is the piece the bound cuts.
TEST_F(SettingsTest, OnlyTheFirst64KiBAreRead)
{
    auto filled = [](std::size_t size) {
        std::string text = "Language dan\n";
        while (text.size() + 21 <= size)
            text += "# a comment line ..\n";  // 20 bytes
        text += std::string(size - text.size() - 1, '#') + "\n";
        return text;
    };
    const std::string warning = "Vrixd: WARNING...config file longer than 65536 bytes, the rest is ignored!\n";

    // Exactly the bound: all of it, no warning.
    std::string log = load(filled(kSettingsMaxBytes - 12) + "FontSize 30\n");
    EXPECT_EQ(settings.confFontSize, 30);
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;

    // A value cut by the bound, and keys after it, are not taken.
    setDefaultSettings();
    log = load(filled(kSettingsMaxBytes - 10) + "FontSize 30\nTextColor 7\n");
    EXPECT_STREQ(settings.confLanguage, "dan");
    EXPECT_EQ(settings.confFontSize, 46);
    EXPECT_EQ(settings.confTextColor, 31);
    EXPECT_EQ(log, "LoadConfigs()\nconfLanguage=dan\n" + warning);

    // 10 MB of valid lines: the log stays as small as the bound.
    setDefaultSettings();
    std::string big;
    while (big.size() < 10u << 20)
        big += "FontSize 40\n";
    log = load(big);
    EXPECT_EQ(settings.confFontSize, 40);
    EXPECT_LT(log.size(), 2 * kSettingsMaxBytes);
    EXPECT_NE(log.find(warning), std::string::npos);
}

TEST_F(SettingsTest, LastLineOfARepeatedKeyWins)
{
    load("FontSize 30\nLanguage fre\nFontSize 40\n");
    EXPECT_EQ(settings.confFontSize, 40);
    EXPECT_STREQ(settings.confLanguage, "fre");
}

TEST_F(SettingsTest, LongLineArrivesInPiecesOfNinetyNine)
{
    // 150 characters: the first 99 are a line of their own ("Font " and 94
    // characters of path), the rest is a second line that sets a key.
    std::string path(94, 'p');
    std::string line = "Font " + path;
    line += std::string(150 - 99 - 12, ' ');
    line += "FontSize 21";
    ASSERT_GT(line.size(), 99u);
    const std::string tail = line.substr(99);
    load(line + "\n");
    EXPECT_EQ(std::string(settings.confFontName), path);
    // The second piece begins with spaces: an indented key is not one.
    EXPECT_EQ(tail.front(), ' ');
    EXPECT_EQ(settings.confFontSize, 46);

    // A key that starts exactly at the cut is read.
    setDefaultSettings();
    std::string exact = "Font " + std::string(94, 'q') + "FontSize 21";
    load(exact + "\n");
    EXPECT_EQ(settings.confFontSize, 21);
}

TEST_F(SettingsTest, ReloadKeepsTheValueOfARemovedKey)
{
    load("FontSize 30\nLanguage fre\n");
    load("Language ger\n");
    EXPECT_EQ(settings.confFontSize, 30);
    EXPECT_STREQ(settings.confLanguage, "ger");
}

TEST_F(SettingsTest, AnEmptySecondLanguageEmptiesItAlsoAtAReload)
{
    load("SecondLanguage ger\n");
    ASSERT_STREQ(settings.confLanguage2, "ger");
    // What the configurator writes for no second language.
    for (const char* line : {"SecondLanguage \n", "SecondLanguage\n", "SecondLanguage \t "}) {
        std::snprintf(settings.confLanguage2, sizeof settings.confLanguage2, "%s", "ger");
        EXPECT_EQ(load(line), "LoadConfigs()\nconfLanguage2=\n") << line;
        EXPECT_STREQ(settings.confLanguage2, "") << line;
    }
    // The first language has no such empty value: its line is skipped.
    load("Language \n");
    EXPECT_STREQ(settings.confLanguage, "eng");
}

TEST_F(SettingsTest, LogShowsEveryValueLineButNeverThePassword)
{
    const std::string log = load(
        "WebPassword s3cr3t-pass\nWebLogin admin\nOutlineSize 9\nTextColor 12\nSubtileType 0x5\n");
    EXPECT_STREQ(settings.confWebPassword, "s3cr3t-pass");
    EXPECT_EQ(log,
              "LoadConfigs()\n"
              "confWebPassword=****\n"
              "confWebLogin=admin\n"
              "confOutlineSize invalid value.\n"
              "confOutlineSize=3\n"
              "confTextColor=12\n"
              "confSubtitleType=5\n");
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos);
}

TEST_F(SettingsTest, DefaultsAreTheBuiltInOnes)
{
    EXPECT_EQ(settings.confSubtitleType, 2);
    EXPECT_STREQ(settings.confLanguage, "eng");
    EXPECT_STREQ(settings.confLanguage2, "");
    EXPECT_EQ(settings.confStartX, 60);
    EXPECT_EQ(settings.confStartY2, -50);
    EXPECT_EQ(settings.confFontSize, 46);
    EXPECT_EQ(settings.confFontSize2, 34);
    EXPECT_STREQ(settings.confFontName, "/share/fonts/pakenham.ttf");
    EXPECT_STREQ(settings.confWebLogin, "root");
    EXPECT_STREQ(settings.confWebPassword, "kelp");
    EXPECT_EQ(settings.confWebPort, 80);
    EXPECT_EQ(settings.confTextColor, 31);
    EXPECT_EQ(settings.confOutlineColor, 24);
    EXPECT_EQ(settings.confBackgroundColor, 26);
}

}  // namespace
