#include "core/Settings.h"

#include "common/Log.h"
#include "common/SettingNumber.h"
#include "platform/RootPath.h"

#include <cctype>
#include <cstdio>
#include <cstring>

Settings settings;

namespace {

// ---- the keys, in the order in which a line is tried against them

enum class Scan { Int, Decimal, Text };

struct SettingKey {
    const char* format;   // scan format of the line
    Scan scan;
    void* field;
    int width;            // field width of a text (scan width + 1)
    const char* logLine;  // value line of the log
};

// Numbers are read with automatic base (0x hexadecimal, leading 0 octal) and
// held within int (common/SettingNumber.h); the three colours are decimal
// only. Text scans are cut to the field's width - 1.
const SettingKey kKeys[] = {
    {"SubtileType %i", Scan::Int, &settings.confSubtitleType, 0, "confSubtitleType=%d\n"},
    {"Language %3s", Scan::Text, settings.confLanguage, 4, "confLanguage=%s\n"},
    {"SecondLanguage %3s", Scan::Text, settings.confLanguage2, 4, "confLanguage2=%s\n"},
    {"RecDelay %i", Scan::Int, &settings.confRecDelay, 0, "confRecDelay=%d\n"},
    {"SuspendWhileRecording %i", Scan::Int, &settings.confSuspendRec, 0, "confSuspendRec=%d\n"},
    {"StartYPos %i", Scan::Int, &settings.confStartY, 0, "confStartY=%d\n"},
    {"StartXPos %i", Scan::Int, &settings.confStartX, 0, "confStartX=%d\n"},
    {"CenterText %i", Scan::Int, &settings.confCenterX, 0, "confCenterX=%d\n"},
    {"TextColor %d", Scan::Decimal, &settings.confTextColor, 0, "confTextColor=%d\n"},
    {"OutlineColor %d", Scan::Decimal, &settings.confOutlineColor, 0, "confOutlineColor=%d\n"},
    {"BackgroundColor %d", Scan::Decimal, &settings.confBackgroundColor, 0, "confBackgroundColor=%d\n"},
    {"OutlineSize %i", Scan::Int, &settings.confOutlineSize, 0, "confOutlineSize=%d\n"},
    {"UseBackground %i", Scan::Int, &settings.confUseBackground, 0, "confUseBackground=%d\n"},
    {"FontSize %i", Scan::Int, &settings.confFontSize, 0, "confFontSize=%d\n"},
    {"RowSpace %i", Scan::Int, &settings.confRowSpace, 0, "confRowSpace=%d\n"},
    {"Font %255s", Scan::Text, settings.confFontName, 256, "confFontName=%s\n"},
    {"UseExternalChannels %i", Scan::Int, &settings.confUseExternal, 0, "confUseExternal=%d\n"},
    {"UseExternalAudio %i", Scan::Int, &settings.confUseExternalAudio, 0, "confUseExternalAudio=%d\n"},
    {"ExternalSearchMode %i", Scan::Int, &settings.confExternalSearchMode, 0, "confExternalSearchMode=%d\n"},
    {"AutostartMode %i", Scan::Int, &settings.confAutostartMode, 0, "confAutostartMode=%d\n"},
    {"WideStartYPos %i", Scan::Int, &settings.confStartY2, 0, "confStartY2=%d\n"},
    {"WideFontSize %i", Scan::Int, &settings.confFontSize2, 0, "confFontSize2=%d\n"},
    {"WideRowSpace %i", Scan::Int, &settings.confRowSpace2, 0, "confRowSpace2=%d\n"},
    {"WebLogin %31s", Scan::Text, settings.confWebLogin, 32, "confWebLogin=%s\n"},
    {"WebPassword %31s", Scan::Text, settings.confWebPassword, 32, "confWebPassword=%s\n"},
    {"WebPort %i", Scan::Int, &settings.confWebPort, 0, "confWebPort=%d\n"},
    {"UseDVBFirst %i", Scan::Int, &settings.confDVBFirst, 0, "confDVBFirst=%d\n"},
    {"DVBMaxShowTime %i", Scan::Int, &settings.confDVBMaxShowTime, 0, "confDVBMaxShowTime=%d\n"},
    {"TeletextColours %i", Scan::Int, &settings.confTeletextColours, 0, "confTeletextColours=%d\n"},
};

constexpr std::size_t kLineBuffer = 100;

// A number line: the key in the first column, any white space (none
// included), then the number, read as the configurator reads it.
bool readNumberLine(const char* line, const SettingKey& key, int& value)
{
    const std::size_t length = std::strcspn(key.format, " ");
    if (std::strncmp(line, key.format, length) != 0)
        return false;
    return readSettingNumber(line + length, key.scan == Scan::Decimal, value);
}

void copyText(char* field, int width, const char* text)
{
    std::snprintf(field, static_cast<std::size_t>(width), "%s", text);
}

// "SecondLanguage" followed by nothing but white space: how the configurator
// writes "no second language". It empties the field, also at a reload,
// where a line that is skipped would keep the language read before.
bool isEmptySecondLanguage(const char* line)
{
    constexpr char key[] = "SecondLanguage";
    if (std::strncmp(line, key, sizeof key - 1) != 0)
        return false;
    for (const char* p = line + sizeof key - 1; *p != '\0'; ++p) {
        if (!std::isspace(static_cast<unsigned char>(*p)))
            return false;
    }
    return true;
}

}  // namespace

// ---- defaults

void setDefaultSettings()
{
    settings.confSubtitleType = 2;
    copyText(settings.confLanguage, 4, "eng");
    copyText(settings.confLanguage2, 4, "");
    settings.confRecDelay = 2;
    settings.confSuspendRec = 0;
    settings.confStartY = 0;
    settings.confStartX = 60;
    settings.confCenterX = 1;
    settings.confTextColor = 31;
    settings.confOutlineColor = 24;
    settings.confBackgroundColor = 26;
    settings.confOutlineSize = 2;
    settings.confUseBackground = 1;
    settings.confFontSize = 46;
    settings.confRowSpace = 5;
    copyText(settings.confFontName, 256, "/share/fonts/pakenham.ttf");
    settings.confUseExternal = 1;
    settings.confUseExternalAudio = 1;
    settings.confExternalSearchMode = 0;
    settings.confAutostartMode = 0;
    settings.confStartY2 = -50;
    settings.confFontSize2 = 34;
    settings.confRowSpace2 = 5;
    copyText(settings.confWebLogin, 32, "root");
    copyText(settings.confWebPassword, 32, "kelp");
    settings.confWebPort = 80;
    settings.confDVBFirst = 0;
    settings.confDVBMaxShowTime = 0;
    settings.confTeletextColours = 0;
}

// ---- reading

bool applySettingsLine(const char* line)
{
    for (const SettingKey& key : kKeys) {
        if (key.scan == Scan::Text) {
            char value[256] = {};  // the widest text field, whatever the line holds
            if (std::sscanf(line, key.format, value) != 1) {
                if (key.field != settings.confLanguage2 || !isEmptySecondLanguage(line))
                    continue;
            }
            copyText(static_cast<char*>(key.field), key.width, value);
            const bool secret = key.field == settings.confWebPassword;
            logPrintf(key.logLine, secret ? "****" : static_cast<const char*>(key.field));
            return true;
        }
        int value = 0;
        if (!readNumberLine(line, key, value))
            continue;
        int* field = static_cast<int*>(key.field);
        if (field == &settings.confOutlineSize && (value <= 0 || value > 3)) {
            logPrintf("confOutlineSize invalid value.\n");
            value = value <= 0 ? 0 : 3;
        }
        *field = value;
        logPrintf(key.logLine, *field);
        return true;
    }
    return false;
}

int LoadConfigs()
{
    logPrintf("LoadConfigs()\n");
    bool notRegular = false;
    std::FILE* file = openRegularFile(rootPath(kSettingsPath), &notRegular);
    if (file == nullptr) {
        logPrintf(notRegular ? "Vrixd: WARNING...config file is not a regular file. Use defaults!\n"
                             : "Vrixd: WARNING...no config file. Use defaults!\n");
        return -1;
    }
    // Lines longer than 99 characters arrive in pieces, each taken as a line.
    // Only the first kSettingsMaxBytes are read: the piece that runs past
    // them is not taken (its value would be cut), nor anything after it.
    char line[kLineBuffer];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const long end = std::ftell(file);
        if (end < 0 || static_cast<unsigned long>(end) > kSettingsMaxBytes) {
            logPrintf("Vrixd: WARNING...config file longer than %u bytes, the rest is ignored!\n",
                      static_cast<unsigned>(kSettingsMaxBytes));
            break;
        }
        applySettingsLine(line);
    }
    std::fclose(file);
    return 0;
}
