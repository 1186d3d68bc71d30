#pragma once
// The subtitle choices that "play" and "probe" take on the command line
// (--language, --second-language, --page, --font) and the files they become
// in the root: lines of the settings file after those of --conf (the daemon
// takes the last line of a key), and an override line of Vrix.channels
// before those of --channels (the daemon takes the first matching line).

#include <map>
#include <string>

class HostRoot;

struct ChoiceSettings {
    std::string language;        // empty: the settings file's
    std::string secondLanguage;  // empty: the settings file's
    bool secondLanguageGiven = false;
    int page = -1;               // teletext page as shown (0x395 for "395"), -1: none
    std::string font;            // a TrueType file of this machine, empty: none

    bool any() const { return !language.empty() || secondLanguageGiven || page >= 0 || !font.empty(); }
};

// Takes one of the four options with its value: true when name is one of
// them (ok then says whether the value was good), false for other names.
bool parseChoiceOption(const std::string& name, const std::string& value, ChoiceSettings& choice, bool& ok);

// The options' lines of help, one per option.
extern const char kChoiceOptionsHelp[];

// A teletext page as the viewer reads it: three hexadecimal digits, the
// first 1 to 8 ("395", "8A0").
bool parseTeletextPage(const std::string& text, int& page);
// A page as the viewer reads it ("395", "888").
std::string pageName(int page);

// The settings file of the root: confFile (or, when empty, the receiver's
// own, with a font of this machine and webPort) followed by the lines the
// choices make; --font is installed below the root. With a page the
// override file is used before the broadcast data (UseExternalChannels 2).
bool installChoiceSettings(HostRoot& root, const std::string& confFile, const ChoiceSettings& choice, int webPort,
                           std::string& error);

// Vrix.channels of the root: for --page, one line per service of pages
// (service id -> teletext PID) with the page and language, then the lines
// of channelsFile (none when empty). No file is written when there is
// neither.
bool installChannels(HostRoot& root, const std::string& channelsFile, const ChoiceSettings& choice,
                     const std::map<int, int>& pages, const std::string& language, std::string& error);

// The whole of a file the user named, or false with a message that names it
// and says why it cannot be read (a folder says it is one).
bool readUserFile(const std::string& path, std::string& content, std::string& error);
// The same check without reading (nor a limit of size): a regular file
// that can be opened.
bool checkUserFile(const std::string& path, std::string& error);
