#pragma once
// Fixtures of the configurator tests: a root of its own with the settings
// file, the configurator dialog built in this process, and the lines of
// its list.

#include "eApplication.h"
#include "eVrixDialog.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace fixtures {

constexpr const char* kConf = "/var/tuxbox/config/Vrix/Vrix.conf";

// The settings file exactly as the configurator writes it, with the values
// given in the order of writing (29 values).
struct Written {
    int SubtileType = 2;
    std::string Language = "eng", SecondLanguage = "";
    int RecDelay = 2, SuspendWhileRecording = 0, StartYPos = 0, WideStartYPos = -50, StartXPos = 60;
    int CenterText = 1, TextColor = 31, OutlineColor = 24, BackgroundColor = 26, OutlineSize = 2;
    int UseBackground = 1, FontSize = 46, WideFontSize = 34, RowSpace = 5, WideRowSpace = 5;
    std::string Font = "/share/fonts/pakenham.ttf";
    int UseExternalChannels = 1, UseExternalAudio = 1, ExternalSearchMode = 0, AutostartMode = 0;
    std::string WebLogin = "root", WebPassword = "kelp";
    int WebPort = 80, UseDVBFirst = 0, TeletextColours = 0, DVBMaxShowTime = 0;

    std::string text() const;
};

// A root with /tmp and the settings folder, set as this process's root.
class ConfiguratorRoot : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void writeConf(const std::string& content) const { root.write(kConf, content); }
    std::string readConf() const { return root.read(kConf); }
    // The dialog reading the settings file as it is now.
    std::unique_ptr<eVrixDialog> open() const { return std::make_unique<eVrixDialog>(); }
    // Runs the action with these keys for the modal loops it opens (exit
    // once they run out); returns what the screen showed after each key.
    template <class Action>
    std::string withKeys(const std::vector<eRCKey>& keys, const std::vector<eString>& texts, Action action) const;

    TempRoot root;
};

// The texts of the list's lines, in order.
std::vector<std::string> lineTexts(const eVrixDialog& dialog);
// The text of the list line of a handle ("" when it has none).
std::string lineText(const eListBoxEntryText* entry);

template <class Action>
std::string ConfiguratorRoot::withKeys(const std::vector<eRCKey>& keys, const std::vector<eString>& texts,
                                       Action action) const
{
    std::FILE* screen = std::tmpfile();
    eApp->setKeys(keys);
    eApp->setInitialTexts(texts);
    eApp->setScreenOutput(screen);
    action();
    eApp->setScreenOutput(nullptr);
    eApp->setKeys({});
    eApp->setInitialTexts({});
    std::string out;
    std::rewind(screen);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, screen)) > 0;)
        out.append(buffer, n);
    std::fclose(screen);
    return out;
}

}  // namespace fixtures
