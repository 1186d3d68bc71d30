#include "core/Settings.h"

#include "common/LogSink.h"
#include "common/SettingNumber.h"
#include "platform/RootPath.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>

Settings settings;

namespace {

// ---- the keys, in the order of the settings record

enum class Scan { Int, Decimal, Text };

struct SettingKey {
    const char* format;   // scan format of the line
    Scan scan;
    std::size_t field;    // offset of the field in Settings
    int width;            // field width of a text (scan width + 1)
    const char* logLine;  // value line of the log
};

// Numbers are read with automatic base (0x hexadecimal, leading 0 octal) and
// held within int (common/SettingNumber.h); the three colours are decimal
// only. Text scans are cut to the field's width - 1.
const SettingKey kKeys[] = {
    {"SubtileType %i", Scan::Int, offsetof(Settings, confSubtitleType), 0, "confSubtitleType=%d\n"},
    {"Language %3s", Scan::Text, offsetof(Settings, confLanguage), 4, "confLanguage=%s\n"},
    {"SecondLanguage %3s", Scan::Text, offsetof(Settings, confLanguage2), 4, "confLanguage2=%s\n"},
    {"RecDelay %i", Scan::Int, offsetof(Settings, confRecDelay), 0, "confRecDelay=%d\n"},
    {"SuspendWhileRecording %i", Scan::Int, offsetof(Settings, confSuspendRec), 0, "confSuspendRec=%d\n"},
    {"StartYPos %i", Scan::Int, offsetof(Settings, confStartY), 0, "confStartY=%d\n"},
    {"StartXPos %i", Scan::Int, offsetof(Settings, confStartX), 0, "confStartX=%d\n"},
    {"CenterText %i", Scan::Int, offsetof(Settings, confCenterX), 0, "confCenterX=%d\n"},
    {"TextColor %d", Scan::Decimal, offsetof(Settings, confTextColor), 0, "confTextColor=%d\n"},
    {"OutlineColor %d", Scan::Decimal, offsetof(Settings, confOutlineColor), 0, "confOutlineColor=%d\n"},
    {"BackgroundColor %d", Scan::Decimal, offsetof(Settings, confBackgroundColor), 0, "confBackgroundColor=%d\n"},
    {"OutlineSize %i", Scan::Int, offsetof(Settings, confOutlineSize), 0, "confOutlineSize=%d\n"},
    {"UseBackground %i", Scan::Int, offsetof(Settings, confUseBackground), 0, "confUseBackground=%d\n"},
    {"FontSize %i", Scan::Int, offsetof(Settings, confFontSize), 0, "confFontSize=%d\n"},
    {"RowSpace %i", Scan::Int, offsetof(Settings, confRowSpace), 0, "confRowSpace=%d\n"},
    {"Font %255s", Scan::Text, offsetof(Settings, confFontName), 256, "confFontName=%s\n"},
    {"UseExternalChannels %i", Scan::Int, offsetof(Settings, confUseExternal), 0, "confUseExternal=%d\n"},
    {"UseExternalAudio %i", Scan::Int, offsetof(Settings, confUseExternalAudio), 0, "confUseExternalAudio=%d\n"},
    {"ExternalSearchMode %i", Scan::Int, offsetof(Settings, confExternalSearchMode), 0, "confExternalSearchMode=%d\n"},
    {"AutostartMode %i", Scan::Int, offsetof(Settings, confAutostartMode), 0, "confAutostartMode=%d\n"},
    {"WideStartYPos %i", Scan::Int, offsetof(Settings, confStartY2), 0, "confStartY2=%d\n"},
    {"WideFontSize %i", Scan::Int, offsetof(Settings, confFontSize2), 0, "confFontSize2=%d\n"},
    {"WideRowSpace %i", Scan::Int, offsetof(Settings, confRowSpace2), 0, "confRowSpace2=%d\n"},
    {"WebLogin %31s", Scan::Text, offsetof(Settings, confWebLogin), 32, "confWebLogin=%s\n"},
    {"WebPassword %31s", Scan::Text, offsetof(Settings, confWebPassword), 32, "confWebPassword=%s\n"},
    {"WebPort %i", Scan::Int, offsetof(Settings, confWebPort), 0, "confWebPort=%d\n"},
    {"UseDVBFirst %i", Scan::Int, offsetof(Settings, confDVBFirst), 0, "confDVBFirst=%d\n"},
    {"DVBMaxShowTime %i", Scan::Int, offsetof(Settings, confDVBMaxShowTime), 0, "confDVBMaxShowTime=%d\n"},
    {"TeletextColours %i", Scan::Int, offsetof(Settings, confTeletextColours), 0, "confTeletextColours=%d\n"},
};

constexpr std::size_t kLineBuffer = 100;

// The length of a key's name: its scan format up to the space.
std::size_t keyLength(const SettingKey& key)
{
    return std::strcspn(key.format, " ");
}

// The key of a line: the longest key that the line begins with in its first
// column, or nullptr. "FontSize abc" is a FontSize line (whose value does not
// convert), never a Font line.
const SettingKey* keyOfLine(const char* line)
{
    const SettingKey* found = nullptr;
    for (const SettingKey& key : kKeys) {
        const std::size_t length = keyLength(key);
        if (std::strncmp(line, key.format, length) == 0 && (found == nullptr || length > keyLength(*found)))
            found = &key;
    }
    return found;
}

// A number after the key and any white space (none included), read as the
// configurator reads it.
bool readNumberLine(const char* line, const SettingKey& key, int& value)
{
    return readSettingNumber(line + keyLength(key), key.scan == Scan::Decimal, value);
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

// The field of a key in a settings record.
char* textField(Settings& into, const SettingKey& key)
{
    return reinterpret_cast<char*>(&into) + key.field;
}

int* intField(Settings& into, const SettingKey& key)
{
    return reinterpret_cast<int*>(reinterpret_cast<char*>(&into) + key.field);
}

}  // namespace

// ---- defaults

void setDefaultSettings()
{
    setDefaultSettings(settings);
}

void setDefaultSettings(Settings& s)
{
    s.confSubtitleType = 2;
    copyText(s.confLanguage, 4, "eng");
    copyText(s.confLanguage2, 4, "");
    s.confRecDelay = 2;
    s.confSuspendRec = 0;
    s.confStartY = 0;
    s.confStartX = 60;
    s.confCenterX = 1;
    s.confTextColor = 31;
    s.confOutlineColor = 24;
    s.confBackgroundColor = 26;
    s.confOutlineSize = 2;
    s.confUseBackground = 1;
    s.confFontSize = 46;
    s.confRowSpace = 5;
    copyText(s.confFontName, 256, kDefaultFontName);
    s.confUseExternal = 1;
    s.confUseExternalAudio = 1;
    s.confExternalSearchMode = 0;
    s.confAutostartMode = 0;
    s.confStartY2 = -50;
    s.confFontSize2 = 34;
    s.confRowSpace2 = 5;
    copyText(s.confWebLogin, 32, "root");
    copyText(s.confWebPassword, 32, "kelp");
    s.confWebPort = 80;
    s.confDVBFirst = 0;
    s.confDVBMaxShowTime = 0;
    s.confTeletextColours = 0;
}

// ---- reading

bool applySettingsLine(const char* line)
{
    StderrLog log;
    return applySettingsLine(settings, line, log);
}

bool applySettingsLine(Settings& into, const char* line, LogSink& log)
{
    const SettingKey* found = keyOfLine(line);
    if (found == nullptr)
        return false;
    const SettingKey& key = *found;
    if (key.scan == Scan::Text) {
        char value[256] = {};  // the widest text field, whatever the line holds
        if (std::sscanf(line, key.format, value) != 1) {
            if (key.field != offsetof(Settings, confLanguage2) || !isEmptySecondLanguage(line))
                return false;
        }
        char* field = textField(into, key);
        copyText(field, key.width, value);
        const bool secret = key.field == offsetof(Settings, confWebPassword);
        log.print(key.logLine, secret ? "****" : field);
        return true;
    }
    int value = 0;
    if (!readNumberLine(line, key, value))
        return false;
    if (key.field == offsetof(Settings, confOutlineSize) && (value <= 0 || value > 3)) {
        log.print("confOutlineSize invalid value.\n");
        value = value <= 0 ? 0 : 3;
    }
    int* field = intField(into, key);
    *field = value;
    log.print(key.logLine, *field);
    return true;
}

std::vector<std::string> settingsKeys()
{
    std::vector<std::string> keys;
    for (const SettingKey& key : kKeys)
        keys.emplace_back(key.format, keyLength(key));
    return keys;
}

int LoadConfigs()
{
    StderrLog log;
    log.print("LoadConfigs()\n");
    return readSettingsFile(rootPath(kSettingsPath), settings, log);
}

int readSettingsFile(const std::string& resolvedPath, Settings& into, LogSink& log)
{
    bool notRegular = false;
    std::FILE* file = openRegularFile(resolvedPath, &notRegular);
    if (file == nullptr) {
        log.print(notRegular ? "Vrixd: WARNING...config file is not a regular file. Use defaults!\n"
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
            log.print("Vrixd: WARNING...config file longer than %u bytes, the rest is ignored!\n",
                      static_cast<unsigned>(kSettingsMaxBytes));
            break;
        }
        applySettingsLine(into, line, log);
    }
    std::fclose(file);
    return 0;
}
