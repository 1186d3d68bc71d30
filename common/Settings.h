#pragma once
// The daemon's settings, one field per key of /var/tuxbox/config/Vrix/Vrix.conf.
// The process holds them once (core/Settings.h); each subsystem is handed
// them when it is made.

// The font path of the built-in settings: the screen falls back to it when
// the configured font cannot be loaded.
constexpr const char kDefaultFontName[] = "/share/fonts/pakenham.ttf";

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
    // 1: teletext rows in the colours their spacing attributes give each
    // character; any other value: in confTextColor.
    int confTeletextColours;
};
