// The configurator's reading and writing of the settings file, checked
// against the text it must write and against the daemon's own reader.

#include "PluginFixtures.h"

#include "core/Settings.h"
#include "support/CaptureStderr.h"
#include "support/SpecialFiles.h"
#include "Languages.h"
#include "vListBoxEntryMulti.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every field of the daemon's settings, as text.
std::string describe(const Settings& s)
{
    // Fields stand in a fixed order with a space between them, so two settings compare as one
    // string and a mismatch prints both whole. An empty confLanguage2 shows as two spaces in a
    // row. A field left out here escapes the tests that compare descriptions, so a new setting
    // belongs in this list too.
    std::ostringstream o;
    o << s.confSubtitleType << ' ' << s.confLanguage << ' ' << s.confLanguage2 << ' ' << s.confRecDelay << ' '
      << s.confSuspendRec << ' ' << s.confStartY << ' ' << s.confStartX << ' ' << s.confCenterX << ' '
      << s.confTextColor << ' ' << s.confOutlineColor << ' ' << s.confBackgroundColor << ' ' << s.confOutlineSize
      << ' ' << s.confUseBackground << ' ' << s.confFontSize << ' ' << s.confRowSpace << ' ' << s.confFontName
      << ' ' << s.confUseExternal << ' ' << s.confUseExternalAudio << ' ' << s.confExternalSearchMode << ' '
      << s.confAutostartMode << ' ' << s.confStartY2 << ' ' << s.confFontSize2 << ' ' << s.confRowSpace2 << ' '
      << s.confWebLogin << ' ' << s.confWebPassword << ' ' << s.confWebPort << ' ' << s.confDVBFirst << ' '
      << s.confDVBMaxShowTime << ' ' << s.confTeletextColours;
    return o.str();
}

using fixtures::ConfiguratorRoot;
using fixtures::lineText;
using fixtures::lineTexts;
using fixtures::Written;

// ---- the whole file

class SettingsFile : public ConfiguratorRoot {};

// Checks the defaults from two sides: the text Save produces must equal Written() with nothing
// changed, and the daemon's reader must get its own defaults back from that text. A default
// changed on one side alone fails here.
TEST_F(SettingsFile, MissingFileGivesOneLineAndSaveWritesEveryKeyFromTheDaemonsDefaults)
{
    auto dialog = open();
    EXPECT_EQ(lineTexts(*dialog), std::vector<std::string>{"Could not find config file..."});
    EXPECT_EQ(dialog->listBox->entryAt(0)->getText(), "Could not find config file...");
    // The message stands in the list as an ordinary text entry, told apart by its key of -1. The
    // static cast checks nothing, so it relies on the list holding an eListBoxEntryText here.
    EXPECT_EQ(static_cast<eListBoxEntryText*>(dialog->listBox->entryAt(0))->getKey(), -1);
    dialog->saveConfigFile();
    const std::string saved = readConf();
    EXPECT_EQ(saved, Written().text());
    // Every key the daemon reads, on one line of its own.
    for (const std::string& key : settingsKeys()) {
        // The newline before and the space after the key make this an exact match: "\nFont " finds
        // the Font line but neither FontSize nor WideFontSize. The search resumes one character
        // past the last hit, so adjoining lines are all counted.
        std::size_t lines = 0;
        for (std::size_t at = saved.find("\n" + key + " "); at != std::string::npos;
             at = saved.find("\n" + key + " ", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << key;
    }

    // The daemon, reading that file, ends where its own defaults are.
    setDefaultSettings();
    // Taken before the load, as LoadConfigs writes into the same global settings.
    const std::string defaults = describe(settings);
    // Without a changed field, a reader that did nothing at all would pass the comparison below.
    // The file holds RecDelay 2, so the 9 must be gone afterwards.
    settings.confRecDelay = 9;  // a value the file must set back
    ASSERT_EQ(LoadConfigs(), 0);
    EXPECT_EQ(describe(settings), defaults);
}

// Follows one complete file through the dialog and back. Both directions are compared in full, so
// a line that moves, a caption that changes or a key that Save writes elsewhere fails the test.
TEST_F(SettingsFile, AFileWrittenByTheConfiguratorShowsItsLinesInWritingOrder)
{
    // With a single font its choice is both first and last. The expected line shows the form of a
    // first choice, blank on the left and an arrow on the right, so being first takes precedence
    // over being last.
    root.write("/share/fonts/only.ttf", "");
    Written w;
    // Set because the default is empty and would be shown as None; a real code exercises the
    // language table as well.
    w.SecondLanguage = "dan";
    w.Font = "/share/fonts/only.ttf";
    writeConf(w.text());
    auto dialog = open();
    const std::vector<std::string> expected = {
        "  SubtitleType: Normal >",
        "< First Language: English >",
        "< Second Language: Danish >",
        "< Recording Delay 2 sec >",
        "  Suspend while recording: OFF >",
        "< 4:3 Start Y position: 0 >",
        "< 16:9 Start Y position: -50 >",
        "< Start X position: 60 >",
        "< Center Text: ON  ",
        "< Text Color: 31 >",
        "< Outline: 24 >",
        "< Background: 26 >",
        "< Outline Size: 2 >",
        "< Use Background Only >",
        "< 4:3 Font Size: 46 >",
        "< 16:9 Font Size: 34 >",
        "< 4:3 Row Space: 5 >",
        "< 16:9 Row Space: 5 >",
        "  Font: /share/fonts/only.ttf >",
        "< Use Vrix.channels: ON (fallback) >",
        "< Use Vrix.audio: ON  ",
        "  External Search: Language + ServiceID >",
        "  Autostart Mode: Daemon and Vrix >",
        "WebLogin: root",
        "WebPassword: *** TOP SECRET ***",
        "WebPort: 80",
        "  PreferedType: TXT->DVB >",
        "  Teletext colours: off >",
    };
    // There are 28 lines for the 29 values: DVBMaxShowTime has no line in the list. The comparison
    // after Save still requires its value in the file.
    EXPECT_EQ(lineTexts(*dialog), expected);
    EXPECT_EQ(dialog->fontsBar->getHelpText(), "Fonts (left, right)");
    EXPECT_EQ(dialog->startYBar2->getHelpText(), "Start Y Position 16:9(left, right)");
    dialog->saveConfigFile();
    EXPECT_EQ(readConf(), w.text());
}

// Walks four number lines from their first choice to their last by key, then asks for one beyond
// the end.
TEST_F(SettingsFile, ChoicesCoverTheirRangesWithArrowsAtTheEnds)
{
    // A key that the file lacks gets no line, so these four values are there to bring the lines
    // into being. Each is an end of its range and therefore a valid choice.
    writeConf("FontSize 5\nRowSpace 20\nStartXPos -200\nTextColor 255\n");
    auto dialog = open();
    struct Range {
        vListBoxEntryMulti* bar;
        int first, last, step;
        std::string firstText, lastText;
    };
    // Two blanks replace the arrow on the side where there is nothing further: "  4:3 Font Size: 5
    // >" at the start, "< 4:3 Font Size: 64  " at the end.
    const Range ranges[] = {
        {dialog->fontSizeBar, 5, 64, 1, "  4:3 Font Size: 5 >", "< 4:3 Font Size: 64  "},
        {dialog->rowSpaceBar, -10, 20, 1, "  4:3 Row Space: -10 >", "< 4:3 Row Space: 20  "},
        {dialog->startXBar, -200, 200, 10, "  Start X position: -200 >", "< Start X position: 200  "},
        {dialog->textColorBar, 0, 255, 1, "  Text Color: 0 >", "< Text Color: 255  "},
    };
    for (const Range& r : ranges) {
        ASSERT_NE(r.bar, nullptr);
        // setCurrent takes the choice's key, which for these lines is the number itself, not its
        // position in the list.
        r.bar->setCurrent(r.first);
        EXPECT_EQ(r.bar->getText(), r.firstText);
        int count = 1;
        for (int v = r.first + r.step; v <= r.last; v += r.step) {
            r.bar->setCurrent(v);
            // A number missing from the line's choices would leave the key at the previous one, so
            // this finds gaps as well as wrong keys.
            EXPECT_EQ(r.bar->getKey(), v);
            ++count;
        }
        EXPECT_EQ(r.bar->getText(), r.lastText);
        // The key asked for is refused and the old choice stays: after 64 for the font size,
        // asking for 65 still leaves 64.
        r.bar->setCurrent(r.last + 1);  // no such choice
        EXPECT_EQ(r.bar->getKey(), r.last);
        // Checks the table above rather than the dialog: for the start X position, (200 + 200) /
        // 10 + 1 gives 41 choices. An end that the step does not hit exactly would already have
        // failed the check of the last text.
        EXPECT_EQ(count, (r.last - r.first) / r.step + 1);
    }
}

// ---- single lines: what is shown, and what Save writes back

struct LineCase {
    const char* name;
    std::string file;
    // {""} and {} mean different things. The first is one line with an empty text, for a key that
    // was recognised but whose value is no choice; the second is a list without lines, for a key
    // that was not taken.
    std::vector<std::string> shown;  // the list's lines
    // Given without its newlines, which the test adds on both sides.
    std::string written;             // a line Save writes
    std::string notWritten;          // text Save must not write ("" none)
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each case gets a fresh root from the fixture, so no settings file carries over from one case to
// the next.
class SettingsLine : public ConfiguratorRoot, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SettingsLine, IsShownAndWrittenBack)
{
    const LineCase& c = GetParam();
    writeConf(c.file);
    auto dialog = open();
    EXPECT_EQ(lineTexts(*dialog), c.shown);
    dialog->saveConfigFile();
    const std::string saved = readConf();
    // The newlines keep a value from matching as part of a longer one: "RecDelay 2" must not be
    // found in "RecDelay 25", nor "RowSpace 5" in "WideRowSpace 5".
    EXPECT_NE(saved.find("\n" + c.written + "\n"), std::string::npos) << saved;
    // find of an empty string succeeds at position 0, so a case without forbidden text has to skip
    // this check.
    if (!c.notWritten.empty()) {
        EXPECT_EQ(saved.find(c.notWritten), std::string::npos) << saved;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLine,
    ::testing::Values(
        LineCase{"RecDelayAboveTenIsNoChoiceAndKept", "RecDelay 25\n", {""}, "RecDelay 25", ""},
        LineCase{"RecDelayBelowZeroIsNoChoiceAndKept", "RecDelay -3\n", {""}, "RecDelay -3", ""},
        LineCase{"DeuIsShownAsGermanAndKeptUntilChanged", "Language deu\n", {"< First Language: German >"},
                 "Language deu", ""},
        LineCase{"UnknownCodeIsShownAsSwedishAndKept", "Language xyz\n", {"  First Language: Swedish >"},
                 "Language xyz", ""},
        LineCase{"LongLanguageWordIsCutToThree", "SecondLanguage english\n", {"< Second Language: English >"},
                 "SecondLanguage eng", ""},
        LineCase{"EmptySecondLanguageIsNone", "SecondLanguage \n", {"  Second Language: None >"},
                 "SecondLanguage ", ""},
        LineCase{"SecondLanguageWithNothingAfterTheKeyIsNone", "SecondLanguage\n", {"  Second Language: None >"},
                 "SecondLanguage ", ""},
        LineCase{"UnknownSecondLanguageIsNoneAndKept", "SecondLanguage xyz\n", {"  Second Language: None >"},
                 "SecondLanguage xyz", ""},
        LineCase{"EmptyFirstLanguageHasNoLine", "Language \n", {}, "Language eng", ""},
        LineCase{"HexStartYIsNoChoiceButWrittenInDecimal", "StartYPos 0x10\n", {""}, "StartYPos 16", ""},
        LineCase{"OctalFontSize", "FontSize 046\n", {"< 4:3 Font Size: 38 >"}, "FontSize 38", ""},
        LineCase{"FontSizeIsNeverAFontLine", "FontSize 46\n", {"< 4:3 Font Size: 46 >"}, "FontSize 46",
                 "Font 46"},
        LineCase{"FontSizeWithoutNumberIsNoFontEither", "FontSize big\n", {}, "Font /share/fonts/pakenham.ttf", ""},
        LineCase{"FontSizeWithoutNumberKeepsTheFontRead", "Font /share/fonts/mine.ttf\nFontSize abc\n", {""},
                 "Font /share/fonts/mine.ttf", "Font Size"},
        LineCase{"ALongerKeyThanFontIsNoFontLine", "FontSizeX 30\n", {}, "Font /share/fonts/pakenham.ttf",
                 "Font SizeX"},
        LineCase{"ColoursAreDecimalAsTheDaemonReadsThem", "TextColor 010\n", {"< Text Color: 10 >"},
                 "TextColor 10", ""},
        LineCase{"SubtitleTypeWithoutChoiceIsKept", "SubtileType 3\n", {""}, "SubtileType 3", ""},
        LineCase{"OutlineSizeZeroIsKept", "OutlineSize 0\n", {""}, "OutlineSize 0", ""},
        LineCase{"NoWhiteSpaceNeededAfterTheKey", "CenterText0\n", {"  Center Text: OFF >"}, "CenterText 0", ""},
        LineCase{"IndentedKeyIsNotRecognised", " RecDelay 5\n", {}, "RecDelay 2", ""},
        LineCase{"MisspelledKeyIsIgnored", "SubtitleType 5\n", {}, "SubtileType 2", "SubtitleType"},
        LineCase{"DaemonOnlyKeyIsKept", "DVBMaxShowTime 5\n", {}, "DVBMaxShowTime 5", ""},
        LineCase{"OwnCommentsAreNotKept", "# my own comment\n", {}, "DVBMaxShowTime 0", "my own comment"},
        LineCase{"WebPortInHex", "WebPort 0x51\n", {"WebPort: 81"}, "WebPort 81", ""},
        LineCase{"PasswordIsNeverShown", "WebPassword s3cret\nWebLogin admin\n",
                 {"WebPassword: *** TOP SECRET ***", "WebLogin: admin"}, "WebPassword s3cret", ""},
        LineCase{"TwiceGivesOneLineAndTheLastValue", "RecDelay 3\nRecDelay 4\n", {"< Recording Delay 4 sec >"},
                 "RecDelay 4", ""},
        LineCase{"LongLineArrivesInPieces", std::string(99, '#') + "RecDelay 6\n", {"< Recording Delay 6 sec >"},
                 "RecDelay 6", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- values the lines report

struct LanguageCase {
    // The code as it stands in the settings file, used for both languages.
    const char* read;
    // The code Save writes once the viewer has stepped away and back, which may be another
    // spelling of the same language.
    const char* written;
};

void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.read;
}

class ReportedLanguage : public ConfiguratorRoot, public ::testing::WithParamInterface<LanguageCase> {};

// The cursor passing over the line reports the choice the code shows: the
// code stays as it was read. A choice the viewer steps to is written with
// the table's code, also when the viewer steps back to the first one.
TEST_P(ReportedLanguage, IsKeptUntilTheViewerChangesItThenWrittenWithTheTablesCode)
{
    const LanguageCase& c = GetParam();
    // Both keys get the same code, so one dialog covers the two language lines, which are read and
    // stored separately.
    writeConf(std::string("Language ") + c.read + "\nSecondLanguage " + c.read + "\n");
    auto dialog = open();
    // Raises the list's signal directly, as when the cursor arrives at the line, without any
    // change of choice.
    dialog->listBox->selchanged(dialog->languageBar);
    dialog->listBox->selchanged(dialog->languageBar2);
    // The first Save comes before any step, so it shows what the passing cursor alone does to the
    // codes.
    dialog->saveConfigFile();
    std::string saved = readConf();
    EXPECT_NE(saved.find(std::string("\nLanguage ") + c.read + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(std::string("\nSecondLanguage ") + c.read + "\n"), std::string::npos) << saved;

    // Each line is stepped once away and once back, which ends on the choice it started from. What
    // has changed is that the viewer picked it, so "deu" must now come out as "ger".
    for (vListBoxEntryMulti* bar : {dialog->languageBar, dialog->languageBar2}) {
        dialog->listBox->setCurrentEntry(bar);
        // The last language has no right neighbour. A step to the right would change nothing
        // there, and the following step to the left would end on a different language, so the
        // order of the two keys is turned round.
        const bool atTheEnd = bar->getKey() == kLastLanguage;
        for (const eAction* a : atTheEnd ? std::vector<const eAction*>{&i_listActions->left, &i_listActions->right}
                                         : std::vector<const eAction*>{&i_listActions->right, &i_listActions->left})
            bar->eventHandler(eWidgetEvent(eWidgetEvent::evtAction, a));
    }
    dialog->saveConfigFile();
    saved = readConf();
    EXPECT_NE(saved.find(std::string("\nLanguage ") + c.written + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(std::string("\nSecondLanguage ") + c.written + "\n"), std::string::npos) << saved;
}

// The first three codes are read as one spelling and written as another. Latvian has the same code
// both ways and is the last choice, so it covers the reversed key order.
INSTANTIATE_TEST_SUITE_P(Codes, ReportedLanguage,
                         ::testing::Values(LanguageCase{"deu", "ger"}, LanguageCase{"fra", "fre"},
                                           LanguageCase{"esp", "esl"}, LanguageCase{"lav", "lav"}));

// A code the table lacks is shown as Swedish (as None for the second
// language); the cursor passing over it keeps it.
TEST_F(SettingsFile, AnUnknownLanguageThatTheCursorPassesIsSavedAsItWasRead)
{
    // Two different unknown codes, so that a value stored under the wrong key would show in the
    // saved file.
    writeConf("Language xyz\nSecondLanguage qqq\n");
    auto dialog = open();
    // Swedish is the first choice of this line, None the first of the other. These are displays
    // only and must not reach the stored codes, which the check after Save proves.
    EXPECT_EQ(lineText(dialog->languageBar), "  First Language: Swedish >");
    EXPECT_EQ(lineText(dialog->languageBar2), "  Second Language: None >");
    dialog->listBox->selchanged(dialog->languageBar);
    dialog->listBox->selchanged(dialog->languageBar2);
    dialog->saveConfigFile();
    const std::string saved = readConf();
    EXPECT_NE(saved.find("\nLanguage xyz\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nSecondLanguage qqq\n"), std::string::npos) << saved;
}

TEST_F(SettingsFile, ALineWithoutACurrentChoiceReportsNothingUntilTheViewerPicksOne)
{
    // None of the three values is a choice: 0x10 is 16, which falls between the positions offered,
    // the subtitle type has no 3, and gone.ttf is not among the fonts found, as only here.ttf is
    // created.
    writeConf("StartYPos 0x10\nSubtileType 3\nFont /share/fonts/gone.ttf\n");
    root.write("/share/fonts/here.ttf", "");
    auto dialog = open();
    for (eListBoxEntryText* line : {static_cast<eListBoxEntryText*>(dialog->startYBar),
                                    static_cast<eListBoxEntryText*>(dialog->subtitleTypeBar),
                                    static_cast<eListBoxEntryText*>(dialog->fontsBar)})
        dialog->listBox->selchanged(line);  // the cursor passes over them
    // Had the passing cursor reported something, the values read from the file would be
    // overwritten here and lost at the next Save.
    EXPECT_EQ(dialog->StartYPos, 16);
    EXPECT_EQ(dialog->SubtileType, 3);
    EXPECT_STREQ(dialog->Font, "/share/fonts/gone.ttf");

    // A step picks a choice, which is then taken.
    dialog->listBox->setCurrentEntry(dialog->startYBar);
    // With no current choice, a step to the right lands on the first one, -200, and not on the
    // choice nearest to 16. The font line below does the same and takes here.ttf.
    dialog->startYBar->eventHandler(eWidgetEvent(eWidgetEvent::evtAction, &i_listActions->right));
    EXPECT_EQ(dialog->StartYPos, -200);
    dialog->fontsBar->eventHandler(eWidgetEvent(eWidgetEvent::evtAction, &i_listActions->right));
    EXPECT_STREQ(dialog->Font, "/share/fonts/here.ttf");
}

// Checks both ends of the second language's choices and that the first language starts one choice
// later, without None.
TEST_F(SettingsFile, TheSecondLanguageStepsBetweenNoneAndTheFourteenLanguages)
{
    writeConf("Language swe\nSecondLanguage swe\n");
    auto dialog = open();
    // Makes the line the current one and then hands the action straight to its handler, so no key
    // loop is needed.
    auto press = [&](vListBoxEntryMulti* bar, const eAction& a) {
        dialog->listBox->setCurrentEntry(bar);
        bar->eventHandler(eWidgetEvent(eWidgetEvent::evtAction, &a));
    };
    EXPECT_EQ(lineText(dialog->languageBar2), "< Second Language: Swedish >");
    press(dialog->languageBar2, i_listActions->left);
    EXPECT_EQ(lineText(dialog->languageBar2), "  Second Language: None >");
    // None is stored as an empty string, which is also what a file with nothing after the key
    // gives.
    EXPECT_STREQ(dialog->SecondLanguage, "");
    press(dialog->languageBar2, i_listActions->left);  // None is the first choice
    EXPECT_EQ(lineText(dialog->languageBar2), "  Second Language: None >");
    for (int i = 0; i < 14; ++i)
        press(dialog->languageBar2, i_listActions->right);
    // From None, fourteen steps to the right pass Swedish first and end on the fourteenth
    // language. The blank right side proves that nothing follows it.
    EXPECT_EQ(lineText(dialog->languageBar2), "< Second Language: Latvian  ");
    EXPECT_STREQ(dialog->SecondLanguage, "lav");

    // The first language has its fourteen choices and no None.
    EXPECT_EQ(lineText(dialog->languageBar), "  First Language: Swedish >");
    // Swedish is already the first choice here, so the step to the left must leave both the line
    // and the stored code alone.
    press(dialog->languageBar, i_listActions->left);
    EXPECT_EQ(lineText(dialog->languageBar), "  First Language: Swedish >");
    EXPECT_STREQ(dialog->Language, "swe");
}

// A key given again updates the line of its first occurrence with the later
// value, as the daemon takes the last: one line per key, in the order of
// first occurrence, whatever the file repeats.
TEST_F(SettingsFile, AKeyGivenAgainUpdatesTheLineOfItsFirstOccurrence)
{
    std::filesystem::create_directories(root.at("/share/fonts"));
    // Only b.ttf exists, so the first Font line of the file names no choice and the second one
    // does. The line must gain its choice from the later value.
    root.write("/share/fonts/b.ttf", "");
    // The font size goes the other way: 30 and 40 are choices, the final 3 lies below the
    // smallest, 5.
    writeConf("RecDelay 3\nFontSize 30\nLanguage dan\nWebLogin anna\nWebPort 81\nFont /share/fonts/a.ttf\n"
              "RecDelay 4\nLanguage deu\nWebLogin bert\nWebPort 82\nFont /share/fonts/b.ttf\n"
              "FontSize 40\nFontSize 3\nWebPassword one\nWebPassword two\n");
    auto dialog = open();
    // Fifteen lines in the file give seven in the list. WebPassword comes last because its first
    // occurrence does, and the empty second text is the font size.
    EXPECT_EQ(lineTexts(*dialog),
              (std::vector<std::string>{"< Recording Delay 4 sec >", "", "< First Language: German >",
                                        "WebLogin: bert", "WebPort: 82", "  Font: /share/fonts/b.ttf >",
                                        "WebPassword: *** TOP SECRET ***"}));
    // The member must point to the entry that is in the list. Were it set to a second entry made
    // for the repeated key, later changes would go to a line nobody sees.
    EXPECT_EQ(dialog->recDelayBar, dialog->listBox->entryAt(0));
    EXPECT_EQ(dialog->RecDelay, 4);
    // The last FontSize, 3, is no choice: its line shows none, as a new line would.
    EXPECT_EQ(dialog->FontSize, 3);
    // The earlier 40 must not remain selected, or the line would show a size other than the stored
    // 3.
    EXPECT_FALSE(dialog->fontSizeBar->hasCurrent());
    EXPECT_STREQ(dialog->Language, "deu");
    EXPECT_STREQ(dialog->WebPassword, "two");
    EXPECT_EQ(dialog->WebPort, 82);
    // A change of choice reaches RecDelay only while loaded is set, so the test sets it itself
    // before checking that the updated line is still connected.
    dialog->loaded = 1;
    dialog->recDelayBar->setCurrent(5);
    EXPECT_EQ(dialog->RecDelay, 5);
}

// A file of one line repeated: however long, the list has one line, and
// only the first 64 KiB are read. The memory of the dialog stays small:
// each line of the list holds up to 256 choices.
TEST_F(SettingsFile, ALongFileOfRepeatedLinesGivesOneLineAndLittleMemory)
{
    // Reads the process's resident memory from the kernel's status file. The number follows the
    // six characters of "VmRSS:"; stol skips the blanks before it and stops at the unit. Without
    // such a line the result is 0.
    auto residentKiB = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        return 0L;
    };
    std::string text;
    // The shift binds tighter than the comparison, so the limit is 10 MiB. Each round adds 24
    // bytes, which makes about 437,000 rounds and twice as many lines.
    while (text.size() < 10u << 20)
        text += "FontSize 40\nTextColor 7\n";
    writeConf(text);
    text.clear();
    // clear alone keeps the capacity. The string is given up before the first measurement, so that
    // the baseline does not count the test's own 10 MiB.
    text.shrink_to_fit();
    const long before = residentKiB();
    auto dialog = open();
    // Measured while the dialog is still alive, so what its list holds is included.
    const long grown = residentKiB() - before;
    EXPECT_EQ(lineTexts(*dialog), (std::vector<std::string>{"< 4:3 Font Size: 40 >", "< Text Color: 7 >"}));
    // The limit of 8 MiB is below the size of the file itself, so keeping the whole text in memory
    // would fail as surely as one entry for each line.
    EXPECT_LT(grown, 8 * 1024) << "KiB more after the dialog was built";

    // Past the bound, keys are not read; the piece the bound cuts neither.
    std::string bounded = "Language dan\n" + std::string(64 * 1024 - 13 - 5, '#') + "\n" + "FontSize 30\nRowSpace 9\n";
    // The first line takes 13 bytes, the hashes 65518 and their newline 1, together 65532. Four
    // bytes are left below 65536, exactly the "Font" of "FontSize 30". That remainder must not be
    // taken for a Font line, and RowSpace lies wholly beyond the bound.
    writeConf(bounded);
    dialog = open();
    EXPECT_EQ(lineTexts(*dialog), std::vector<std::string>{"< First Language: Danish >"});
}

// Another process may put anything at the settings path: the configurator
// opens it without waiting and reads only a regular file; anything else is
// shown as a missing file. A FIFO at the disable flag is no flag.
TEST_F(SettingsFile, AnythingButARegularFileIsShownAsMissing)
{
    for (special::Kind kind : special::kAll) {
        // The previous kind is cleared away first: unlink removes anything but a folder, rmdir an
        // empty folder. The call that does not fit fails without effect, which is why neither
        // result is checked.
        for (const char* path : {fixtures::kConf, "/tmp/.Vrix_Disable"}) {
            ::unlink(root.at(path).c_str());
            ::rmdir(root.at(path).c_str());
            ASSERT_TRUE(special::make(kind, root.at(path))) << special::name(kind);
        }
        auto dialog = open();
        EXPECT_EQ(lineTexts(*dialog), std::vector<std::string>{"Could not find config file..."}) << special::name(kind);
        // The button would read "Enable" if the thing at the flag's path counted as a disable
        // flag.
        EXPECT_EQ(dialog->enableButton->getText(), "Disable") << special::name(kind);
    }
}

TEST_F(SettingsFile, WithTwoFontsBothAreOfferedWithTheirArrows)
{
    root.write("/share/fonts/one.ttf", "");
    root.write("/share/fonts/two.ttf", "");
    writeConf("Font /share/fonts/one.ttf\n");
    auto dialog = open();
    // An assertion rather than an expectation, as the lines below index both entries.
    ASSERT_EQ(dialog->fonts.size(), 2u);
    const eString other = dialog->fonts[0] == "/share/fonts/one.ttf" ? dialog->fonts[1] : dialog->fonts[0];
    // The order in which a folder lists its files is not fixed, so the test takes whichever order
    // it finds and derives the arrows and the direction of the step from it.
    const bool oneFirst = dialog->fonts[0] == "/share/fonts/one.ttf";
    EXPECT_EQ(lineText(dialog->fontsBar),
              oneFirst ? "  Font: /share/fonts/one.ttf >" : "< Font: /share/fonts/one.ttf  ");
    dialog->fontsBar->eventHandler(
        eWidgetEvent(eWidgetEvent::evtAction, oneFirst ? &i_listActions->right : &i_listActions->left));
    // The step swaps the roles: coming from the first font the line now shows the last one with
    // its arrow on the left, otherwise the reverse.
    EXPECT_EQ(lineText(dialog->fontsBar), (oneFirst ? "< Font: " : "  Font: ") + other + (oneFirst ? "  " : " >"));
    EXPECT_EQ(dialog->Font, other);
}

TEST_F(SettingsFile, ValuesAreIgnoredWhileTheListIsBuilt)
{
    writeConf("RecDelay 4\n");
    auto dialog = open();
    // Puts the dialog back into the state it has while its lines are being built, when setting a
    // choice must not count as the viewer's change.
    dialog->loaded = 0;
    dialog->recDelayBar->setCurrent(9);
    EXPECT_EQ(dialog->RecDelay, 4);
    dialog->loaded = 1;
    // A number other than the 9 from before, so that the expected 8 can only come from this call.
    dialog->recDelayBar->setCurrent(8);
    EXPECT_EQ(dialog->RecDelay, 8);
}

// ---- fonts

TEST_F(SettingsFile, FontsAreTheTrueTypeFilesOfBothFolders)
{
    // Three of the five files count as fonts. The name needs .ttf somewhere in it, so old.ttf.bak
    // is taken; notes.txt is not, and neither is a name with a space.
    for (const char* f : {"/share/fonts/a.ttf", "/share/fonts/notes.txt", "/share/fonts/old.ttf.bak",
                          "/share/fonts/with space.ttf", "/var/share/fonts/b.ttf"})
        root.write(f, "");
    writeConf("Font /var/share/fonts/b.ttf\n");
    auto dialog = open();
    // Leaves out the last entry, which is checked by itself. The rest is sorted because a folder
    // lists its files in no fixed order.
    std::vector<eString> share(dialog->fonts.begin(), dialog->fonts.end() - 1);
    std::sort(share.begin(), share.end());
    EXPECT_EQ(share, (std::vector<eString>{"/share/fonts/a.ttf", "/share/fonts/old.ttf.bak"}));
    EXPECT_EQ(dialog->fonts.back(), "/var/share/fonts/b.ttf");  // the second folder comes after the first
    EXPECT_EQ(lineText(dialog->fontsBar), "< Font: /var/share/fonts/b.ttf  ");
    // The index counts across both folders: two fonts of the first come before it. An unknown name
    // gives -1.
    EXPECT_EQ(dialog->getFontIndex("/var/share/fonts/b.ttf"), 2);
    EXPECT_EQ(dialog->getFontIndex("/share/fonts/none.ttf"), -1);
    // An index beyond the three fonts falls back to the first one.
    EXPECT_EQ(dialog->getFontName(7), dialog->fonts.front());
}

TEST_F(SettingsFile, WithNoFontsTheFontLineHasNoChoiceAndTheFontStays)
{
    writeConf("Font /share/fonts/x.ttf\n");
    auto dialog = open();
    EXPECT_TRUE(dialog->fonts.empty());
    // With an empty list there is no first font to fall back to, so the name is empty.
    EXPECT_EQ(dialog->getFontName(0), "");
    // A step on a line without choices must do nothing, in particular not replace the stored font
    // by an empty name.
    dialog->fontsBar->eventHandler(eWidgetEvent(eWidgetEvent::evtAction, &i_listActions->right));
    EXPECT_EQ(lineText(dialog->fontsBar), "");
    dialog->saveConfigFile();
    EXPECT_NE(readConf().find("\nFont /share/fonts/x.ttf\n"), std::string::npos);
}

// ---- the file's mode

TEST_F(SettingsFile, SaveLeavesTheFileToItsOwnerOnlyAlsoWhenItExistedBefore)
{
    // Whatever the umask: the file is not left wider open, nor closed to
    // its owner.
    for (const mode_t mask : {0000, 0077, 0777}) {
        writeConf("RecDelay 4\n");
        // Opened wide on purpose: a Save that wrote into the existing file and kept its mode would
        // leave 0666.
        ASSERT_EQ(::chmod(root.at(fixtures::kConf).c_str(), 0666), 0);
        // The umask belongs to the whole process. It is set after the test has written its own
        // file and put back before the assertions, since a failing assertion leaves the test at
        // once and would pass the mask on to later tests.
        const mode_t old = ::umask(mask);
        auto dialog = open();
        dialog->saveConfigFile();
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::stat(root.at(fixtures::kConf).c_str(), &st), 0);
        // Under the mask 0777 a file created with 0600 would end up with no permissions at all, so
        // this result requires the mode to be set independently of the umask.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << mask;
        EXPECT_NE(readConf().find("\nRecDelay 4\n"), std::string::npos);
    }
}

// ---- what Save writes through

// Save follows a symbolic link at the settings path and replaces the file
// it names, beside which the temporary file is made; the link stays.
TEST_F(SettingsFile, SaveThroughASymbolicLinkWritesItsTargetAndKeepsTheLink)
{
    struct Link {
        const char* name;
        // A relative target counts from the link's own folder: "../shared/Vrix.conf" in
        // /var/tuxbox/config/Vrix names /var/tuxbox/config/shared/Vrix.conf.
        std::string target;  // as the link holds it
        std::string file;    // the file it names, below the root
    };
    const Link links[] = {
        {"relative", "../shared/Vrix.conf", "/var/tuxbox/config/shared/Vrix.conf"},
        {"absolute", root.at("/var/tuxbox/other/Vrix.conf"), "/var/tuxbox/other/Vrix.conf"},
        {"two links", "hop.conf", "/var/tuxbox/config/shared/Vrix.conf"},
        {"dangling", "../new/Vrix.conf", "/var/tuxbox/config/new/Vrix.conf"},
    };
    for (const Link& l : links) {
        SCOPED_TRACE(l.name);
        const std::string conf = root.at(fixtures::kConf);
        // Removes the link left by the round before, not the file it names.
        std::filesystem::remove(conf);
        std::filesystem::remove_all(root.at("/var/tuxbox/config/shared"));
        std::filesystem::remove_all(root.at("/var/tuxbox/other"));
        std::filesystem::remove_all(root.at("/var/tuxbox/config/new"));
        // Only the file is missing for the dangling link; its folder has to exist, as the new file
        // is made there.
        std::filesystem::create_directories(root.at("/var/tuxbox/config/new"));
        std::string dangling = l.file;
        if (std::string(l.name) != "dangling")
            root.write(l.file, "RecDelay 4\n");
        // The settings path leads to hop.conf, and that leads to the shared file. Save has to
        // follow both and replace neither.
        if (std::string(l.name) == "two links") {
            std::filesystem::create_symlink("../shared/Vrix.conf", root.at("/var/tuxbox/config/Vrix/hop.conf"));
        }
        std::filesystem::create_symlink(l.target, conf);
        auto dialog = open();
        dialog->saveConfigFile();
        EXPECT_TRUE(std::filesystem::is_symlink(conf));
        // Compared as raw text: the link must still hold the target it was made with, not a
        // resolved path.
        EXPECT_EQ(std::filesystem::read_symlink(conf), l.target);
        // A dangling link reads as a missing file, so Save writes the default RecDelay 2. In the
        // other rounds the 4 from the target must survive the reading and the writing.
        const std::string written = root.read(l.file);
        EXPECT_NE(written.find(std::string(l.name) == "dangling" ? "\nRecDelay 2\n" : "\nRecDelay 4\n"),
                  std::string::npos)
            << written;
        struct stat st {};
        ASSERT_EQ(::stat(root.at(l.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // No temporary file is left beside the target or the link.
        for (const std::string& folder :
             {std::filesystem::path(root.at(l.file)).parent_path().string(), root.at("/var/tuxbox/config/Vrix")})
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                EXPECT_EQ(entry.path().filename().string().find(".conf."), std::string::npos) << entry.path();
        std::filesystem::remove(root.at("/var/tuxbox/config/Vrix/hop.conf"));
    }
}

// A loop of links, and a file with a second name (a hard link, which a
// rename would part from it): Save refuses with the error box, and every
// name keeps its content.
TEST_F(SettingsFile, SaveRefusesALoopOfLinksAndAFileWithASecondName)
{
    const std::string conf = root.at(fixtures::kConf);
    writeConf("RecDelay 4\n");
    const std::string other = root.at("/var/tuxbox/config/Vrix/second-name.conf");
    // Both names now lead to the same file, whose link count is 2.
    ASSERT_EQ(::link(conf.c_str(), other.c_str()), 0);
    auto dialog = open();
    // Changes a value in memory, so that a Save that did go through would be visible in the file.
    dialog->RecDelay = 7;
    // The error box waits for a key in a loop of its own; the OK given here closes it and lets
    // saveConfigFile return.
    const std::string screen = withKeys({eRCKey::ok}, {}, [&] { dialog->saveConfigFile(); });
    EXPECT_NE(screen.find("ERROR: Could not save config!"), std::string::npos) << screen;
    EXPECT_EQ(readConf(), "RecDelay 4\n");
    EXPECT_EQ(root.read("/var/tuxbox/config/Vrix/second-name.conf"), "RecDelay 4\n");
    struct stat st {};
    ASSERT_EQ(::stat(conf.c_str(), &st), 0);
    // A count of 2 shows that the names still share one file. Replacing one of them by a rename
    // would have left 1.
    EXPECT_EQ(st.st_nlink, 2u);

    // Both names have to go first, as create_symlink fails on a path that exists.
    std::filesystem::remove(conf);
    std::filesystem::remove(other);
    // The two links name each other, so following them never reaches a file. The dialog opened
    // before is used again, since only its Save matters here.
    std::filesystem::create_symlink("loop-b.conf", conf);
    std::filesystem::create_symlink("Vrix.conf", root.at("/var/tuxbox/config/Vrix/loop-b.conf"));
    const std::string again = withKeys({eRCKey::ok}, {}, [&] { dialog->saveConfigFile(); });
    EXPECT_NE(again.find("ERROR: Could not save config!"), std::string::npos) << again;
    EXPECT_TRUE(std::filesystem::is_symlink(conf));
    EXPECT_EQ(std::filesystem::read_symlink(conf), "loop-b.conf");
}

// ---- round trip: the configurator writes, the daemon reads

TEST_F(SettingsFile, TheDaemonReadsBackEveryValueTheConfiguratorWrites)
{
    root.write("/share/fonts/x.ttf", "");
    Written w;
    // Apart from TeletextColours, which is stepped below, each value differs from its default. A
    // key that Save drops or the reader overlooks therefore shows up as a default in the checks at
    // the end.
    w.SubtileType = 5, w.Language = "dan", w.SecondLanguage = "fin", w.RecDelay = 7;
    w.SuspendWhileRecording = 2, w.StartYPos = -30, w.WideStartYPos = 40, w.StartXPos = 20;
    w.CenterText = 0, w.TextColor = 200, w.OutlineColor = 3, w.BackgroundColor = 250, w.OutlineSize = 3;
    w.UseBackground = 2, w.FontSize = 30, w.WideFontSize = 28, w.RowSpace = -4, w.WideRowSpace = 12;
    w.Font = "/share/fonts/x.ttf", w.UseExternalChannels = 2, w.UseExternalAudio = 0;
    w.ExternalSearchMode = 1, w.AutostartMode = 1, w.WebLogin = "admin", w.WebPassword = "pw9";
    w.WebPort = 8080, w.UseDVBFirst = 1;
    w.DVBMaxShowTime = 9;
    writeConf(w.text());

    auto dialog = open();
    // The viewer steps three lines.
    auto step = [&](vListBoxEntryMulti* bar, const eAction& a) {
        dialog->listBox->setCurrentEntry(bar);
        bar->eventHandler(eWidgetEvent(eWidgetEvent::evtAction, &a));
    };
    // The steps turn 12 into 13, Finnish into its left neighbour Danish, 200 into 199 and the
    // teletext colours from off to on. The expected text below is changed by the same amounts.
    step(dialog->rowSpaceBar2, i_listActions->right);
    step(dialog->languageBar2, i_listActions->left);
    step(dialog->textColorBar, i_listActions->left);
    step(dialog->teletextColoursBar, i_listActions->right);
    dialog->saveConfigFile();
    w.WideRowSpace = 13, w.SecondLanguage = "dan", w.TextColor = 199, w.TeletextColours = 1;
    // Compares the whole file, so the steps must have changed their own four keys and nothing
    // else.
    EXPECT_EQ(readConf(), w.text());
    // Opened again, the configurator shows what it saved.
    dialog = open();
    EXPECT_EQ(lineText(dialog->teletextColoursBar), "< Teletext colours: on  ");
    EXPECT_EQ(dialog->TeletextColours, 1);

    // The settings are global and may hold values of an earlier load; starting from the defaults
    // makes each value below come from the file.
    setDefaultSettings();
    ASSERT_EQ(LoadConfigs(), 0);
    EXPECT_EQ(settings.confSubtitleType, 5);
    EXPECT_STREQ(settings.confLanguage, "dan");
    EXPECT_STREQ(settings.confLanguage2, "dan");
    EXPECT_EQ(settings.confRecDelay, 7);
    EXPECT_EQ(settings.confSuspendRec, 2);
    EXPECT_EQ(settings.confStartY, -30);
    EXPECT_EQ(settings.confStartX, 20);
    EXPECT_EQ(settings.confCenterX, 0);
    EXPECT_EQ(settings.confTextColor, 199);
    EXPECT_EQ(settings.confOutlineColor, 3);
    EXPECT_EQ(settings.confBackgroundColor, 250);
    EXPECT_EQ(settings.confOutlineSize, 3);
    EXPECT_EQ(settings.confUseBackground, 2);
    EXPECT_EQ(settings.confFontSize, 30);
    EXPECT_EQ(settings.confRowSpace, -4);
    EXPECT_STREQ(settings.confFontName, "/share/fonts/x.ttf");
    EXPECT_EQ(settings.confUseExternal, 2);
    EXPECT_EQ(settings.confUseExternalAudio, 0);
    EXPECT_EQ(settings.confExternalSearchMode, 1);
    EXPECT_EQ(settings.confAutostartMode, 1);
    EXPECT_EQ(settings.confStartY2, 40);
    EXPECT_EQ(settings.confFontSize2, 28);
    EXPECT_EQ(settings.confRowSpace2, 13);
    EXPECT_STREQ(settings.confWebLogin, "admin");
    EXPECT_STREQ(settings.confWebPassword, "pw9");
    EXPECT_EQ(settings.confWebPort, 8080);
    EXPECT_EQ(settings.confDVBFirst, 1);
    EXPECT_EQ(settings.confDVBMaxShowTime, 9);
    EXPECT_EQ(settings.confTeletextColours, 1);
    // Leaves the global settings as other tests in this process expect them.
    setDefaultSettings();
}

// No particular number is expected for a value out of range. The rule is that opening and saving
// without an edit must not alter what the daemon makes of the file, whatever it makes of it.
TEST_F(SettingsFile, NumbersBeyondIntMeanTheSameToTheDaemonAfterASaveWithoutEdits)
{
    // Every number key the configurator writes.
    const char* const keys[] = {"SubtileType",   "RecDelay",      "SuspendWhileRecording", "StartYPos",
                                "StartXPos",     "CenterText",    "TextColor",             "OutlineColor",
                                "BackgroundColor", "OutlineSize", "UseBackground",         "FontSize",
                                "RowSpace",      "UseExternalChannels", "UseExternalAudio", "ExternalSearchMode",
                                "AutostartMode", "WideStartYPos", "WideFontSize",          "WideRowSpace",
                                "WebPort",       "UseDVBFirst",   "TeletextColours",       "DVBMaxShowTime"};
    // The values lie at and beyond the ends of a 32-bit int, in decimal, hexadecimal and octal.
    // 2147483648 is one above the largest int, and 4294967296 is 2 to the power of 32, which would
    // become 0 if its upper bits were simply cut off. 2147483647 is the largest value that still
    // fits.
    const char* const values[] = {"2147483648",  "4294967296",  "100000000000000000000",  "-2147483648",
                                  "-2147483649", "-4294967296", "-100000000000000000000", "0x80000000",
                                  "0x100000000", "-0x80000001", "037777777777",           "2147483647"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        // The font is the one key here that is not a number. It is given so that its value too
        // comes from the file in both loads.
        std::string file = "Font /share/fonts/x.ttf\n";
        for (const char* key : keys)
            file += std::string(key) + " " + value + "\n";
        writeConf(file);
        setDefaultSettings();
        {
            // The inner block ends the capture of standard error as soon as the load is over.
            CaptureStderr quiet;
            ASSERT_EQ(LoadConfigs(), 0);
        }
        // What the daemon understands from the file as first written, before the configurator has
        // touched it.
        const std::string before = describe(settings);
        auto dialog = open();
        dialog->saveConfigFile();
        dialog.reset();
        // Needed between the two loads: without it a key that Save left out would keep the value
        // of the first load, and the comparison would not notice.
        setDefaultSettings();
        {
            CaptureStderr quiet;
            ASSERT_EQ(LoadConfigs(), 0);
        }
        EXPECT_EQ(describe(settings), before) << readConf();
    }
    setDefaultSettings();
}

}  // namespace
