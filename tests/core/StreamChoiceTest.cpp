// The stream choice over PMTs built here: kind of subtitle, first and
// second language, table order, the override file before or after the
// broadcast data, and the DVB search.

#include "core/ExternalFiles.h"
#include "core/PmtReader.h"
#include "core/StreamSelection.h"

#include "common/LogSink.h"
#include "platform/RootPath.h"

#include "CoreFixtures.h"

#include <cstdio>

using namespace fixtures;

namespace {

// Runs the teletext and DVB searches over PMTs that each test builds, stores under the test root
// and has read back into app.streams. setCode fills the language fields of the process's settings,
// cutting a code to three letters and a null, and searchStored joins tables, settings and
// Vrix.channels text into one ChoiceInput. Settings, PMT and channels file must be in place before
// searchStored runs, as it reads them anew at each call. Besides the returned choice, the tests
// compare log lines, which show the order of the passes.
void setCode(char (&field)[4], const char* code)
{
    std::snprintf(field, sizeof field, "%s", code);
}

// One search over the tables of the stored PMT with the process's settings
// and the root's Vrix.channels, as the daemon runs it; its log (not that of
// the PMT walk) on standard error.
using Search = StreamChoice (*)(const ChoiceInput&, int, LogSink&);
// The walk has to come first, since the search looks at app.streams and not at the PMT. Its
// messages go to a sink of their own that is dropped, so a log captured around this call begins
// with the search's first line.
StreamChoice searchStored(SubtitleApp& app, Search search, int serviceId, int fileMode = -1)
{
    TextLog walkLog;
    readStoredPmt(app.streams, kPmtPath, walkLog);
    StderrLog log;
    const std::optional<std::string> channels = readChannelsFile(rootPath(kChannelsPath), log);
    return search(ChoiceInput{app.streams, settings, channels, fileMode}, serviceId, log);
}

// The part of the settings a case varies. The teletext test copies all five fields; the DVB test
// copies the languages and the type, so the last two have no effect there.
struct Choice {
    const char* language;
    const char* language2;
    int subtitleType;
    int useExternal;  // 0 off, 1 fallback, 2 override
    // With 0 a Vrix.channels line must match both language and SID; with 1 the SID is enough, and
    // the line's own language becomes the chosen one.
    int searchMode;
};

// ---- teletext

struct TeletextCase {
    const char* name;
    Choice choice;
    std::vector<ElementaryStream> streams;
    const char* channels;  // Vrix.channels, nullptr for none
    int serviceId;         // asked for (the PMT's program_number is 0x6d66)
    // 0 is nothing found, 1 the first language, 2 the second language, 3 a line of Vrix.channels,
    // be it as override or as fallback.
    int result;
    // The page's three digits are held as hexadecimal digits, so page 150 is 0x150; -1 stands for
    // no page.
    int page;
    int pid;
    const char* language;  // the chosen language, nullptr: none chosen
};

// Each entry is language, teletext type, magazine and page byte: magazine 1 with 0x50 is page
// 0x150, of type 2 for normal subtitles; magazine 7 with 0x77 is 0x777, of type 5 for the hearing
// impaired. The case table below copies this value while it is initialised, so the definition must
// stay above it.
const Bytes kDeuAndEng = teletextDescriptor({{"deu", 2, 1, 0x50}, {"eng", 5, 7, 0x77}});

// A record is chosen when language, type and service all fit. For "second pass", fre matches
// neither entry, then eng with type 5 matches the second one: page 0x777, result 2. Language
// matching is not symmetric: a wanted ger accepts a deu entry, while a wanted deu does not accept
// ger. PIDs and SIDs in Vrix.channels are hexadecimal with or without 0x, and a 0 there leaves
// that field at its preset, -1 for the page and -2 for the PID.
const TeletextCase kTeletextCases[] = {
    {"ger chooses the deu page", {"ger", "", 2, 0, 0}, {{0x06, 0x100, kDeuAndEng}}, nullptr, 0x6d66, 1, 0x150, 0x100,
     "ger"},
    {"deu does not choose a ger page",
     {"deu", "", 2, 0, 0},
     {{0x06, 0x100, teletextDescriptor({{"ger", 2, 1, 0x50}})}},
     nullptr, 0x6d66, 0, -1, -2, nullptr},
    {"hearing impaired page for type 5", {"eng", "", 5, 0, 0}, {{0x06, 0x100, kDeuAndEng}}, nullptr, 0x6d66, 1, 0x777,
     0x100, "eng"},
    {"normal subtitles pass over a type 5 page", {"eng", "", 2, 0, 0}, {{0x06, 0x100, kDeuAndEng}}, nullptr, 0x6d66, 0,
     -1, -2, nullptr},
    {"second pass with the second language", {"fre", "eng", 5, 0, 0}, {{0x06, 0x100, kDeuAndEng}}, nullptr, 0x6d66, 2,
     0x777, 0x100, "eng"},
    {"first language over all records before the second",
     {"eng", "swe", 2, 0, 0},
     {{0x06, 0x100, teletextDescriptor({{"swe", 2, 1, 0x11}})}, {0x06, 0x101, teletextDescriptor({{"eng", 2, 2, 0x22}})}},
     nullptr, 0x6d66, 1, 0x222, 0x101, "eng"},
    {"first matching entry in table order",
     {"eng", "", 2, 0, 0},
     {{0x06, 0x100, teletextDescriptor({{"eng", 1, 1, 0x00}, {"eng", 2, 3, 0x33}, {"eng", 2, 4, 0x44}})},
      {0x06, 0x101, teletextDescriptor({{"eng", 2, 5, 0x55}})}},
     nullptr, 0x6d66, 1, 0x333, 0x100, "eng"},
    {"magazine 0 is page 8xx",
     {"eng", "", 2, 0, 0},
     {{0x06, 0x100, teletextDescriptor({{"eng", 2, 0, 0x88}})}},
     nullptr, 0x6d66, 1, 0x888, 0x100, "eng"},
    {"a duplicate PID keeps its first descriptor",
     {"ger", "", 2, 0, 0},
     {{0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x50}})}, {0x06, 0x100, teletextDescriptor({{"ger", 2, 2, 0x60}})}},
     nullptr, 0x6d66, 0, -1, -2, nullptr},
    {"esl chooses a spa page",
     {"esl", "", 2, 0, 0},
     {{0x06, 0x100, teletextDescriptor({{"spa", 2, 1, 0x50}})}},
     nullptr, 0x6d66, 1, 0x150, 0x100, "esl"},
    {"another service id finds nothing", {"ger", "", 2, 0, 0}, {{0x06, 0x100, kDeuAndEng}}, nullptr, 0x1234, 0, -1, -2,
     nullptr},
    {"a subtitle type other than 2 or 5 matches no entry",
     {"eng", "", 1, 0, 0},
     {{0x06, 0x100, teletextDescriptor({{"eng", 1, 1, 0x00}})}},
     nullptr, 0x6d66, 0, -1, -2, nullptr},
    {"another subtitle type only through the override file",
     {"eng", "", 1, 1, 0},
     {{0x06, 0x100, teletextDescriptor({{"eng", 1, 1, 0x00}})}},
     "6d66 100 888 eng\n", 0x6d66, 3, 0x888, 0x100, "eng"},

    // Vrix.channels, SID 6d66.
    {"override wins over the broadcast page", {"ger", "", 2, 2, 0}, {{0x06, 0x100, kDeuAndEng}},
     "6d66 0x200 396 ger\n", 0x6d66, 3, 0x396, 0x200, "ger"},
    {"override off: the file is not read", {"ger", "", 2, 0, 0}, {{0x06, 0x100, kDeuAndEng}}, "6d66 200 396 ger\n",
     0x6d66, 1, 0x150, 0x100, "ger"},
    {"fallback after the broadcast data", {"dan", "", 2, 1, 0}, {{0x06, 0x100, kDeuAndEng}}, "6d66 200 395 dan\n",
     0x6d66, 3, 0x395, 0x200, "dan"},
    {"fallback not needed", {"ger", "", 2, 1, 0}, {{0x06, 0x100, kDeuAndEng}}, "6d66 200 396 ger\n", 0x6d66, 1, 0x150,
     0x100, "ger"},
    {"override with the second language", {"fre", "ita", 2, 2, 0}, {}, "6d66 200 396 ger\n6d66 201 397 ita\n", 0x6d66,
     3, 0x397, 0x201, "ita"},
    {"override line of another language is passed over", {"eng", "", 2, 2, 0}, {},
     "6d66 200 396 ger\n6d66 201 397 eng\n", 0x6d66, 3, 0x397, 0x201, "eng"},
    {"SID only: the first line of the SID", {"eng", "", 2, 2, 1}, {}, "1 200 100 eng\n6d66 200 396 ger\n", 0x6d66, 3,
     0x396, 0x200, "ger"},
    {"override page 0 leaves the page", {"eng", "", 2, 2, 0}, {}, "6d66 200 0 eng\n", 0x6d66, 3, -1, 0x200, "eng"},
    {"override PID 0 leaves the PID", {"eng", "", 2, 2, 0}, {}, "6d66 0 396 eng\n", 0x6d66, 3, 0x396, -2, "eng"},
    {"no line of the service: the broadcast data decides", {"ger", "", 2, 2, 0}, {{0x06, 0x100, kDeuAndEng}},
     "1 200 396 ger\n", 0x6d66, 1, 0x150, 0x100, "ger"},
};

// AppTest already is a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second ::testing::Test base.
class TeletextChoiceTest : public AppTest, public ::testing::WithParamInterface<TeletextCase> {};

TEST_P(TeletextChoiceTest, Chooses)
{
    const TeletextCase& c = GetParam();
    setCode(settings.confLanguage, c.choice.language);
    setCode(settings.confLanguage2, c.choice.language2);
    settings.confSubtitleType = c.choice.subtitleType;
    settings.confUseExternal = c.choice.useExternal;
    settings.confExternalSearchMode = c.choice.searchMode;
    // nullptr creates no file at all, which is a different input from an empty one.
    if (c.channels != nullptr)
        root.write(kChannelsPath, c.channels);
    // The PMT carries 0x6d66 in each case, while the search is asked for c.serviceId; the case
    // with 0x1234 depends on the two being separate.
    writePmt(pmtSection(0x6d66, c.streams));

    StreamChoice choice;
    const std::string log = logOf([&] { choice = searchStored(*app, findTeletextSubtitles, c.serviceId); });
    const int result = choice.teletextResult;
    EXPECT_EQ(result, c.result) << log;
    EXPECT_EQ(choice.kind, c.result == 0 ? SubtitleKind::None : SubtitleKind::Teletext);
    // Nothing found: no page, and the PID preset of the service step.
    const int page = choice.kind == SubtitleKind::None ? -1 : choice.page;
    // A choice of kind None holds PID -1, which is mapped to -2 here. A Vrix.channels line with
    // PID 0 yields -2 in the choice itself and passes through unchanged.
    const int pid = choice.kind == SubtitleKind::None ? -2 : choice.pid;
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(pid, c.pid);
    // Without a chosen language there is no text to compare, so the empty source is checked
    // instead.
    if (c.language == nullptr) {
        EXPECT_EQ(choice.source, ChoiceSource::None);
    } else {
        EXPECT_STREQ(choice.language, c.language);
    }

    // rfind with start position 0 can match at the very beginning only, so this tests that the log
    // starts with the line.
    EXPECT_EQ(log.rfind("Vrixd: Any Teletext Subtitles around???\n", 0), 0u) << log;
    if (result == 1 || result == 2) {
        // The page is printed in hexadecimal, the PID in decimal and then hexadecimal: page 0x150
        // on PID 0x100 reads "[page: 150, pid: 256(100)]".
        char line[128];
        std::snprintf(line, sizeof line, "Vrixd: Match Language...found a subtitle [page: %x, pid: %d(%x)]\n", page, pid,
                      pid);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    // An override that matches writes this same "Fallback success" line, so the check holds for
    // both modes of the file.
    if (result == 3) {
        EXPECT_NE(log.find("Vrixd: Fallback success! Found info in Vrix.channels\n"), std::string::npos);
    }
    if (result == 0) {
        EXPECT_NE(log.find("Vrixd: No TXT subs available...zzzzzz....zzz..\n"), std::string::npos);
    }
    // searchStored loads the file whatever the setting, so it is the search that has to stay
    // silent about it when the setting is 0.
    if (c.choice.useExternal == 0) {
        EXPECT_EQ(log.find("Vrix.channels"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TeletextChoiceTest, ::testing::ValuesIn(kTeletextCases),
                         [](const ::testing::TestParamInfo<TeletextCase>& info) {
                             // GoogleTest accepts letters, digits and underscores in a parameter
                             // name, so any other character becomes an underscore: "fallback not
                             // needed" turns into "fallback_not_needed". Case names must still
                             // differ after this, because duplicate test names are refused.
                             std::string name;
                             // The cast matters for characters outside ASCII: isalnum has
                             // undefined behaviour for a negative char.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

using TeletextLogTest = AppTest;

TEST_F(TeletextLogTest, OverrideAndFallbackLinesInOrder)
{
    setCode(settings.confLanguage, "dan");
    settings.confUseExternal = 1;
    root.write(kChannelsPath, "1 100 395 dan\n");
    // The dan entry is of type 1, an initial page, and does not match the wanted type 2. The
    // broadcast search therefore comes up empty and the fallback has to run.
    writePmt(pmtSection(1, {{0x06, 0x100, teletextDescriptor({{"dan", 1, 1, 0x00}})}}));
    // Settings and files are read when the lambda is called, so the changes made further down take
    // effect in the later searches.
    const auto search = [&] { searchStored(*app, findTeletextSubtitles, 1); };
    // This first log is thrown away; the one compared comes from a second search, after the same
    // PMT has been walked into app.streams again.
    logOf(search);
    const std::string log = logOf(search);
    EXPECT_EQ(log,
              "Vrixd: Any Teletext Subtitles around???\n"
              "Vrixd: Search for subtitles in stream info for SID:0x1\n"
              "Vrixd: Vrix.channels is Enabled as FALLBACK solution.\n"
              "Vrixd::Scan through Vrix.channels Language: dan\n"
              "Vrixd: LANG+SID MATCH: SID: 1, PID: 100, PAGE:395, LANG:dan\n"
              "Vrixd: Fallback success! Found info in Vrix.channels\n");

    settings.confUseExternal = 2;
    // In this mode the language is not compared, so the dan line is rejected for its SID alone, 2
    // instead of 1. Both language passes fail on it before the broadcast data is searched.
    settings.confExternalSearchMode = 1;
    setCode(settings.confLanguage2, "eng");
    root.write(kChannelsPath, "# comment\n2 100 395 dan\n");
    const std::string missLog = logOf(search);
    EXPECT_EQ(missLog,
              "Vrixd: Any Teletext Subtitles around???\n"
              "Vrixd: Vrix.channels is Enabled as OVERRIDE solution.\n"
              "Vrixd::Scan through Vrix.channels Language: dan\n"
              "Vrixd::Nothing found in Vrix.channels\n"
              "Vrixd::Scan through Vrix.channels Language: eng\n"
              "Vrixd::Nothing found in Vrix.channels\n"
              "Vrixd: Search for subtitles in stream info for SID:0x1\n"
              "Vrixd: No TXT subs available...zzzzzz....zzz..\n");

    root.remove(kChannelsPath);
    const std::string noFile = logOf(search);
    // The override is still on and both languages are set; a single search then writes the warning
    // twice.
    EXPECT_EQ(countOf(noFile, "Vrixd: WARNING...no external channels file.\n"), 2);
}

// ---- DVB

struct DvbCase {
    const char* name;
    Choice choice;
    std::vector<ElementaryStream> streams;
    int serviceId;
    // 2 is file mode, the value checkNewService sets when the playback flag exists; -1 is live
    // viewing.
    int fileMode;
    // 1 for a match in either language, unlike the teletext result, which has a 2 for the second
    // one.
    int result;
    int pid;
    const char* language;
};

// Each entry is language, subtitling type, composition page and ancillary page. Types 0x01 to 0x03
// and 0x10 serve the wanted type 2, and 0x20 serves type 5. In the first case the 0x20 entry is
// passed over although its language fits, and the 0x10 entry after it is taken. The two cases with
// service id 0 differ in the file mode only: with 2 the search adopts 0x6d66 from the first
// record, with -1 it finds nothing.
const DvbCase kDvbCases[] = {
    {"type 0x10 is normal subtitles", {"eng", "", 2, 0, 0},
     {{0x06, 0x300, subtitlingDescriptor({{"eng", 0x20, 1, 1}, {"eng", 0x10, 2, 2}})}}, 0x6d66, -1, 1, 0x300, "eng"},
    {"type 0x20 is for the hard of hearing", {"eng", "", 5, 0, 0},
     {{0x06, 0x300, subtitlingDescriptor({{"eng", 0x10, 1, 1}})}, {0x06, 0x301, subtitlingDescriptor({{"eng", 0x20, 1, 1}})}},
     0x6d66, -1, 1, 0x301, "eng"},
    {"types 0x01 to 0x03 count as normal", {"eng", "", 2, 0, 0},
     {{0x06, 0x300, subtitlingDescriptor({{"eng", 0x03, 1, 1}})}}, 0x6d66, -1, 1, 0x300, "eng"},
    {"second language pass", {"fre", "ger", 2, 0, 0},
     {{0x06, 0x300, subtitlingDescriptor({{"swe", 0x10, 1, 1}, {"deu", 0x10, 1, 1}})}}, 0x6d66, -1, 1, 0x300, "ger"},
    {"nothing in the language", {"fre", "", 2, 0, 0},
     {{0x06, 0x300, subtitlingDescriptor({{"eng", 0x10, 1, 1}})}}, 0x6d66, -1, 0, -1, nullptr},
    {"file mode takes the service of the first record", {"eng", "", 2, 0, 0},
     {{0x06, 0x300, subtitlingDescriptor({{"eng", 0x10, 1, 1}})}}, 0, 2, 1, 0x300, "eng"},
    {"service id 0 outside file mode", {"eng", "", 2, 0, 0},
     {{0x06, 0x300, subtitlingDescriptor({{"eng", 0x10, 1, 1}})}}, 0, -1, 0, -1, nullptr},
};

class DvbChoiceTest : public AppTest, public ::testing::WithParamInterface<DvbCase> {};

TEST_P(DvbChoiceTest, Chooses)
{
    const DvbCase& c = GetParam();
    setCode(settings.confLanguage, c.choice.language);
    setCode(settings.confLanguage2, c.choice.language2);
    settings.confSubtitleType = c.choice.subtitleType;
    writePmt(pmtSection(0x6d66, c.streams));

    StreamChoice choice;
    // The file mode is handed over as an argument and does not come from app.fileMode, so no
    // playback flag is needed.
    const std::string log = logOf([&] { choice = searchStored(*app, findDvbSubtitles, c.serviceId, c.fileMode); });
    const int result = choice.dvbResult;
    const int pid = choice.pid;
    EXPECT_EQ(result, c.result) << log;
    EXPECT_EQ(pid, c.pid);
    if (c.language == nullptr) {
        EXPECT_EQ(choice.source, ChoiceSource::None);
    } else {
        EXPECT_STREQ(choice.language, c.language);
    }
    if (result == 1) {
        char line[128];
        // PID 0x300 appears as "768(300)".
        std::snprintf(line, sizeof line, "Vrixd: Match Language...found a DVB subtitle [pid: %d(%x)]\n", pid, pid);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    } else {
        EXPECT_NE(log.find("Vrixd: No DVB subs available...zzzzzz....zzz..\n"), std::string::npos);
    }
    // The log has to name the adopted service 0x6d66, not the 0 that was asked for.
    if (c.fileMode == 2 && c.serviceId == 0) {
        EXPECT_NE(log.find("Vrixd: In file mode searching...\n"
                           "Vrixd: Search for DVB subtitles in stream info for SID:0x6d66\n"),
                  std::string::npos)
            << log;
    }
}

// The names follow the same rule as those of the teletext cases and must stay distinct once spaces
// have become underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DvbChoiceTest, ::testing::ValuesIn(kDvbCases),
                         [](const ::testing::TestParamInfo<DvbCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

using DvbLogTest = AppTest;

TEST_F(DvbLogTest, EveryEntryOfTheServiceIsLoggedPerPass)
{
    setCode(settings.confLanguage, "fre");
    setCode(settings.confLanguage2, "eng");
    // The wanted eng entry comes second and has page ids 2, so the ids checked below tell it from
    // the swe entry with its 1.
    writePmt(pmtSection(0x6d66, {{0x06, 0x300, subtitlingDescriptor({{"swe", 0x10, 1, 1}, {"eng", 0x10, 2, 2}})}}));
    StreamChoice choice;
    const std::string log = logOf([&] { choice = searchStored(*app, findDvbSubtitles, 0x6d66); });
    EXPECT_EQ(choice.compositionPageId, 2);
    EXPECT_EQ(choice.ancillaryPageId, 2);
    // Each pass goes through the entries in table order and logs an entry before judging it: swe
    // and eng against fre, then both again against eng, where the last one matches.
    EXPECT_EQ(log,
              "Vrixd: Any DVB Subtitles around???\n"
              "Vrixd: Search for DVB subtitles in stream info for SID:0x6d66\n"
              "Vrixd: DVB Subs for country: swe confLang:fre type:0x10\n"
              "Vrixd: DVB Subs for country: eng confLang:fre type:0x10\n"
              "Vrixd: DVB Subs for country: swe confLang2:eng type:0x10\n"
              "Vrixd: DVB Subs for country: eng confLang2:eng type:0x10\n"
              "Vrixd: Match Language...found a DVB subtitle [pid: 768(300)]\n");
}

}  // namespace
