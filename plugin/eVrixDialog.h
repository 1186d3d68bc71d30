#pragma once
// The configurator: a window with a line for every daemon setting and four
// buttons on the colour keys (save and close, restart, enable or disable,
// stop the daemon).

#include "eButton.h"
#include "eListBox.h"
#include "eWindow.h"
#include "vListBoxEntryMulti.h"

#include <vector>

constexpr const char* kVrixConfVersion = "V1.06";
constexpr const char* kConfigPath = "/var/tuxbox/config/Vrix/Vrix.conf";
constexpr const char* kReloadFlag = "/tmp/.Vrix_Reload";
constexpr const char* kDisableFlag = "/tmp/.Vrix_Disable";

class eVrixDialog : public eWindow {
public:
    eVrixDialog();
    ~eVrixDialog() override;

    // ---- the actions of the buttons
    void saveAndExit();
    void requestReload();
    void enableDisableVrix();
    void killVrix();
    void restartVrix();
    // A message box that waits for OK: what an action did (also its errors).
    static void showOutcome(const eString& text, const eString& caption);

    // ---- the settings file and the list
    void loadConfigFile();
    void saveConfigFile();
    void selectionChanged(eListBoxEntryText* item);
    void selectedItem(eListBoxEntryText* item);

    // ---- fonts on the receiver
    void loadFonts(eString directory);
    int getFontIndex(eString path);
    eString getFontName(int index);

    eListBox<eListBoxEntryText>* listBox = nullptr;
    eButton* enableButton = nullptr;
    eButton* saveButton = nullptr;
    eButton* restartButton = nullptr;
    eButton* killButton = nullptr;

    // The values being edited, named for their keys; until the file is read
    // they hold the daemon's own defaults.
    char Language[4] = "eng";
    char SecondLanguage[4] = "";
    int RecDelay = 2;
    int SubtileType = 2;
    int StartXPos = 60;
    int StartYPos = 0;
    int TextColor = 31;
    int OutlineColor = 24;
    int BackgroundColor = 26;
    int OutlineSize = 2;
    int FontSize = 46;
    char Font[256] = "/share/fonts/pakenham.ttf";
    char WebLogin[32] = "root";
    char WebPassword[32] = "kelp";
    int CenterText = 1;
    int UseBackground = 1;
    int RowSpace = 5;
    int SuspendWhileRecording = 0;
    int WebPort = 80;
    int UseExternalChannels = 1;
    int UseExternalAudio = 1;
    int ExternalSearchMode = 0;
    int AutostartMode = 0;
    int UseDVBFirst = 0;
    int WideStartYPos = -50;
    int WideFontSize = 34;
    int WideRowSpace = 5;
    int TeletextColours = 0;
    // A daemon setting without a line of its own: written back as read.
    int DVBMaxShowTime = 0;

    std::vector<eString> fonts;
    int loaded = 0;

    // The lines of the list (owned by the list box); null until built.
    vListBoxEntryMulti* subtitleTypeBar = nullptr;
    vListBoxEntryMulti* languageBar = nullptr;
    vListBoxEntryMulti* languageBar2 = nullptr;
    vListBoxEntryMulti* recDelayBar = nullptr;
    vListBoxEntryMulti* startYBar = nullptr;
    vListBoxEntryMulti* startXBar = nullptr;
    vListBoxEntryMulti* centerTextBar = nullptr;
    vListBoxEntryMulti* useBackgroundBar = nullptr;
    vListBoxEntryMulti* textColorBar = nullptr;
    vListBoxEntryMulti* outlineColorBar = nullptr;
    vListBoxEntryMulti* backgroundColorBar = nullptr;
    vListBoxEntryMulti* outlineSizeBar = nullptr;
    vListBoxEntryMulti* fontSizeBar = nullptr;
    vListBoxEntryMulti* fontsBar = nullptr;
    vListBoxEntryMulti* rowSpaceBar = nullptr;
    vListBoxEntryMulti* suspendRecBar = nullptr;
    vListBoxEntryMulti* useExternalChannelsBar = nullptr;
    vListBoxEntryMulti* useExternalAudioBar = nullptr;
    vListBoxEntryMulti* externalSearchModeBar = nullptr;
    vListBoxEntryMulti* autostartModeBar = nullptr;
    vListBoxEntryMulti* startYBar2 = nullptr;
    vListBoxEntryMulti* fontSizeBar2 = nullptr;
    vListBoxEntryMulti* rowSpaceBar2 = nullptr;
    eListBoxEntryText* webLoginEntry = nullptr;
    eListBoxEntryText* webPasswordEntry = nullptr;
    eListBoxEntryText* webPortEntry = nullptr;
    vListBoxEntryMulti* dvbFirstBar = nullptr;
    vListBoxEntryMulti* teletextColoursBar = nullptr;

private:
    void loadLine(const char* line);
    void forgetLines();
    // OK on the web lines: the typed value, checked, into the setting.
    void editWebLogin();
    void editWebPassword();
    void editWebPort();
    void offerSkinColor(vListBoxEntryMulti* bar, const char* question, const char* title, int color);
};
