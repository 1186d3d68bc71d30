// The configurator's content: reading the settings file into the list,
// taking the viewer's changes, and writing the file anew.

#include "eVrixDialog.h"

#include "ConfigLine.h"
#include "Languages.h"
#include "PluginRoot.h"
#include "ReplaceFile.h"
#include "Translate.h"
#include "eMessageBox.h"
#include "vDebug.h"
#include "vInputDialog.h"
#include "vListBoxEntryMultiColor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <utility>

namespace {

using Choices = std::vector<std::pair<int, eString>>;

// ---- choices and their arrows

// The arrows show in which directions the value can still move.
eString decorate(const eString& text, std::size_t index, std::size_t count)
{
    if (index == 0)
        return "  " + text + " >";
    if (index + 1 == count)
        return "< " + text + "  ";
    return "< " + text + " >";
}

void addChoices(vListBoxEntryMulti* bar, const Choices& choices)
{
    for (std::size_t i = 0; i < choices.size(); ++i)
        bar->add(decorate(choices[i].second, i, choices.size()), choices[i].first);
}

Choices rangeChoices(int from, int to, int step, const char* format)
{
    const char* translated = _(format);
    Choices choices;
    for (int value = from; value <= to; value += step)
        choices.emplace_back(value, eString().sprintf(translated, value));
    return choices;
}

void makeCurrent(vListBoxEntryMulti* bar, int value)
{
    vDebug("SetCurrent: %d\n", value);
    bar->setCurrent(value);
}

// The value of a line read from the file, on a new line or on the line of
// an earlier occurrence of its key: a value that no choice has leaves no
// choice current, as on a new line.
void makeCurrentAnew(vListBoxEntryMulti* bar, int value)
{
    bar->clearCurrent();
    makeCurrent(bar, value);
}

// The text line of a web setting: made at the first occurrence of its key,
// its text replaced at a later one.
void showText(eListBox<eListBoxEntryText>* listBox, eListBoxEntryText*& entry, const eString& text)
{
    if (entry == nullptr)
        entry = new eListBoxEntryText(listBox, text, 0, 2, eString());
    else
        entry->SetText(text);
}

// Copies a text into a field of the given width, cut to width - 1 characters.
void copyCut(char* field, std::size_t width, const eString& text)
{
    const std::size_t length = std::min(text.size(), width - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// A login or password must be one word the daemon reads back whole: not
// empty, and no white space or control character in it.
bool isSettingsWord(const eString& text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

void showError(const eString& text)
{
    eVrixDialog::showOutcome(text, _("Vrix ERROR"));
}

// ---- the keys, in the order of the list's lines

// WordOrEmpty: a word, or nothing at all after the key.
enum class Scan { Integer, Decimal, Word, WordOrEmpty };

struct LineRule {
    const char* key;
    Scan scan;
    const char* traceName;
    // The multi-choice lines of integer settings; null for the others.
    int eVrixDialog::*value;
    vListBoxEntryMulti* eVrixDialog::*handle;
    const char* help;
    bool colour;
    Choices (*choices)();
};

Choices offOn(const char* off, const char* on)
{
    return {{0, off}, {1, on}};
}

const LineRule kRules[] = {
    {"SubtileType", Scan::Integer, "SubtileType", &eVrixDialog::SubtileType, &eVrixDialog::subtitleTypeBar,
     "SubtitleType (left, right)", false,
     [] { return Choices{{2, "SubtitleType: Normal"}, {5, "SubtitleType: Hearing Impaired"}}; }},
    {"UseDVBFirst", Scan::Integer, "UseDVBFirst", &eVrixDialog::UseDVBFirst, &eVrixDialog::dvbFirstBar,
     "Prefered type (left, right)", false,
     [] { return offOn("PreferedType: TXT->DVB", "PreferedType: DVB->TXT"); }},
    {"Language", Scan::Word, "Language", nullptr, nullptr, nullptr, false, nullptr},
    // Save writes "SecondLanguage " with nothing after it for no second
    // language; that line, too, gets its line in the list.
    {"SecondLanguage", Scan::WordOrEmpty, "Language2", nullptr, nullptr, nullptr, false, nullptr},
    {"RecDelay", Scan::Integer, "RecDelay", &eVrixDialog::RecDelay, &eVrixDialog::recDelayBar,
     "Recording Delay (left, right)", false, [] { return rangeChoices(0, 10, 1, "Recording Delay %d sec"); }},
    {"SuspendWhileRecording", Scan::Integer, "SuspendWhileRecording", &eVrixDialog::SuspendWhileRecording,
     &eVrixDialog::suspendRecBar, "Suspend Subs while recording (left, right)", false,
     [] {
         return Choices{{0, "Suspend while recording: OFF"},
                        {1, "Suspend while recording: Sleep"},
                        {2, "Suspend while recording: Kill"}};
     }},
    {"StartYPos", Scan::Integer, "StartYPos", &eVrixDialog::StartYPos, &eVrixDialog::startYBar,
     "4:3 Start Y Position (left, right)", false,
     [] { return rangeChoices(-200, 200, 10, "4:3 Start Y position: %d"); }},
    {"WideStartYPos", Scan::Integer, "WideStartYPos", &eVrixDialog::WideStartYPos, &eVrixDialog::startYBar2,
     "Start Y Position 16:9(left, right)", false,
     [] { return rangeChoices(-200, 200, 10, "16:9 Start Y position: %d"); }},
    {"StartXPos", Scan::Integer, "StartXPos", &eVrixDialog::StartXPos, &eVrixDialog::startXBar,
     "Start X Position (left, right)", false, [] { return rangeChoices(-200, 200, 10, "Start X position: %d"); }},
    {"CenterText", Scan::Integer, "CenterText", &eVrixDialog::CenterText, &eVrixDialog::centerTextBar,
     "Center text (left, right)", false, [] { return offOn("Center Text: OFF", "Center Text: ON"); }},
    // The daemon reads the colours as decimal numbers only; so does the
    // configurator, or a value written 010 would change on its way back.
    {"TextColor", Scan::Decimal, "TextColor", &eVrixDialog::TextColor, &eVrixDialog::textColorBar,
     "Text Color (left, right)", true, [] { return rangeChoices(0, 255, 1, "Text Color: %d"); }},
    {"OutlineColor", Scan::Decimal, "OutlineColor", &eVrixDialog::OutlineColor, &eVrixDialog::outlineColorBar,
     "Outline Color (left, right)", true, [] { return rangeChoices(0, 255, 1, "Outline: %d"); }},
    {"BackgroundColor", Scan::Decimal, "BackgroundColor", &eVrixDialog::BackgroundColor,
     &eVrixDialog::backgroundColorBar, "Background Color (left, right)", true,
     [] { return rangeChoices(0, 255, 1, "Background: %d"); }},
    {"OutlineSize", Scan::Integer, "OutlineSize", &eVrixDialog::OutlineSize, &eVrixDialog::outlineSizeBar,
     "Outline Size (left, right)", false, [] { return rangeChoices(1, 3, 1, "Outline Size: %d"); }},
    {"UseBackground", Scan::Integer, "UseBackground", &eVrixDialog::UseBackground, &eVrixDialog::useBackgroundBar,
     "Use Background (left, right)", false,
     [] {
         return Choices{{0, "Use Outline Only"}, {1, "Use Background Only"}, {2, "Use Background and Outline"}};
     }},
    {"FontSize", Scan::Integer, "FontSize", &eVrixDialog::FontSize, &eVrixDialog::fontSizeBar,
     "4:3 Font Size (left, right)", false, [] { return rangeChoices(5, 64, 1, "4:3 Font Size: %d"); }},
    {"WideFontSize", Scan::Integer, "WideFontSize", &eVrixDialog::WideFontSize, &eVrixDialog::fontSizeBar2,
     "16:9 Font Size (left, right)", false, [] { return rangeChoices(5, 64, 1, "16:9 Font Size: %d"); }},
    {"RowSpace", Scan::Integer, "RowSpace", &eVrixDialog::RowSpace, &eVrixDialog::rowSpaceBar,
     "4:3 Row Space (left, right)", false, [] { return rangeChoices(-10, 20, 1, "4:3 Row Space: %d"); }},
    {"WideRowSpace", Scan::Integer, "WideRowSpace", &eVrixDialog::WideRowSpace, &eVrixDialog::rowSpaceBar2,
     "16:9 Row Space (left, right)", false, [] { return rangeChoices(-10, 20, 1, "16:9 Row Space: %d"); }},
    {"Font", Scan::Word, "Font", nullptr, nullptr, nullptr, false, nullptr},
    {"UseExternalChannels", Scan::Integer, "UseExternalChannels", &eVrixDialog::UseExternalChannels,
     &eVrixDialog::useExternalChannelsBar, "Use Vrix.channels (left, right)", false,
     [] {
         return Choices{{0, "Use Vrix.channels: OFF"},
                        {1, "Use Vrix.channels: ON (fallback)"},
                        {2, "Use Vrix.channels: ON (override)"}};
     }},
    {"UseExternalAudio", Scan::Integer, "UseExternalAudio", &eVrixDialog::UseExternalAudio,
     &eVrixDialog::useExternalAudioBar, "Use Vrix.audio (left, right)", false,
     [] { return offOn("Use Vrix.audio: OFF", "Use Vrix.audio: ON"); }},
    {"ExternalSearchMode", Scan::Integer, "ExternalSearchMode", &eVrixDialog::ExternalSearchMode,
     &eVrixDialog::externalSearchModeBar, "External Search Mode (left, right)", false,
     [] { return offOn("External Search: Language + ServiceID", "External Search: ServiceID only"); }},
    {"AutostartMode", Scan::Integer, "AutostartMode", &eVrixDialog::AutostartMode, &eVrixDialog::autostartModeBar,
     "Autostart Mode (left, right)", false,
     [] { return offOn("Autostart Mode: Daemon and Vrix", "Autostart Mode: Daemon only"); }},
    {"WebLogin", Scan::Word, "WebLogin", nullptr, nullptr, nullptr, false, nullptr},
    {"WebPassword", Scan::Word, "WebPassword", nullptr, nullptr, nullptr, false, nullptr},
    {"WebPort", Scan::Integer, "WebPort", nullptr, nullptr, nullptr, false, nullptr},
    {"TeletextColours", Scan::Integer, "TeletextColours", &eVrixDialog::TeletextColours,
     &eVrixDialog::teletextColoursBar, "Teletext colours (left, right)", false,
     [] { return offOn("Teletext colours: off", "Teletext colours: on"); }},
    // Read to be written back as it was: the configurator has no line for it.
    {"DVBMaxShowTime", Scan::Integer, "DVBMaxShowTime", nullptr, nullptr, nullptr, false, nullptr},
};

// The rule of a line: that of the longest key the line begins with, as the
// daemon reads it; nullptr when it begins with none. "FontSize abc" is a
// FontSize line whose value does not convert, never a Font line.
const LineRule* ruleOfLine(const char* line)
{
    const LineRule* found = nullptr;
    for (const LineRule& rule : kRules) {
        const std::size_t length = std::strlen(rule.key);
        if (std::strncmp(line, rule.key, length) == 0 && (found == nullptr || length > std::strlen(found->key)))
            found = &rule;
    }
    return found;
}

// The integer lines whose value selectionChanged takes.
struct IntHandle {
    vListBoxEntryMulti* eVrixDialog::*handle;
    int eVrixDialog::*value;
    const char* name;
};

const IntHandle kIntHandles[] = {
    {&eVrixDialog::subtitleTypeBar, &eVrixDialog::SubtileType, "subtitleTypeBar"},
    {&eVrixDialog::dvbFirstBar, &eVrixDialog::UseDVBFirst, "dvbFirstBar"},
    {&eVrixDialog::recDelayBar, &eVrixDialog::RecDelay, "recDelayBar"},
    {&eVrixDialog::suspendRecBar, &eVrixDialog::SuspendWhileRecording, "suspendRecBar"},
    {&eVrixDialog::startYBar, &eVrixDialog::StartYPos, "startYBar"},
    {&eVrixDialog::startXBar, &eVrixDialog::StartXPos, "startXBar"},
    {&eVrixDialog::centerTextBar, &eVrixDialog::CenterText, "centerTextBar"},
    {&eVrixDialog::useBackgroundBar, &eVrixDialog::UseBackground, "useBackgroundBar"},
    {&eVrixDialog::textColorBar, &eVrixDialog::TextColor, "textColorBar"},
    {&eVrixDialog::outlineColorBar, &eVrixDialog::OutlineColor, "outlineColorBar"},
    {&eVrixDialog::backgroundColorBar, &eVrixDialog::BackgroundColor, "backgroundColorBar"},
    {&eVrixDialog::outlineSizeBar, &eVrixDialog::OutlineSize, "outlineSizeBar"},
    {&eVrixDialog::fontSizeBar, &eVrixDialog::FontSize, "fontSizeBar"},
    {&eVrixDialog::rowSpaceBar, &eVrixDialog::RowSpace, "rowSpaceBar"},
    {&eVrixDialog::useExternalChannelsBar, &eVrixDialog::UseExternalChannels, "useExternalChannelsBar"},
    {&eVrixDialog::useExternalAudioBar, &eVrixDialog::UseExternalAudio, "useExternalAudioBar"},
    {&eVrixDialog::externalSearchModeBar, &eVrixDialog::ExternalSearchMode, "externalSearchModeBar"},
    {&eVrixDialog::autostartModeBar, &eVrixDialog::AutostartMode, "autostartModeBar"},
    {&eVrixDialog::startYBar2, &eVrixDialog::WideStartYPos, "startYBar2"},
    {&eVrixDialog::fontSizeBar2, &eVrixDialog::WideFontSize, "fontSizeBar2"},
    {&eVrixDialog::rowSpaceBar2, &eVrixDialog::WideRowSpace, "rowSpaceBar2"},
    {&eVrixDialog::teletextColoursBar, &eVrixDialog::TeletextColours, "teletextColoursBar"},
};

// Font directories hold few files; a directory of thousands of them is not
// offered beyond this many.
constexpr std::size_t kMaxFonts = 500;

// Lines of up to 99 characters; longer ones arrive in pieces.
constexpr int kLineBuffer = 100;

// The configurator writes about 3 KB; what lies beyond this is not read
// (the daemon's bound too).
constexpr std::size_t kSettingsMaxBytes = 64 * 1024;

}  // namespace

// ---- reading the file

void eVrixDialog::forgetLines()
{
    for (const IntHandle& h : kIntHandles)
        this->*h.handle = nullptr;
    languageBar = languageBar2 = fontsBar = nullptr;
    webLoginEntry = webPasswordEntry = webPortEntry = nullptr;
}

void eVrixDialog::loadConfigFile()
{
    vDebug("loadConfigFile()\n");
    vDebug("open file: %s\n", kConfigPath);
    // Only a regular file is read (a FIFO, a device or a folder in its place
    // counts as missing), and only up to kSettingsMaxBytes of it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(vOpenRegularFile(kConfigPath), &std::fclose);
    listBox->clearList();
    forgetLines();
    if (file) {
        char line[kLineBuffer];
        while (std::fgets(line, sizeof line, file.get()) != nullptr) {
            // A piece that runs past the bound is not taken: its value would be cut.
            const long end = std::ftell(file.get());
            if (end < 0 || static_cast<unsigned long>(end) > kSettingsMaxBytes) {
                vDebug("Settings file longer than %u bytes: the rest is ignored.\n",
                       static_cast<unsigned>(kSettingsMaxBytes));
                break;
            }
            loadLine(line);
        }
    }
    // A file that cannot be read (a failing read) counts as missing.
    if (!file || std::ferror(file.get())) {
        vDebug("ERROR: Could not find file!\n");
        listBox->clearList();
        forgetLines();
        new eListBoxEntryText(listBox, _("Could not find config file..."), -1, 0, eString());
        return;
    }
    vDebug("Done loading config file.\n");
}

void eVrixDialog::loadLine(const char* line)
{
    const LineRule* found = ruleOfLine(line);
    if (found == nullptr)
        return;
    const LineRule& rule = *found;
    int number = 0;
    eString word;
    if (rule.scan == Scan::Word || rule.scan == Scan::WordOrEmpty) {
        if (!vMatchWord(line, rule.key, word, rule.scan == Scan::WordOrEmpty))
            return;
    } else if (!vMatchInteger(line, rule.key, rule.scan == Scan::Decimal, number)) {
        return;
    }
    vDebug("Loading %s.\n", rule.traceName);

    // A key that repeats updates the line of its first occurrence with
    // the value of the later one (the daemon too takes the last): the
    // list never holds more lines than there are keys.
    if (rule.value != nullptr) {
        this->*rule.value = number;
        vListBoxEntryMulti*& bar = this->*rule.handle;
        if (bar == nullptr) {
            bar = rule.colour ? new vListBoxEntryMultiColor(listBox, _(rule.help))
                              : new vListBoxEntryMulti(listBox, _(rule.help));
            addChoices(bar, rule.choices());
        }
        makeCurrentAnew(bar, number);
        return;
    }

    const eString key = rule.key;
    if (key == "Language" || key == "SecondLanguage") {
        const bool first = key == "Language";
        char* code = first ? Language : SecondLanguage;
        copyCut(code, sizeof Language, word);
        vListBoxEntryMulti*& bar = first ? languageBar : languageBar2;
        if (bar == nullptr) {
            bar = new vListBoxEntryMulti(listBox, first ? _("First Language (left, right)")
                                                        : _("Second Language (left, right)"));
            Choices choices;
            // The second language may be none: empty, or a code the table
            // does not hold (the daemon then finds no stream by it).
            if (!first)
                choices.emplace_back(kNoLanguage, "Second Language: None");
            for (int i = kFirstLanguage; i <= kLastLanguage; ++i)
                choices.emplace_back(i, eString(first ? "First Language: " : "Second Language: ") + getLangName(i));
            addChoices(bar, choices);
        }
        makeCurrentAnew(bar, first ? getLangId(code) : findLangId(code));
    } else if (key == "Font") {
        copyCut(Font, sizeof Font, word);
        if (fontsBar == nullptr) {
            fonts.clear();
            loadFonts("/share/fonts/");
            loadFonts("/var/share/fonts/");
            fontsBar = new vListBoxEntryMulti(listBox, _("Fonts (left, right)"));
            Choices choices;
            for (std::size_t i = 0; i < fonts.size(); ++i)
                choices.emplace_back(static_cast<int>(i), "Font: " + fonts[i]);
            addChoices(fontsBar, choices);
        }
        makeCurrentAnew(fontsBar, getFontIndex(Font));
    } else if (key == "WebLogin") {
        copyCut(WebLogin, sizeof WebLogin, word);
        showText(listBox, webLoginEntry, eString("WebLogin: ") + WebLogin);
    } else if (key == "WebPassword") {
        // The password itself is never shown.
        copyCut(WebPassword, sizeof WebPassword, word);
        showText(listBox, webPasswordEntry, "WebPassword: *** TOP SECRET ***");
    } else if (key == "WebPort") {
        WebPort = number;
        showText(listBox, webPortEntry, eString().sprintf("WebPort: %d", WebPort));
    } else if (key == "DVBMaxShowTime") {
        DVBMaxShowTime = number;
    }
}

// ---- fonts on the receiver

void eVrixDialog::loadFonts(eString directory)
{
    vDebug("loadFonts(%s)\n", directory.c_str());
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(vRootPath(directory.c_str()).c_str()), &::closedir);
    if (!dir) {
        vDebug("Failed open dir...\n");
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strstr(entry->d_name, ".ttf") == nullptr)
            continue;
        const eString path = directory + entry->d_name;
        // The settings file holds the path as one word of at most 255
        // characters: a path the daemon would read differently is not offered.
        if (!isSettingsWord(path) || path.size() >= sizeof Font || fonts.size() >= kMaxFonts)
            continue;
        fonts.push_back(path);
        vDebug("Found font: %s\n", path.c_str());
    }
    vDebug("loadFonts() done.\n");
}

int eVrixDialog::getFontIndex(eString path)
{
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i] == path)
            return static_cast<int>(i);
    }
    vDebug("getFontIndex returned default.\n");
    return -1;
}

eString eVrixDialog::getFontName(int index)
{
    if (fonts.empty())
        return eString();
    if (index < 0 || static_cast<std::size_t>(index) >= fonts.size()) {
        vDebug("getFontName returned default.\n");
        return fonts.front();
    }
    return fonts[static_cast<std::size_t>(index)];
}

// ---- writing the file

void eVrixDialog::saveConfigFile()
{
    vDebug("saveConfigFile()\n");
    eString text;
    const char* palette = "# Palette index...for a standard enigma skin 24-31 is black faded to white (i.e. shades of gray)\n";
    text += "##\n";
    text += "## Vrix Config file, Note that it is VERY case sensitive...be careful!\n";
    text += eString().sprintf("## For Vrix Version %s\n", kVrixConfVersion);
    text += "## WARNING - THIS FILE IS AUTOGENERATED BY Vrix Configurator\n";
    text += "##\n";

    text += "\n# Type 2 Subs, if TS supports it could be used as '5' for Hearing Impaired Subs as well... NOT TESTED!\n";
    text += eString().sprintf("SubtileType %d\n", SubtileType);
    text += "\n# Language: tested with 'swe', 'dan', 'fin', 'nor' and 'eng'. NOT TESTED but implemented: german = 'deu' or 'ger'\n";
    text += eString().sprintf("Language %s\n", Language);
    text += "\n# Secondary Language: tested with 'swe', 'dan', 'fin', 'nor' and 'eng'. NOT TESTED but implemented: german = 'deu' or 'ger'\n";
    text += eString().sprintf("SecondLanguage %s\n", SecondLanguage);
    text += "\n# Recording delay: When playing recored files a delay for when the subs are show is given here, in seconds.\n";
    text += eString().sprintf("RecDelay %d\n", RecDelay);
    text += "\n# Suspend While Recording: Set this to 1 to have Vrix sleep while recording, 2 to Kill Vrix totally.\n";
    text += eString().sprintf("SuspendWhileRecording %d\n", SuspendWhileRecording);
    text += "\n# Adjust these to get the subs to move a little, \n";
    text += "# X=0 and Y=0 gives a good pos for 4:3 TV's. To move up, use a negative Y-value, left is negative X value.\n";
    text += eString().sprintf("StartYPos %d\n", StartYPos);
    text += eString().sprintf("WideStartYPos %d\n", WideStartYPos);
    text += eString().sprintf("StartXPos %d\n", StartXPos);
    text += "\n# This has higher priority than StartXPos...so if this is 1, the StartXPos is ignored\n";
    text += eString().sprintf("CenterText %d\n", CenterText);
    text += eString("\n") + palette;
    text += eString().sprintf("TextColor %d\n", TextColor);
    text += eString("\n") + palette;
    text += eString().sprintf("OutlineColor %d\n", OutlineColor);
    text += eString("\n") + palette;
    text += eString().sprintf("BackgroundColor %d\n", BackgroundColor);
    text += "\n# Outline size in pixels 1,2 or 3\n";
    text += eString().sprintf("OutlineSize %d\n", OutlineSize);
    text += "\n# Use background instead of outline, i.e. the 'black box'\n";
    text += "# 0 - Outline only, 1 - Background only, 2 - Background AND outline\n";
    text += eString().sprintf("UseBackground %d\n", UseBackground);
    text += "\n# Font size, NOT height in pixels! If you change font test these out\n";
    text += eString().sprintf("FontSize %d\n", FontSize);
    text += eString().sprintf("WideFontSize %d\n", WideFontSize);
    text += "\n# Row Space, i.e the extra space between each row\n";
    text += eString().sprintf("RowSpace %d\n", RowSpace);
    text += eString().sprintf("WideRowSpace %d\n", WideRowSpace);
    text += "\n# The font you want to use, must be a True-Type font, i.e. end with .ttf\n";
    text += "# Use /share/fonts/ or /var/share/fonts/ as paths. These are the ones used by Vrix Configurator.\n";
    text += eString().sprintf("Font %s\n", Font);
    text += "\n# Enable/Disable External channels through Vrix.channels, 2- Enabled as override, 1-Enabled as fallback, 0-Disabled\n";
    text += eString().sprintf("UseExternalChannels %d\n", UseExternalChannels);
    text += "\n# Enable/Disable External audio settings through Vrix.audio, 1-Enabled, 0-Disabled\n";
    text += eString().sprintf("UseExternalAudio %d\n", UseExternalAudio);
    text += "\n# External search mode for Vrix.channels and Vrix.audio: 0 - LANGUAGE + SID, 1 - SID (as in <=0.63)\n";
    text += eString().sprintf("ExternalSearchMode %d\n", ExternalSearchMode);
    text += "\n# AutostartMode: 0 - Normal (start both daemon and Vrix app), 1 - Start only daemon\n";
    text += eString().sprintf("AutostartMode %d\n", AutostartMode);
    text += "\n# Login stuff...Vrix uses the WebIF to find out some things it needs...\n";
    text += eString().sprintf("WebLogin %s\n", WebLogin);
    text += eString().sprintf("WebPassword %s\n", WebPassword);
    text += eString().sprintf("WebPort %d\n", WebPort);
    text += "\n# Select 0-> Vrix will try and use Teletext BEFORE DVB subs if both are present, 1-> DVB first. \n";
    text += eString().sprintf("UseDVBFirst %d\n", UseDVBFirst);
    text += "\n# Teletext colours: 0 - all text in TextColor, 1 - each character in the colour the broadcaster gives it\n";
    text += eString().sprintf("TeletextColours %d\n", TeletextColours);
    text += "\n# DVB subtitles: seconds a page stays on screen, 0 - as long as the stream says\n";
    text += eString().sprintf("DVBMaxShowTime %d\n", DVBMaxShowTime);
    text += "\n";

    // Readable and writable by the owner only, also when the file existed
    // before. The old file stays as it is until the new one is whole on the
    // disk: a full disk or any other failure leaves it untouched.
    if (!vReplaceFile(vRootPath(kConfigPath), text, 0600)) {
        vDebug("ERROR: Could not open file for writing.\n");
        showError(_("ERROR: Could not save config!"));
        return;
    }
    showOutcome(_("The settings were saved."), _("Save"));
    vDebug("saveConfigFile() done.\n");
}

void eVrixDialog::showOutcome(const eString& text, const eString& caption)
{
    eMessageBox box(text, caption, eMessageBox::btOK | eMessageBox::iconInfo, eMessageBox::btOK, 0);
    box.show();
    box.exec();
    box.hide();
}

// ---- the viewer's changes

void eVrixDialog::selectionChanged(eListBoxEntryText* item)
{
    if (!loaded)
        return;
    vDebug("selectionChanged()\n");
    if (item == nullptr)
        return;
    for (const IntHandle& h : kIntHandles) {
        vListBoxEntryMulti* bar = this->*h.handle;
        if (bar == nullptr || item != bar)
            continue;
        // A line whose value none of its choices has reports nothing until
        // the viewer picks a choice: the value read is kept.
        if (!bar->hasCurrent())
            return;
        this->*h.value = bar->key;
        vDebug("Changed %s\n", h.name);
        return;
    }
    if ((item == languageBar || item == languageBar2) && static_cast<vListBoxEntryMulti*>(item)->hasCurrent()) {
        const bool first = item == languageBar;
        char* code = first ? Language : SecondLanguage;
        // The choice the code shows already (the cursor passing over the
        // line) keeps the code as it stands: "deu" stays "deu", a code the
        // table lacks stays as it was read.
        const int shown = first ? getLangId(code) : findLangId(code);
        if (item->key != shown) {
            const bool none = !first && item->key == kNoLanguage;
            copyCut(code, sizeof Language, none ? eString() : getLangText(item->key));
        }
        vDebug("Changed %s\n", first ? "languageBar" : "languageBar2");
    } else if (item == fontsBar && fontsBar->hasCurrent()) {
        if (!fonts.empty())
            copyCut(Font, sizeof Font, getFontName(item->key));
        vDebug("Changed fontsBar\n");
    }
}

void eVrixDialog::selectedItem(eListBoxEntryText* item)
{
    if (!loaded)
        return;
    vDebug("selectedItem()\n");
    if (item == nullptr)
        return;
    if (item == textColorBar)
        offerSkinColor(textColorBar, "Auto set Enigma skin foreground color?", "Text Color", getForegroundColor());
    else if (item == backgroundColorBar)
        offerSkinColor(backgroundColorBar, "Auto set Enigma skin background color?", "Background Color",
                       getBackgroundColor());
    else if (item == webLoginEntry)
        editWebLogin();
    else if (item == webPasswordEntry)
        editWebPassword();
    else if (item == webPortEntry)
        editWebPort();
}

void eVrixDialog::offerSkinColor(vListBoxEntryMulti* bar, const char* question, const char* title, int color)
{
    eMessageBox box(_(question), _(title), 67, 1, 0);
    box.show();
    const int answer = box.exec();
    box.hide();
    if (answer != 2)
        bar->setCurrent(color);  // selchanged takes the value
}

namespace {

// Runs the input dialog; true with the typed text when it was confirmed.
bool askText(const char* name, const eString& initial, bool numeric, bool hidden, eString& typed)
{
    vInputDialog dialog(_(name), initial, numeric);
    dialog.inputField->setHiddenInput(hidden);
    dialog.show();
    const int result = dialog.exec();
    dialog.hide();
    if (result != 0)
        return false;
    typed = dialog.inputField->getText();
    return true;
}

}  // namespace

void eVrixDialog::editWebLogin()
{
    eString typed;
    if (!askText("WebIF Login", WebLogin, false, false, typed))
        return;
    if (!isSettingsWord(typed)) {
        showError(_("The login was not changed: it must be one word, without spaces or control characters."));
        return;
    }
    copyCut(WebLogin, sizeof WebLogin, typed);
    webLoginEntry->SetText(eString("WebLogin: ") + WebLogin);
    listBox->invalidateCurrent();
    listBox->selchanged(webLoginEntry);
}

void eVrixDialog::editWebPassword()
{
    // The old password is not shown, and what is typed appears as stars.
    eString typed;
    if (!askText("WebIF Password", eString(), false, true, typed))
        return;
    if (!isSettingsWord(typed)) {
        showError(_("The password was not changed: it must be one word, without spaces or control characters."));
        return;
    }
    copyCut(WebPassword, sizeof WebPassword, typed);
    webPasswordEntry->SetText("WebPassword: *** TOP SECRET ***");
    listBox->invalidateCurrent();
    listBox->selchanged(webPasswordEntry);
}

void eVrixDialog::editWebPort()
{
    eString typed;
    if (!askText("WebIF Port", eString().sprintf("%d", WebPort), true, false, typed))
        return;
    // The decimal number at the start of the text; none leaves the port.
    std::size_t digits = 0;
    while (digits < typed.size() && digits < 5 && typed[digits] >= '0' && typed[digits] <= '9')
        ++digits;
    if (digits > 0) {
        const int port = std::stoi(typed.substr(0, digits));
        if (port < 1 || port > 65535) {
            showError(_("The port was not changed: it must be a number from 1 to 65535."));
            return;
        }
        WebPort = port;
    }
    webPortEntry->SetText(eString().sprintf("WebPort: %d", WebPort));
    listBox->invalidateCurrent();
    listBox->selchanged(webPortEntry);
}
