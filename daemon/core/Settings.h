#pragma once
// The daemon's settings, one field per key of /var/tuxbox/config/Vrix/Vrix.conf.

#include <cstddef>

struct Settings {
    int confSubtitleType;
    char confLanguage[4];
    char confLanguage2[4];
    int confRecDelay;
    int confSuspendRec;
    int confStartY;
    int confStartX;
    int confCenterX;
    int confTextColor;
    int confOutlineColor;
    int confBackgroundColor;
    int confOutlineSize;
    int confUseBackground;
    int confFontSize;
    int confRowSpace;
    char confFontName[256];
    int confUseExternal;
    int confUseExternalAudio;
    int confExternalSearchMode;
    int confAutostartMode;
    int confStartY2;
    int confFontSize2;
    int confRowSpace2;
    char confWebLogin[32];
    char confWebPassword[32];
    int confWebPort;
    int confDVBFirst;
    int confDVBMaxShowTime;
};

extern Settings settings;

constexpr const char* kSettingsPath = "/var/tuxbox/config/Vrix/Vrix.conf";
// The configurator writes about 3 KB; what lies beyond this is not read.
constexpr std::size_t kSettingsMaxBytes = 64 * 1024;

// Every field to its built-in default.
void setDefaultSettings();

// Reads the settings file over the current values: 0 after reading it, -1
// when it could not be opened or is not a regular file (the values stay as
// they were). Only its first kSettingsMaxBytes are read.
int LoadConfigs();

// Reads one line of the settings file into the settings (exposed for tests):
// true when a key was recognised.
bool applySettingsLine(const char* line);
