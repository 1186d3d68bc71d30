// The stream choice as a function: stream tables made by hand, settings of
// the test's own, Vrix.channels as text. No root, no file, no application:
// the value returned is all there is to look at.

#include "core/StreamSelection.h"

#include "common/LogSink.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Calls chooseSubtitles directly on tables filled by hand and checks the whole returned
// StreamChoice, its reasons included. serviceTables gives one fixed service, settingsOf turns a
// case into a Settings value, and the parameterised test joins both with the text of
// Vrix.channels. Two further tests pin the log of one choice line by line and define when two
// choices count as the same stream. Every input is an argument, so cases share no state and can
// run in any order.
constexpr int kService = 0x6d66;

// The empty braces zero the record, so entryCount starts at 0 and can serve as the insertion
// index; the entries keep the order of the list, on which the choice of the first match depends.
TxtStream txtStream(int pid, int serviceId, std::initializer_list<TxtPageEntry> entries)
{
    TxtStream stream{};
    stream.pid = pid;
    stream.serviceId = serviceId;
    for (const TxtPageEntry& e : entries)
        stream.entries[stream.entryCount++] = e;
    return stream;
}

// Built like txtStream. The entry order decides here too, both for the match and for the order of
// the logged entries.
DvbStream dvbStream(int pid, int serviceId, std::initializer_list<DvbSubtitleEntry> entries)
{
    DvbStream stream{};
    stream.pid = pid;
    stream.serviceId = serviceId;
    for (const DvbSubtitleEntry& e : entries)
        stream.entries[stream.entryCount++] = e;
    return stream;
}

// One service with teletext on 0x100 (deu subtitles 150, eng for the hard of
// hearing 777, an eng initial page 100) and DVB on 0x300 (swe normal, deu
// for the hard of hearing).
StreamTables serviceTables(int serviceId = kService)
{
    StreamTables tables{};
    // The last number of an entry is the complete page, magazine and page byte put together: 1 and
    // 0x50 make 0x150. It is written out here because no PMT walk computes it, so both forms must
    // be kept in step.
    tables.txtStreams[tables.txtStreamCount++] =
        txtStream(0x100, serviceId, {{"deu", 2, 1, 0x50, 0x150}, {"eng", 5, 7, 0x77, 0x777}, {"eng", 1, 1, 0, 0x100}});
    // The four page ids all differ, so a composition id taken for an ancillary one, or an id from
    // the wrong entry, shows up in the comparison.
    tables.dvbStreams[tables.dvbStreamCount++] =
        dvbStream(0x300, serviceId, {{"swe", 0x10, 1, 2}, {"deu", 0x20, 3, 4}});
    return tables;
}

// The first group of fields is the input, the second the complete value expected. Rows are
// initialised by position, so a field added or moved here means changing each row of the table.
struct ValueCase {
    const char* name;
    const char* language;
    const char* language2;
    int subtitleType;
    int dvbFirst;
    int useExternal;            // 0 off, 1 fallback, 2 override
    const char* channels;       // Vrix.channels, nullptr: no file
    int serviceId;
    int fileMode;
    // The value.
    SubtitleKind kind;
    // -1 when nothing was chosen, -2 when the matching line of Vrix.channels has PID 0.
    int pid;
    // -1 for DVB, for no choice, and for a line of the file with page 0.
    int page;
    // Both page ids belong to DVB and stay -1 for a teletext choice.
    int compositionPageId;
    int ancillaryPageId;
    const char* chosenLanguage;
    ChoiceSource source;
    // 0 nothing, 1 first language, 2 second language, 3 Vrix.channels. The DVB result below has
    // just 0 and 1, so for DVB the source field tells which language matched.
    int teletextResult;
    int dvbResult;
    const char* channelsLine;   // the line that matched, "" none
};

constexpr SubtitleKind kNone = SubtitleKind::None;
constexpr SubtitleKind kTxt = SubtitleKind::Teletext;
constexpr SubtitleKind kDvb = SubtitleKind::Dvb;
constexpr ChoiceSource kFirst = ChoiceSource::FirstLanguage;
constexpr ChoiceSource kSecond = ChoiceSource::SecondLanguage;
constexpr ChoiceSource kFile = ChoiceSource::ChannelsFile;
constexpr ChoiceSource kNoSource = ChoiceSource::None;

// The order of the searches outweighs the order of the languages. In "DVB first over teletext" the
// wanted type is 2: ger meets the deu DVB entry, but that is of type 0x20, then swe matches with
// 0x10. The result is DVB in the second language, although teletext has a page in the first. With
// the file as fallback, the line of SID 1 is passed over and the one of SID 6d66 taken, giving PID
// 0x200 and page 0x395. In file mode both 0 and -1 count as no service id, while 0x1234 is kept
// and finds nothing.
const ValueCase kValueCases[] = {
    // Languages and kinds from the broadcast data.
    {"first language", "ger", "eng", 2, 0, 0, nullptr, kService, -1, kTxt, 0x100, 0x150, -1, -1, "ger", kFirst, 1, 0, ""},
    {"second language", "fre", "ger", 2, 0, 0, nullptr, kService, -1, kTxt, 0x100, 0x150, -1, -1, "ger", kSecond, 2, 0,
     ""},
    {"the first language over all records before the second", "eng", "ger", 5, 0, 0, nullptr, kService, -1, kTxt, 0x100,
     0x777, -1, -1, "eng", kFirst, 1, 0, ""},
    {"kind 5 passes over normal pages to DVB for the hard of hearing", "ger", "", 5, 0, 0, nullptr, kService, -1, kDvb,
     0x300, -1, 3, 4, "ger", kFirst, 0, 1, ""},
    {"DVB in the second language", "fre", "swe", 2, 0, 0, nullptr, kService, -1, kDvb, 0x300, -1, 1, 2, "swe", kSecond,
     0, 1, ""},
    {"an initial page is never chosen", "eng", "", 1, 0, 0, nullptr, kService, -1, kNone, -1, -1, -1, -1, "", kNoSource,
     0, 0, ""},
    {"nothing in the languages", "dan", "fin", 2, 0, 0, nullptr, kService, -1, kNone, -1, -1, -1, -1, "", kNoSource, 0,
     0, ""},
    {"another service", "ger", "", 2, 0, 0, nullptr, 0x1234, -1, kNone, -1, -1, -1, -1, "", kNoSource, 0, 0, ""},

    // The order of the two searches.
    {"DVB first finds DVB", "ger", "", 5, 1, 0, nullptr, kService, -1, kDvb, 0x300, -1, 3, 4, "ger", kFirst, 0, 1, ""},
    {"DVB first without DVB falls to teletext", "ger", "", 2, 1, 0, nullptr, kService, -1, kTxt, 0x100, 0x150, -1, -1,
     "ger", kFirst, 1, 0, ""},
    {"teletext first keeps teletext", "ger", "swe", 2, 0, 0, nullptr, kService, -1, kTxt, 0x100, 0x150, -1, -1, "ger",
     kFirst, 1, 0, ""},
    {"DVB first over teletext", "ger", "swe", 2, 1, 0, nullptr, kService, -1, kDvb, 0x300, -1, 1, 2, "swe", kSecond, 0,
     1, ""},

    // Vrix.channels.
    {"the file as fallback", "dan", "", 2, 0, 1, "1 100 395 dan\n6d66 0x200 395 dan\n", kService, -1, kTxt, 0x200, 0x395,
     -1, -1, "dan", kFile, 3, 0, "6d66 0x200 395 dan"},
    {"the fallback is not needed", "ger", "", 2, 0, 1, "6d66 200 396 ger\n", kService, -1, kTxt, 0x100, 0x150, -1, -1,
     "ger", kFirst, 1, 0, ""},
    {"the file as override", "ger", "", 2, 0, 2, "6d66 200 396 ger\n", kService, -1, kTxt, 0x200, 0x396, -1, -1, "ger",
     kFile, 3, 0, "6d66 200 396 ger"},
    {"override in the second language", "fre", "ita", 2, 0, 2, "6d66 200 396 ger\n6d66 201 397 ita\n", kService, -1,
     kTxt, 0x201, 0x397, -1, -1, "ita", kFile, 3, 0, "6d66 201 397 ita"},
    {"override without a line of the service", "ger", "", 2, 0, 2, "1 200 396 ger\n", kService, -1, kTxt, 0x100, 0x150,
     -1, -1, "ger", kFirst, 1, 0, ""},
    {"the file is not read when off", "dan", "", 2, 0, 0, "6d66 200 395 dan\n", kService, -1, kNone, -1, -1, -1, -1, "",
     kNoSource, 0, 0, ""},
    {"fallback without a file", "dan", "", 2, 0, 1, nullptr, kService, -1, kNone, -1, -1, -1, -1, "", kNoSource, 0, 0,
     ""},
    {"a line with page 0 names no page", "dan", "", 2, 0, 2, "6d66 200 0 dan\n", kService, -1, kTxt, 0x200, -1, -1, -1,
     "dan", kFile, 3, 0, "6d66 200 0 dan"},
    {"a line with PID 0 names no PID", "dan", "", 2, 0, 2, "6d66 0 395 dan\n", kService, -1, kTxt, -2, 0x395, -1, -1,
     "dan", kFile, 3, 0, "6d66 0 395 dan"},
    {"the override comes before DVB first's fallback", "dan", "", 2, 1, 2, "6d66 200 395 dan\n", kService, -1, kTxt,
     0x200, 0x395, -1, -1, "dan", kFile, 3, 0, "6d66 200 395 dan"},

    // File mode: a played-back recording has no service id.
    {"file mode takes the service of the first record", "ger", "", 2, 0, 0, nullptr, 0, 2, kTxt, 0x100, 0x150, -1, -1,
     "ger", kFirst, 1, 0, ""},
    {"file mode for DVB", "ger", "", 5, 1, 0, nullptr, -1, 2, kDvb, 0x300, -1, 3, 4, "ger", kFirst, 0, 1, ""},
    {"service id 0 outside file mode", "ger", "", 2, 0, 0, nullptr, 0, -1, kNone, -1, -1, -1, -1, "", kNoSource, 0, 0,
     ""},
    {"file mode keeps a given service id", "ger", "", 2, 0, 0, nullptr, 0x1234, 2, kNone, -1, -1, -1, -1, "", kNoSource,
     0, 0, ""},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ValueCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.name;
}

// The defaults go in first, as they would overwrite the case's values otherwise. The external
// search mode keeps its default, under which a line of Vrix.channels must match language and SID.
Settings settingsOf(const ValueCase& c)
{
    Settings s{};
    setDefaultSettings(s);
    std::snprintf(s.confLanguage, sizeof s.confLanguage, "%s", c.language);
    std::snprintf(s.confLanguage2, sizeof s.confLanguage2, "%s", c.language2);
    s.confSubtitleType = c.subtitleType;
    s.confDVBFirst = c.dvbFirst;
    s.confUseExternal = c.useExternal;
    return s;
}

class StreamChoiceValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(StreamChoiceValueTest, ReturnsTheChoiceAndItsReasons)
{
    const ValueCase& c = GetParam();
    const StreamTables tables = serviceTables();
    // This local name hides the process-wide settings, which the test therefore neither reads nor
    // changes.
    const Settings settings = settingsOf(c);
    // An empty optional means that there is no file. The nullptr has to be sorted out here, since
    // a std::string must not be built from it.
    const std::optional<std::string> channels =
        c.channels != nullptr ? std::optional<std::string>(c.channels) : std::nullopt;
    TextLog log;
    const StreamChoice choice = chooseSubtitles(ChoiceInput{tables, settings, channels, c.fileMode}, c.serviceId, log);

    EXPECT_EQ(choice.kind, c.kind) << log.text();
    EXPECT_EQ(choice.pid, c.pid);
    EXPECT_EQ(choice.page, c.page);
    EXPECT_EQ(choice.compositionPageId, c.compositionPageId);
    EXPECT_EQ(choice.ancillaryPageId, c.ancillaryPageId);
    EXPECT_STREQ(choice.language, c.chosenLanguage);
    EXPECT_EQ(choice.source, c.source);
    // The setting is echoed in the choice even when nothing was found.
    EXPECT_EQ(choice.dvbFirst, c.dvbFirst == 1);
    EXPECT_EQ(choice.teletextResult, c.teletextResult);
    EXPECT_EQ(choice.dvbResult, c.dvbResult);
    EXPECT_EQ(choice.channels.text, c.channelsLine);
    EXPECT_EQ(choice.channelsResult != 0, c.source == kFile);
    // A teletext choice can start only with both a page and a PID. The rows with page 0 and PID 0
    // are of kind teletext and still expect false, for their -1 and -2.
    EXPECT_EQ(choice.startsTeletext(), c.kind == kTxt && c.page != -1 && c.pid >= 0);

    // The same input, the same value; the log went to the sink given.
    TextLog again;
    // Equality looks at the stream and not at the reasons, so the logs are compared as well to
    // show that the second call took the same path.
    EXPECT_EQ(chooseSubtitles(ChoiceInput{tables, settings, channels, c.fileMode}, c.serviceId, again), choice);
    EXPECT_EQ(again.text(), log.text());
    if (c.useExternal == 0) {
        EXPECT_EQ(log.text().find("Vrix.channels"), std::string::npos) << log.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamChoiceValueTest, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) {
                             // Characters that GoogleTest does not allow in a name become
                             // underscores, so two case names may not differ in punctuation alone.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The lines of one choice, byte for byte, as the daemon writes them.
TEST(StreamChoiceValue, LogsTheDaemonsLinesToTheSink)
{
    Settings settings{};
    setDefaultSettings(settings);
    std::snprintf(settings.confLanguage, sizeof settings.confLanguage, "dan");
    // With DVB first and a language that neither table has, one call passes through the DVB
    // search, the broadcast teletext and the file.
    settings.confDVBFirst = 1;
    const StreamTables tables = serviceTables();
    // confUseExternal is not set here: the FALLBACK line expected below comes from the default.
    // The line starting with # is skipped.
    const std::optional<std::string> channels("# SID PID PAGE LANG\n6d66 200 395 dan\n");
    TextLog log;
    const StreamChoice choice = chooseSubtitles(ChoiceInput{tables, settings, channels, -1}, kService, log);
    EXPECT_EQ(choice.kind, SubtitleKind::Teletext);
    // The second language is empty by default, yet the DVB search still makes its pass for it,
    // hence the lines with nothing after "confLang2:". The closing "Let's start" line belongs to
    // chooseSubtitles; the teletext search on its own ends with the line before.
    EXPECT_EQ(log.text(),
              "Vrixd: Any DVB Subtitles around???\n"
              "Vrixd: Search for DVB subtitles in stream info for SID:0x6d66\n"
              "Vrixd: DVB Subs for country: swe confLang:dan type:0x10\n"
              "Vrixd: DVB Subs for country: deu confLang:dan type:0x20\n"
              "Vrixd: DVB Subs for country: swe confLang2: type:0x10\n"
              "Vrixd: DVB Subs for country: deu confLang2: type:0x20\n"
              "Vrixd: No DVB subs available...zzzzzz....zzz..\n"
              "Vrixd: Any Teletext Subtitles around???\n"
              "Vrixd: Search for subtitles in stream info for SID:0x6d66\n"
              "Vrixd: Vrix.channels is Enabled as FALLBACK solution.\n"
              "Vrixd::Scan through Vrix.channels Language: dan\n"
              "Vrixd: LANG+SID MATCH: SID: 6d66, PID: 200, PAGE:395, LANG:dan\n"
              "Vrixd: Fallback success! Found info in Vrix.channels\n"
              "Vrixd: Let's start TXT Subtitles...\n");
}

// Two choices are the same stream when kind, PID, page and the DVB page ids
// agree, whatever led to them.
TEST(StreamChoiceValue, SameStreamWhateverTheReasons)
{
    Settings settings{};
    setDefaultSettings(settings);
    std::snprintf(settings.confLanguage, sizeof settings.confLanguage, "ger");
    const StreamTables tables = serviceTables();
    const std::optional<std::string> none;
    // Names the PID and page that the broadcast data gives for ger, so the two choices differ in
    // their source alone.
    const std::optional<std::string> sameStream("6d66 100 150 ger\n");
    const std::optional<std::string> otherPage("6d66 100 151 ger\n");
    TextLog log;
    const StreamChoice broadcast = chooseSubtitles(ChoiceInput{tables, settings, none, -1}, kService, log);
    // As a fallback the file would not be consulted, because the broadcast page matches first; the
    // override makes both lines take effect.
    settings.confUseExternal = 2;
    const StreamChoice byFile = chooseSubtitles(ChoiceInput{tables, settings, sameStream, -1}, kService, log);
    const StreamChoice byOtherLine = chooseSubtitles(ChoiceInput{tables, settings, otherPage, -1}, kService, log);
    EXPECT_EQ(byFile.source, ChoiceSource::ChannelsFile);
    EXPECT_EQ(broadcast, byFile);
    EXPECT_NE(broadcast, byOtherLine);

    // DVB: another composition page of the same PID is another stream.
    StreamTables dvb{};
    dvb.dvbStreams[dvb.dvbStreamCount++] = dvbStream(0x300, kService, {{"ger", 0x10, 1, 1}});
    const StreamChoice first = chooseSubtitles(ChoiceInput{dvb, settings, none, -1}, kService, log);
    // The ancillary page stays 1 and the PID 0x300, so the composition page is the one difference
    // between the two choices. The first choice was made before this change and keeps its 1.
    dvb.dvbStreams[0].entries[0].compositionPageId = 2;
    const StreamChoice second = chooseSubtitles(ChoiceInput{dvb, settings, none, -1}, kService, log);
    EXPECT_EQ(first.kind, SubtitleKind::Dvb);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, first);
    // A default-constructed choice is the value for nothing chosen, and a found stream must not
    // compare equal to it.
    EXPECT_NE(first, StreamChoice{});
}

}  // namespace
