// The host configuration store read from ROOT/var/tuxbox/config/enigma/config.

#include "display/EConfig.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kConfig = "/var/tuxbox/config/enigma/config";

class EConfigTest : public ::testing::Test {
protected:
    void SetUp() override { root.setAsProcessRoot(); }

    // Reads text as the host's file; what the store printed is kept.
    std::unique_ptr<EConfig> load(const std::string& text)
    {
        root.write(kConfig, text);
        testing::internal::CaptureStdout();
        auto store = std::make_unique<EConfig>();
        printed = testing::internal::GetCapturedStdout();
        return store;
    }

    TempRoot root;
    std::string printed;
};

TEST_F(EConfigTest, TypedLinesFillTheirTables)
{
    const auto store = load(
        "i:/ezap/osd/alpha=000000c8\n"
        "i:/neg=ffffffff\n"
        "u:/ezap/unsigned=0000ffff\n"
        "u:/bad=zz\n"
        "d:/a/b=1,5\n"
        "d:/c=0.25\n"
        "s:/ezap/ui/skin=/share/tuxbox/enigma/skins/stone.esml\n"
        "s:/a=x = y\n"
        "s:/empty=\n");
    EXPECT_EQ(printed, "");
    struct IntCase {
        const char* key;
        int value;
    };
    for (const IntCase& c : {IntCase {"/ezap/osd/alpha", 200}, IntCase {"/neg", -1}}) {
        int v = 0;
        EXPECT_EQ(store->getInt(c.key, v), 0) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
    unsigned u = 1;
    EXPECT_EQ(store->getUnsigned("/ezap/unsigned", u), 0);
    EXPECT_EQ(u, 0xFFFFu);
    EXPECT_EQ(store->getUnsigned("/bad", u), 0);
    EXPECT_EQ(u, 0u);
    double d = 0;
    EXPECT_EQ(store->getDouble("/a/b", d), 0);
    EXPECT_DOUBLE_EQ(d, 1.5);
    EXPECT_EQ(store->getDouble("/c", d), 0);
    EXPECT_DOUBLE_EQ(d, 0.25);
    std::string s;
    EXPECT_EQ(store->getString("/ezap/ui/skin", s), 0);
    EXPECT_EQ(s, "/share/tuxbox/enigma/skins/stone.esml");
    EXPECT_EQ(store->getString("/a", s), 0);
    EXPECT_EQ(s, "x = y");
    EXPECT_EQ(store->getString("/empty", s), 0);
    EXPECT_EQ(s, "");
    // Tables are separate and keys are exact.
    int v = 7;
    EXPECT_EQ(store->getInt("/ezap/ui/skin", v), -1);
    EXPECT_EQ(store->getInt("/EZAP/OSD/ALPHA", v), -1);
    EXPECT_EQ(store->getInt("/ezap/osd", v), -1);
    EXPECT_EQ(v, 7);
}

TEST_F(EConfigTest, ParseFailuresPrintTheirMessagesWithoutLineEnd)
{
    struct Case {
        const char* line;
        const char* printed;
    };
    const Case cases[] = {
        {"i:/ezap/osd/gamma=zz\n", "ECONFIG: couldn't parse zz"},
        {"d:/a/b=2.5x\n", "ECONFIG: failed to parse /a/b 2.5x"},
        {"d:/a/b=1,5\n", ""},
        {"d:/a/b=abc\n", "ECONFIG: failed to parse /a/b abc"},
        {"u:/a=zz\n", ""},
    };
    for (const Case& c : cases) {
        load(c.line);
        EXPECT_EQ(printed, c.printed) << c.line;
    }
    // The integer key exists with 0 after a failed parse.
    const auto store = load("i:/ezap/osd/gamma=zz\n");
    int v = 5;
    EXPECT_EQ(store->getInt("/ezap/osd/gamma", v), 0);
    EXPECT_EQ(v, 0);
    const auto doubles = load("d:/a/b=2.5x\n");
    double d = 0;
    EXPECT_EQ(doubles->getDouble("/a/b", d), 0);
    EXPECT_DOUBLE_EQ(d, 2.5);
}

TEST_F(EConfigTest, ReadingRules)
{
    struct Case {
        const char* text;
        const char* key;
        int result;  // of getInt
        int value;
    };
    const Case cases[] = {
        // an empty (or very short) line ends the contents
        {"i:/a=00000001\n\ni:/b=00000002\n", "/b", -1, 0},
        {"i:/a=00000001\nxy\ni:/b=00000002\n", "/b", -1, 0},
        {"i:/a=00000001\nxyz\ni:/b=00000002\n", "/b", 0, 2},
        // other type characters and lines without "=" are skipped
        {"x:/b=00000009\ni:/b=00000002\n", "/b", 0, 2},
        {"i:/nothing\ni:/b=00000002\n", "/b", 0, 2},
        // the later of two lines wins
        {"i:/b=00000002\ni:/b=00000003\n", "/b", 0, 3},
        // the second character is not looked at
        {"i?/b=0000000a\n", "/b", 0, 10},
        // the last line without line end loses its last character
        {"i:/b=00000010", "/b", 0, 1},
    };
    for (const Case& c : cases) {
        const auto store = load(c.text);
        int v = 0;
        EXPECT_EQ(store->getInt(c.key, v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST_F(EConfigTest, LongLinesArriveInPiecesOfAtMost1023Characters)
{
    // A value of 10,000 characters: the first piece is an s: line cut at
    // 1023 characters (its last one dropped as if it were the line end), the
    // rest arrive as pieces that are not lines of any type.
    const std::string value(10000, 'v');
    const auto store = load("s:/long=" + value + "\ni:/after=0000000c\n");
    std::string s;
    ASSERT_EQ(store->getString("/long", s), 0);
    EXPECT_EQ(s, std::string(1023 - 8 - 1, 'v'));
    int v = 0;
    EXPECT_EQ(store->getInt("/after", v), 0);
    EXPECT_EQ(v, 12);
    // A key of 10,000 characters is taken apart the same way, boundedly.
    const auto keys = load("i:/" + std::string(10000, 'k') + "=00000001\ni:/after=0000000d\n");
    EXPECT_EQ(keys->getInt("/after", v), 0);
    EXPECT_EQ(v, 13);
}

// The host's configuration belongs to the host: without it, or with a file
// where its folder should be, the store is empty, nothing is printed and
// nothing is created.
TEST_F(EConfigTest, MissingFileGivesAnEmptyStoreAndCreatesNothing)
{
    TempRoot blocked;
    blocked.write("/var/tuxbox/config", "a file where the folder should be");
    for (const TempRoot* r : {&root, &blocked}) {
        ::setenv("VRIX_ROOT", r->path().c_str(), 1);
        const std::vector<std::string> before = r->folders();
        testing::internal::CaptureStdout();
        EConfig store;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(r->exists("/var/tuxbox/config/enigma"));
        EXPECT_EQ(r->folders(), before);
        int v = 0;
        std::string s;
        EXPECT_EQ(store.getInt("/ezap/osd/alpha", v), -1);
        EXPECT_EQ(store.getString("/ezap/ui/skin", s), -1);
    }
    ::setenv("VRIX_ROOT", root.path().c_str(), 1);
}

}  // namespace
